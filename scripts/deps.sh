#!/usr/bin/env bash
# Installs the Debian packages the build and its tests need (the virtual display and
# ImageMagick drive the game as a player would), when any is missing.
set -euo pipefail
pkgs=(build-essential cmake libsdl2-dev libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-dev sox
      libavformat-dev libavcodec-dev libswscale-dev libavutil-dev ffmpeg
      xvfb xauth xdotool libxtst6 imagemagick)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}"
fi
