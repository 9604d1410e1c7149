#!/usr/bin/env bash
# cmake --install puts the ready lists in share/quarnel/lists under the prefix and the ready column
# sets beside them, and the installed quarnel-cli finds them there.
set -euo pipefail
cmake="$1" build="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$cmake" --install "$build" --prefix "$work/prefix" >/dev/null
lists="$work/prefix/share/quarnel/lists"
for list in "$build"/share/quarnel/lists/*.tsv; do
  cmp "$list" "$lists/$(basename "$list")"
done

# From $work/prefix/bin the build tree's lists are out of reach: only the installed ones answer.
out="$("$work/prefix/bin/quarnel-cli" -settingsdir "$work" --rows 5 --no-header --no-quote --no-progress \
  --rotate '%CUR%=<currencies>' --column 'Currency=%CUR%' 2>/dev/null)"
[ "$(printf '%s\n' "$out" | wc -l)" -eq 5 ]
printf '%s\n' "$out" | grep -qvxFf "$lists/currencies.tsv" && { echo "not an entry of currencies: $out"; exit 1; }
cmp "$build/share/quarnel/column-sets.txt" "$work/prefix/share/quarnel/column-sets.txt"
out="$("$work/prefix/bin/quarnel-cli" -settingsdir "$work" --rows 5 --no-progress --load-set 'Order line' 2>/dev/null)"
[ "$(printf '%s\n' "$out" | head -1)" = '"Order","Line","EAN","Product","Quantity","Price","Ordered","Shipped"' ] ||
  { echo "the installed ready set was not loaded: $out"; exit 1; }
echo "installed lists and column sets found by the installed quarnel-cli"
