#!/usr/bin/env bash
# Compares the developer toolbox's file digest (SHA-256 only, streamed through
# the engine under Wine) with sha256sum on one 1 GiB file, and prints both
# times and the ratio sha256sum-time / our-time (1.0 = as fast; the goal is
# at least 0.9). The digests must agree.
#
# usage: bench/hash_sha256.sh [SIZE_MIB]   (HX_BUILD selects the build folder)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${HX_BUILD:-build}"
SIZE_MIB="${1:-1024}"
EXE="$BUILD/testbin/hxtool_hashbench.exe"
[ -f "$EXE" ] || cmake --build "$BUILD" --target hxtool_hashbench >/dev/null

WORK="$(mktemp -d /tmp/hxtool-bench.XXXXXX)"
trap 'rm -rf "$WORK"' EXIT
FILE="$WORK/data.bin"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$FILE"

. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
wineserver -p >/dev/null 2>&1 </dev/null &
wine "$EXE" 'Z:\nonexistent' </dev/null >/dev/null 2>&1 || true   # warm Wine up

# Both read the file from the page cache: one warm-up read first.
cat "$FILE" > /dev/null
T0=$(date +%s.%N)
REF=$(sha256sum "$FILE" | cut -d' ' -f1)
T1=$(date +%s.%N)
WINFILE="Z:$(echo "$FILE" | tr / '\\')"
OUT=$(wine "$EXE" "$WINFILE" sha256 </dev/null 2>&1 | tr -d '\r')
T2=$(date +%s.%N)
wineserver -k || true

OURS=$(echo "$OUT" | awk '$1=="sha256"{print $2}')
INNER=$(echo "$OUT" | awk '$1=="seconds"{print $2}')
if [ "$OURS" != "$REF" ]; then
  echo "digest mismatch: sha256sum $REF, ours $OURS" >&2
  exit 1
fi
python3 - "$T0" "$T1" "$T2" "$INNER" "$SIZE_MIB" <<'PY'
import sys
t0, t1, t2, inner, mib = map(float, sys.argv[1:])
ref, ours = t1 - t0, t2 - t1
print(f"size            {mib:.0f} MiB")
print(f"sha256sum       {ref:.3f} s")
print(f"engine (wall)   {ours:.3f} s  (hashing alone {inner:.3f} s)")
print(f"ratio           {ref / ours:.2f}  (sha256sum time / engine time; wall clock incl. Wine start)")
print(f"ratio, hashing  {ref / inner:.2f}")
PY
