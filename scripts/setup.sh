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

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Two natural photos the GPU parity test compares on, taken out of Debian's
# python3-skimage package without installing it (its dependencies are large).
photos=/usr/local/share/tavrune/photos
if [ ! -f "$photos/astronaut.png" ] || [ ! -f "$photos/coffee.png" ]; then
  echo "setup: installing astronaut.png and coffee.png into $photos"
  (
    tmp="$(mktemp -d)"
    trap 'rm -rf "$tmp"' EXIT
    cd "$tmp"
    if ! apt-get download -qq python3-skimage >/dev/null 2>&1; then
      $SUDO apt-get update -qq
      apt-get download -qq python3-skimage >/dev/null
    fi
    dpkg-deb -x python3-skimage_*.deb unpacked
    data=unpacked/usr/lib/python3/dist-packages/skimage/data
    $SUDO mkdir -p "$photos"
    $SUDO cp "$data/astronaut.png" "$data/coffee.png" "$photos/"
    $SUDO chmod 644 "$photos/astronaut.png" "$photos/coffee.png"
  )
fi
