#!/usr/bin/env bash
# Builds the network browser's model test (tests/explorer/tst_net_browser)
# with AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer from
# the few sources it needs, without a whole sanitizer build of the project,
# and runs it: the fills that are closed mid-way, over and over, must leave
# no crash, no leak and no late delivery.
#   scripts/asan-net-browser.sh [OUTPUT_DIR]     (default build/asan-browser)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/asan-browser}"
mkdir -p "$out"
MOC="$(pkg-config --variable=libexecdir Qt6Core)/moc"
[ -x "$MOC" ] || MOC=/usr/lib/qt6/libexec/moc
QT_CFLAGS="$(pkg-config --cflags Qt6Core Qt6Network Qt6Test)"
QT_LIBS="$(pkg-config --libs Qt6Core Qt6Network Qt6Test)"
FLAGS=(-std=c++20 -O1 -g -fPIC -fno-omit-frame-pointer -fsanitize=address,undefined
       -fno-sanitize-recover=undefined -DQT_NO_CAST_TO_ASCII -DQT_NO_FOREACH
       -DQV_VERSION=\"asan\" -I. -I"$out" $QT_CFLAGS)
"$MOC" tests/explorer/tst_net_browser.cpp -o "$out/tst_net_browser.moc"
SRC=(tests/explorer/tst_net_browser.cpp explorer/NetTreeView.cpp explorer/ConnectForm.cpp
     setup/Discovery.cpp server/DiscoveryResponder.cpp util/MachineSettings.cpp util/Messages.cpp
     util/FormatText.cpp util/DateTime.cpp util/Clock.cpp util/Regional.cpp util/QueryDate.cpp)
objs=()
for f in "${SRC[@]}"; do
  o="$out/$(basename "$f" .cpp).o"
  objs+=("$o")
  [ "$o" -nt "$f" ] && continue
  nice -n 10 g++ "${FLAGS[@]}" -c "$f" -o "$o"
done
g++ -fsanitize=address,undefined "${objs[@]}" $QT_LIBS -o "$out/tst_net_browser"
export QV_CONFIG_DIR="$out/config" QV_NO_DEFAULT_DISCOVERY=1 QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$out/tst_net_browser"
