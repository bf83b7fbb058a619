#!/usr/bin/env bash
# Idle cost and start time of every program, beside the least a Wine program
# costs: see bench/idle.py for what is measured and the goals. Runs as root
# (a network namespace of its own, so the programs' default ports are free).
#   bash bench/idle.sh [--settle S] [--sample S] [--rounds N] [--only a,b] [--skip alone,pets,together,start]
# Needs xwininfo, xprop and xwd (x11-utils, x11-apps) to see that the pets draw.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${HX_IDLE_NS:-}" ]; then
  exec env HX_IDLE_NS=1 unshare --net -- bash "$0" "$@"
fi
ip link set lo up

. bench/isolated_wine.sh
isolated_wine hx-idle

x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_server.c -o "$WORK/floor.exe" -lws2_32 -lshell32 -luser32
x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_trivial.c -o "$WORK/trivial.exe"
x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_pet.c -o "$WORK/floor_pet.exe" -lgdi32 -luser32
for tool in xwininfo xprop xwd; do
  command -v "$tool" >/dev/null || { echo "bench/idle.sh needs $tool (x11-utils, x11-apps)"; exit 1; }
done

wineserver -p
wine cmd /c exit >/dev/null 2>&1
/usr/bin/python3 bench/idle.py --floor "$WORK/floor.exe" --trivial "$WORK/trivial.exe" --floor-pet "$WORK/floor_pet.exe" "$@"
