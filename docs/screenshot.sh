#!/usr/bin/env bash
# A picture of the main window on the sample setup, made offscreen (no display
# needed): starts qvsetup on a temporary sample home, opens the desktop on it
# and saves the window.
#   bash docs/screenshot.sh [OUTPUT.png [NODE]]   (default docs/screenshot.png; NODE: the caption
#                                                  of a tree node to select first, e.g. "BEAR CREEK")
#   QV_BUILD_DIR   an existing build (default: build/release, built when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
OUT="${1:-docs/screenshot.png}"
OUT="$(cd "$(dirname "$OUT")" && pwd)/$(basename "$OUT")"

BUILD_DIR="${QV_BUILD_DIR:-build/release}"
if [ ! -x "$BUILD_DIR/app/qvdesktop" ] || [ ! -x "$BUILD_DIR/server/qvsetup" ] || [ ! -x "$BUILD_DIR/cli/qvtool" ]; then
  BUILD_DIR="$(QV_BUILD_DIR="$BUILD_DIR" bash scripts/build.sh | tail -1)"
fi
BUILD_DIR="$(cd "$BUILD_DIR" && pwd)"

WORK="$(mktemp -d)"
SERVER_PID=""
cleanup() {
  if [ -n "$SERVER_PID" ]; then kill "$SERVER_PID" 2>/dev/null || true; wait "$SERVER_PID" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT
HOME_DIR="$WORK/home/"
mkdir -p "$HOME_DIR" "$WORK/config"
printf '[Settings]\nHome=%s\n' "$HOME_DIR" > "$WORK/config/quorvane.conf"

"$BUILD_DIR/server/qvsetup" --home "$HOME_DIR" >"$WORK/qvsetup.log" 2>&1 &
SERVER_PID=$!
for _ in $(seq 1 50); do
  "$BUILD_DIR/cli/qvtool" --home "$HOME_DIR" setup get "General,SetupState" >/dev/null 2>&1 && break
  sleep 0.2
done
bash scripts/sample-home.sh "$HOME_DIR" "$BUILD_DIR/cli/qvtool" >/dev/null

QV_CONFIG_DIR="$WORK/config" QT_QPA_PLATFORM=offscreen QV_DESKTOP_SCREENSHOT="$OUT" \
  QV_DESKTOP_SCREENSHOT_NODE="${2:-}" \
  timeout 60 "$BUILD_DIR/app/qvdesktop"
echo "$OUT"
