#!/usr/bin/env bash
# Builds a libFuzzer program of the import (readers, line builder, plan)
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer, from the few
# sources it needs, without configuring a whole clang build of the project.
#   tests/fuzz/build-fuzzer.sh [OUTPUT]      (default build/fuzz/fuzz_import)
# The program's name picks its target: fuzz_import (.SET), fuzz_kepra (.KPX),
# fuzz_4850 (.ETT) or fuzz_tessary (.TYR), from tests/fuzz/NAME.cpp; and
# fuzz_datafile (the binary data file reader) or fuzz_protocol (the wire
# protocol and the dispatch of calls into a setup store), or fuzz_discovery
# (the server discovery answers).
set -euo pipefail
cd "$(dirname "$0")/../.."
out="${1:-build/fuzz/fuzz_import}"
target="$(basename "$out")"
[ -f "tests/fuzz/$target.cpp" ] || { echo "no fuzz target tests/fuzz/$target.cpp" >&2; exit 2; }
objdir="$(dirname "$out")/$target-obj"
mkdir -p "$objdir"

QT_CFLAGS="$(pkg-config --cflags Qt6Core Qt6Network)"
QT_LIBS="$(pkg-config --libs Qt6Core Qt6Network)"
FLAGS=(-std=c++20 -O1 -g -fPIC -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -DQT_NO_CAST_FROM_ASCII -DQT_NO_CAST_TO_ASCII
       -DQT_NO_FOREACH -I. $QT_CFLAGS)
# The code under test carries the fuzzer's coverage; its helpers do not need it.
COVERED=(import/T4700Setup.cpp import/GoesSchemes.cpp import/ImportPlan.cpp import/Plan4700.cpp
         import/SetupText.cpp import/TKepraSetup.cpp import/T4850Setup.cpp import/TTessarySetup.cpp
         "tests/fuzz/$target.cpp")
MOC_HEADERS=()
UTIL=(util/FormatText.cpp util/DateTime.cpp util/Messages.cpp util/Clock.cpp util/Regional.cpp
      util/MachineSettings.cpp util/QueryDate.cpp util/CommaList.cpp util/GmtOffset.cpp)
HELPERS=(setup/Record.cpp setup/RecordDefaults.cpp setup/RecordDefs.cpp setup/IndexTables.cpp
         setup/Names.cpp "${UTIL[@]}")
case "$target" in
  fuzz_datafile)
    COVERED=(storage/DataFile.cpp tests/fuzz/fuzz_datafile.cpp)
    HELPERS=("${UTIL[@]}") ;;
  fuzz_protocol)
    COVERED=(setup/Protocol.cpp setup/SetupStore.cpp setup/SetupStoreData.cpp
             setup/SetupStoreIni.cpp setup/IndexTables.cpp tests/fuzz/fuzz_protocol.cpp)
    HELPERS=(setup/Record.cpp setup/RecordDefaults.cpp setup/RecordDefs.cpp setup/Names.cpp
             setup/SettingsFile.cpp setup/Journal.cpp setup/CompactSensor.cpp
             setup/IniDuplicates.cpp setup/Templates.cpp setup/SetupBatch.cpp setup/SetupLink.cpp
             setup/Params.cpp "${UTIL[@]}"
             util/QVEncrypt.cpp)
    MOC_HEADERS=(setup/SetupLink.h) ;;
  fuzz_discovery)
    COVERED=(setup/Discovery.cpp tests/fuzz/fuzz_discovery.cpp)
    HELPERS=("${UTIL[@]}") ;;
esac
# Headers with Q_OBJECT get their meta-object code from moc.
MOC="${MOC:-/usr/lib/qt6/libexec/moc}"
for h in "${MOC_HEADERS[@]}"; do
  m="$objdir/moc_$(basename "$h" .h).cpp"
  "$MOC" -I. "$h" -o "$m"
  HELPERS+=("$m")
done
# ccache keeps the objects the targets share (the same flags make the same
# objects), so building the next target recompiles only what differs.
CXX=(clang++)
command -v ccache >/dev/null 2>&1 && CXX=(ccache clang++)
objs=()
for f in "${COVERED[@]}"; do
  o="$objdir/$(echo "$f" | tr '/' '_').o"
  "${CXX[@]}" "${FLAGS[@]}" -fsanitize=fuzzer-no-link -c "$f" -o "$o"
  objs+=("$o")
done
for f in "${HELPERS[@]}"; do
  o="$objdir/$(echo "$f" | tr '/' '_').o"
  "${CXX[@]}" "${FLAGS[@]}" -c "$f" -o "$o"
  objs+=("$o")
done
clang++ -fsanitize=fuzzer,address,undefined "${objs[@]}" $QT_LIBS -o "$out"
echo "$out"
