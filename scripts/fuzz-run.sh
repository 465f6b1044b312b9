#!/usr/bin/env bash
# Runs one libFuzzer program (the arguments: the program and its options) and
# prints one line with what it covered: edges and features on the seeds, then
# after the run, with the corpus size and the time. A failing run prints its
# whole log.
set -u
name=$(basename "$1")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
rc=$?
if [ $rc -ne 0 ]; then
  cat "$log"
  exit $rc
fi
seeds=$(grep -m1 -oE 'INITED cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | sed 's/INITED //')
final=$(grep -oE '#[0-9]+[[:space:]]+DONE[[:space:]]+cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$log" | tail -1 |
  sed -E 's/#([0-9]+)[[:space:]]+DONE[[:space:]]+/\1 inputs, /')
took=$(grep -oE 'Done [0-9]+ runs in [0-9]+ second' "$log" | grep -oE 'in [0-9]+' | tail -1)
echo "fuzz coverage: $name: seeds $seeds; $final; ${took#in } s"
