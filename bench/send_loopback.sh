#!/usr/bin/env bash
# Compares hxsend's push speed with curl on one file (1 GiB by default),
# inside a network namespace of its own (so no broadcast leaves and the
# fixed ports are its own): `hxsend.exe ai send-file` pushes the file into a
# running hxsend on loopback, and `curl -o` fetches the same file from
# Debian's nginx on loopback. Prints both times and the ratio curl-time /
# hxsend-time (1.0 = as fast; the goal is at least 0.9), and beside them the
# fixed cost of one such command (a Wine start and a tiny push). Rounds
# alternate which goes first. Every round's received copy and curl's copy
# must equal the source byte for byte, or the bench fails.
#
# usage: bench/send_loopback.sh [SIZE_MIB]   (HX_DIST selects the installed form;
#        BENCH_ROUNDS (3) rounds, medians printed; BENCH_SETTLE (3) seconds
#        of pause before each timed command)
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${HX_BENCH_IN_NS:-}" ]; then
  HX_BENCH_IN_NS=1 exec unshare -n bash -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
DIST="${HX_DIST:-dist}"
SIZE_MIB="${1:-1024}"
EXE="$DIST/tools/hxsend.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null
. bench/loopback_common.sh
bench_setup hxsend-bench "$SIZE_MIB"
mkdir -p "$WORK/curl" "$WORK/app" "$WORK/inbox"
cp "$EXE" "$WORK/app/hxsend.exe"   # its settings file lives beside it
NPORT=18080
bench_nginx "$NPORT"

# hxsend keeps a window: a display of its own, inside the namespace.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$WORK/display" </dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$WORK/display")"
wineserver -p >/dev/null 2>&1 </dev/null

PORT=28891
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
wine "$WORK/app/hxsend.exe" -dir "$(winpath "$WORK/inbox")" </dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 150); do
  wine "$WORK/app/hxsend.exe" ai status </dev/null 2>/dev/null | grep -q '"online": true' && break
  sleep 0.2
done

# Every timed command starts on a settled machine: the previous one's
# gigabyte is written back and its memory freed, so neither side pays for
# the other's dirty pages. Rounds alternate which goes first; medians are
# printed.
settle() { sync; sleep "${BENCH_SETTLE:-3}"; }
ROUNDS="${BENCH_ROUNDS:-3}"
now() { date +%s.%N; }
same() {  # same FILE: the copy equals the source byte for byte
  cmp -s "$1" "$WORK/www/big.bin" || { echo "$1 differs from the source: $(cmp "$1" "$WORK/www/big.bin" 2>&1 | head -1)" >&2; exit 1; }
}
peer() {
  local t0 t1
  settle
  t0=$(now)
  curl -sf -o "$WORK/curl/big.bin" "http://127.0.0.1:$NPORT/big.bin" || { echo "curl failed" >&2; exit 1; }
  t1=$(now)
  same "$WORK/curl/big.bin"
  rm -f "$WORK/curl/big.bin"
  echo "curl $t0 $t1" >> "$WORK/times"
}
ours() {
  local t0 t1 t2 out
  settle
  t0=$(now)
  out=$(wine "$WORK/app/hxsend.exe" ai send-file --path "$(winpath "$WORK/www/big.bin")" --to "127.0.0.1:$PORT" \
    </dev/null 2>/dev/null) || { echo "hxsend failed: $out" >&2; exit 1; }
  t1=$(now)
  # The same command's fixed cost: a Wine process start, a connection and
  # a push of a few bytes.
  out=$(wine "$WORK/app/hxsend.exe" ai send-text --text x --to "127.0.0.1:$PORT" </dev/null 2>/dev/null) ||
    { echo "hxsend ai send-text failed: $out" >&2; exit 1; }
  t2=$(now)
  same "$WORK/inbox/big.bin"
  rm -f "$WORK/inbox/big.bin"
  echo "hxsend $t0 $t1 $t2" >> "$WORK/times"
}
: > "$WORK/times"
cat "$WORK/www/big.bin" > /dev/null   # both read the source from the page cache
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) = 1 ]; then ours; peer; else peer; ours; fi
done

python3 - "$SIZE_MIB" "$WORK/times" <<'PY'
import collections, statistics, sys
mib = float(sys.argv[1])
t = collections.defaultdict(list)
for line in open(sys.argv[2]):
    tag, *v = map(str.strip, line.split())
    t[tag].append([float(x) for x in v])
curl = statistics.median(r[1] - r[0] for r in t["curl"])
whole = statistics.median(r[1] - r[0] for r in t["hxsend"])
start = statistics.median(r[2] - r[1] for r in t["hxsend"])
print(f"size: {mib:.0f} MiB, median of {len(t['curl'])} alternating rounds, byte-exact")
print(f"curl -o from nginx:        {curl:.2f} s ({mib / curl:.0f} MiB/s)")
print(f"hxsend ai send-file:       {whole:.2f} s ({mib / whole:.0f} MiB/s) whole command")
print(f"  of which start-up:       {start:.2f} s (ai send-text of one character)")
print(f"ratio curl/hxsend:         {curl / whole:.2f} (goal >= 0.9)")
PY
