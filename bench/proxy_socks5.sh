#!/usr/bin/env bash
# The proxy client's relay speed: curl fetches SIZE_MIB (1 GiB by default)
# from a loopback HTTP server directly, through the Wine floor of a relay
# (bench/wine_relay_floor.c: a minimal SOCKS5 relay, one thread per
# direction), through hxvpn-client's SOCKS5 port routed direct (whitelist
# mode, an address target), then tunnelled (global mode, through the Python
# loopback stand-in of the server). The three first alternate, ROUNDS
# fetches each (3 by default), the order reversed every other round; then
# the tunnelled fetch alternates with the direct one, ROUNDS of each. Prints
# the medians and their ratios to the direct fetch's (the tunnel's to the
# direct fetches beside it); the direct route aims at 0.5 or more. The body
# is random bytes (numbered mebibytes): every fetch's copy must have the
# served length and SHA-256, or the bench fails.
#
# usage: bench/proxy_socks5.sh [SIZE_MIB [ROUNDS]]   (HX_DIST selects the installed form)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
SIZE_MIB="${1:-1024}"
ROUNDS="${2:-3}"
EXE="$DIST/tools/hxvpn-client.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null
WORK="$(mktemp -d /tmp/hxvpn-bench.XXXXXX)"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
wineserver -p >/dev/null 2>&1 </dev/null
PIDS=()
# Each fetch's copy lies in memory, so the disk's flush is not timed.
COPY="$(mktemp "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)/hxvpn-bench.XXXXXX")"
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK" "$COPY"' EXIT

# The program opens its window: a display of its own when none is set.
if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 400 450); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    PIDS+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
UI=$(free_port); LOCAL=$(free_port); FLOOR=$(free_port)

# The Wine floor, built from its source for this run.
x86_64-w64-mingw32-gcc-posix -O2 -static bench/wine_relay_floor.c -o "$WORK/floor.exe" -lws2_32
wine "$WORK/floor.exe" "$FLOOR" </dev/null >/dev/null 2>&1 &
PIDS+=($!)

# The target and the tunnel's server, in one Python process; it prints their
# ports, the pin and the body's SHA-256, then serves until killed.
python3 - "$WORK" "$SIZE_MIB" > "$WORK/servers" <<'PY' &
import hashlib, http.server, os, socketserver, sys, threading, time
from pathlib import Path
sys.path.insert(0, "tests")
import hxvpn_server as hs
work, size = Path(sys.argv[1]), int(sys.argv[2]) << 20
chunk = os.urandom(1 << 20)
# Random bytes, each mebibyte starting with its number: a relay that loses,
# repeats or reorders a piece changes the digest.
def body(send):
    buf = bytearray(chunk)
    for i in range(size >> 20):
        buf[:8] = i.to_bytes(8, "little")
        send(buf)
digest = hashlib.sha256()
body(digest.update)
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", str(size)); self.end_headers()
        body(self.wfile.write)
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
t = S(("127.0.0.1", 0), H)
threading.Thread(target=t.serve_forever, daemon=True).start()
p = hs.ProxyServer(work, "bench-pw")
print(t.server_address[1], p.port, p.fingerprint, digest.hexdigest(), flush=True)
while True: time.sleep(60)
PY
PIDS+=($!)
for _ in $(seq 300); do [ -s "$WORK/servers" ] && break; sleep 0.1; done
read -r TPORT SPORT FP WANT < "$WORK/servers" || { echo "the loopback servers did not start" >&2; exit 1; }
cat > "$WORK/config.json" <<JSON
{"server":"127.0.0.1","port":$SPORT,"password":"bench-pw","fingerprint":"$FP","localPort":$LOCAL,"uiPort":$UI,"autoProxy":false,"mode":"whitelist"}
JSON
wine "$EXE" -config "Z:$(echo "$WORK/config.json" | tr / '\\')" </dev/null >"$WORK/client.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 600); do curl -s -o /dev/null "http://127.0.0.1:$UI/api/status" && break; sleep 0.1; done
curl -s -X POST "http://127.0.0.1:$UI/api/connect" >/dev/null || { cat "$WORK/client.log"; exit 1; }
for _ in $(seq 100); do (echo >"/dev/tcp/127.0.0.1/$FLOOR") 2>/dev/null && break; sleep 0.1; done

# fetch NAME [CURL-ARGS...]: one timed fetch into COPY; appends "NAME
# bytes/s" to the results, and fails the bench unless the copy is the body.
fetch() {
  local name=$1 out got speed bytes
  shift
  out=$(curl -sf -o "$COPY" -w '%{speed_download} %{size_download}' "$@" "http://127.0.0.1:$TPORT/blob") ||
    { echo "fetch $name failed (curl exit $?)" >&2; exit 1; }
  read -r speed bytes <<<"$out"
  [ "$bytes" = "$((SIZE_MIB << 20))" ] || { echo "fetch $name: $bytes bytes, want $((SIZE_MIB << 20))" >&2; exit 1; }
  got=$(sha256sum "$COPY" | cut -d' ' -f1)
  [ "$got" = "$WANT" ] || { echo "fetch $name: SHA-256 $got, want $WANT (the served body)" >&2; exit 1; }
  : > "$COPY"
  echo "$name $speed" >> "$WORK/rates"
}
: > "$WORK/rates"
# Direct, floor and routed fetches alternate, the order reversed every other
# round, and each one's median counts: one fetch alone swings with whatever
# else the machine runs.
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) = 1 ]; then
    fetch routed --socks5 "127.0.0.1:$LOCAL"; fetch floor --socks5 "127.0.0.1:$FLOOR"; fetch direct
  else
    fetch direct; fetch floor --socks5 "127.0.0.1:$FLOOR"; fetch routed --socks5 "127.0.0.1:$LOCAL"
  fi
done
curl -sf -X POST -H 'Content-Type: application/json' -d '{"mode":"global"}' "http://127.0.0.1:$UI/api/config" >/dev/null ||
  { echo "switching hxvpn-client to global mode failed" >&2; exit 1; }
for round in $(seq "$ROUNDS"); do
  if [ $((round % 2)) = 1 ]; then
    fetch tunnel --socks5 "127.0.0.1:$LOCAL"; fetch direct2
  else
    fetch direct2; fetch tunnel --socks5 "127.0.0.1:$LOCAL"
  fi
done
python3 - "$WORK/rates" "$SIZE_MIB" <<'PY'
import collections, statistics, sys
r = collections.defaultdict(list)
for line in open(sys.argv[1]):
    name, speed = line.split()
    r[name].append(float(speed))
m = {k: statistics.median(v) for k, v in r.items()}
d, f, v, t, d2, size = m["direct"], m["floor"], m["routed"], m["tunnel"], m["direct2"], int(sys.argv[2])
mb = lambda x: x / 1048576
print(f"{size} MiB, medians of {len(r['direct'])} alternating fetches each, every copy's length and SHA-256 the served body's")
print(f"curl direct {mb(d):.0f} MiB/s; Wine relay floor {mb(f):.0f} MiB/s (ratio {f / d:.2f}); "
      f"SOCKS5 routed direct {mb(v):.0f} MiB/s (ratio {v / d:.2f})")
print(f"SOCKS5 tunnelled {mb(t):.0f} MiB/s beside curl direct {mb(d2):.0f} MiB/s (ratio {t / d2:.2f})")
PY
