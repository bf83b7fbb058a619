#!/usr/bin/env bash
# Compares the duplicate finder's search, `hx-dup.exe ai scan --dir D`, under
# Wine with fdupes and jdupes on one folder made here: two copies of
# /usr/include (links taken as the files they point to) and three random
# files of 100 MiB by default, each copied once. hx-dup runs twice: as
# people call it (files from 1 MiB on) and with --min-size 0, the same work
# as the peers (every file). Prints wall and CPU time of each (user +
# system; Wine's server apart, with its own CPU beside hx-dup's), medians of
# the rounds, and the ratio peer-time / hx-dup-time. The groups hx-dup
# finds must equal fdupes' groups (those from 1 MiB on for the first run).
#
# usage: bench/dup_scan.sh [BIG_MIB]   (HX_DIST selects the installed form;
#        BENCH_ROUNDS (3) rounds, medians printed; BENCH_SETTLE (3) seconds
#        of pause before each timed command)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
BIG_MIB="${1:-100}"
EXE="$DIST/tools/hx-dup.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null
for p in fdupes jdupes; do command -v $p >/dev/null || { echo "$p is missing: bash scripts/setup" >&2; exit 1; }; done

WORK="$(mktemp -d /tmp/hxdup-bench.XXXXXX)"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
export WINEPREFIX
DIR="$WORK/tree"
mkdir -p "$DIR/big"
# Links are copied as their targets: the three programs treat links each
# their own way, and the groups are compared.
cp -rL /usr/include "$DIR/a" 2>/dev/null || true
cp -rL /usr/include "$DIR/b" 2>/dev/null || true
for i in 1 2 3; do
  head -c "$((BIG_MIB * 1024 * 1024))" /dev/urandom > "$DIR/big/r$i.bin"
  cp "$DIR/big/r$i.bin" "$DIR/big/r$i.copy"
done
WINDIR="Z:$(echo "$DIR" | tr / '\\')"
NFILES=$(find "$DIR" -type f | wc -l)

wineserver -p >/dev/null 2>&1 </dev/null
wine "$EXE" ai schema </dev/null >/dev/null 2>&1 || true   # warm Wine up
# The prefix's server, whose CPU is counted apart.
SERVER=""
for p in $(pgrep -u "$(id -u)" wineserver); do
  { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && SERVER=$p
done
server_cpu() { [ -n "$SERVER" ] && awk -v t="$(getconf CLK_TCK)" '{print ($14 + $15) / t}' "/proc/$SERVER/stat" || echo 0; }
find "$DIR" -type f -exec cat {} + > /dev/null   # every run reads from the page cache

# Every timed command starts from the same state: nothing left to write back
# from the one before, and memory it freed settled.
settle() { sync; sleep "${BENCH_SETTLE:-3}"; }
RES="$WORK/times.txt"
# run TAG OUT CMD...: one timed command, its output to OUT; appends
# "TAG wall-seconds user system server-seconds".
run() {
  local tag=$1 out=$2 s e s0 s1
  shift 2
  settle
  s0=$(server_cpu)
  s=$(date +%s.%N)
  /usr/bin/time -o "$WORK/cpu.txt" -f "%U %S" "$@" > "$out" 2>/dev/null </dev/null || true
  e=$(date +%s.%N)
  s1=$(server_cpu)
  echo "$tag $(awk "BEGIN{print $e - $s}") $(cat "$WORK/cpu.txt") $(awk "BEGIN{print $s1 - $s0}")" >> "$RES"
}

# check FDUPES-OUT HXDUP-OUT MIN-BYTES: the same groups, as sets of paths.
check() {
  python3 - "$1" "$2" "$3" "$DIR" "$WINDIR" <<'PY'
import json, os, sys
fd, hx, least, root, winroot = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5]
want, group = set(), []
for line in open(fd, encoding="utf-8", errors="surrogateescape").read().splitlines() + [""]:
    if line:
        group.append(line)
    elif group:
        if os.path.getsize(group[0]) >= least:
            want.add(frozenset(group))
        group = []
doc = json.load(open(hx, encoding="utf-8"))
if not doc.get("ok"):
    sys.exit(f"hx-dup failed: {doc}")
def unix(p):
    assert p.startswith(winroot), p
    return root + p[len(winroot):].replace("\\", "/")
got = {frozenset(unix(p) for p in g["files"]) for g in doc.get("dup_groups") or []}
if got != want:
    print(f"groups differ from fdupes' (files from {least} bytes): {len(got)} found, {len(want)} wanted", file=sys.stderr)
    for g in list(got - want)[:3]: print("  only hx-dup:", sorted(g), file=sys.stderr)
    for g in list(want - got)[:3]: print("  only fdupes:", sorted(g), file=sys.stderr)
    sys.exit(1)
print(len(got))
PY
}

# Rounds alternate the programs; each figure is the median of its rounds.
for round in $(seq "${BENCH_ROUNDS:-3}"); do
  run hxdup "$WORK/hx1.json" wine "$EXE" ai scan --dir "$WINDIR"
  run hxdup0 "$WORK/hx0.json" wine "$EXE" ai scan --dir "$WINDIR" --min-size 0
  run fdupes "$WORK/fdupes.txt" fdupes -r -q "$DIR"
  run jdupes "$WORK/jdupes.txt" jdupes -r -q "$DIR"
  G1=$(check "$WORK/fdupes.txt" "$WORK/hx1.json" 1048576)
  G0=$(check "$WORK/fdupes.txt" "$WORK/hx0.json" 0)
done

python3 - "$RES" "$NFILES" "$G0" "$G1" <<'PY'
import collections, statistics, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    tag, *v = line.split()
    rows[tag].append([float(x) for x in v])
med = {t: [statistics.median(col) for col in zip(*r)] for t, r in rows.items()}
def show(name, tag, server=True):
    w, u, s, srv = med[tag]
    extra = f", Wine's server {srv:.2f} s" if server else ""
    print(f"{name:<26}{w:7.2f} s wall   cpu {u + s:6.2f} s (user {u:.2f}, system {s:.2f}{extra})")
print(f"folder                    {sys.argv[2]} files; fdupes finds {sys.argv[3]} groups, {sys.argv[4]} of them from 1 MiB on")
print(f"median of {len(rows['hxdup'])} rounds")
show("hx-dup (from 1 MiB)", "hxdup")
show("hx-dup --min-size 0", "hxdup0")
show("fdupes -r -q", "fdupes", False)
show("jdupes -r -q", "jdupes", False)
for peer in ("fdupes", "jdupes"):
    print(f"ratio {peer}/hx-dup        wall {med[peer][0] / med['hxdup0'][0]:.2f} all files, "
          f"{med[peer][0] / med['hxdup'][0]:.2f} from 1 MiB (1.0 = as fast)")
PY
