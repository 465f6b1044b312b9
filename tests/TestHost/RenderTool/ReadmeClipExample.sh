#!/bin/sh
# The README's example that turns clip.mp4 into frames, renders them and
# assembles the result, run twice in one folder as written: both runs must
# work, over all the clip's frames and only those, at the clip's frame rate.
# ffprobe and ffmpeg are stand-ins that report a rate of 30000/1001, make 30
# frames of a small picture and record what they assemble; the tool is the
# real one, behind a wrapper that records its arguments.
# Usage: ReadmeClipExample.sh README.md TOOL
set -eu
readme=$1 tool=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/run"

# The first sh block of the README that reads clip.mp4.
awk '/^```/ { if (inside && block ~ /clip\.mp4/) { printf "%s", block; exit } inside = !inside; block = ""; next }
     inside { block = block $0 "\n" }' "$readme" > "$work/example.sh"
if [ ! -s "$work/example.sh" ]; then
  echo "no block reading clip.mp4 in $readme" >&2
  exit 1
fi

# A 16x12 RGB picture.
base64 -d > "$work/picture.png" <<'EOF'
iVBORw0KGgoAAAANSUhEUgAAABAAAAAMCAIAAADkharWAAAB7ElEQVR42hWQIWgcQRhGP0oLJdBkISMSKMdCIIy4wHImlIzYigaamF+Gg4YVIxITVrVjCpuKBsqIEe3pH5rorBgRUbGkogM1S/SIia1oRrSmqsnTTzweABRACVRADRDQAC3QAQ5goAcGYAQSkO9tCBTiSSmWKrFSC0FivRGTVmx0QjqxxWLWi+1BqFG8TGI3i31AopBLpRSVnNRSkpw1UrVyt5Pk5Jyl7uXJIM0oPyRps1wACoVaKdWkUlu1UqT2GzVv1XGnjFNnrBa9uhiUH9X3pG6yun2oLkiUJCtSNd2jGzIt2Y7YkWcKPcWB8kiPE61lmgIahV4v9azS+7XWpN83etHqy04Hp29Z/+v16qCno36V9GHW7wCDwkxKoyozr40hs2iMb81NZ7Izy2ymvdkbzNFoPiZzns01YFHYjdLuVva4tpbsZWNvWvu3s2vO7rA97O3pYM9H+yPZX9k+e1hdsCyZKjY1M3FoOLe81nHt+IjZ9Xw1cBr5aeIq8wHgUfit0s8rf1Z7T/628cut3+n8kfNf2F/3/m7wz0f/Ovm32X8FAoowK4OuwqIOgcK/JkzbcNgF58I1hz992BzCwRg+pfAth99ARBG3y3hSxYs6RoqrTdxr42kXr1y847jZxzdD/DzGnyk+yvHFfwPJ8zEJJR4OAAAAAElFTkSuQmCC
EOF

cat > "$work/bin/ffprobe" <<'EOF'
#!/bin/sh
echo 30000/1001
EOF

# Like ffmpeg without a terminal, it replaces an existing output file only
# with -y. A clip becomes frames; frames become a file naming how many were
# read from the first, at which rate.
cat > "$work/bin/ffmpeg" <<EOF
#!/bin/sh
set -eu
replace= rate=25 start=1 input=
while [ \$# -gt 1 ]; do
  case \$1 in
    -y) replace=1 ;;
    -framerate) rate=\$2; shift ;;
    -start_number) start=\$2; shift ;;
    -i) input=\$2; shift ;;
  esac
  shift
done
output=\$1
if [ -e "\$output" ] && [ -z "\$replace" ]; then
  echo "File '\$output' already exists. Exiting." >&2
  exit 1
fi
case \$input in
  *%*)
    n=0
    while [ -f "\$(printf "\$input" \$((start + n)))" ]; do n=\$((n + 1)); done
    [ \$n -gt 0 ]
    echo "\$n frames at \$rate" > "\$output"
    echo "\$n frames at \$rate" >> "$work/assembled" ;;
  *)
    for i in \$(seq 0 29); do cp "$work/picture.png" "\$(printf "\$output" \$((start + i)))"; done ;;
esac
EOF

cat > "$work/bin/tavrune-render" <<EOF
#!/bin/sh
echo "\$*" >> "$work/rendered"
exec "$tool" "\$@"
EOF
chmod +x "$work/bin/"*

touch "$work/run/clip.mp4"
for run in 1 2; do
  if ! (cd "$work/run" && T="$work/bin/tavrune-render" PATH="$work/bin:$PATH" sh -e ../example.sh) \
      > "$work/log" 2>&1 < /dev/null; then
    cat "$work/log" >&2
    echo "run $run of the example failed" >&2
    exit 1
  fi
  rendered=$(tail -n 1 "$work/rendered")
  assembled=$(tail -n 1 "$work/assembled")
  case " $rendered " in
    *" --frames 1-30 "*) ;;
    *) echo "run $run rendered \"$rendered\", not frames 1-30" >&2; exit 1 ;;
  esac
  rate=$(echo " $rendered " | sed -n 's/.* --rate \([^ ]*\) .*/\1/p')
  if ! awk -v r="$rate" 'BEGIN { d = r - 30000 / 1001; exit !(r != "" && d < 1e-5 && d > -1e-5) }'; then
    echo "run $run rendered at --rate \"$rate\", not 30000/1001" >&2
    exit 1
  fi
  if [ "$assembled" != "30 frames at 30000/1001" ]; then
    echo "run $run assembled $assembled, not 30 frames at 30000/1001" >&2
    exit 1
  fi
done
