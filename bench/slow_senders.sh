#!/usr/bin/env bash
# Normal requests to the control channels while 200 slow senders hold
# connections, beside nginx under the same flood (bench/slow_senders.py).
# Runs as root: a network namespace of its own keeps the ports free.
#   bash bench/slow_senders.sh [--senders N] [--probes N] [--only hx-tool,hxbox]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${HX_BENCH_NS:-}" ]; then
  exec env HX_BENCH_NS=1 unshare --net -- bash "$0" "$@"
fi
ip link set lo up
. bench/loopback_common.sh
bench_setup hx-slow 1
head -c 1200 /dev/urandom > "$WORK/www/small.bin" && chmod 644 "$WORK/www/small.bin"
# nginx with room for the whole flood: its own limit, not its reading, is not what is measured.
bench_nginx 18080 1024
for _ in $(seq 20); do
  n=$((700 + RANDOM % 200))
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; break; }
done
[ -n "${DISPLAY:-}" ] || { echo "could not start Xvfb"; exit 1; }
wineserver -p
wine cmd /c exit >/dev/null 2>&1
/usr/bin/python3 bench/slow_senders.py --nginx-port 18080 --nginx-file "$WORK/www/small.bin" "$@"
