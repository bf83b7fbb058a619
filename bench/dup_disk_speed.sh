#!/usr/bin/env bash
# Times, under Wine, the duplicate finder reading every file and the disk
# scan walking a large tree, beside their native peers and the Wine floor
# (bench/wine_floor_files.c), all on the same files:
#   hx-dup.exe ai scan --dir PAIR --min-size 0.000001   (every non-empty file)
#     against fdupes -r -q -n PAIR and jdupes -r -q PAIR, and the floor
#     walking PAIR and reading every non-empty file;
#     PAIR: two copies of /usr/include (links left out, names equal but for
#     case kept once, as on Windows), so that every file has a twin;
#   hx-disk.exe -headless -path TREE   against du -s -l and gdu (when
#     installed), and the floor's walk adding up the listed sizes;
#     TREE: COPIES (13, about 300,000 files) copies of /usr/include's
#     folders and names, each file sparse with its apparent size.
#     hx-disk prints its result to standard output as the floor prints its
#     own, so both sides do the same work. With -out it also stores the result
#     by the store rule (temp file, flush, rename written through): that row
#     is shown beside, its flush a fixed cost of the store whatever the tree,
#     and is not the walk the ratio measures.
# The floors run with one thread and with two (the disk scan's workers
# under Wine; the duplicate finder's walk) or four (its hashing), the faster
# median counting. Rounds alternate the commands, turning their order each
# round; figures are medians of wall and CPU time (user + system; Wine's
# server apart). Every round checks: hx-dup's groups equal fdupes' and
# jdupes', hx-disk's file count and bytes and the floors' equal Python's
# exact sums. Any mismatch or failed command ends the bench with status 1.
#
# usage: bench/dup_disk_speed.sh   (HX_DIST selects the installed form;
#   BENCH_TMP (/tmp) where the trees lie; BENCH_ROUNDS (5) rounds;
#   BENCH_SETTLE (2) seconds of pause before each timed command; COPIES)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
case "$DIST" in /*) ;; *) DIST="$PWD/$DIST" ;; esac
DUP="$DIST/tools/hx-dup.exe"
DISK="$DIST/tools/hx-disk.exe"
[ -f "$DUP" ] && [ -f "$DISK" ] || bash scripts/build >/dev/null
for t in fdupes jdupes du; do command -v $t >/dev/null || { echo "$t is missing: bash scripts/setup" >&2; exit 1; }; done
GDU=$(command -v gdu || true)

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/hxdup-bench.XXXXXX")"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
win() { echo "Z:$(echo "$1" | tr / '\\')"; }

PAIR="$WORK/pair"
mkdir -p "$PAIR"
cp -a /usr/include "$PAIR/a"
find "$PAIR/a" -type l -delete
# Names equal but for case are one file on Windows: keep the first of each.
(cd "$PAIR/a" && find . | awk '{ if (seen[tolower($0)]++) print }') | while IFS= read -r f; do rm -rf "${PAIR:?}/a/$f"; done
cp -a "$PAIR/a" "$PAIR/b"
TREE="$WORK/tree"
python3 - "$PAIR/a" "$TREE" "${COPIES:-13}" <<'PY'
import os, sys
src, dst, copies = sys.argv[1], sys.argv[2], int(sys.argv[3])
for c in range(copies):
    for root, dirs, names in os.walk(src):
        out = os.path.join(dst, f"c{c:02d}", os.path.relpath(root, src))
        os.makedirs(out, exist_ok=True)
        for n in names:
            with open(os.path.join(out, n), "wb") as f:
                f.truncate(os.lstat(os.path.join(root, n)).st_size)
PY
find "$PAIR" -type f -exec cat {} + > /dev/null   # the pair is read from the page cache

x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_files.c -o "$WORK/floor.exe"
wineserver -p >/dev/null 2>&1 </dev/null
wine "$DUP" ai schema </dev/null >/dev/null 2>&1   # warm Wine up
SERVER=""
for p in $(pgrep -u "$(id -u)" wineserver); do
  { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && SERVER=$p
done
server_cpu() { [ -n "$SERVER" ] && awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) / t}' "/proc/$SERVER/stat" || echo 0; }

settle() { sync; sleep "${BENCH_SETTLE:-2}"; }
RES="$WORK/times.txt"
# run TAG CMD...: appends "TAG wall user system server"; output in
# $WORK/TAG.out. A failing command ends the bench.
run() {
  local tag=$1 s e s0 s1
  shift
  settle
  s0=$(server_cpu)
  s=$(date +%s.%N)
  /usr/bin/time -o "$WORK/cpu.txt" -f "%U %S" "$@" </dev/null >"$WORK/$tag.out" 2>"$WORK/$tag.err" || {
    echo "$tag failed: $*" >&2
    tail -5 "$WORK/$tag.out" "$WORK/$tag.err" >&2
    exit 1
  }
  e=$(date +%s.%N)
  s1=$(server_cpu)
  echo "$tag $(awk "BEGIN{print $e - $s}") $(cat "$WORK/cpu.txt") $(awk "BEGIN{print $s1 - $s0}")" >> "$RES"
}

CMDS=(
  "hxdup|wine $DUP ai scan --dir $(win "$PAIR") --min-size 0.000001"
  "fdupes|fdupes -r -q -n $PAIR"
  "jdupes|jdupes -r -q $PAIR"
  "floor-read1|wine $WORK/floor.exe read $(win "$PAIR") 1 1"
  "floor-read4|wine $WORK/floor.exe read $(win "$PAIR") 1 4"
  "hxdisk|wine $DISK -headless -path $(win "$TREE")"
  "hxdisk-out|wine $DISK -headless -path $(win "$TREE") -out $(win "$WORK/disk.json")"
  "du|du -s -l --apparent-size -B1 $TREE"
  "floor-list1|wine $WORK/floor.exe list $(win "$TREE") 1"
  "floor-list2|wine $WORK/floor.exe list $(win "$TREE") 2"
)
[ -n "$GDU" ] && CMDS+=("gdu|$GDU -n -p -s -a --no-prefix $TREE")

check() {
  python3 - "$WORK" "$PAIR" "$(win "$PAIR")" "$TREE" <<'PY'
import json, os, sys
work, pair, winpair, tree = sys.argv[1:]
def sums(root, least=0):
    sizes = [os.lstat(os.path.join(d, n)).st_size for d, _, ns in os.walk(root) for n in ns]
    return sum(1 for s in sizes if s >= least), sum(s for s in sizes if s >= least)
bad = []
def peer(name):
    out, group = set(), []
    for line in open(f"{work}/{name}.out", encoding="utf-8", errors="surrogateescape").read().splitlines() + [""]:
        if line:
            group.append(line)
        elif group:
            out.add(frozenset(group))
            group = []
    return out
doc = json.load(open(f"{work}/hxdup.out", encoding="utf-8"))
unix = lambda p: pair + p[len(winpair):].replace("\\", "/")
got = {frozenset(unix(p) for p in g["files"]) for g in doc.get("dup_groups") or []}
for name in ("fdupes", "jdupes"):
    if got != peer(name):
        bad.append(f"hx-dup found {len(got)} groups, {name} {len(peer(name))}, not the same")
pf, pb = sums(pair, 1)
if doc.get("files") != pf:
    bad.append(f"hx-dup counted {doc.get('files')} files, the pair holds {pf} non-empty ones")
for floor in ("floor-read1", "floor-read4"):
    n = open(f"{work}/{floor}.out").read().split()
    if [int(n[0]), int(n[2])] != [pf, pb]:
        bad.append(f"{floor}: {n[0]} files, {n[2]} bytes; the pair holds {pf}, {pb}")
tf, tb = sums(tree)
for name, out in (("hx-disk", "hxdisk.out"), ("hx-disk -out", "disk.json")):
    disk = json.load(open(f"{work}/{out}", encoding="utf-8"))
    root = disk.get("root") or {}
    if [disk.get("ok"), disk.get("files"), disk.get("bytes"), root.get("files"), root.get("size")] != [True, tf, tb, tf, tb]:
        bad.append(f"{name}: {disk.get('files')} files, {disk.get('bytes')} bytes (root {root.get('files')}, "
                   f"{root.get('size')}); the tree holds {tf}, {tb}")
for floor in ("floor-list1", "floor-list2"):
    n = open(f"{work}/{floor}.out").read().split()
    if [int(n[0]), int(n[2])] != [tf, tb]:
        bad.append(f"{floor}: {n[0]} files, {n[2]} bytes; the tree holds {tf}, {tb}")
if bad:
    sys.exit("\n".join(bad))
print(len(got), pf, tf, tb)
PY
}

ROUNDS="${BENCH_ROUNDS:-5}"
for round in $(seq "$ROUNDS"); do
  n=${#CMDS[@]}
  for k in $(seq 0 $((n - 1))); do
    c="${CMDS[$(((k + round) % n))]}"
    # shellcheck disable=SC2086 # the command's words split here
    run "${c%%|*}" ${c#*|}
  done
  FACTS=$(check) || { echo "round $round: results differ" >&2; exit 1; }
done

python3 - "$RES" "$FACTS" "$WORK" <<'PY'
import collections, statistics, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    tag, *v = line.split()
    rows[tag].append([float(x) for x in v])
groups, pairfiles, treefiles, treebytes = sys.argv[2].split()
med = {t: [statistics.median(c) for c in zip(*r)] for t, r in rows.items()}
print(f"pair  {pairfiles} non-empty files, {groups} duplicate groups; tree  {treefiles} files, {treebytes} bytes "
      f"(hx-disk's count and bytes exact); median of {len(rows['hxdup'])} rounds")
print(f"{'command':<30}{'wall s':>8}{'cpu s':>8}{'server s':>10}")
for name, tag, wine in (("hx-dup ai scan (every file)", "hxdup", 1), ("fdupes -r -n", "fdupes", 0),
                        ("jdupes -r", "jdupes", 0), ("floor read, 1 thread", "floor-read1", 1),
                        ("floor read, 4 threads", "floor-read4", 1), ("hx-disk -headless", "hxdisk", 1),
                        ("hx-disk -headless -out", "hxdisk-out", 1),
                        ("du -s -l", "du", 0), ("gdu -n -s -a", "gdu", 0), ("floor walk, 1 thread", "floor-list1", 1),
                        ("floor walk, 2 threads", "floor-list2", 1)):
    if tag not in med:
        continue
    w, u, s, srv = med[tag]
    print(f"{name:<30}{w:8.2f}{u + s:8.2f}{(f'{srv:10.2f}' if wine else ''):>10}")
w = lambda t: med[t][0]
read_floor = min(w("floor-read1"), w("floor-read4"))
walk_floor = min(w("floor-list1"), w("floor-list2"))
print(f"hx-dup  / jdupes {w('hxdup') / w('jdupes'):.2f}, / fdupes {w('hxdup') / w('fdupes'):.2f}, "
      f"/ Wine read floor {w('hxdup') / read_floor:.2f}")
peers = f"/ du {w('hxdisk') / w('du'):.2f}" + (f", / gdu {w('hxdisk') / w('gdu'):.2f}" if "gdu" in med else "")
print(f"hx-disk {peers}, / Wine walk floor {w('hxdisk') / walk_floor:.2f}   (1.0 = as fast; "
      f"with -out's stored file {w('hxdisk-out') / walk_floor:.2f})")
PY
