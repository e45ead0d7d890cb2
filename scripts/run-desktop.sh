#!/usr/bin/env bash
# Installs what is needed, builds, starts qvsetup on a sample home and opens
# the desktop on it.
#   QV_SAMPLE_HOME   the sample home (default build/sample-home)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR="$(bash scripts/build.sh | tail -1)"
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

HOME_DIR="${QV_SAMPLE_HOME:-$PWD/build/sample-home}"
mkdir -p "$HOME_DIR"
HOME_DIR="$(cd "$HOME_DIR" && pwd)/"
# The desktop's machine settings for this run: its home is the sample home.
export QV_CONFIG_DIR="${QV_CONFIG_DIR:-$PWD/build/sample-config}"
mkdir -p "$QV_CONFIG_DIR"
printf '[Settings]\nHome=%s\n' "$HOME_DIR" > "$QV_CONFIG_DIR/quorvane.conf"

QVTOOL="$BUILD_DIR/cli/qvtool"
serving() { "$QVTOOL" --home "$HOME_DIR" setup get "General,SetupState" >/dev/null 2>&1; }

SERVER_PID=""
if ! serving; then
  "$BUILD_DIR/server/qvsetup" --home "$HOME_DIR" >"$BUILD_DIR/qvsetup-sample.log" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 50); do serving && break; sleep 0.2; done
fi
stop_server() { if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi; }
trap stop_server EXIT
if ! serving; then
  echo "qvsetup did not start on $HOME_DIR; see $BUILD_DIR/qvsetup-sample.log" >&2
  exit 1
fi
if [ ! -e "$HOME_DIR/.sample-written" ]; then
  bash scripts/sample-home.sh "$HOME_DIR" "$QVTOOL" && touch "$HOME_DIR/.sample-written"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat <<MSG
Built $BUILD_DIR/app/qvdesktop and served the sample home $HOME_DIR, but this
machine has no display. To see the window:
  - run this command again from a desktop session (DISPLAY or WAYLAND_DISPLAY set), or
  - take a picture of it on the sample setup:  bash docs/screenshot.sh  (writes docs/screenshot.png), or
  - run it on a virtual display:  xvfb-run -a -s "-screen 0 1280x800x24" bash scripts/run-desktop.sh
MSG
  exit 0
fi
"$BUILD_DIR/app/qvdesktop"
