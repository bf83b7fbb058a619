#!/usr/bin/env bash
# Compares hx-dl's download speed with curl on one file (1 GiB by default)
# served by Debian's nginx on loopback: the real program under Wine, driven by
# `hx-dl.exe ai add` and `ai wait`, beside `curl -o`. Prints both times and the
# ratio curl-time / hx-dl-time (1.0 = as fast; the goal is at least 0.9). The
# SHA-256 of both copies must equal the source's.
#
# usage: bench/dl_loopback.sh [SIZE_MIB]   (HX_DIST selects the installed form)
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

# Both read the file from the page cache: one warm-up read first.
cat "$WORK/www/big.bin" > /dev/null
T0=$(date +%s.%N)
curl -sf -o "$WORK/curl/big.bin" "$URL"
T1=$(date +%s.%N)
ID=$(wine "$EXE" ai add --url "$URL" --out "$(winpath "$WORK/hxdl")" </dev/null 2>/dev/null | tr -d '\r' |
  python3 -c 'import json,sys; print(json.load(sys.stdin)["id"])')
if ! WAIT=$(wine "$EXE" ai wait --id "$ID" </dev/null 2>/dev/null); then
  echo "hx-dl failed: $WAIT" >&2
  exit 1
fi
T2=$(date +%s.%N)

for f in "$WORK/curl/big.bin" "$WORK/hxdl/big.bin"; do
  got=$(sha256sum "$f" | cut -d' ' -f1)
  [ "$got" = "$REF" ] || { echo "SHA-256 mismatch in $f: $got, want $REF" >&2; exit 1; }
done
python3 - "$T0" "$T1" "$T2" "$SIZE_MIB" <<'PY'
import sys
t0, t1, t2, mib = map(float, sys.argv[1:])
c, h = t1 - t0, t2 - t1
print(f"curl -o: {c:.2f} s ({mib / c:.0f} MiB/s)")
print(f"hx-dl ai add + ai wait: {h:.2f} s ({mib / h:.0f} MiB/s)")
print(f"ratio curl/hx-dl: {c / h:.2f} (goal >= 0.9)")
PY
