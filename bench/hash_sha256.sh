#!/usr/bin/env bash
# Compares the developer toolbox's file digest with sha256sum on one file
# (1 GiB by default): the real program, `hx-tool.exe ai hash --file F --algos
# sha256`, run under Wine beside sha256sum. Prints both times and the ratio
# sha256sum-time / hx-tool-time (1.0 = as fast; the goal is at least 0.9).
# The digests must agree.
#
# usage: bench/hash_sha256.sh [SIZE_MIB]   (HX_DIST selects the installed form)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
SIZE_MIB="${1:-1024}"
EXE="$DIST/tools/hx-tool.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null

WORK="$(mktemp -d /tmp/hxtool-bench.XXXXXX)"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
FILE="$WORK/data.bin"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$FILE"
WINFILE="Z:$(echo "$FILE" | tr / '\\')"

wineserver -p >/dev/null 2>&1 </dev/null
wine "$EXE" ai schema </dev/null >/dev/null 2>&1 || true   # warm Wine up

# Both read the file from the page cache: one warm-up read first.
cat "$FILE" > /dev/null
T0=$(date +%s.%N)
REF=$(sha256sum "$FILE" | cut -d' ' -f1)
T1=$(date +%s.%N)
OUT=$(wine "$EXE" ai hash --file "$WINFILE" --algos sha256 </dev/null 2>/dev/null | tr -d '\r')
T2=$(date +%s.%N)

OURS=$(printf '%s' "$OUT" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(d.get("hashes", {}).get("sha256", ""))')
if [ "$OURS" != "$REF" ]; then
  echo "digest mismatch: sha256sum $REF, hx-tool $OURS" >&2
  echo "$OUT" >&2
  exit 1
fi
python3 - "$T0" "$T1" "$T2" "$SIZE_MIB" <<'PY'
import sys
t0, t1, t2, mib = map(float, sys.argv[1:])
ref, ours = t1 - t0, t2 - t1
print(f"size        {mib:.0f} MiB")
print(f"sha256sum   {ref:.3f} s")
print(f"hx-tool     {ours:.3f} s  (whole command under Wine)")
print(f"ratio       {ref / ours:.2f}  (sha256sum time / hx-tool time; goal >= 0.9)")
PY
