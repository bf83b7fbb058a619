#!/usr/bin/env bash
# Compares hx-pdf's merge with qpdf's: 200 small classic PDFs made here (624
# pages in all: 24 files of 4 pages, 176 of 3) merged once by
# `hx-pdf.exe ai merge --srcs ... --out ...` under Wine and once by
# `qpdf --empty --pages ... -- out.pdf`. Prints both times and the ratio
# qpdf-time / hx-pdf-time (1.0 = as fast; the goal is at least 1.0). Both
# outputs must pass `qpdf --check` with 624 pages.
#
# usage: bench/pdf_merge.sh   (HX_DIST selects the installed form)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
EXE="$DIST/tools/hx-pdf.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null

WORK="$(mktemp -d /tmp/hxpdf-bench.XXXXXX)"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
trap 'wineserver -k >/dev/null 2>&1 || true; rm -rf "$WORK"' EXIT

python3 - "$WORK" <<'PY'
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
for f in "$WORK"/in*.pdf; do SRCS="$SRCS;Z:$(echo "$f" | tr / '\\')"; done
SRCS="${SRCS#;}"
OUT_HX="$WORK/hx.pdf"
OUT_Q="$WORK/qpdf.pdf"

wineserver -p >/dev/null 2>&1 </dev/null
wine "$EXE" ai schema </dev/null >/dev/null 2>&1 || true   # warm Wine up
cat "$WORK"/in*.pdf > /dev/null

T0=$(date +%s.%N)
qpdf --empty --pages "$WORK"/in*.pdf -- "$OUT_Q"
T1=$(date +%s.%N)
OUT=$(wine "$EXE" ai merge --srcs "$SRCS" --out "Z:$(echo "$OUT_HX" | tr / '\\')" </dev/null 2>/dev/null | tr -d '\r')
T2=$(date +%s.%N)

for f in "$OUT_Q" "$OUT_HX"; do
  qpdf --check "$f" >/dev/null || { echo "qpdf --check failed on $f" >&2; echo "$OUT" >&2; exit 1; }
  n=$(qpdf --show-npages "$f")
  [ "$n" = 624 ] || { echo "$f has $n pages, not 624" >&2; exit 1; }
done
python3 - "$T0" "$T1" "$T2" <<'PY'
import sys
t0, t1, t2 = map(float, sys.argv[1:])
ref, ours = t1 - t0, t2 - t1
print("inputs      200 PDFs, 624 pages")
print(f"qpdf        {ref:.3f} s")
print(f"hx-pdf      {ours:.3f} s  (whole command under Wine)")
print(f"ratio       {ref / ours:.2f}  (qpdf time / hx-pdf time; goal >= 1.0)")
PY
