#!/usr/bin/env bash
# What idle programs ask of the Wine server, per thread: an idle program
# should ask nothing. Starts each given command (an exe path relative to the
# repository, with its arguments, as one quoted word) in a fresh prefix, a
# network namespace and an Xvfb display of its own, lets them settle, then
# records every server request for the sample window and counts them by
# process and thread, with the commonest requests of each. Runs as root.
# --most NAME=N (repeatable) fails the run (exit 1) when the processes whose
# command line holds NAME asked more than N requests a second in all.
#   bash bench/server_requests.sh [--settle S] [--sample S] [--most hxbox.exe=N] 'dist/tools/hxclip.exe -hidden' ...
set -euo pipefail
cd "$(dirname "$0")/.."
SETTLE=15 SAMPLE=20 MOST=()
while [ $# -gt 0 ]; do
  case "$1" in
    --settle) SETTLE=$2; shift 2 ;;
    --sample) SAMPLE=$2; shift 2 ;;
    --most) MOST+=("$2"); shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { sed -n 2,10p "$0"; exit 2; }
if [ -z "${HX_REQ_NS:-}" ]; then
  exec env HX_REQ_NS=1 HX_REQ_MOST="${MOST[*]:-}" unshare --net -- bash "$0" --settle "$SETTLE" --sample "$SAMPLE" "$@"
fi
ip link set lo up
. bench/isolated_wine.sh
isolated_wine hx-requests
wineserver -k >/dev/null 2>&1 || true
# The server traces every request it serves to its standard error.
wineserver -f -p -d1 2>"$WORK/trace" &
sleep 0.5
wine cmd /c exit >/dev/null 2>&1
for c in "$@"; do
  # shellcheck disable=SC2086  # one word per command: the exe and its arguments
  wine $c </dev/null >/dev/null 2>&1 &
  sleep 0.3
done
sleep "$SETTLE"
from=$(wc -l <"$WORK/trace")
sleep "$SAMPLE"
to=$(wc -l <"$WORK/trace")
ps -eo pid,args >"$WORK/ps"
/usr/bin/python3 - "$WORK/trace" "$from" "$to" "$WORK/ps" "$SAMPLE" "${HX_REQ_MOST:-}" <<'PY'
import collections, re, sys
trace, start, end, ps, secs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
most = [m.rpartition("=") for m in sys.argv[6].split()]
lines = open(trace, errors="replace").read().splitlines()
# A thread's process: the first thread names its unix pid, later threads are
# made by a thread whose process is known.
owner = {}
for line in lines:
    m = re.match(r"([0-9a-f]{4}): init_first_thread\( unix_pid=(\d+)", line)
    if m:
        owner[m.group(1)] = int(m.group(2))
        continue
    m = re.match(r"([0-9a-f]{4}): new_thread\(\) = 0 \{ tid=([0-9a-f]{4})", line)
    if m and m.group(1) in owner:
        owner.setdefault(m.group(2), owner[m.group(1)])
names, full = {}, {}
for line in open(ps).read().splitlines()[1:]:
    pid, _, args = line.strip().partition(" ")
    names[int(pid)] = args.strip()[-48:]
    full[int(pid)] = args.strip()
count, kinds = collections.Counter(), collections.defaultdict(collections.Counter)
by_process = collections.Counter()
for line in lines[start:end]:
    m = re.match(r"([0-9a-f]{4}): (\w+)\( ", line)  # requests only, not replies
    if m:
        name = names.get(owner.get(m.group(1)), '?')
        who = f"{name:48} thread {m.group(1)}"
        count[who] += 1
        kinds[who][m.group(2)] += 1
        by_process[full.get(owner.get(m.group(1)), '?')] += 1
print(f"server requests in {secs} s, by thread" + ("" if count else ": none"))
for who, n in count.most_common():
    print(f"{n:7} {who}  " + ", ".join(f"{k} {v}" for k, v in kinds[who].most_common(5)))
bad = []
for name, _, limit in most:
    n = sum(v for who, v in by_process.items() if name in who)
    rate = n / float(secs)
    print(f"{name}: {rate:.1f} requests a second (goal at most {limit})")
    if rate > float(limit):
        bad.append(f"{name}: {rate:.1f} requests a second, goal at most {limit}")
for b in bad:
    print("above the goal: " + b)
sys.exit(1 if bad else 0)
PY
