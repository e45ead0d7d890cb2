#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when all
# packages are already present it prints nothing and touches nothing.
set -euo pipefail

PACKAGES=(
  build-essential g++ cmake ninja-build ccache pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev
  libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc
  libgl-dev
  sqlite3 postgresql postgresql-client iproute2
  unixodbc unixodbc-dev odbc-postgresql libsqliteodbc
  xvfb xauth
  zlib1g-dev
  # Test-only: independent readers of the workbooks and XML documents the
  # file stores write.
  python3-openpyxl libxml2-utils libreoffice-calc-nogui
  # Test-only: a private D-Bus for the fake ModemManager.
  dbus-daemon
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  SUDO=sudo
else
  SUDO=
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
