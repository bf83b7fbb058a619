#!/usr/bin/env bash
# hx-img beside the reference codecs on 12 MP photos, outputs checked:
# - JPEG folder (quality 82): `hx-img ai compress` on the folder against
#   ImageMagick's `mogrify -quality 82 -format jpeg`; goal at most 0.5x.
# - JPEG per image: one-image runs of hx-img against `djpeg | cjpeg -quality
#   82` on the same files; goal at most 1.2x. Every output of ours is decoded
#   and its PSNR against the source must be within 0.1 dB of cjpeg's.
# - PNG per image: hx-img --format png against ImageMagick's default PNG write
#   of the same PNG; goal at most 2x, output no larger than ImageMagick's and
#   its pixels identical to the input's.
# - Channel: wrk on GET /api/ai/schema of hx-img and of hx-tool at 4 and 64
#   connections; goal: hx-img at the rate hx-tool reaches (0.9x or more,
#   allowing for the noise of a shared machine).
# Rounds alternate ours and the peer; medians are printed. Wrong or unequal
# output (a PSNR off by more than 0.1 dB, different pixels, a failed run)
# ends the bench with exit 1; goals missed are printed, exit 0.
#
# usage: bench/img_speed.sh [PHOTOS [ROUNDS]]   (default 24 photos, 3 rounds)
# HX_DIST selects the installed form; HX_IMG_EXE another hx-img.exe (to time
# an older build on the same fixture).
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
N="${1:-24}"
ROUNDS="${2:-3}"
EXE="${HX_IMG_EXE:-$DIST/tools/hx-img.exe}"
[ -f "$EXE" ] || bash scripts/build >/dev/null

need=()
command -v cjpeg >/dev/null || need+=(libjpeg-turbo-progs)
command -v wrk >/dev/null || need+=(wrk)
[ -x /usr/bin/mogrify ] || need+=(imagemagick)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get install -y "${need[@]}" >/dev/null
fi
CONVERT=/usr/bin/convert COMPARE=/usr/bin/compare MOGRIFY=/usr/bin/mogrify

# The fixture: photo-like 12 MP images (plasma, blurred, with sensor-like
# noise) saved at quality 95, and two PNGs as ImageMagick writes them (the
# first photo decoded, and a smoother one, where deflate finds more to
# match); kept between runs outside the repository.
FIX="${HX_CACHE:-$HOME/.cache/hexiu}/bench-img/v1"
mkdir -p "$FIX/jpg" "$FIX/png2"
make_photo() {  # seed
  local f="$FIX/jpg/photo$(printf %03d "$1").jpg"
  [ -s "$f" ] && return 0
  $CONVERT -size 4000x3000 -seed "$1" plasma:fractal -blur 0x3 -attenuate 0.25 +noise Gaussian \
    -quality 95 "$f.tmp.jpg" && mv "$f.tmp.jpg" "$f"
}
export -f make_photo
export FIX CONVERT
seq 1 "$N" | xargs -P 8 -I{} bash -c 'make_photo {}'
f="$FIX/png2/photo1.png"
[ -s "$f" ] || { $CONVERT "$FIX/jpg/photo001.jpg" "$f.tmp.png" && mv "$f.tmp.png" "$f"; }
f="$FIX/png2/photo2.png"
[ -s "$f" ] || { $CONVERT -size 4000x3000 -seed 1002 plasma:fractal -blur 0x3 -attenuate 0.1 +noise Gaussian \
  "$f.tmp.png" && mv "$f.tmp.png" "$f"; }
mapfile -t PHOTOS < <(ls "$FIX/jpg"/photo*.jpg | head -n "$N")

WORK="$(mktemp -d /tmp/hx-img-bench.XXXXXX)"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" >/dev/null 2>&1 || true; done
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
wineserver -p >/dev/null 2>&1 </dev/null
winpath() { echo "Z:$(echo "$1" | tr / '\\')"; }
now() { date +%s.%N; }
median() { sort -g | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
bad=0
wrong() { echo "WRONG: $*" >&2; bad=1; }

# The source folder as the folder run sees it: the photos, linked.
mkdir -p "$WORK/src"
for p in "${PHOTOS[@]}"; do ln -s "$p" "$WORK/src/$(basename "$p")"; done
wine "$EXE" ai schema >/dev/null 2>&1   # first start of the prefix, untimed

echo "== JPEG folder: ${#PHOTOS[@]} photos of 12 MP, quality 82, $ROUNDS rounds"
ours=() peer=()
for r in $(seq "$ROUNDS"); do
  rm -rf "$WORK/o" "$WORK/m" && mkdir -p "$WORK/m"
  t0=$(now)
  wine "$EXE" ai compress --src "$(winpath "$WORK/src")" --out "$(winpath "$WORK/o")" --quality 82 \
    >"$WORK/report.json" 2>/dev/null || wrong "hx-img folder run failed"
  t1=$(now)
  $MOGRIFY -path "$WORK/m" -quality 82 -format jpeg "$WORK/src"/*.jpg
  t2=$(now)
  ours+=("$(echo "$t1 - $t0" | bc)") peer+=("$(echo "$t2 - $t1" | bc)")
done
n=$(python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); print(d["total"], d["skipped"])' "$WORK/report.json")
[ "$n" = "${#PHOTOS[@]} 0" ] || wrong "folder report: written/skipped $n"
fo=$(printf '%s\n' "${ours[@]}" | median) fm=$(printf '%s\n' "${peer[@]}" | median)
printf 'hx-img %.2f s   mogrify %.2f s   ratio %.2fx (goal <= 0.5x)\n' "$fo" "$fm" "$(echo "$fo / $fm" | bc -l)"

echo "== JPEG per image: first $(( N < 6 ? N : 6 )) photos, one run each, $ROUNDS rounds"
ours=() peer=()
mkdir -p "$WORK/one" "$WORK/c"
for r in $(seq "$ROUNDS"); do
  for p in "${PHOTOS[@]:0:6}"; do
    b=$(basename "$p" .jpg)
    rm -rf "$WORK/one/$b"
    t0=$(now)
    wine "$EXE" ai compress --src "$(winpath "$p")" --out "$(winpath "$WORK/one/$b")" --quality 82 >/dev/null 2>&1 ||
      wrong "hx-img run on $b failed"
    t1=$(now)
    djpeg "$p" | cjpeg -quality 82 >"$WORK/c/$b.jpg"
    t2=$(now)
    ours+=("$(echo "$t1 - $t0" | bc)") peer+=("$(echo "$t2 - $t1" | bc)")
  done
done
po=$(printf '%s\n' "${ours[@]}" | median) pc=$(printf '%s\n' "${peer[@]}" | median)
printf 'hx-img %.3f s   djpeg|cjpeg %.3f s   ratio %.2fx (goal <= 1.2x)\n' "$po" "$pc" "$(echo "$po / $pc" | bc -l)"
floor0=$(now); wine "$EXE" ai schema >/dev/null 2>&1; floor1=$(now)
printf '(a start of hx-img under Wine alone: %.3f s)\n' "$(echo "$floor1 - $floor0" | bc)"
psnr() { { $COMPARE -metric PSNR "$1" "$2" null: 2>&1 || true; } | awk '{print $1}'; }
worst=0
for p in "${PHOTOS[@]:0:6}"; do
  b=$(basename "$p" .jpg)
  a=$(psnr "$p" "$WORK/one/$b/$b.jpeg") c=$(psnr "$p" "$WORK/c/$b.jpg")
  d=$(echo "$a - $c" | bc -l)
  printf '  %s: PSNR ours %s dB, cjpeg %s dB\n' "$b" "$a" "$c"
  python3 -c 'import sys; sys.exit(0 if abs(float(sys.argv[1])) <= 0.1 else 1)' "$d" || wrong "$b: PSNR differs by $d dB"
done
# The folder run's outputs too.
for p in "${PHOTOS[@]:0:6}"; do
  b=$(basename "$p" .jpg)
  cmp -s "$WORK/o/$b.jpeg" "$WORK/one/$b/$b.jpeg" || wrong "$b: the folder run's output differs from the one-image run's"
done

echo "== PNG per image: 2 PNGs of 12 MP, $ROUNDS rounds"
for s in 1 2; do
  f="$FIX/png2/photo$s.png"
  ours=() peer=()
  for r in $(seq "$ROUNDS"); do
    rm -rf "$WORK/p$s" "$WORK/im$s.png"
    t0=$(now)
    wine "$EXE" ai compress --src "$(winpath "$f")" --out "$(winpath "$WORK/p$s")" --format png >/dev/null 2>&1 ||
      wrong "hx-img PNG run failed"
    t1=$(now)
    $CONVERT "$f" "$WORK/im$s.png"
    t2=$(now)
    ours+=("$(echo "$t1 - $t0" | bc)") peer+=("$(echo "$t2 - $t1" | bc)")
  done
  go=$(printf '%s\n' "${ours[@]}" | median) gi=$(printf '%s\n' "${peer[@]}" | median)
  ob=$(stat -c %s "$WORK/p$s/photo$s.png") ib=$(stat -c %s "$WORK/im$s.png") src=$(stat -c %s "$f")
  ae=$($COMPARE -metric AE "$f" "$WORK/p$s/photo$s.png" null: 2>&1 || true)
  printf 'photo%s.png: hx-img %.2f s   ImageMagick %.2f s   ratio %.2fx (goal <= 2x)\n' "$s" "$go" "$gi" \
    "$(echo "$go / $gi" | bc -l)"
  printf '  input %d B, ours %d B, ImageMagick %d B (ours %+.2f%%), differing pixels %s\n' \
    "$src" "$ob" "$ib" "$(echo "($ob - $ib) * 100 / $ib" | bc -l)" "$ae"
  [ "$ae" = "0" ] || wrong "photo$s.png: pixels differ from the input"
  [ "$ob" -le "$ib" ] || echo "  goal missed: photo$s.png larger than ImageMagick's"
done

echo "== Channel: GET /api/ai/schema, 3 s a run"
for _ in $(seq 20); do
  n=$((600 + RANDOM % 100))
  [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xpid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
  if kill -0 "$xpid" 2>/dev/null; then export DISPLAY=":$n"; pids+=("$xpid"); break; fi
done
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 200); do (exec 3<>/dev/tcp/127.0.0.1/"$1") 2>/dev/null && return 0; sleep 0.1; done
  echo "nothing listens on $1" >&2; return 1
}
IPORT=$(free_port) TPORT=$(free_port)
wine "$EXE" -port "$IPORT" </dev/null >/dev/null 2>&1 & pids+=("$!")
wine "$DIST/tools/hx-tool.exe" -port "$TPORT" </dev/null >/dev/null 2>&1 & pids+=("$!")
wait_port "$IPORT"; wait_port "$TPORT"
rate() { wrk -t4 -c"$1" -d3s "http://127.0.0.1:$2/api/ai/schema" | awk '/^Requests\/sec:/ {print $2}'; }
for c in 4 64; do
  a=() t=()
  for r in $(seq "$ROUNDS"); do a+=("$(rate "$c" "$IPORT")") t+=("$(rate "$c" "$TPORT")"); done
  ma=$(printf '%s\n' "${a[@]}" | median) mt=$(printf '%s\n' "${t[@]}" | median)
  printf '%3d conns: hx-img %.0f req/s   hx-tool %.0f req/s   ratio %.2fx (goal >= 0.9x)\n' "$c" "$ma" "$mt" \
    "$(echo "$ma / $mt" | bc -l)"
done

exit "$bad"
