#!/usr/bin/env bash
# Times the duplicate finder's search, `hx-dup.exe ai scan --dir D` under
# Wine, beside fdupes, jdupes and the Wine floor (bench/wine_floor_files.c)
# on one folder made here: two copies of /usr/include (links left out, names
# equal but for case kept once, as on Windows) and three random files of
# BIG_MIB (100) MiB, each copied once. Two kinds of work, each done by all
# four on the same files:
#   from 1 MiB   hx-dup as people call it (files from 1 MiB on);
#                fdupes -G 1048576, jdupes -X size+=:1M, and the floor
#                walking the tree and reading every file from 1 MiB on;
#   every file   hx-dup --min-size 0.000001 (from 1 byte on); fdupes -n,
#                jdupes (both leave empty files out), and the floor reading
#                every file.
# Rounds alternate the commands (their order turns each round); each figure
# is the median of its rounds: wall time, CPU (user + system; Wine's server
# apart). The floor runs with one thread and with hx-dup's four, the faster
# median counting. Every round checks the results: hx-dup's groups equal
# fdupes' and jdupes' groups, its file count equals the count Python makes,
# and the floor read exactly the bytes Python adds up. Any mismatch or
# failed command ends the bench with status 1.
#
# usage: bench/dup_scan.sh [BIG_MIB]   (HX_DIST selects the installed form;
#        BENCH_ROUNDS (5) rounds; BENCH_SETTLE (2) seconds of pause before
#        each timed command; BENCH_TMP (/tmp) where the folder lies)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
BIG_MIB="${1:-100}"
case "$DIST" in /*) ;; *) DIST="$PWD/$DIST" ;; esac
EXE="$DIST/tools/hx-dup.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null
for p in fdupes jdupes; do command -v $p >/dev/null || { echo "$p is missing: bash scripts/setup" >&2; exit 1; }; done

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/hxdup-bench.XXXXXX")"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
export WINEPREFIX
DIR="$WORK/tree"
mkdir -p "$DIR/big"
cp -a /usr/include "$DIR/a"
find "$DIR/a" -type l -delete
# Names equal but for case are one file on Windows: keep the first of each.
(cd "$DIR/a" && find . | awk '{ if (seen[tolower($0)]++) print }') | while IFS= read -r f; do rm -rf "${DIR:?}/a/$f"; done
cp -a "$DIR/a" "$DIR/b"
for i in 1 2 3; do
  head -c "$((BIG_MIB * 1024 * 1024))" /dev/urandom > "$DIR/big/r$i.bin"
  cp "$DIR/big/r$i.bin" "$DIR/big/r$i.copy"
done
WINDIR="Z:$(echo "$DIR" | tr / '\\')"
NFILES=$(find "$DIR" -type f | wc -l)
x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_files.c -o "$WORK/floor.exe"

wineserver -p >/dev/null 2>&1 </dev/null
wine "$EXE" ai schema </dev/null >/dev/null 2>&1   # warm Wine up
# The prefix's server, whose CPU is counted apart.
SERVER=""
for p in $(pgrep -u "$(id -u)" wineserver); do
  { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && SERVER=$p
done
server_cpu() { [ -n "$SERVER" ] && awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) / t}' "/proc/$SERVER/stat" || echo 0; }
find "$DIR" -type f -exec cat {} + > /dev/null   # every run reads from the page cache

settle() { sync; sleep "${BENCH_SETTLE:-2}"; }
RES="$WORK/times.txt"
# run TAG CMD...: one timed command, its output to $WORK/TAG.out; appends
# "TAG wall-seconds user system server-seconds". A failing command ends the
# bench.
run() {
  local tag=$1 s e s0 s1
  shift
  settle
  s0=$(server_cpu)
  s=$(date +%s.%N)
  /usr/bin/time -o "$WORK/cpu.txt" -f "%U %S" "$@" > "$WORK/$tag.out" 2>"$WORK/$tag.err" </dev/null || {
    echo "$tag failed: $*" >&2
    tail -5 "$WORK/$tag.out" "$WORK/$tag.err" >&2
    exit 1
  }
  e=$(date +%s.%N)
  s1=$(server_cpu)
  echo "$tag $(awk "BEGIN{print $e - $s}") $(cat "$WORK/cpu.txt") $(awk "BEGIN{print $s1 - $s0}")" >> "$RES"
}

# check MIN-BYTES TAG-SUFFIX: the round's results for the files from
# MIN-BYTES on agree; prints the number of groups.
check() {
  python3 - "$1" "$2" "$WORK" "$DIR" "$WINDIR" <<'PY'
import json, os, sys
least, sfx, work, root, winroot = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5]
def peer(name):
    out, group = set(), []
    for line in open(f"{work}/{name}{sfx}.out", encoding="utf-8", errors="surrogateescape").read().splitlines() + [""]:
        if line:
            group.append(line)
        elif group:
            out.add(frozenset(group))
            group = []
    return out
def unix(p):
    assert p.startswith(winroot), p
    return root + p[len(winroot):].replace("\\", "/")
sizes = [os.lstat(os.path.join(d, n)).st_size for d, _, ns in os.walk(root) for n in ns]
want_files = sum(1 for s in sizes if s >= least)
want_bytes = sum(s for s in sizes if s >= least)
doc = json.load(open(f"{work}/hxdup{sfx}.out", encoding="utf-8"))
bad = []
if not doc.get("ok"):
    bad.append(f"hx-dup failed: {doc}")
got = {frozenset(unix(p) for p in g["files"]) for g in doc.get("dup_groups") or []}
for name in ("fdupes", "jdupes"):
    want = peer(name)
    if got != want:
        bad.append(f"groups differ from {name}' (files from {least} bytes): {len(got)} found, {len(want)} wanted")
        bad += [f"  only hx-dup: {sorted(g)}" for g in list(got - want)[:3]]
        bad += [f"  only {name}: {sorted(g)}" for g in list(want - got)[:3]]
if doc.get("files") != want_files:
    bad.append(f"hx-dup counted {doc.get('files')} files, {want_files} in the tree from {least} bytes")
for floor in ("floor1", "floor4"):
    line = open(f"{work}/{floor}{sfx}.out").read().split()
    if [int(line[0]), int(line[2])] != [want_files, want_bytes]:
        bad.append(f"{floor} read {line[0]} files, {line[2]} bytes; the tree holds {want_files}, {want_bytes}")
if bad:
    sys.exit("\n".join(bad))
print(len(got))
PY
}

# Each round turns the order of the commands by one.
CMDS=(
  "hxdup1|wine $EXE ai scan --dir $WINDIR"
  "fdupes1|fdupes -r -q -G 1048576 $DIR"
  "jdupes1|jdupes -r -q -X size+=:1M $DIR"
  "floor11|wine $WORK/floor.exe read $WINDIR 1048576 1"
  "floor41|wine $WORK/floor.exe read $WINDIR 1048576 4"
  "hxdup0|wine $EXE ai scan --dir $WINDIR --min-size 0.000001"
  "fdupes0|fdupes -r -q -n $DIR"
  "jdupes0|jdupes -r -q $DIR"
  "floor10|wine $WORK/floor.exe read $WINDIR 1 1"
  "floor40|wine $WORK/floor.exe read $WINDIR 1 4"
)
ROUNDS="${BENCH_ROUNDS:-5}"
for round in $(seq "$ROUNDS"); do
  n=${#CMDS[@]}
  for k in $(seq 0 $((n - 1))); do
    c="${CMDS[$(((k + round) % n))]}"
    # shellcheck disable=SC2086 # the command's words split here
    run "${c%%|*}" ${c#*|}
  done
  G1=$(check 1048576 1) || { echo "round $round: results differ (from 1 MiB)" >&2; exit 1; }
  G0=$(check 1 0) || { echo "round $round: results differ (every file)" >&2; exit 1; }
done

python3 - "$RES" "$NFILES" "$G0" "$G1" <<'PY'
import collections, statistics, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    tag, *v = line.split()
    rows[tag].append([float(x) for x in v])
med = {t: [statistics.median(col) for col in zip(*r)] for t, r in rows.items()}
print(f"folder   {sys.argv[2]} files; {sys.argv[3]} duplicate groups among the non-empty files, "
      f"{sys.argv[4]} from 1 MiB on; median of {len(rows['hxdup1'])} rounds")
print(f"{'command':<34}{'wall s':>8}{'cpu s':>8}{'server s':>10}")
def show(name, tag, server=True):
    w, u, s, srv = med[tag]
    print(f"{name:<34}{w:8.2f}{u + s:8.2f}{(f'{srv:10.2f}' if server else ''):>10}")
for sfx, what in (("1", "from 1 MiB"), ("0", "every non-empty file")):
    print(f"-- {what}")
    show("hx-dup ai scan", "hxdup" + sfx)
    show("fdupes -r", "fdupes" + sfx, False)
    show("jdupes -r", "jdupes" + sfx, False)
    show("floor read, 1 thread", "floor1" + sfx)
    show("floor read, 4 threads", "floor4" + sfx)
for sfx, what in (("1", "from 1 MiB"), ("0", "every file")):
    hx = med["hxdup" + sfx][0]
    floor = min(med["floor1" + sfx][0], med["floor4" + sfx][0])
    print(f"ratio hx-dup / peer ({what:<10})  jdupes {hx / med['jdupes' + sfx][0]:.2f}, "
          f"fdupes {hx / med['fdupes' + sfx][0]:.2f}, Wine floor {hx / floor:.2f} (1.0 = as fast)")
PY
