#!/usr/bin/env bash
# Installs what the benchmarks need beyond scripts/setup.sh: FFmpeg's filter
# library for the side-by-side program. The tests never need it.
set -euo pipefail

bash "$(dirname "$0")/setup.sh"

packages=(libavfilter-dev libavutil-dev)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "setup-bench: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
