#!/usr/bin/env bash
# Throughput of the control channels beside a native nginx on the same
# loopback: wrk against the hub's GET /api/status and hx-tool's GET
# /api/ai/schema at 4 and 64 connections, against nginx serving a small
# file, and against the Wine floor (bench/wine_floor_server.c: a window, a
# tray icon, one thread per connection, a fixed reply) — what any program
# under Wine gets at best on this machine. Rounds alternate the targets' order
# (forward, then backward, ...); prints the medians of requests/s and p99,
# the errors of all rounds, each channel's ratio to nginx at the same
# connection count, and the program's resident memory before and after.
# Every target's reply is checked before and after the load (nginx's and the
# floor's byte for byte, the hub's status as a document that says ok, the
# channel's capability document, parsed, equal to what `hx-tool ai schema`
# prints, the channel's port read as the default one), and a reply under wrk
# that is not 2xx, or a socket error, fails the bench after the table is
# printed. Goal: at 64 connections at least 0.25x
# nginx, p99 under 20 ms, memory flat.
#
# usage: bench/channels_wrk.sh [SECONDS]   (HX_DIST selects the installed form;
#        BENCH_ROUNDS (3) rounds of SECONDS per target and connection count)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
SECS="${1:-10}"
ROUNDS="${BENCH_ROUNDS:-3}"
[ -f "$DIST/hxbox.exe" ] || bash scripts/build >/dev/null

need=()
command -v wrk >/dev/null || need+=(wrk)
[ -x /usr/sbin/nginx ] || need+=(nginx-light)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get install -y "${need[@]}" >/dev/null
fi

WORK="$(mktemp -d /tmp/hx-wrk.XXXXXX)"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" >/dev/null 2>&1 || true; done
  [ -f "$WORK/nginx.pid" ] && kill "$(cat "$WORK/nginx.pid")" >/dev/null 2>&1 || true
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on $1" >&2
  return 1
}
rss_kb() { awk '/^VmRSS/ {print $2}' "/proc/$1/status" 2>/dev/null || echo "?"; }

# A display of our own: the hub puts an icon in the tray.
for _ in $(seq 20); do
  n=$((100 + RANDOM % 400))
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$xpid" 2>/dev/null; then export DISPLAY=":$n"; pids+=("$xpid"); break; fi
done
wineserver -p >/dev/null 2>&1 </dev/null

# nginx: one worker, keep-alive, a small file (about the size of a status reply).
NPORT=$(free_port)
mkdir -p "$WORK/www" "$WORK/nginx"
chmod 755 "$WORK" "$WORK/www"   # the worker may run as another user
head -c 1200 /dev/zero | tr '\0' 'x' > "$WORK/www/small.txt"
cat > "$WORK/nginx.conf" <<EOF
worker_processes 1;
pid $WORK/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx; proxy_temp_path $WORK/nginx; fastcgi_temp_path $WORK/nginx;
  uwsgi_temp_path $WORK/nginx; scgi_temp_path $WORK/nginx;
  keepalive_requests 1000000;
  server { listen 127.0.0.1:$NPORT; root $WORK/www; }
}
EOF
/usr/sbin/nginx -c "$WORK/nginx.conf" -e "$WORK/nginx/error.log"
wait_port "$NPORT"

# The Wine floor, built from its source for this run.
FPORT=$(free_port)
x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_server.c -o "$WORK/floor.exe" \
  -lws2_32 -lshell32 -luser32
wine "$WORK/floor.exe" "$FPORT" </dev/null >/dev/null 2>&1 &
pids+=("$!")
wait_port "$FPORT"

HPORT=$(free_port)
TPORT=$(free_port)
mkdir -p "$WORK/hubdata"
wine "$DIST/hxbox.exe" -data "Z:$(echo "$WORK/hubdata" | tr / '\\')" -port "$HPORT" </dev/null >/dev/null 2>&1 &
HUB=$!
pids+=("$HUB")
wine "$DIST/tools/hx-tool.exe" -port "$TPORT" </dev/null >/dev/null 2>&1 &
TOOL=$!
pids+=("$TOOL")
wait_port "$HPORT"
wait_port "$TPORT"

# check NAME URL: the target's reply is what it must be, or the bench ends.
check() {
  local code
  code=$(curl -s -o "$WORK/reply" -w '%{http_code}' "$2") || { echo "$1: no reply from $2" >&2; exit 1; }
  python3 - "$1" "$code" "$WORK/reply" "$WORK/schema.json" <<'PY' || exit 1
import json, sys
name, code, body = sys.argv[1], sys.argv[2], open(sys.argv[3], "rb").read()
def fail(why):
    sys.exit(f"{name}: wrong reply ({why}): HTTP {code}, {body[:200]!r}")
if code != "200":
    fail("status")
if name in ("nginx small file", "Wine floor server"):
    if body != b"x" * 1200:
        fail("not the 1200 bytes served")
elif name == "hub /api/status":
    doc = json.loads(body)
    if doc.get("ok") is not True:
        fail("not ok")
else:
    # The command names the default port where the channel names its own.
    want = json.load(open(sys.argv[4], encoding="utf-8"))
    got = json.loads(body)
    port = got.get("port")
    got = json.loads(json.dumps(got, ensure_ascii=False).replace(f"127.0.0.1:{port}/", f"127.0.0.1:{want.get('port')}/"))
    got["port"] = want.get("port")
    if got != want:
        fail("not the capability document `hx-tool ai schema` prints")
PY
}
wine "$DIST/tools/hx-tool.exe" ai schema </dev/null >"$WORK/schema.json" 2>/dev/null ||
  { echo "hx-tool ai schema failed" >&2; exit 1; }
TARGETS=("nginx small file|http://127.0.0.1:$NPORT/small.txt" "Wine floor server|http://127.0.0.1:$FPORT/"
  "hub /api/status|http://127.0.0.1:$HPORT/api/status" "hx-tool /api/ai/schema|http://127.0.0.1:$TPORT/api/ai/schema")
for t in "${TARGETS[@]}"; do check "${t%%|*}" "${t#*|}"; done
# Warm up each target once.
for t in "${TARGETS[@]}"; do
  wrk -t1 -c1 -d1s "${t#*|}" >/dev/null 2>&1 || { echo "wrk failed on ${t#*|}" >&2; exit 1; }
done

# run CONNS URL -> "rps p99_ms errors"
run() {
  local out threads=$(( $1 < 4 ? $1 : 4 ))
  out=$(wrk -t"$threads" -c"$1" -d"${SECS}s" --latency "$2" 2>&1) || { echo "wrk failed on $2: $out" >&2; exit 1; }
  local rps p99 errs
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")
  errs=$(awk '/Socket errors:/ {gsub(/,/,""); s+=$4+$6+$8+$10} /Non-2xx or 3xx/ {s+=$5} END {print s+0}' <<<"$out")
  [ -n "$rps" ] && [ -n "$p99" ] || { echo "wrk printed no figures for $2: $out" >&2; exit 1; }
  echo "$rps $p99 $errs"
}

hub0=$(rss_kb "$HUB"); tool0=$(rss_kb "$TOOL")
: > "$WORK/results"
for c in 4 64; do
  for round in $(seq "$ROUNDS"); do
    order=("${TARGETS[@]}")
    if [ $((round % 2)) = 0 ]; then order=(); for t in "${TARGETS[@]}"; do order=("$t" "${order[@]}"); done; fi
    for t in "${order[@]}"; do
      figs=$(run "$c" "${t#*|}")
      echo "$c|${t%%|*}|$figs" >> "$WORK/results"
    done
  done
done
hub1=$(rss_kb "$HUB"); tool1=$(rss_kb "$TOOL")
# A further run at 64 connections shows whether memory keeps growing.
figs=$(run 64 "http://127.0.0.1:$HPORT/api/status")
echo "64|hub /api/status|$figs" >> "$WORK/extra"
figs=$(run 64 "http://127.0.0.1:$TPORT/api/ai/schema")
echo "64|hx-tool /api/ai/schema|$figs" >> "$WORK/extra"
hub2=$(rss_kb "$HUB"); tool2=$(rss_kb "$TOOL")
# Still the right replies after the load.
for t in "${TARGETS[@]}"; do check "${t%%|*}" "${t#*|}"; done

MEM="resident memory KiB (start / after the rounds / after one more run at 64): hub $hub0 / $hub1 / $hub2, hx-tool $tool0 / $tool1 / $tool2"
python3 - "$WORK/results" "$WORK/extra" "$ROUNDS" "$SECS" "$MEM" <<'PY'
import collections, statistics, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    c, name, figs = line.rstrip("\n").split("|")
    rps, p99, err = figs.split()
    rows[(int(c), name)].append((float(rps), float(p99), int(err)))
errors = collections.Counter()
for (c, name), v in rows.items():
    errors[(c, name)] += sum(e for _, _, e in v)
for line in open(sys.argv[2]):
    c, name, figs = line.rstrip("\n").split("|")
    errors[(int(c), name + " (memory run)")] += int(figs.split()[2])
print(f"medians of {sys.argv[3]} rounds of {sys.argv[4]} s each, the targets' order alternating; errors of all rounds")
print(f"{'target':<22} {'conns':>5} {'req/s':>12} {'p99 ms':>9} {'errors':>7} {'x nginx':>9}")
for c in sorted({c for c, _ in rows}):
    base = statistics.median(r for r, _, _ in rows[(c, "nginx small file")])
    for (cc, name), v in rows.items():
        if cc != c:
            continue
        rps, p99 = statistics.median(r for r, _, _ in v), statistics.median(p for _, p, _ in v)
        print(f"{name:<22} {c:>5} {rps:12.0f} {p99:9.2f} {errors[(c, name)]:>7} {rps / base:9.3f}")
print(sys.argv[5])
bad = [f"{name} at {c} connections: {n}" for (c, name), n in errors.items() if n]
if bad:
    sys.exit("requests failed under load (socket errors or replies not 2xx): " + "; ".join(bad))
PY
