#!/usr/bin/env bash
# Installs everything isoslab needs to build, run and test on Debian 12.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git python3
  googletest libgtest-dev libgmock-dev
  clang clang-format libclang-rt-14-dev
  libdcmtk-dev dcmtk dcm2niix zlib1g-dev libdeflate-dev
  lib3ds-dev libimath-dev
  freeglut3-dev libglu1-mesa-dev libgl1-mesa-dri mesa-utils libxfixes-dev
  xvfb xauth xdotool x11-apps x11-utils imagemagick
  python3-vtk9 python3-numpy python3-pydicom
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
