#!/bin/sh
# Installs every Debian package Pegelwart needs to build, test and run.
# Idempotent; safe to run again. Needs root (or sudo).
set -eu

PACKAGES="
  build-essential cmake ninja-build pkg-config git lld
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-charts-dev libqt6opengl6-dev
  qt6-translations-l10n qt6-l10n-tools libgl-dev
  libxcb1-dev libxcb-ewmh-dev
  libpq-dev postgresql-15 openssl
  libbenchmark-dev
  fonts-liberation fonts-dejavu-core
  at-spi2-core python3-gi gir1.2-atspi-2.0
  xvfb xauth x11-utils xdotool trayer openbox faketime libfaketime
  iproute2 iputils-ping e2fsprogs util-linux sqlite3 procps dbus-daemon dbus-bin tzdata dunst
  desktop-file-utils appstream lintian file man-db clang-14 libclang-rt-14-dev llvm-14
  python3 bash-completion miniupnpd-nftables
"

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=""
for p in $PACKAGES; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $p"
  fi
done

if [ -n "$missing" ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -q --no-install-recommends $missing
fi
