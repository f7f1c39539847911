#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need.
# Idempotent and non-interactive: installs only what is missing.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config clang-format git
  qt6-base-dev libqt6opengl6-dev qt6-charts-dev qt6-serialport-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins libgl-dev
  libsqlite3-dev sqlite3 libsodium-dev libarchive-dev libmodbus-dev libboost-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmosquitto-dev mosquitto mosquitto-clients openssl
  mbpoll xvfb xauth x11-utils xdotool imagemagick fonts-noto-cjk libxcb1-dev python3
  # Free text on the panel: the on-screen keyboard, pinyin through fcitx5 and
  # its Qt 6 plugin, and the session bus they talk over.
  onboard fcitx5 fcitx5-chinese-addons fcitx5-pinyin fcitx5-frontend-qt6 dbus-daemon dbus-bin
)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
