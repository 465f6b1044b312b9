#!/usr/bin/env bash
# The main job: renders the sample picture through "Davez Evaver", "Sharpen"
# and "Aspect Ratio", each on the CPU and on the GPU (headless OpenGL), with
# the render tool; makes a short sequence from it (out/clip/f001.png ...
# f050.png) and renders that through "Devur Izidevo Zoz"; says where the
# results are.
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

# A short sequence for the sequence examples of the README: the sample seen
# through a lens that shakes a little (a few pixels from frame to frame),
# with frame 20 flashed.
clip="$out/clip"
mkdir -p "$clip"
echo "Making a sequence of 50 frames in $clip/:"
seed=7
next() { seed=$(( (seed * 1103515245 + 12345) % 2147483648 )); }
for i in $(seq 1 50); do
  next; dx=$(( seed / 65536 % 41 - 20 ))
  next; dy=$(( seed / 65536 % 41 - 20 ))
  frame=$(printf '%s/f%03d.png' "$clip" "$i")
  "$tool" --bundles "$build" render "Lens Correction" "$sample" "$frame" --set Distortion=1 --set Zoom=15 \
    --set "Focal Center=0.$(( 500 + dx )),0.$(( 500 + dy ))" >/dev/null
done
"$tool" --bundles "$build" render "Davez Evaver" "$clip/f020.png" "$clip/flash.png" --preset "Reset to None" \
  --set Brightness=40 >/dev/null
mv "$clip/flash.png" "$clip/f020.png"
echo "  $clip/f001.png ... $clip/f050.png"
echo

echo "Rendering the sequence through \"Devur Izidevo Zoz\" (the flash is replaced):"
"$tool" --bundles "$build" render "Devur Izidevo Zoz" "$clip/f%03d.png" "$clip/deflashed%03d.png" \
  --frames 1-50 2>/dev/null | sed 's/^/  /'
echo
echo "Results are in $out/"
ls -1 "$out"/*.png | sed 's/^/  /'
echo "  $clip/ (f001.png ... f050.png, deflashed001.png ... deflashed050.png)"
