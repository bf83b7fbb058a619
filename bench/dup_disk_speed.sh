#!/usr/bin/env bash
# Compares the duplicate finder and the disk scan with their native peers on
# one tree: two copies of /usr/include (links left out), so that every file
# has a twin. Times, under Wine:
#   hx-dup.exe ai scan --dir TREE --min-size 0.000001   against   fdupes -r -q -n TREE
#   (every file but the empty ones)
#   hx-disk.exe -headless -path TREE   against   du -s TREE
# beside the Wine floor (bench/wine_floor_files.c): the tree walked with
# FindFirstFileW and every file read with ReadFile (more than a duplicate
# finder needs, which reads only files of equal size), and the walk alone
# (what a disk scan needs). Prints per command the median wall time, the CPU
# time (user + system; Wine's server apart), and the ratio to the peer.
# Beside the times: the groups each duplicate finder found, and whether the
# disk scan's output holds the tree's byte count.
#
# usage: bench/dup_disk_speed.sh   (HX_DIST selects the installed form;
#   BENCH_TMP (/tmp) where the tree lies; BENCH_ROUNDS (3) rounds, medians
#   printed; BENCH_SETTLE (3) seconds of pause before each timed command)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
DUP="$PWD/$DIST/tools/hx-dup.exe"
DISK="$PWD/$DIST/tools/hx-disk.exe"
[ -f "$DUP" ] && [ -f "$DISK" ] || bash scripts/build >/dev/null
for t in fdupes du; do command -v $t >/dev/null || { echo "$t is missing: bash scripts/setup" >&2; exit 1; }; done

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/hxdup-bench.XXXXXX")"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
win() { echo "Z:$(echo "$1" | tr / '\\')"; }

SRC="$WORK/tree"
mkdir -p "$SRC"
cp -a /usr/include "$SRC/a"
find "$SRC/a" -type l -delete
# Names equal but for case are one file on Windows: keep the first of each.
(cd "$SRC/a" && find . | awk '{ if (seen[tolower($0)]++) print }') | while IFS= read -r f; do rm -rf "${SRC:?}/a/$f"; done
cp -a "$SRC/a" "$SRC/b"
NFILES=$(find "$SRC" -type f | wc -l)
BYTES=$(find "$SRC" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
MB=$(du -sm --apparent-size "$SRC" | cut -f1)

x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_files.c -o "$WORK/floor.exe"
wineserver -p >/dev/null 2>&1 </dev/null
wine "$DUP" ai schema </dev/null >/dev/null 2>&1   # warm Wine up

settle() { sync; sleep "${BENCH_SETTLE:-3}"; }
RES="$WORK/times.txt"
run() {  # run TAG CMD...: appends "TAG start end user sys"; output in $WORK/TAG.out
  local tag=$1 s e
  shift
  settle
  s=$(date +%s.%N)
  /usr/bin/time -o "$WORK/cpu.txt" -f "%U %S" "$@" </dev/null >"$WORK/$tag.out" 2>&1 || {
    echo "$tag failed:" >&2
    tail -5 "$WORK/$tag.out" >&2
    exit 1
  }
  e=$(date +%s.%N)
  echo "$tag $s $e $(cat "$WORK/cpu.txt")" >> "$RES"
}

for round in $(seq "${BENCH_ROUNDS:-3}"); do
  run floor-read wine "$WORK/floor.exe" read "$(win "$SRC")"
  run hx-dup wine "$DUP" ai scan --dir "$(win "$SRC")" --min-size 0.000001
  run fdupes fdupes -r -q -n "$SRC"
  run floor-list wine "$WORK/floor.exe" list "$(win "$SRC")"
  run hx-disk wine "$DISK" -headless -path "$(win "$SRC")" -out "$(win "$WORK/disk.json")"
  run du du -s --apparent-size -B1 "$SRC"
done

# The results agree with the peers'.
GROUPS_PEER=$(grep -c '^$' "$WORK/fdupes.out" || true)
python3 - "$RES" "$NFILES" "$MB" "$WORK" "$GROUPS_PEER" "$BYTES" <<'PY'
import collections, json, statistics, sys
res, nfiles, mb, work, peer_groups, nbytes = sys.argv[1:]
wall, cpu = collections.defaultdict(list), collections.defaultdict(list)
for line in open(res):
    tag, s, e, u, k = line.split()
    wall[tag].append(float(e) - float(s))
    cpu[tag].append(float(u) + float(k))
dup = json.load(open(f"{work}/hx-dup.out", encoding="utf-8"))
ngroups = dup.get("groups")
disk = open(f"{work}/disk.json", encoding="utf-8").read()
print(f"tree              {nfiles} files, {mb} MB; median of {len(wall['du'])} rounds")
print(f"duplicate groups  hx-dup {ngroups}, fdupes {peer_groups}")
print(f"bytes             {nbytes} in the tree's files; hx-disk's output holds that figure: {nbytes in disk}")
med = lambda d, t: statistics.median(d[t])
print(f"{'command':<22}{'wall s':>9}{'cpu s':>9}{'x peer':>9}{'x floor':>9}")
for name, tag, peer, floor in (("floor read tree", "floor-read", None, None),
                               ("hx-dup ai scan", "hx-dup", "fdupes", "floor-read"),
                               ("fdupes -r", "fdupes", None, None),
                               ("floor walk tree", "floor-list", None, None),
                               ("hx-disk -headless", "hx-disk", "du", "floor-list"),
                               ("du -s", "du", None, None)):
    w = med(wall, tag)
    xp = f"{w / med(wall, peer):.2f}" if peer else ""
    xf = f"{w / med(wall, floor):.2f}" if floor else ""
    print(f"{name:<22}{w:9.2f}{med(cpu, tag):9.2f}{xp:>9}{xf:>9}")
PY
