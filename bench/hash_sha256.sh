#!/usr/bin/env bash
# Compares the developer toolbox's file digest with sha256sum on one file
# (1 GiB by default): the real program, `hx-tool.exe ai hash --file F --algos
# sha256`, run under Wine beside sha256sum. Rounds alternate the two (ours
# first, then the peer first, ...); prints the median of each and the ratio
# sha256sum-time / hx-tool-time (1.0 = as fast; the goal is at least 0.9).
# Every round's digests must agree, or the bench fails.
#
# usage: bench/hash_sha256.sh [SIZE_MIB]   (HX_DIST selects the installed form;
#        BENCH_ROUNDS (5) rounds, medians printed)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
SIZE_MIB="${1:-1024}"
ROUNDS="${BENCH_ROUNDS:-5}"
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
# Warm Wine up; a program that cannot even start fails here.
wine "$EXE" ai schema </dev/null >/dev/null 2>"$WORK/err" || { echo "hx-tool ai schema failed:" >&2; cat "$WORK/err" >&2; exit 1; }
# Both read the file from the page cache: one warm-up read first.
cat "$FILE" > /dev/null

now() { date +%s.%N; }
ours() {
  local t0 t1 out
  t0=$(now)
  out=$(wine "$EXE" ai hash --file "$WINFILE" --algos sha256 </dev/null 2>"$WORK/err") ||
    { echo "hx-tool ai hash failed: $out" >&2; cat "$WORK/err" >&2; exit 1; }
  t1=$(now)
  OURS=$(printf '%s' "$out" | tr -d '\r' |
    python3 -c 'import json,sys; d=json.load(sys.stdin); print(d.get("hashes", {}).get("sha256", "") if d.get("ok") else "")')
  echo "ours $t0 $t1" >> "$WORK/times"
}
peer() {
  local t0 t1 out
  t0=$(now)
  out=$(sha256sum "$FILE")
  t1=$(now)
  REF=${out%% *}
  echo "peer $t0 $t1" >> "$WORK/times"
}
: > "$WORK/times"
for round in $(seq "$ROUNDS"); do
  OURS=""; REF=""
  if [ $((round % 2)) = 1 ]; then ours; peer; else peer; ours; fi
  if [ -z "$REF" ] || [ "$OURS" != "$REF" ]; then
    echo "digest mismatch in round $round: sha256sum '$REF', hx-tool '$OURS'" >&2
    exit 1
  fi
done

python3 - "$WORK/times" "$SIZE_MIB" <<'PY'
import collections, statistics, sys
t = collections.defaultdict(list)
for line in open(sys.argv[1]):
    tag, a, b = line.split()
    t[tag].append(float(b) - float(a))
ref, ours, mib = statistics.median(t["peer"]), statistics.median(t["ours"]), float(sys.argv[2])
print(f"size        {mib:.0f} MiB, median of {len(t['ours'])} alternating rounds, digests equal")
print(f"sha256sum   {ref:.3f} s")
print(f"hx-tool     {ours:.3f} s  (whole command under Wine)")
print(f"ratio       {ref / ours:.2f}  (sha256sum time / hx-tool time; goal >= 0.9)")
PY
