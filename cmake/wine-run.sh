#!/usr/bin/env bash
# Runs a cross-built test program under Wine for CTest. Under a loaded Wine a
# process now and then ends (with 1, once with 66) before any of our code
# runs, writing nothing; every test program writes its own lines first (the
# test framework's banner or listing), so such a run is started once more.
# A real failure says why and fails the same way again.
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for _ in 1 2; do
  wine "$@" >"$out" 2>"$err"
  rc=$?
  [ "$rc" -eq 0 ] || [ -s "$out" ] || [ -s "$err" ] && break
done
cat "$out"
cat "$err" >&2
exit "$rc"
