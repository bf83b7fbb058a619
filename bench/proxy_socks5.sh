#!/usr/bin/env bash
# The proxy client's relay speed: curl fetches SIZE_MIB (1 GiB by default)
# from a loopback HTTP server directly, through the Wine floor of a relay
# (bench/wine_relay_floor.c: a minimal SOCKS5 relay, one thread per
# direction), through hxvpn-client's SOCKS5 port routed direct (whitelist
# mode, an address target), then tunnelled (global mode, through the Python
# loopback stand-in of the server). Prints the rates (direct, floor and
# routed: medians of ROUNDS alternating fetches, 3 by default) and the ratios
# to the direct fetch; the direct route aims at 0.5 or more.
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
trap 'for p in "${PIDS[@]}"; do kill "$p" 2>/dev/null || true; done; wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT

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
# ports and the pin, then serves until killed.
python3 - "$WORK" "$SIZE_MIB" > "$WORK/servers" <<'PY' &
import http.server, socketserver, sys, threading, time
from pathlib import Path
sys.path.insert(0, "tests")
import hxvpn_server as hs
work, size = Path(sys.argv[1]), int(sys.argv[2]) << 20
chunk = b"\0" * (1 << 20)
class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", str(size)); self.end_headers()
        left = size
        while left:
            n = min(left, len(chunk)); self.wfile.write(chunk[:n]); left -= n
    def log_message(self, *a): pass
class S(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
t = S(("127.0.0.1", 0), H)
threading.Thread(target=t.serve_forever, daemon=True).start()
p = hs.ProxyServer(work, "bench-pw")
print(t.server_address[1], p.port, p.fingerprint, flush=True)
while True: time.sleep(60)
PY
PIDS+=($!)
for _ in $(seq 100); do [ -s "$WORK/servers" ] && break; sleep 0.1; done
read -r TPORT SPORT FP < "$WORK/servers"
cat > "$WORK/config.json" <<JSON
{"server":"127.0.0.1","port":$SPORT,"password":"bench-pw","fingerprint":"$FP","localPort":$LOCAL,"uiPort":$UI,"autoProxy":false,"mode":"whitelist"}
JSON
wine "$EXE" -config "Z:$(echo "$WORK/config.json" | tr / '\\')" </dev/null >"$WORK/client.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 600); do curl -s -o /dev/null "http://127.0.0.1:$UI/api/status" && break; sleep 0.1; done
curl -s -X POST "http://127.0.0.1:$UI/api/connect" >/dev/null || { cat "$WORK/client.log"; exit 1; }
for _ in $(seq 100); do (echo >"/dev/tcp/127.0.0.1/$FLOOR") 2>/dev/null && break; sleep 0.1; done

rate() { curl -s -o /dev/null -w '%{speed_download}' "$@" "http://127.0.0.1:$TPORT/blob"; }
# Direct, floor and routed fetches alternate, ROUNDS of each, and each one's
# median counts: one fetch alone swings with whatever else the machine runs.
DIRECT=""; BASE=""; VIA=""
for _ in $(seq "$ROUNDS"); do
  DIRECT="$DIRECT,$(rate)"
  BASE="$BASE,$(rate --socks5 "127.0.0.1:$FLOOR")"
  VIA="$VIA,$(rate --socks5 "127.0.0.1:$LOCAL")"
done
curl -s -X POST -H 'Content-Type: application/json' -d '{"mode":"global"}' "http://127.0.0.1:$UI/api/config" >/dev/null
TUNNEL=$(rate --socks5 "127.0.0.1:$LOCAL")
python3 - "$DIRECT" "$BASE" "$VIA" "$TUNNEL" "$SIZE_MIB" <<'PY'
import statistics, sys
med = lambda s: statistics.median(float(x) for x in s.split(",") if x)
d, f, v, t, size = med(sys.argv[1]), med(sys.argv[2]), med(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
mb = lambda x: x / 1048576
print(f"{int(size)} MiB: curl direct {mb(d):.0f} MiB/s; Wine relay floor {mb(f):.0f} MiB/s (ratio {f / d:.2f}); "
      f"SOCKS5 routed direct {mb(v):.0f} MiB/s (ratio {v / d:.2f}); SOCKS5 tunnelled {mb(t):.0f} MiB/s (ratio {t / d:.2f})")
PY
