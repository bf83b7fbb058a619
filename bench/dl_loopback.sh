#!/usr/bin/env bash
# Compares hx-dl's download speed with curl on one file (1 GiB by default)
# served by Debian's nginx on loopback: the real program under Wine, driven by
# `hx-dl.exe ai add` and `ai wait`, beside `curl -o`. Rounds alternate the two
# (ours first, then curl first, ...), each command starting on a settled
# machine; prints the median of each and the ratio curl-time / hx-dl-time
# (1.0 = as fast; the goal is at least 0.9). Every round's two copies must
# have the source's SHA-256, or the bench fails.
#
# usage: bench/dl_loopback.sh [SIZE_MIB]   (HX_DIST selects the installed form;
#        BENCH_ROUNDS (3) rounds, medians printed; BENCH_SETTLE (3) seconds
#        of pause before each timed command)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
SIZE_MIB="${1:-1024}"
EXE="$DIST/tools/hx-dl.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null
. bench/loopback_common.sh
bench_setup hxdl-bench "$SIZE_MIB"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
mkdir -p "$WORK/curl" "$WORK/hxdl" "$WORK/data"
REF=$(sha256sum "$WORK/www/big.bin" | cut -d' ' -f1)
NPORT=$(free_port)
bench_nginx "$NPORT"
URL="http://127.0.0.1:$NPORT/big.bin"

# hx-dl keeps a window: give it a display of its own.
DISP=""
for _ in $(seq 20); do
  n=$((100 + RANDOM % 400))
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$xpid" 2>/dev/null; then DISP=":$n"; pids+=("$xpid"); break; fi
done
[ -n "$DISP" ] || { echo "could not start Xvfb" >&2; exit 1; }
export DISPLAY="$DISP"
wineserver -p >/dev/null 2>&1 </dev/null

PORT=$(free_port)
export HX_DL_PORT=$PORT
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
wine "$EXE" -dir "$(winpath "$WORK/data")" -port "$PORT" </dev/null >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  wine "$EXE" ai list </dev/null 2>/dev/null | grep -q '"ok": true' && break
  sleep 0.2
done

# Every timed command starts on a settled machine: the previous one's copy
# written back and its memory freed, so neither side pays for the other's
# dirty pages.
settle() { sync; sleep "${BENCH_SETTLE:-3}"; }
now() { date +%s.%N; }
check() {  # check FILE: the copy's digest is the source's
  local got
  got=$(sha256sum "$1" | cut -d' ' -f1)
  [ "$got" = "$REF" ] || { echo "SHA-256 mismatch in $1: $got, want $REF" >&2; exit 1; }
}
peer() {
  local t0 t1
  settle
  t0=$(now)
  curl -sf -o "$WORK/curl/big.bin" "$URL" || { echo "curl failed" >&2; exit 1; }
  t1=$(now)
  echo "curl $t0 $t1" >> "$WORK/times"
  check "$WORK/curl/big.bin"
  rm -f "$WORK/curl/big.bin"
}
ours() {
  local t0 t1 out id
  mkdir -p "$WORK/hxdl/$1"
  settle
  t0=$(now)
  out=$(wine "$EXE" ai add --url "$URL" --out "$(winpath "$WORK/hxdl/$1")" </dev/null 2>/dev/null) ||
    { echo "hx-dl ai add failed: $out" >&2; exit 1; }
  id=$(printf '%s' "$out" | python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
  out=$(wine "$EXE" ai wait --id "$id" </dev/null 2>/dev/null) || { echo "hx-dl failed: $out" >&2; exit 1; }
  t1=$(now)
  echo "hxdl $t0 $t1" >> "$WORK/times"
  check "$WORK/hxdl/$1/big.bin"
  rm -rf "$WORK/hxdl/$1"
}
: > "$WORK/times"
cat "$WORK/www/big.bin" > /dev/null   # both read the source from the page cache
for round in $(seq "${BENCH_ROUNDS:-3}"); do
  if [ $((round % 2)) = 1 ]; then ours "$round"; peer; else peer; ours "$round"; fi
done

python3 - "$WORK/times" "$SIZE_MIB" <<'PY'
import collections, statistics, sys
t = collections.defaultdict(list)
for line in open(sys.argv[1]):
    tag, a, b = line.split()
    t[tag].append(float(b) - float(a))
c, h, mib = statistics.median(t["curl"]), statistics.median(t["hxdl"]), float(sys.argv[2])
print(f"size: {mib:.0f} MiB, median of {len(t['hxdl'])} alternating rounds, every copy's SHA-256 the source's")
print(f"curl -o: {c:.2f} s ({mib / c:.0f} MiB/s)")
print(f"hx-dl ai add + ai wait: {h:.2f} s ({mib / h:.0f} MiB/s)")
print(f"ratio curl/hx-dl: {c / h:.2f} (goal >= 0.9)")
PY
