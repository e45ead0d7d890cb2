#!/usr/bin/env bash
# Builds the procedure stores' stress test (four threads through one InSQL
# server) with ThreadSanitizer into build/tsan and runs it on a throwaway
# PostgreSQL cluster. Only that test and the libraries below it are built.
#
# Qt itself is not built with ThreadSanitizer, and the sanitizer does not
# see Qt's mutexes. The store servers' lock tells it the ordering it gives
# (storage/StoreLock.h); scripts/tsan.supp names the reports that come from
# inside Qt, each with its reason. A race in our code, or in our use of libpq,
# still reports.
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_DIR="${CCACHE_DIR:-/var/cache/qv-ccache}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"
BUILD_DIR="${QV_BUILD_DIR:-build/tsan}"

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQV_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build "$BUILD_DIR" -j 2 --target tst_procstress

source scripts/pg-cluster.sh
trap qv_pg_stop EXIT
qv_pg_start

export QV_SOURCE_DIR="$PWD" QV_BINARY_DIR="$PWD/$BUILD_DIR" QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp"
"$BUILD_DIR/tests/procstore/tst_procstress"
