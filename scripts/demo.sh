#!/usr/bin/env bash
# Shows what the build made: the bundles and the programs.
set -euo pipefail
build=${1:-build}
echo "Bundles in $build:"
find "$build" -maxdepth 4 -path '*.bundle/Contents/MacOS/*' -type f | sort | sed 's/^/  /'
echo "Test programs:"
find "$build" -maxdepth 3 -type f -name '*_tests' -perm -u+x | sort | sed 's/^/  /'
