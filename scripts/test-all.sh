#!/usr/bin/env bash
# Installs what is needed, builds, starts the services the tests need and
# runs every test under CTest. QV_SANITIZE=1 runs them on the ASan+UBSan build.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR="$(bash scripts/build.sh | tail -1)"

source scripts/pg-cluster.sh
trap qv_pg_stop EXIT
# The PostgreSQL and ODBC legs of the store tests run on this cluster; with
# QV_PG_REQUIRED set they fail, rather than skip, should it be missing.
if ! qv_pg_start; then
  echo "test-all: the throwaway PostgreSQL cluster did not start" >&2
  exit 1
fi
export QV_PG_REQUIRED=1

export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$(nproc)" --timeout 600
