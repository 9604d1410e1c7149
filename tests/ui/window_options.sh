#!/usr/bin/env bash
# quarnel's command line without a display: --help and --version answer, an unknown option, one of
# ours written with two dashes, a missing value and a stray argument are refused (exit status 2),
# all before any display is looked for; Qt's own options pass on to the display check.
set -u
quarnel=$1
fail=0
expect() {
  local what=$1 want=$2 pattern=$3
  shift 3
  local out rc
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$quarnel" "$@" 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne "$want" ] || ! grep -q -- "$pattern" <<<"$out"; then
    echo "$what: exit $rc"
    echo "$out"
    fail=1
  fi
}
expect "--help" 0 "^Usage: quarnel" --help
expect "-h" 0 "-settingsdir DIR" -h
expect "--version" 0 "^quarnel [0-9]" --version
expect "an unknown option" 2 'unknown option "--bogus"' --bogus
expect "ours with two dashes" 2 'unknown option "--config"' --config x.ini
expect "a missing value" 2 "-settingsdir needs a value" -settingsdir
expect "a stray argument" 2 'unexpected argument "file.csv"' file.csv
expect "Qt's options" 1 "no display" -style Fusion --reverse -config /nonexistent/q.ini
[ "$fail" -eq 0 ] && echo "ok"
exit "$fail"
