#!/usr/bin/env bash
# Installs what is needed, builds, and runs the desktop.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
BUILD_DIR="$(bash scripts/build.sh | tail -1)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  cat <<MSG
Built $BUILD_DIR/app/qvdesktop, but this machine has no display.
To see the window:
  - run this command again from a desktop session (DISPLAY or WAYLAND_DISPLAY set), or
  - start it on a virtual display and look at a screenshot:
      xvfb-run -a -s "-screen 0 1280x800x24" $BUILD_DIR/app/qvdesktop
MSG
  exit 0
fi
exec "$BUILD_DIR/app/qvdesktop"
