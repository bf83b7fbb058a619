#!/usr/bin/env bash
# Compares hx-pdf's merge with qpdf's: 200 small classic PDFs made here (624
# pages in all: 24 files of 4 pages, 176 of 3) merged once by
# `hx-pdf.exe ai merge --srcs ... --out ...` under Wine and once by
# `qpdf --empty --pages ... -- out.pdf`, each RUNS times (5 by default) in
# turn, the best time of each kept. Prints both times, the ratio
# qpdf-time / hx-pdf-time (1.0 = as fast; the goal is at least 1.0) and the
# floor every hx-pdf command pays under Wine (`ai schema`). Both outputs must
# pass `qpdf --check` with 624 pages.
#
# usage: bench/pdf_merge.sh [RUNS]   (HX_DIST selects the installed form)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
EXE="$DIST/tools/hx-pdf.exe"
RUNS="${1:-5}"
[ -f "$EXE" ] || bash scripts/build >/dev/null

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
wine "$EXE" ai schema </dev/null >/dev/null 2>&1 || true   # warm Wine up
cat "$FILES"/in*.pdf > /dev/null

# The command's start and end times as "start:end".
timed() {
  local t0 t1
  t0=$(date +%s.%N)
  "$@" </dev/null >/dev/null 2>&1
  t1=$(date +%s.%N)
  echo "$t0:$t1"
}
Q=(); H=(); F=()
HX_OUT_WIN="Z:$(echo "$OUT_HX" | tr / '\\')"
for _ in $(seq "$RUNS"); do
  Q+=("$(timed qpdf --empty --pages "$FILES"/in*.pdf -- "$OUT_Q")")
  H+=("$(timed wine "$EXE" ai merge --srcs "$SRCS" --out "$HX_OUT_WIN")")
  F+=("$(timed wine "$EXE" ai schema)")
done
OUT=$(wine "$EXE" ai merge --srcs "$SRCS" --out "$HX_OUT_WIN" </dev/null 2>/dev/null | tr -d '\r')

for f in "$OUT_Q" "$OUT_HX"; do
  qpdf --check "$f" >/dev/null || { echo "qpdf --check failed on $f" >&2; echo "$OUT" >&2; exit 1; }
  n=$(qpdf --show-npages "$f")
  [ "$n" = 624 ] || { echo "$f has $n pages, not 624" >&2; exit 1; }
done
python3 - "${Q[*]}" "${H[*]}" "${F[*]}" "$RUNS" <<'PY'
import sys
def best(runs):
    return min(float(b) - float(a) for a, b in (r.split(":") for r in runs.split()))
q, h, f = (best(a) for a in sys.argv[1:4])
print(f"inputs      200 PDFs, 624 pages; best of {sys.argv[4]} runs each")
print(f"qpdf        {q:.3f} s")
print(f"hx-pdf      {h:.3f} s  (whole command under Wine)")
print(f"wine floor  {f:.3f} s  (hx-pdf ai schema: start-up and exit alone)")
print(f"ratio       {q / h:.2f}  (qpdf time / hx-pdf time; goal >= 1.0)")
PY
