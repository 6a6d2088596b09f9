#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
# Usage: scripts/deps.sh [gui]   (gui: also Qt 6 Widgets, the fonts the screens
# map their faces to, ALSA for the alarm sound, and the X server, window dump
# and XTest key sender the program's X test runs it with)
set -euo pipefail
pkgs=(cmake ninja-build g++ pkg-config ccache libsqlite3-dev libgtest-dev libgmock-dev
      libbenchmark-dev libboost-dev libgeographiclib-dev geographiclib-tools proj-bin locales)
if [ "${1:-}" = "gui" ]; then
  pkgs+=(qt6-base-dev fonts-liberation libasound2-dev xvfb x11-utils x11-apps xdotool)
fi
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
fi
# The tests switch to a decimal-comma locale; generate one when missing
# (the tests can also build a private copy, but that costs each program time).
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf8$'; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo localedef -i de_DE -f UTF-8 de_DE.UTF-8 </dev/null || echo "note: could not generate de_DE.UTF-8; tests build a private copy"
fi
