#!/usr/bin/env bash
# Throughput of the control channels beside a native nginx on the same
# loopback: wrk against the hub's GET /api/status and hx-tool's GET
# /api/ai/schema at 4 and 64 connections, against nginx serving a small
# file, and against the Wine floor (bench/wine_floor_server.c: a window, a
# tray icon, one thread per connection, a fixed reply) — what any program
# under Wine gets at best on this machine. Prints requests/s, p99, errors, each channel's ratio to nginx at the
# same connection count, and the program's resident memory before and after.
# Goal: at 64 connections at least 0.25x nginx, p99 under 20 ms, no errors,
# memory flat.
#
# usage: bench/channels_wrk.sh [SECONDS]   (HX_DIST selects the installed form)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
SECS="${1:-10}"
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
# Warm up each target once.
for u in "http://127.0.0.1:$HPORT/api/status" "http://127.0.0.1:$TPORT/api/ai/schema" "http://127.0.0.1:$NPORT/small.txt" \
  "http://127.0.0.1:$FPORT/"; do
  wrk -t1 -c1 -d1s "$u" >/dev/null 2>&1 || true
done

# run NAME CONNS URL -> "rps p99_ms errors"
run() {
  local out threads=$(( $2 < 4 ? $2 : 4 ))
  out=$(wrk -t"$threads" -c"$2" -d"${SECS}s" --latency "$3" 2>&1)
  local rps p99 errs
  rps=$(awk '/^Requests\/sec:/ {print $2}' <<<"$out")
  p99=$(awk '$1=="99%" {v=$2; if (v ~ /us$/) {sub(/us$/,"",v); v/=1000} else if (v ~ /ms$/) {sub(/ms$/,"",v)} else if (v ~ /s$/) {sub(/s$/,"",v); v*=1000}; print v}' <<<"$out")
  errs=$(awk '/Socket errors:/ {gsub(/,/,""); s+=$4+$6+$8+$10} /Non-2xx or 3xx/ {s+=$5} END {print s+0}' <<<"$out")
  echo "${rps:-0} ${p99:-?} $errs"
}

hub0=$(rss_kb "$HUB"); tool0=$(rss_kb "$TOOL")
printf '%-22s %5s %12s %9s %7s %9s\n' target conns "req/s" "p99 ms" errors "x nginx"
for c in 4 64; do
  read -r nrps np99 nerr <<<"$(run nginx "$c" "http://127.0.0.1:$NPORT/small.txt")"
  printf '%-22s %5s %12.0f %9s %7s %9s\n' "nginx small file" "$c" "$nrps" "$np99" "$nerr" "1.00"
  for t in "Wine floor server|http://127.0.0.1:$FPORT/" "hub /api/status|http://127.0.0.1:$HPORT/api/status" \
    "hx-tool /api/ai/schema|http://127.0.0.1:$TPORT/api/ai/schema"; do
    read -r rps p99 err <<<"$(run x "$c" "${t#*|}")"
    ratio=$(awk -v a="$rps" -v b="$nrps" 'BEGIN {printf "%.3f", (b > 0 ? a / b : 0)}')
    printf '%-22s %5s %12.0f %9s %7s %9s\n' "${t%%|*}" "$c" "$rps" "$p99" "$err" "$ratio"
  done
done
hub1=$(rss_kb "$HUB"); tool1=$(rss_kb "$TOOL")
# A second round at 64 connections shows whether memory keeps growing.
run x 64 "http://127.0.0.1:$HPORT/api/status" >/dev/null
run x 64 "http://127.0.0.1:$TPORT/api/ai/schema" >/dev/null
hub2=$(rss_kb "$HUB"); tool2=$(rss_kb "$TOOL")
echo "resident memory KiB (start / after round 1 / after round 2): hub $hub0 / $hub1 / $hub2, hx-tool $tool0 / $tool1 / $tool2"
