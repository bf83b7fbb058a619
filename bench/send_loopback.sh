#!/usr/bin/env bash
# Compares hxsend's push speed with curl on one file (1 GiB by default),
# inside a network namespace of its own (so no broadcast leaves and the
# fixed ports are its own): `hxsend.exe ai send-file` pushes the file into a
# running hxsend on loopback, and `curl -o` fetches the same file from
# Debian's nginx on loopback. Prints both times and the ratio curl-time /
# hxsend-time (1.0 = as fast; the goal is at least 0.9), and beside them the
# fixed cost of one such command (a Wine start and a tiny push). The received copy
# and curl's copy must equal the source byte for byte.
#
# usage: bench/send_loopback.sh [SIZE_MIB]   (HX_DIST selects the installed form)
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
# the other's dirty pages. Rounds alternate the two; medians are printed.
settle() { sync; sleep "${BENCH_SETTLE:-3}"; }
ROUNDS="${BENCH_ROUNDS:-3}"
now() { date +%s.%N; }
: > "$WORK/times"
for round in $(seq "$ROUNDS"); do
  rm -f "$WORK/curl/big.bin" "$WORK/inbox/big.bin"
  cat "$WORK/www/big.bin" > /dev/null   # both read the source from the page cache
  settle
  T0=$(now)
  curl -sf -o "$WORK/curl/big.bin" "http://127.0.0.1:$NPORT/big.bin"
  T1=$(now)
  settle
  T2=$(now)
  if ! OUT=$(wine "$WORK/app/hxsend.exe" ai send-file --path "$(winpath "$WORK/www/big.bin")" --to "127.0.0.1:$PORT" \
    </dev/null 2>/dev/null); then
    echo "hxsend failed: $OUT" >&2
    exit 1
  fi
  T3=$(now)
  # The same command's fixed cost: a Wine process start, a connection and
  # a push of a few bytes.
  wine "$WORK/app/hxsend.exe" ai send-text --text x --to "127.0.0.1:$PORT" </dev/null >/dev/null 2>&1
  T4=$(now)
  for f in "$WORK/curl/big.bin" "$WORK/inbox/big.bin"; do
    cmp -s "$f" "$WORK/www/big.bin" || { echo "$f differs from the source" >&2; exit 1; }
  done
  echo "$T0 $T1 $T2 $T3 $T4" >> "$WORK/times"
done

python3 - "$SIZE_MIB" "$WORK/times" <<'PY'
import statistics, sys
mib = float(sys.argv[1])
rows = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
curl = statistics.median(r[1] - r[0] for r in rows)
whole = statistics.median(r[3] - r[2] for r in rows)
start = statistics.median(r[4] - r[3] for r in rows)
print(f"size: {mib:.0f} MiB, median of {len(rows)} rounds, byte-exact")
print(f"curl -o from nginx:        {curl:.2f} s ({mib / curl:.0f} MiB/s)")
print(f"hxsend ai send-file:       {whole:.2f} s ({mib / whole:.0f} MiB/s) whole command")
print(f"  of which start-up:       {start:.2f} s (ai send-text of one character)")
print(f"ratio curl/hxsend:         {curl / whole:.2f} (goal >= 0.9)")
PY
