#!/usr/bin/env bash
# The README's GNU parallel recipe, run on this machine (the sshlogin ":" is the local host): the
# slices of a seeded run, made by separate processes and joined with cat, are the file of the one
# run, byte for byte. Exits 77 (skipped) without GNU parallel.
set -euo pipefail
cli="$1"
command -v parallel >/dev/null || { echo "GNU parallel is not installed: skipped"; exit 77; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# One settings file for every slice, as the recipe keeps on shared storage.
"$cli" -config "$work/quarnel.ini" --save-settings --rows 0 --no-progress \
  --column 'Id=%%ROW%%' --column 'Name=(Ann|Bob|Zoë) [A-Z][a-z]{3,8}' \
  --column 'Born=%%DATE:1950-01-01,2005-12-31%%' --bom >/dev/null 2>&1

rows=100000 slices=7
"$cli" -config "$work/quarnel.ini" --mode file --rows "$rows" --seed 42 --output "$work/whole.csv" --no-progress 2>/dev/null

seq 1 "$slices" | parallel --sshlogin : --jobs 3 \
  "'$cli' -config '$work/quarnel.ini' --mode file --rows $rows --seed 42 --shard {}/$slices --output '$work/part-{}.csv' --no-progress 2>/dev/null"
cat $(seq -f "$work/part-%g.csv" 1 "$slices") >"$work/joined.csv"

if cmp "$work/whole.csv" "$work/joined.csv"; then
  echo "$slices slices joined: identical to the one run ($(wc -c <"$work/whole.csv") bytes)"
else
  echo "the joined slices differ from the one run"
  exit 1
fi
