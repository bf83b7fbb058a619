#!/usr/bin/env python3
"""What the suite costs when nothing happens, and how fast the hub starts.

Run through bench/idle.sh, which gives it a network namespace, a fresh Wine
prefix, an Xvfb display and a running Wine server of its own.

Each program is started alone with its defaults (the hub with a data folder
made fresh for the run), left to settle, then its
processor time and resident memory are read from /proc over the sample
window, beside the Wine server's share and a minimal Wine window program
(window, tray icon, listening socket: bench/wine_floor_server.c) measured the
same way; a program whose desktop pet is shown and animating has the pets'
own allowance. Then all programs run together and the same is read for each and
for the server. Last, the hub's start to its first channel answer (its
capability document) alternates with the floor program's start to its first
answer, and the programs without an `ai` mode are timed from start to exit against a program that does
nothing; medians of the rounds.

Exits 1 when any figure is above its goal, or when a program did not start."""

import argparse
import http.client
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

TICKS = os.sysconf("SC_CLK_TCK")
ROOT = Path(__file__).resolve().parents[1]
DIST = Path(os.environ.get("HX_DIST", ROOT / "dist"))

GOAL_PROGRAM = 0.3  # % of one core, each program idle
GOAL_PET = 2.0  # % of one core, a program whose desktop pet is shown and animating
GOAL_SERVER_ALL = 1.0  # % of one core, the Wine server with every program running
GOAL_START_HUB = 1.3  # hub start to first answer, times the floor's
GOAL_START_TOOL = 1.5  # start to exit of the programs without an `ai` mode, times the floor's

# The hub keeps its settings and reminders beside its exe unless told
# otherwise; a run of the bench must neither read nor leave anything in the
# build's dist folder, so the hub gets a fresh folder of its own (main()).
HUB_DATA = []  # ["-data", folder], set once the folder exists

# The programs whose pet is shown at start and animates while shown.
PETS = {"hxbox", "hx-remind", "hx-todo"}

# Every program of the suite and the port its channel answers on by default.
# hx-remind shares the hub's default port; together they cannot both have it.
PROGRAMS = [
    ("hxbox", DIST / "hxbox.exe", HUB_DATA, 9800),
] + [
    (name, DIST / "tools" / f"{name}.exe", args, port)
    for name, args, port in [
        ("hx-tool", [], 9790), ("hxsalary", [], 9120), ("hxclip", [], 9200), ("hx-pass", [], 9720),
        ("hxnotes", [], 9600), ("hxvpn-client", [], None), ("hxtunnel-client", [], None),
        ("hxbeam", [], None), ("hx-diff", [], 9770), ("hxexport", [], 9500), ("hx-pdf", [], 9810),
        ("hx-dl", [], 9760), ("hxsend", [], None), ("hx-dup", [], 9740), ("hx-img", [], 9750),
        ("hxrename", [], 9400), ("hx-shred", [], 9780), ("hx-todo", [], 9730),
        ("hx-remind", ["-port", "9801"], 9801), ("hxvault", [], 9300), ("hx-zip", [], 9710),
        ("hx-ocr", [], 28800), ("hx-net", [], 28820), ("hx-disk", [], 28810),
    ]
]

# The programs without an `ai` mode, run to their end as a script would,
# with the exit code and a piece of standard output each run must show (a
# start that crashed or answered something else is no start to time).
HEADLESS = [
    ("hx-net -headless", DIST / "tools" / "hx-net.exe", ["-headless"], 1, "无头模式需要 -diag"),
    ("hx-ocr -headless", DIST / "tools" / "hx-ocr.exe", ["-headless"], 2, "缺少 -image 参数"),
    ("hxvpn-client status", DIST / "tools" / "hxvpn-client.exe", ["ai", "status"], 0, '"uiOnline": false'),
    ("hxclip stats", DIST / "tools" / "hxclip.exe", ["ai", "stats"], 0, '"total": 0'),
]


def ticks(pid):
    """User plus system clock ticks of a process, or None when it is gone."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError, ValueError):
        return None


def rss_kib(pid):
    try:
        for line in Path(f"/proc/{pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    except OSError:
        pass
    return 0


def prefix_processes():
    """Pid and name of every process running in this run's Wine prefix."""
    want = f"WINEPREFIX={os.environ['WINEPREFIX']}".encode()
    found = {}
    for d in Path("/proc").iterdir():
        if not d.name.isdigit():
            continue
        try:
            env = (d / "environ").read_bytes().split(b"\0")
            comm = (d / "comm").read_text().strip()
        except OSError:
            continue
        if want in env:
            found[int(d.name)] = comm
    return found


def server_pid():
    for pid, comm in prefix_processes().items():
        if comm.startswith("wineserver"):
            return pid
    sys.exit("no Wine server of this prefix is running (bench/idle.sh starts one)")


def pid_of(exe_path, among=None):
    """The Wine process running exe_path (the name the kernel keeps is cut at 15)."""
    name = exe_path.name[:15]
    for pid, comm in (among or prefix_processes()).items():
        if comm == name:
            return pid
    return None


def sample(pids, seconds):
    """Percent of one core for each pid over the window."""
    before = {p: ticks(p) for p in pids}
    time.sleep(seconds)
    after = {p: ticks(p) for p in pids}
    out = {}
    for p in pids:
        if before[p] is None or after[p] is None:
            out[p] = None
        else:
            out[p] = 100.0 * (after[p] - before[p]) / TICKS / seconds
    return out


def answers(port, timeout=0.5, path="/", want=None):
    """True when a GET of path is answered (with status `want`, when given)."""
    try:
        c = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
        c.request("GET", path, headers={"Host": f"127.0.0.1:{port}"})
        r = c.getresponse()
        r.read()
        c.close()
        return want is None or r.status == want
    except (OSError, http.client.HTTPException):
        return False


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def start(exe, args):
    return subprocess.Popen(["wine", str(exe), *args], cwd=str(exe.parent), stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)


def end_all():
    """Every program of the prefix ends; the server stays (it is restarted persistent)."""
    subprocess.run(["wineserver", "-k"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-w"], stderr=subprocess.DEVNULL)
    subprocess.run(["wineserver", "-p"], stderr=subprocess.DEVNULL)
    subprocess.run(["wine", "cmd", "/c", "exit"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wait_running(exe, port, limit=30.0):
    deadline = time.time() + limit
    while time.time() < deadline:
        pid = pid_of(exe)
        if pid and (port is None or listening(port)):
            return pid
        time.sleep(0.2)
    return None


def goal_of(name):
    return GOAL_PET if name in PETS else GOAL_PROGRAM


def wine_path(p):
    """A Linux path as the Wine programs name it (the prefix maps / to Z:)."""
    return "Z:" + str(p).replace("/", "\\")


def fmt(v):
    return "  gone" if v is None else f"{v:6.2f}"


def idle_alone(programs, floor, settle, secs):
    print(f"\n== each program alone: settled {settle:g} s, sampled {secs:g} s (% of one core; RSS MiB) ==")
    print(f"{'program':18} {'program':>7} {'server':>7} {'others':>7} {'RSS':>6}")
    bad = []
    for name, exe, args, port in [("floor", floor, ["9999"], 9999)] + programs:
        end_all()
        start(exe, args)
        pid = wait_running(exe, port)
        if not pid:
            print(f"{name:18} did not start")
            bad.append(f"{name}: did not start")
            continue
        time.sleep(settle)
        procs = prefix_processes()
        srv = server_pid()
        others = [p for p in procs if p not in (pid, srv)]
        got = sample([pid, srv] + others, secs)
        rest = sum(v for p, v in got.items() if p in others and v is not None)
        print(f"{name:18} {fmt(got[pid])} {fmt(got[srv])} {rest:7.2f} {rss_kib(pid) / 1024:6.1f}")
        goal = goal_of(name)
        if name != "floor" and (got[pid] is None or got[pid] > goal):
            bad.append(f"{name}: {fmt(got[pid]).strip()} % idle, goal {goal} %")
    return bad


def idle_together(programs, settle, secs):
    print(f"\n== all {len(programs)} programs together: settled {settle:g} s, sampled {secs:g} s ==")
    end_all()
    for name, exe, args, port in programs:
        start(exe, args)
    pids = {}
    for name, exe, args, port in programs:
        pid = wait_running(exe, port, 60)
        if pid:
            pids[name] = pid
    time.sleep(settle)
    srv = server_pid()
    procs = prefix_processes()
    others = [p for p in procs if p not in pids.values() and p != srv]
    got = sample(list(pids.values()) + [srv] + others, secs)
    bad = []
    for name, exe, args, port in programs:
        pid = pids.get(name)
        v = got.get(pid) if pid else None
        print(f"{name:18} {fmt(v)} {rss_kib(pid) / 1024 if pid else 0:6.1f}")
        goal = goal_of(name)
        if v is None or v > goal:
            bad.append(f"{name} (all running): {fmt(v).strip()} % idle, goal {goal} %")
    rest = sum(v for p, v in got.items() if p in others and v is not None)
    print(f"{'Wine server':18} {fmt(got[srv])}")
    print(f"{'other Wine':18} {rest:6.2f}")
    if got[srv] is None or got[srv] > GOAL_SERVER_ALL:
        bad.append(f"Wine server with all running: {fmt(got[srv]).strip()} %, goal {GOAL_SERVER_ALL} %")
    return bad


def time_to_answer(exe, args, port, limit=30.0, path="/", want=None):
    t0 = time.monotonic()
    start(exe, args)
    while time.monotonic() - t0 < limit:
        if answers(port, 0.3, path, want):
            return time.monotonic() - t0
        time.sleep(0.005)
    return None


def time_to_exit(exe, args, limit=60.0):
    """Seconds from start to exit, the exit code and what went to standard output."""
    t0 = time.monotonic()
    p = subprocess.run(["wine", str(exe), *args], cwd=str(exe.parent), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=limit)
    return time.monotonic() - t0, p.returncode, p.stdout.decode("utf-8", "replace")


def starts(floor, trivial, rounds, only=frozenset()):
    print(f"\n== start times, {rounds} alternated rounds, medians ==")
    bad = []
    hub, floor_t = [], []
    for r in range(rounds):
        # The hub's first answer is its capability document, what a caller
        # asks first; the floor answers any request alike.
        order = [("hub", DIST / "hxbox.exe", HUB_DATA, 9800, "/api/ai/schema"), ("floor", floor, ["9999"], 9999, "/")]
        if r % 2:
            order.reverse()
        for name, exe, args, port, path in order:
            end_all()
            t = time_to_answer(exe, args, port, path=path, want=200)
            if t is None:
                bad.append(f"{name} never answered")
                continue
            (hub if name == "hub" else floor_t).append(t)
    if hub and floor_t:
        h, f = statistics.median(hub), statistics.median(floor_t)
        print(f"{'hub to first answer':28} {h:6.3f} s   floor {f:6.3f} s   {h / f:5.2f}x (goal {GOAL_START_HUB}x)")
        if h / f > GOAL_START_HUB:
            bad.append(f"hub start {h / f:.2f}x the floor, goal {GOAL_START_HUB}x")
    end_all()
    for name, exe, args, code, shows in HEADLESS:
        if only and exe.stem not in only:
            continue
        ours, base, wrong = [], [], []
        for r in range(rounds):
            order = [(ours, exe, args), (base, trivial, [])]
            if r % 2:
                order.reverse()
            for into, e, a in order:
                t, rc, out = time_to_exit(e, a)
                if into is ours and (rc != code or shows not in out):
                    wrong.append(f"exit {rc}, output {out[:120]!r}")
                into.append(t)
        if wrong:
            print(f"{name:28} wrong result: {wrong[0]} (want exit {code} and {shows!r})")
            bad.append(f"{name}: wrong result in {len(wrong)} of {rounds} runs")
            continue
        o, b = statistics.median(ours), statistics.median(base)
        print(f"{name:28} {o:6.3f} s   floor {b:6.3f} s   {o / b:5.2f}x (goal {GOAL_START_TOOL}x)")
        if o / b > GOAL_START_TOOL:
            bad.append(f"{name} start {o / b:.2f}x the floor, goal {GOAL_START_TOOL}x")
    return bad


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--floor", required=True, help="the minimal window program (.exe)")
    ap.add_argument("--trivial", required=True, help="a program that does nothing (.exe)")
    ap.add_argument("--settle", type=float, default=30)
    ap.add_argument("--sample", type=float, default=30)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--only", default="", help="comma-separated program names (also picks the tools' start rows)")
    ap.add_argument("--skip", default="", help="parts to leave out: alone,together,start")
    a = ap.parse_args()
    progs = PROGRAMS
    if a.only:
        keep = set(a.only.split(","))
        progs = [p for p in PROGRAMS if p[0] in keep]
    skip = set(filter(None, a.skip.split(",")))
    hub_data = Path(tempfile.mkdtemp(prefix="hx-idle-hub."))
    HUB_DATA[:] = ["-data", wine_path(hub_data)]
    try:
        return run(a, progs, skip)
    finally:
        shutil.rmtree(hub_data, ignore_errors=True)


def run(a, progs, skip):
    bad = []
    if "alone" not in skip:
        bad += idle_alone(progs, Path(a.floor), a.settle, a.sample)
    if "together" not in skip:
        bad += idle_together(progs, a.settle, a.sample)
    if "start" not in skip:
        bad += starts(Path(a.floor), Path(a.trivial), a.rounds, set(filter(None, a.only.split(","))))
    end_all()
    if bad:
        print("\nabove the goal:")
        for b in bad:
            print("  " + b)
        return 1
    print("\nevery figure within its goal")
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGINT, signal.default_int_handler)
    sys.exit(main())
