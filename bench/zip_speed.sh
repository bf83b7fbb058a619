#!/usr/bin/env bash
# Compares the archiver's machine commands with their native peers on one
# tree: a copy of /usr/include (links left out, as the archiver does not
# follow them, and names differing only in case, which are one file on
# Windows) beside a few large files (random bytes, and text made of the
# same headers), BIG_MIB each. Times, under Wine:
#   hx-zip.exe ai pack / ai unpack   against   zip -qr / unzip -q
#   hx-zip.exe ai pack               against   7-Zip's zip writer, 7z a -tzip
#                                              (deflating on every core)
#   hx-zip.exe ai pack --format targz / ai unpack   against   tar czf / tar xzf
# and beside them the Wine floor (bench/wine_floor_files.c): the same tree
# written with CreateFileW/WriteFile and nothing else, and read back with
# FindFirstFileW/ReadFile -- the least any Windows program pays for these
# files under Wine -- and one Wine start (`ai schema`). Every unpacked tree
# must equal the source (diff -r), and each archive the other side's tool
# must read; hx-zip's zip and 7-Zip's must hold the same files with the
# same CRC-32s and sizes, every round. Prints per command the median wall
# time, the CPU time (user + system of the command; Wine's server apart, as
# it is a process of its own) and the ratio to the native peer (for the zip
# pack to zip, then to 7-Zip). Rounds alternate whether hx-zip or
# its peer goes first; a failed command, an unpacked tree unequal to the
# source or an archive the other side cannot read fails the bench.
#
# usage: bench/zip_speed.sh [BIG_MIB]   (160 by default: about 650 MB in all)
#   HX_DIST selects the installed form; BENCH_TMP (/tmp) where the tree
#   lies; BENCH_ROUNDS (3) rounds, medians printed; BENCH_SETTLE (3)
#   seconds of pause before each timed command; BENCH_FORMATS ("zip targz")
#   which formats to time; BENCH_OLD=path/to/an/older/hx-zip.exe times that
#   build too, alternating with this one in every round (an A/B in one
#   sitting, as the machine's load drifts).
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
BIG_MIB="${1:-160}"
EXE="$PWD/$DIST/tools/hx-zip.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null
for t in zip unzip tar; do command -v $t >/dev/null || { echo "$t is missing: bash scripts/setup" >&2; exit 1; }; done
# Debian's 7zip installs 7zz; p7zip-full's 7z is the same program.
SEVENZ=$(command -v 7zz || command -v 7z || true)
[ -n "$SEVENZ" ] || { echo "7-Zip is missing: bash scripts/setup" >&2; exit 1; }
# 7-Zip's Deflate levels 1 to 4 are one fast setting and 5 (its default)
# a slower optimal parse; zlib's default level, hx-zip's and zip's, lies
# between the two in size and in work, so both are timed (BENCH_7Z_LEVELS).
SEVENZ_LEVELS="${BENCH_7Z_LEVELS:-1 5}"

WORK="$(mktemp -d "${BENCH_TMP:-/tmp}/hxzip-bench.XXXXXX")"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT
# Copies, so that a build during the run changes nothing measured.
cp "$EXE" "$WORK/hx-zip.exe"
EXE="$WORK/hx-zip.exe"
if [ -n "${BENCH_OLD:-}" ]; then cp "$BENCH_OLD" "$WORK/old-hx-zip.exe"; BENCH_OLD="$WORK/old-hx-zip.exe"; fi
win() { echo "Z:$(echo "$1" | tr / '\\')"; }

# The tree.
SRC="$WORK/src"
mkdir -p "$SRC/big"
cp -a /usr/include "$SRC/include"
find "$SRC/include" -type l -delete
# Names equal but for case are one file on Windows: keep the first of each.
(cd "$SRC/include" && find . | awk '{ if (seen[tolower($0)]++) print }') | while IFS= read -r f; do
  rm -rf "${SRC:?}/include/$f"
done
head -c "$((BIG_MIB * 1024 * 1024))" /dev/urandom > "$SRC/big/random.bin"
while [ "$(stat -c %s "$SRC/big/text.txt" 2>/dev/null || echo 0)" -lt "$((BIG_MIB * 1024 * 1024))" ]; do
  find "$SRC/include" -name '*.h' -print0 | sort -z | xargs -0 cat >> "$SRC/big/text.txt"
done
truncate -s "$((BIG_MIB * 1024 * 1024))" "$SRC/big/text.txt"
NFILES=$(find "$SRC" -type f | wc -l)
NDIRS=$(find "$SRC" -type d | wc -l)
MB=$(du -sm --apparent-size "$SRC" | cut -f1)
(cd "$WORK" && find src \( -type d -printf 'D %p\n' \) -o \( -type f -printf 'F %s %Ts %p\n' \)) |
  tr / '\\' > "$WORK/manifest.txt"

x86_64-w64-mingw32-gcc-posix -O2 -municode -static bench/wine_floor_files.c -o "$WORK/floor.exe"
wineserver -p >/dev/null 2>&1 </dev/null
wine "$EXE" ai schema </dev/null >/dev/null 2>&1   # warm Wine up
SERVER=""
for p in $(pgrep -x 'wineserver(64)?' || true); do
  # A server of another prefix may end meanwhile: its record is gone, which says nothing.
  { tr '\0' '\n' < "/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && SERVER=$p
done
server_ticks() { [ -n "$SERVER" ] && awk '{print $14 + $15}' "/proc/$SERVER/stat" || echo 0; }

# Every timed command starts from the same state: the previous one's files
# written back and its memory settled, so no command pays for another's.
settle() { sync; sleep "${BENCH_SETTLE:-3}"; }
RES="$WORK/times.txt"
# run TAG CMD...: one timed command; appends "TAG wall cpu server-cpu".
run() {
  local tag=$1 s e s0 s1
  shift
  settle
  s0=$(server_ticks)
  s=$(date +%s.%N)
  /usr/bin/time -o "$WORK/cpu.txt" -f "%U %S" "$@" </dev/null >"$WORK/out.txt" 2>&1 || {
    echo "$tag failed:" >&2
    cat "$WORK/out.txt" >&2
    exit 1
  }
  e=$(date +%s.%N)
  s1=$(server_ticks)
  echo "$tag $s $e $(cat "$WORK/cpu.txt") $(((s1 - s0)))" >> "$RES"
}
same() {  # same TREE: the unpacked tree equals the source
  diff -rq "$SRC" "$1" > "$WORK/tree-diff" ||
    { echo "unpacked tree $1 differs from the source:" >&2; head -5 "$WORK/tree-diff" >&2; exit 1; }
  rm -rf "$(dirname "$1")"
}

# same_members A B: both zips hold the same files, folders, CRC-32s and sizes.
same_members() {
  python3 - "$1" "$2" <<'PY' || exit 1
import sys, zipfile
def members(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename.rstrip("/") + ("/" if i.is_dir() else ""): (i.CRC, i.file_size) for i in z.infolist()}
a, b = (members(p) for p in sys.argv[1:])
if a != b:
    diff = sorted(set(a.items()) ^ set(b.items()))
    print(f"{sys.argv[1]} and {sys.argv[2]} differ in {len(diff)} members, first {diff[:3]}", file=sys.stderr)
    sys.exit(1)
PY
}

cd "$WORK"
for round in $(seq "${BENCH_ROUNDS:-3}"); do
  run wine wine "$EXE" ai schema
  run floor-write wine "$WORK/floor.exe" write "$(win "$WORK/manifest.txt")" "$(win "$WORK/floor")"
  rm -rf "$WORK/floor"
  run floor-read wine "$WORK/floor.exe" read "$(win "$SRC")"
  for fmt in ${BENCH_FORMATS:-zip targz}; do
    ext=$([ "$fmt" = zip ] && echo zip || echo tar.gz)
    if [ -n "${BENCH_OLD:-}" ]; then
      run "old-pack-$fmt" wine "$BENCH_OLD" ai pack --src "$(win "$SRC")" --out "$(win "$WORK/old.$ext")" --format "$fmt"
      run "old-unpack-$fmt" wine "$BENCH_OLD" ai unpack --src "$(win "$WORK/old.$ext")" --dest "$(win "$WORK/old-out")"
      same "$WORK/old-out/src"
      rm -f "$WORK/old.$ext"
    fi
    hx_pack() { run "hx-pack-$fmt" wine "$EXE" ai pack --src "$(win "$SRC")" --out "$(win "$WORK/hx.$ext")" --format "$fmt"; }
    peer_pack() {
      if [ "$fmt" = zip ]; then
        run "peer-pack-$fmt" zip -qr "$WORK/peer.zip" src
        for lv in $SEVENZ_LEVELS; do
          run "7z$lv-pack-$fmt" "$SEVENZ" a -tzip -mx="$lv" -mmt=on -bd -bso0 -bsp0 "$WORK/7z-mx$lv.zip" src
        done
      else
        run "peer-pack-$fmt" tar czf "$WORK/peer.tar.gz" src
      fi
    }
    hx_unpack() {
      run "hx-unpack-$fmt" wine "$EXE" ai unpack --src "$(win "$WORK/hx.$ext")" --dest "$(win "$WORK/hx-out")"
      same "$WORK/hx-out/src"
    }
    peer_unpack() {
      mkdir -p "$WORK/peer-out"
      if [ "$fmt" = zip ]; then
        run "peer-unpack-$fmt" unzip -q "$WORK/peer.zip" -d "$WORK/peer-out"
      else
        run "peer-unpack-$fmt" tar xzf "$WORK/peer.tar.gz" -C "$WORK/peer-out"
      fi
      same "$WORK/peer-out/src"
    }
    # Rounds alternate which of the two goes first.
    if [ $((round % 2)) = 1 ]; then
      hx_pack; peer_pack; hx_unpack; peer_unpack
    else
      peer_pack; hx_pack; peer_unpack; hx_unpack
    fi
    if [ "$round" = 1 ]; then  # each side reads the other's archive (untimed)
      if [ "$fmt" = zip ]; then
        unzip -tq "$WORK/hx.zip" >/dev/null || { echo "unzip cannot read hx-zip's zip" >&2; exit 1; }
      else
        tar tzf "$WORK/hx.tar.gz" >/dev/null || { echo "tar cannot read hx-zip's tar.gz" >&2; exit 1; }
      fi
      wine "$EXE" ai unpack --src "$(win "$WORK/peer.$ext")" --dest "$(win "$WORK/x-out")" </dev/null >/dev/null 2>&1 ||
        { echo "hx-zip cannot read the peer's $fmt" >&2; exit 1; }
      same "$WORK/x-out/src"
    fi
    if [ "$fmt" = zip ]; then
      for lv in $SEVENZ_LEVELS; do
        same_members "$WORK/hx.zip" "$WORK/7z-mx$lv.zip"
        ls -l "$WORK/7z-mx$lv.zip" | awk '{print $5, $9}' >> "$WORK/sizes.txt"
        rm -f "$WORK/7z-mx$lv.zip"
      done
    fi
    ls -l "$WORK/hx.$ext" "$WORK/peer.$ext" | awk '{print $5, $9}' >> "$WORK/sizes.txt"
    rm -f "$WORK/hx.$ext" "$WORK/peer.$ext"
  done
done

python3 - "$RES" "$NFILES" "$NDIRS" "$MB" "$(getconf CLK_TCK)" "$WORK/sizes.txt" "$SEVENZ_LEVELS" <<'PY'
import collections, statistics, sys
res, nfiles, ndirs, mb, tck, sizes, levels = sys.argv[1:]
wall, cpu, srv = (collections.defaultdict(list) for _ in range(3))
for line in open(res):
    tag, s, e, u, k, t = line.split()
    wall[tag].append(float(e) - float(s))
    cpu[tag].append(float(u) + float(k))
    srv[tag].append(int(t) / float(tck))
med = lambda d, t: statistics.median(d[t])
print(f"tree              {nfiles} files, {ndirs} folders, {mb} MB; median of {len(wall['wine'])} rounds")
print(f"{'command':<22}{'wall s':>9}{'cpu s':>9}{'server s':>10}{'x peer':>9}{'x floor':>9}")
def row(name, tag, peer=None, floor=None):
    if tag not in wall:
        return
    w = med(wall, tag)
    xp = f"{w / med(wall, peer):.2f}" if peer and peer in wall else ""
    xf = f"{w / med(wall, floor):.2f}" if floor and floor in wall else ""
    print(f"{name:<22}{w:9.2f}{med(cpu, tag):9.2f}{med(srv, tag):10.2f}{xp:>9}{xf:>9}")
row("wine start", "wine")
row("floor write tree", "floor-write")
row("floor read tree", "floor-read")
for fmt, pp, pu in (("zip", "zip -qr", "unzip -q"), ("targz", "tar czf", "tar xzf")):
    row(f"older pack {fmt}", f"old-pack-{fmt}", f"peer-pack-{fmt}", "floor-read")
    row(f"hx-zip pack {fmt}", f"hx-pack-{fmt}", f"peer-pack-{fmt}", "floor-read")
    row(pp, f"peer-pack-{fmt}")
    for lv in levels.split() if fmt == "zip" else ():
        row(f"older pack, to mx{lv}", "old-pack-zip", f"7z{lv}-pack-zip", "floor-read")
        row(f"hx-zip pack, to mx{lv}", "hx-pack-zip", f"7z{lv}-pack-zip", "floor-read")
        row(f"7z a -tzip -mx={lv}", f"7z{lv}-pack-zip")
    row(f"older unpack {fmt}", f"old-unpack-{fmt}", f"peer-unpack-{fmt}", "floor-write")
    row(f"hx-zip unpack {fmt}", f"hx-unpack-{fmt}", f"peer-unpack-{fmt}", "floor-write")
    row(pu, f"peer-unpack-{fmt}")
seen = {}
for line in open(sizes):
    n, path = line.split()
    seen[path.rsplit("/", 1)[1]] = int(n)
print("archive sizes     " + ", ".join(f"{k} {v / 1e6:.1f} MB" for k, v in sorted(seen.items())))
PY
