#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config make
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-video-dev
  libopencv-calib3d-dev libopencv-imgcodecs-dev libopencv-features2d-dev
  libpng-dev zlib1g-dev libtinyxml-dev libfreetype-dev fonts-dejavu-core
  libegl-dev libegl1-mesa-dev libgl-dev libgl1-mesa-dev libglu1-mesa-dev
  libgl1-mesa-dri libegl-mesa0
  binutils
  ocl-icd-opencl-dev opencl-c-headers pocl-opencl-icd
  clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
