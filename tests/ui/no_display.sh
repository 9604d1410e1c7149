#!/usr/bin/env bash
# quarnel with no display to open: a message that names quarnel-cli and exit status 1, never
# Qt's abort (134). Both without a display named and with one that cannot be opened.
set -u
quarnel=$1
fail=0
check() {
  local what=$1; shift
  local out rc
  out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" "$quarnel" -config /nonexistent/quarnel.ini 2>&1 </dev/null)
  rc=$?
  if [ "$rc" -ne 1 ] || ! grep -q "no display" <<<"$out" || ! grep -q "quarnel-cli" <<<"$out"; then
    echo "$what: exit $rc"
    echo "$out"
    fail=1
  fi
}
check "no DISPLAY" -u DISPLAY
check "a display that cannot be opened" DISPLAY=:9876
[ "$fail" -eq 0 ] && echo "ok"
exit "$fail"
