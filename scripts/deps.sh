#!/usr/bin/env bash
# Installs the packages the build and the game need when any is missing (Debian, as root).
set -euo pipefail
packages=(build-essential cmake ninja-build ccache pkg-config clang libclang-rt-14-dev lld
          libgtest-dev libgmock-dev libbenchmark-dev libglm-dev
          libsdl2-dev libepoxy-dev libgl1-mesa-dri libegl-mesa0 libpng-dev libfreetype-dev zlib1g-dev
          libfontconfig-dev fonts-wqy-microhei libvorbis-dev
          libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
          xfonts-base)  # the core X fonts the system message box draws with
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  # CI has refreshed the package lists already.
  [ "${APT_LISTS_FRESH:-0}" = 1 ] || $SUDO apt-get update -qq
  # CI's machine is thrown away after the run: dpkg need not sync each file it unpacks.
  options=()
  [ "${APT_UNSAFE_IO:-0}" = 1 ] && options+=(-o Dpkg::Options::=--force-unsafe-io)
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${options[@]}" "${missing[@]}"
fi
