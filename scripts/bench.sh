#!/usr/bin/env bash
# Runs every benchmark executable of a build made with -DTAVRUNE_BENCH=ON.
# Usage: scripts/bench.sh <builddir> [extra Google Benchmark flags]
set -euo pipefail
build="${1:?usage: $0 <builddir>}"
shift
found=0
while IFS= read -r exe; do
  found=1
  echo "== ${exe#"$build"/}"
  "$exe" --benchmark_counters_tabular=true "$@"
done < <(find "$build" -type f -name '*_bench' -perm -u+x | sort)
if [ "$found" -eq 0 ]; then
  echo "bench: no benchmarks in $build (configure with -DTAVRUNE_BENCH=ON)" >&2
  exit 1
fi
