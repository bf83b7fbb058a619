#!/usr/bin/env bash
# Compares hx-diff's line diff with GNU diff on two 100,000-line files with
# scattered edits. A side is capped at 20,000 lines, so both tools get the
# first 20,000 lines of each: diff natively, hx-diff as a request to a running
# instance (POST /api/diff in file mode; Wine's process start is not counted).
# Each is timed over several runs, the order alternating (hx-diff first, then
# diff first, ...); prints the median and the fastest run of each and the
# ratios hx-diff time / diff time (the goal is at most 2; on a busy machine
# the fastest runs are the steadier figure). Every run's counts of removed
# and added lines must equal diff's, and once, untimed, hx-diff's whole row
# list must rebuild both files; a mismatch fails the bench.
#
# usage: bench/diff_lines.sh [RUNS]   (HX_DIST selects the installed form)
set -euo pipefail
cd "$(dirname "$0")/.."
DIST="${HX_DIST:-dist}"
RUNS="${1:-21}"
EXE="$DIST/tools/hx-diff.exe"
[ -f "$EXE" ] || bash scripts/build >/dev/null

WORK="$(mktemp -d /tmp/hxdiff-bench.XXXXXX)"
. scripts/wine-env.sh
hx_new_prefix "$WORK/prefix" >/dev/null
XPID=""
cleanup() {
  [ -n "${PROG:-}" ] && kill "$PROG" 2>/dev/null || true
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$XPID" ] && kill "$XPID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
# The program opens its window beside the channel: a display of our own.
if [ -z "${DISPLAY:-}" ]; then
  for _ in $(seq 20); do
    n=$((100 + RANDOM % 400))
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
    XPID=$!
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    export DISPLAY=":$n"
    break
  done
fi

python3 - "$WORK" <<'PY'
import random, sys
random.seed(20261218)
words = "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho sigma tau".split()
a = [f"{i:06d} " + " ".join(random.choice(words) for _ in range(random.randint(3, 9))) for i in range(100000)]
b = []
for line in a:  # about one edit in 50 lines: changed, dropped or with a line added
    r = random.random()
    if r < 0.008:
        b.append(line + " changed")
    elif r < 0.014:
        continue
    elif r < 0.020:
        b.append(line)
        b.append("inserted " + random.choice(words))
    else:
        b.append(line)
for name, lines in (("a100k.txt", a), ("b100k.txt", b)):
    with open(f"{sys.argv[1]}/{name}", "w") as f:
        f.write("\n".join(lines) + "\n")
PY
head -n 20000 "$WORK/a100k.txt" > "$WORK/a.txt"
head -n 20000 "$WORK/b100k.txt" > "$WORK/b.txt"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
wineserver -p >/dev/null 2>&1 </dev/null
wine "$EXE" -port "$PORT" </dev/null >/dev/null 2>&1 &
PROG=$!

python3 - "$WORK" "$PORT" "$RUNS" <<'PY'
import http.client, json, socket, statistics, subprocess, sys, time
work, port, runs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
deadline = time.time() + 60
while True:
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
        break
    except OSError:
        if time.time() > deadline:
            sys.exit("hx-diff did not start")
        time.sleep(0.2)
win = lambda p: "Z:" + p.replace("/", "\\")
body = json.dumps({"a_file": win(f"{work}/a.txt"), "b_file": win(f"{work}/b.txt")}).encode()

def ours(req=body):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=120)
    t = time.perf_counter()
    c.request("POST", "/api/diff", req, {"Content-Type": "application/json"})
    r = c.getresponse()
    data = r.read()
    t = time.perf_counter() - t
    c.close()
    if r.status != 200:
        sys.exit(f"hx-diff answered {r.status}: {data[:300]!r}")
    doc = json.loads(data)
    if doc.get("ok") is not True:
        sys.exit(f"hx-diff says not ok: {data[:300]!r}")
    return t, doc

def gnu():
    t = time.perf_counter()
    p = subprocess.run(["diff", f"{work}/a.txt", f"{work}/b.txt"], stdout=subprocess.PIPE)
    t = time.perf_counter() - t
    if p.returncode != 1:
        sys.exit(f"diff exited {p.returncode}; the files differ, so 1 is due")
    return t, p.stdout

def check(label, doc, out):
    """The lines diff reports as removed and added, against hx-diff's counts
    (a modified row is one of each): both find an edit of the same size."""
    removed = sum(1 for l in out.splitlines() if l.startswith(b"< "))
    added = sum(1 for l in out.splitlines() if l.startswith(b"> "))
    s = doc["stat"]
    if (s["del"] + s["mod"], s["add"] + s["mod"]) != (removed, added):
        sys.exit(f"{label}: hx-diff removes {s['del'] + s['mod']} lines and adds {s['add'] + s['mod']}, "
                 f"diff removes {removed} and adds {added} ({s})")

# Warm both (page cache, first allocation) and check, untimed, that the
# whole row list is an edit from a to b: its left lines are a, its right b.
_, full = ours(json.dumps({"a_file": win(f"{work}/a.txt"), "b_file": win(f"{work}/b.txt"),
                           "max_rows": 1000000}).encode())
_, out = gnu()
check("warm-up", full, out)
if full["truncated"]:
    sys.exit("hx-diff cut its row list short though asked for all rows")
for side, no, text in (("a", "l_no", "l_text"), ("b", "r_no", "r_text")):
    got = [r[text] for r in full["rows"] if r[no] > 0]
    want = open(f"{work}/{side}.txt", encoding="utf-8").read().splitlines()
    if got != want:
        at = next((i for i, (x, y) in enumerate(zip(got, want)) if x != y), min(len(got), len(want)))
        sys.exit(f"hx-diff's rows do not rebuild {side}.txt: line {at + 1} differs ({len(got)} lines, {len(want)} due)")
ot, gt = [], []
for i in range(runs):
    if i % 2:
        t, out = gnu(); gt.append(t)
        t, doc = ours(); ot.append(t)
    else:
        t, doc = ours(); ot.append(t)
        t, out = gnu(); gt.append(t)
    check(f"run {i + 1}", doc, out)
o, g = statistics.median(ot), statistics.median(gt)
om, gm = min(ot), min(gt)
print(f"lines       20000 a side (first 20000 of 100000), {runs} alternating runs, edits of diff's size")
print(f"GNU diff    median {g * 1000:.1f} ms, fastest {gm * 1000:.1f} ms")
print(f"hx-diff     median {o * 1000:.1f} ms, fastest {om * 1000:.1f} ms  (POST /api/diff to a running instance)")
print(f"ratio       median {o / g:.2f}, fastest {om / gm:.2f}  (hx-diff time / diff time; goal <= 2)")
PY
