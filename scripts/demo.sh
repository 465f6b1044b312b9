#!/usr/bin/env bash
# The main job: renders the sample picture through "Davez Evaver", "Sharpen"
# and "Aspect Ratio", each on the CPU and on the GPU (headless OpenGL), with
# the render tool, and says where the results are.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build}" && pwd)
tool="$build/TestHost/RenderTool/tavrune-render"
sample="$root/samples/sample.png"
out="$root/out"
mkdir -p "$out"

echo "Effects of the Corvantis bundle:"
"$tool" --bundles "$build" list | sed 's/^/  /'
echo

# effect | preset | output name
jobs=(
  "Davez Evaver|Saturated|davez-evaver"
  "Sharpen|Harsh|sharpen"
  "Aspect Ratio|16mm Window|aspect-ratio"
)
echo "Rendering $sample:"
for job in "${jobs[@]}"; do
  IFS='|' read -r effect preset name <<<"$job"
  for device in cpu gpu; do
    flag=()
    [ "$device" = gpu ] && flag=(--gpu)
    "$tool" --bundles "$build" render "$effect" "$sample" "$out/$name-$device.png" \
      --preset "$preset" "${flag[@]}" | sed 's/^/  /'
  done
done
echo
echo "Results are in $out/"
ls -1 "$out"/*.png | sed 's/^/  /'
