#!/usr/bin/env bash
# Compares hx-pdf's merge with qpdf's: 200 small classic PDFs made here (624
# pages in all: 24 files of 4 pages, 176 of 3) merged by
# `hx-pdf.exe ai merge --srcs ... --out ...` under Wine and by
# `qpdf --empty --pages ... -- out.pdf`, RUNS rounds (5 by default), the
# order alternating (hx-pdf first, then qpdf first, ...), with the floor
# every hx-pdf command pays under Wine (`ai schema`) timed in each round.
# Prints the median of each and the ratio qpdf-time / hx-pdf-time (1.0 = as
# fast; the goal is at least 1.0). Every round's outputs must pass
# `qpdf --check` and equal each other page for page (624 pages, each page's
# size from pdfinfo and text from pdftotext), or the bench fails.
#
# usage: bench/pdf_merge.sh [RUNS]   (HX_DIST selects the installed form)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
EXE="$DIST/tools/hx-pdf.exe"
RUNS="${1:-5}"
[ -f "$EXE" ] || bash scripts/build >/dev/null
for t in qpdf pdfinfo pdftotext; do command -v $t >/dev/null || { echo "$t is missing: bash scripts/setup" >&2; exit 1; }; done

# The PDFs live in memory (/dev/shm when there is one), so both programs are
# timed on their work and not on the disk's flush of the output.
WORK="$(mktemp -d /tmp/hxpdf-bench.XXXXXX)"
FILES="$(mktemp -d "$([ -d /dev/shm ] && echo /dev/shm || echo /tmp)/hxpdf-bench.XXXXXX")"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK" "$FILES"' EXIT

python3 - "$FILES" <<'PY'
import sys
sys.path.insert(0, "tests/e2e")
from pathlib import Path
from hxpdf_fixtures import classic_pdf
work = Path(sys.argv[1])
for i in range(200):
    pages = 4 if i < 24 else 3
    classic_pdf(work / f"in{i:03d}.pdf", [(300 + i, 400 + pages)] * pages)
PY
SRCS=""
for f in "$FILES"/in*.pdf; do SRCS="$SRCS;Z:$(echo "$f" | tr / '\\')"; done
SRCS="${SRCS#;}"
OUT_HX="$FILES/hx.pdf"
OUT_Q="$FILES/qpdf.pdf"

wineserver -p >/dev/null 2>&1 </dev/null
# Warm Wine up; a program that cannot even start fails here.
wine "$EXE" ai schema </dev/null >/dev/null 2>"$WORK/err" || { echo "hx-pdf ai schema failed:" >&2; cat "$WORK/err" >&2; exit 1; }
cat "$FILES"/in*.pdf > /dev/null

# run TAG CMD...: one timed command, which must succeed; appends
# "TAG start end".
run() {
  local tag=$1 t0 t1
  shift
  rm -f "$WORK/out.txt"
  t0=$(date +%s.%N)
  "$@" </dev/null >"$WORK/out.txt" 2>&1 || { echo "$tag failed:" >&2; cat "$WORK/out.txt" >&2; exit 1; }
  t1=$(date +%s.%N)
  echo "$tag $t0 $t1" >> "$WORK/times"
}
# pages PDF: one line per page, its size and its text.
pages() {
  pdfinfo -f 1 -l 100000 "$1" | sed -n 's/^Page *\([0-9]*\) size: *\(.*\)$/\1 \2/p' > "$WORK/sizes"
  pdftotext -layout "$1" - | python3 -c 'import sys; [print(repr(p.strip())) for p in sys.stdin.read().split("\f")[:-1]]' |
    paste -d' ' "$WORK/sizes" -
}
# check ROUND: both outputs are sound PDFs of the same 624 pages; a pair
# equal to one checked before is not read again.
CHECKED=""
check() {
  local f key
  key=$(cat "$OUT_HX" "$OUT_Q" | sha256sum)
  [ "$key" = "$CHECKED" ] && return
  for f in "$OUT_Q" "$OUT_HX"; do
    qpdf --check "$f" >/dev/null || { echo "round $1: qpdf --check failed on $f" >&2; exit 1; }
  done
  pages "$OUT_Q" > "$WORK/pages-qpdf"
  pages "$OUT_HX" > "$WORK/pages-hx"
  [ "$(wc -l < "$WORK/pages-qpdf")" = 624 ] || { echo "round $1: qpdf's output has $(wc -l < "$WORK/pages-qpdf") pages, not 624" >&2; exit 1; }
  if ! cmp -s "$WORK/pages-qpdf" "$WORK/pages-hx"; then
    echo "round $1: hx-pdf's merge differs from qpdf's (page, size, text):" >&2
    diff "$WORK/pages-qpdf" "$WORK/pages-hx" | head -10 >&2
    exit 1
  fi
  CHECKED=$key
}

HX_OUT_WIN="Z:$(echo "$OUT_HX" | tr / '\\')"
: > "$WORK/times"
for round in $(seq "$RUNS"); do
  rm -f "$OUT_HX" "$OUT_Q"
  if [ $((round % 2)) = 1 ]; then
    run hx wine "$EXE" ai merge --srcs "$SRCS" --out "$HX_OUT_WIN"
    run qpdf qpdf --empty --pages "$FILES"/in*.pdf -- "$OUT_Q"
    run floor wine "$EXE" ai schema
  else
    run floor wine "$EXE" ai schema
    run qpdf qpdf --empty --pages "$FILES"/in*.pdf -- "$OUT_Q"
    run hx wine "$EXE" ai merge --srcs "$SRCS" --out "$HX_OUT_WIN"
  fi
  check "$round"
done
python3 - "$WORK/times" "$RUNS" <<'PY'
import collections, statistics, sys
t = collections.defaultdict(list)
for line in open(sys.argv[1]):
    tag, a, b = line.split()
    t[tag].append(float(b) - float(a))
q, h, f = (statistics.median(t[k]) for k in ("qpdf", "hx", "floor"))
print(f"inputs      200 PDFs, 624 pages; median of {sys.argv[2]} alternating rounds, outputs equal page for page")
print(f"qpdf        {q:.3f} s")
print(f"hx-pdf      {h:.3f} s  (whole command under Wine)")
print(f"wine floor  {f:.3f} s  (hx-pdf ai schema: start-up and exit alone)")
print(f"ratio       {q / h:.2f}  (qpdf time / hx-pdf time; goal >= 1.0)")
PY
