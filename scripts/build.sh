#!/usr/bin/env bash
# Configures and builds the project with Ninja and ccache.
#   QV_BUILD_DIR   build directory (default: build/release, or build/sanitize)
#   QV_SANITIZE=1  AddressSanitizer + UndefinedBehaviorSanitizer build
#   QV_BUILD_TYPE  CMake build type (default RelWithDebInfo)
set -euo pipefail
cd "$(dirname "$0")/.."

export CCACHE_DIR="${CCACHE_DIR:-/var/cache/qv-ccache}"
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/qv-ccache"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-5G}"
# Paths under the source root are hashed relative to it, so clones and
# worktrees in other folders share the cache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

if [ "${QV_SANITIZE:-0}" = "1" ]; then
  BUILD_DIR="${QV_BUILD_DIR:-build/sanitize}"
  SAN=ON
else
  BUILD_DIR="${QV_BUILD_DIR:-build/release}"
  SAN=OFF
fi

cmake -S . -B "$BUILD_DIR" -G Ninja \
  -DCMAKE_BUILD_TYPE="${QV_BUILD_TYPE:-RelWithDebInfo}" \
  -DQV_SANITIZE="$SAN" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
echo "$BUILD_DIR"
