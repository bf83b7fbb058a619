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
own allowance. Then the three pets run, alone and together, against as many
floor pets (bench/wine_floor_pet.c: a layered window of the same size handed
a new frame every 150 ms, nothing else) in alternated rounds, each side checked
to be drawing: what the server costs for our frames beyond what Wine itself
costs for the same frames. Then all programs run together, in alternated
rounds against the Wine floor for as many programs (a minimal window program
for each, a floor pet for each pet), and the same is read for each and for
the server: the server's share on the programs' behalf is what it takes
beyond that floor (with no program at all it is not idle). A third side of
those rounds runs the hub alone, its panel shown, so that what the hub takes
more among the others (its running dots look for them) is read in the same
alternation. Last, the
hub's start to its first channel answer (its capability document) alternates
with the floor program's start to its first answer, and the programs without
an `ai` mode are timed from start to exit against a program that does nothing;
medians of the rounds.

Exits 1 when any figure is above its goal, when a program did not start, or
when a pet (ours or a floor one) was timed while it did not draw."""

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
sys.path.insert(0, str(ROOT / "scripts"))
import suite  # noqa: E402

GOAL_PROGRAM = 0.3  # % of one core, each program idle
GOAL_PET = 2.0  # % of one core, a program whose desktop pet is shown and animating
GOAL_SERVER_ALL = 1.0  # % of one core, the Wine server with every program running
GOAL_HUB_AMONG = 0.4  # % of one core, what the hub (its panel shown) takes more among every program than alone
GOAL_START_HUB = 1.3  # hub start to first answer, times the floor's
GOAL_START_TOOL = 1.5  # start to exit of the programs without an `ai` mode, times the floor's

# The hub keeps its settings and reminders beside its exe unless told
# otherwise; a run of the bench must neither read nor leave anything in the
# build's dist folder, so the hub gets a fresh folder of its own (main()).
HUB_DATA = []  # ["-data", folder], set once the folder exists

# The programs whose pet is shown at start and animates while shown.
PETS = {"hxbox", "hx-remind", "hx-todo"}

# The size of the bitmap each pet hands to its layered window at scale 1.0
# (pet/win/pet.h, cmd/hx-todo/app.h), the floor pet's size for it and how its
# window is told apart from the program's others.
PET_SIZES = {"hxbox": (184, 184), "hx-todo": (160, 180), "hx-remind": (168, 168)}
# Where the floor pets stand: apart from each other near the bottom right, as
# the real pets settle on a 1600x1000 screen.
FLOOR_PET_AT = {"hxbox": (1376, 726), "hx-todo": (1200, 780), "hx-remind": (1016, 742)}

# Every program of the suite (its record in frame/programs.def, read by
# scripts/suite.py) and the port its channel answers on by default.
# hx-remind shares the hub's default port; together they cannot both have it.
# The proxy clients, hxbeam and hxsend start their services from settings or
# the window: running is the process there.
ARGS = {"hxbox": HUB_DATA, "hx-remind": ["-port", "9801"]}
PORTS = {"hx-remind": 9801, "hxvpn-client": None, "hxtunnel-client": None, "hxbeam": None, "hxsend": None}
PROGRAMS = [(p.exe, DIST / p.path, ARGS.get(p.exe, []), PORTS.get(p.exe, p.port)) for p in suite.programs()]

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


def floor_copies(work, floor, floor_pet, names):
    """One copy of the floor pet per pet and of the floor window program per
    other program, so that each floor process is told apart by name."""
    out = {}
    for i, name in enumerate(names):
        src = floor_pet if name in PETS else floor
        out[name] = work / (f"fp-{name}.exe" if name in PETS else f"fw{i:02d}.exe")
        shutil.copy(src, out[name])
    return out


def idle_together(programs, settle, secs, rounds, floor, floor_pet):
    """Every program at once, in alternated rounds against the Wine floor for
    the same visible work: as many minimal programs, each with a window, a
    tray icon and a listening socket, and a floor pet of each pet's size
    drawing a frame every 150 ms. The Wine server's share on the programs'
    behalf is what it costs beyond that floor: its own idle work (timers,
    services) and what it needs for three pets' frames are Wine's."""
    print(f"\n== all {len(programs)} programs together against the Wine floor for as many programs: "
          f"settled {settle:g} s, sampled {secs:g} s, {rounds} alternated rounds, medians ==")
    work = Path(tempfile.mkdtemp(prefix="hx-idle-together."))
    copies = floor_copies(work, floor, floor_pet, [name for name, *_ in programs])
    got = {"ours": [], "floor": []}  # per round: (per program, server, other)
    hub_alone = []  # per round: the hub's share with no other program
    hub_row = next((row for row in programs if row[0] == "hxbox"), None)
    bad = []
    try:
        for r in range(rounds):
            sides = ["ours", "floor"] + (["hub"] if hub_row else [])
            for side in (sides if r % 2 == 0 else sides[::-1]):
                end_all()
                if side == "hub":
                    name, exe, args, port = hub_row
                    start(exe, args)
                    pid = wait_running(exe, port, 60)
                    if not pid:
                        bad.append(f"hub alone (round {r + 1}): did not start")
                        continue
                    time.sleep(settle)
                    hub_alone.append(sample([pid], secs).get(pid))
                    continue
                runs = []
                for i, (name, exe, args, port) in enumerate(programs):
                    if side == "ours":
                        start(exe, args)
                        runs.append((name, exe, port))
                    elif name in PETS:
                        w, h = PET_SIZES[name]
                        x, y = FLOOR_PET_AT[name]
                        start(copies[name], [str(w), str(h), str(x), str(y), "150"])
                        runs.append((name, copies[name], None))
                    else:
                        start(copies[name], [str(9901 + i)])
                        runs.append((name, copies[name], 9901 + i))
                pids = {}
                for name, exe, port in runs:
                    pid = wait_running(exe, port, 60)
                    if pid:
                        pids[name] = pid
                    elif side == "floor":
                        bad.append(f"all together (floor, round {r + 1}): the floor of {name} did not start")
                time.sleep(settle)
                srv = server_pid()
                others = [p for p in prefix_processes() if p not in pids.values() and p != srv]
                s = sample(list(pids.values()) + [srv] + others, secs)
                if side == "floor":
                    still = [n for n in pids if n in PETS and not drawing(pids[n], PET_SIZES[n])]
                    if still:
                        bad.append(f"all together (floor, round {r + 1}): floor pet not drawing: {', '.join(still)}")
                        continue
                rest = sum(v for p, v in s.items() if p in others and v is not None)
                mib = {n: (rss_kib(pids[n]) or 0) / 1024 for n in pids}
                got[side].append(({n: s.get(pids[n]) if n in pids else None for n, *_ in programs}, s[srv], rest, mib))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    if not got["ours"] or not got["floor"]:
        return bad + ["all together: no complete round"]

    def med(vals):
        vals = [v for v in vals if v is not None]
        return statistics.median(vals) if len(vals) == len(got["ours"]) else None

    print(f"{'':18} {'ours':>6} {'MiB':>6}")
    for name, *_ in programs:
        v = med([row[0][name] for row in got["ours"]])
        mib = statistics.median(row[3].get(name, 0) for row in got["ours"])
        print(f"{name:18} {fmt(v)} {mib:6.1f}")
        goal = goal_of(name)
        if v is None or v > goal:
            bad.append(f"{name} (all running): {fmt(v).strip()} % idle, goal {goal} %")
    among = med([row[0]["hxbox"] for row in got["ours"]]) if hub_row else None
    alone = [v for v in hub_alone if v is not None]
    if hub_row:
        if among is None or len(alone) != len(got["ours"]):
            bad.append("hub among the others against alone: a round has no figure")
        else:
            alone_med = statistics.median(alone)
            print(f"{'hub among / alone':18} {among:6.2f}   alone {alone_med:6.2f}   "
                  f"more {among - alone_med:+.2f} (goal {GOAL_HUB_AMONG} %)")
            if among - alone_med > GOAL_HUB_AMONG:
                bad.append(f"hub among the others: {among:.2f} %, {among - alone_med:.2f} more than alone "
                           f"({alone_med:.2f} %), goal {GOAL_HUB_AMONG} %")
    server = {side: statistics.median(row[1] for row in got[side] if row[1] is not None) for side in got}
    other = {side: statistics.median(row[2] for row in got[side]) for side in got}
    print(f"{'Wine server':18} {server['ours']:6.2f}   floor {server['floor']:6.2f}   "
          f"beyond the floor {server['ours'] - server['floor']:+.2f} (goal {GOAL_SERVER_ALL} %)")
    print(f"{'other Wine':18} {other['ours']:6.2f}   floor {other['floor']:6.2f}")
    if server["ours"] - server["floor"] > GOAL_SERVER_ALL:
        bad.append(f"Wine server with all running: {server['ours']:.2f} %, {server['ours'] - server['floor']:.2f} "
                   f"beyond the floor's {server['floor']:.2f}, goal {GOAL_SERVER_ALL} %")
    return bad


def x_tool(*args):
    return subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=20).stdout


def windows_of(pid, size):
    """The X windows of a Wine process that have the given size."""
    found = []
    for line in x_tool("xwininfo", "-root", "-children").decode("utf-8", "replace").splitlines():
        parts = line.split()
        if not parts or not parts[0].startswith("0x"):
            continue
        geo = next((t for t in parts if "x" in t and "+" in t and t[0].isdigit()), None)
        if not geo or geo.split("+")[0] != f"{size[0]}x{size[1]}":
            continue
        prop = x_tool("xprop", "-id", parts[0], "_NET_WM_PID").decode("ascii", "replace")
        if prop.rsplit("=", 1)[-1].strip() == str(pid):
            found.append(parts[0])
    return found


def drawing(pid, size, grabs=5, gap=0.37):
    """True when a window of the process with the pet's size shows pixels
    that change between grabs taken over more than a frame timer's period."""
    for wid in windows_of(pid, size):
        seen = set()
        for i in range(grabs):
            img = x_tool("xwd", "-silent", "-id", wid)
            if len(img) >= size[0] * size[1] * 3:  # a window that is not viewable grabs nothing
                seen.add(img)
            if len(seen) > 1:
                return True
            time.sleep(gap)
    return False


def pets_against_floor(programs, floor_pet, settle, secs, rounds):
    """The three pets alone and together, against floor pets of their sizes."""
    pets = [p for p in programs if p[0] in PETS]
    if not pets:
        return []
    print(f"\n== desktop pets against the floor pet: settled {settle:g} s, sampled {secs:g} s, "
          f"{rounds} alternated rounds, medians (% of one core) ==")
    work = Path(tempfile.mkdtemp(prefix="hx-idle-floorpet."))
    floors = {}
    for name, *_ in pets:
        # One copy per pet, so that each floor process is told apart by name.
        floors[name] = work / f"fp-{name}.exe"
        shutil.copy(floor_pet, floors[name])
    groups = [[p] for p in pets] + ([pets] if len(pets) > 1 else [])
    bad = []
    print(f"{'pets':24} {'side':6} {'programs':>8} {'server':>7} {'other':>7}   each")
    try:
        for group in groups:
            label = f"{len(group)} pets together" if len(group) > 1 else group[0][0]
            got = {"ours": [], "floor": []}  # per round: (per pet, server, other)
            for r in range(rounds):
                order = ["ours", "floor"] if r % 2 == 0 else ["floor", "ours"]
                for side in order:
                    end_all()
                    runs = []
                    for name, exe, args, port in group:
                        if side == "ours":
                            start(exe, args)
                            runs.append((name, exe, port))
                        else:
                            w, h = PET_SIZES[name]
                            x, y = FLOOR_PET_AT[name]
                            start(floors[name], [str(w), str(h), str(x), str(y), "150"])
                            runs.append((name, floors[name], None))
                    pids = {}
                    for name, exe, port in runs:
                        pid = wait_running(exe, port, 60)
                        if not pid:
                            bad.append(f"{label} ({side}): {name} did not start")
                        else:
                            pids[name] = pid
                    if len(pids) < len(runs):
                        continue
                    time.sleep(settle)
                    still = [n for n, pid in pids.items() if not drawing(pid, PET_SIZES[n])]
                    srv = server_pid()
                    others = [p for p in prefix_processes() if p not in pids.values() and p != srv]
                    s = sample(list(pids.values()) + [srv] + others, secs)
                    still += [n for n, pid in pids.items() if n not in still and not drawing(pid, PET_SIZES[n])]
                    if still or any(s[p] is None for p in pids.values()) or s[srv] is None:
                        what = ", ".join(still if side == "ours" else [f"floor pet of {n}" for n in still])
                        what = what or "a process ended"
                        bad.append(f"{label} ({side}, round {r + 1}): not drawing: {what}")
                        continue
                    rest = sum(v for p, v in s.items() if p in others and v is not None)
                    got[side].append(({n: s[p] for n, p in pids.items()}, s[srv], rest))
            if not got["ours"] or not got["floor"]:
                print(f"{label:24} no complete round")
                continue
            med = {}
            for side in ("ours", "floor"):
                rows = got[side]
                each = {n: statistics.median(r[0][n] for r in rows) for n in rows[0][0]}
                progs = statistics.median(sum(r[0].values()) for r in rows)
                server = statistics.median(r[1] for r in rows)
                other = statistics.median(r[2] for r in rows)
                med[side] = (progs, server, other)
                each_txt = "  ".join(f"{n} {v:.2f}" for n, v in each.items()) if len(each) > 1 else ""
                print(f"{label if side == 'ours' else '':24} {side:6} {progs:8.2f} {server:7.2f} {other:7.2f}   {each_txt}")

            def ratio(a, b):
                return f"{a / b:7.2f}x" if b > 0 else "      --"

            (op, osv, _), (fp, fsv, _) = med["ours"], med["floor"]
            print(f"{'':24} {'ratio':6} {ratio(op, fp):>8} {ratio(osv, fsv):>7}   "
                  f"server beyond the floor {osv - fsv:+.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)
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
    ap.add_argument("--floor-pet", required=True, help="the minimal animated layered window (.exe)")
    ap.add_argument("--settle", type=float, default=30)
    ap.add_argument("--sample", type=float, default=30)
    ap.add_argument("--rounds", type=int, default=int(os.environ.get("BENCH_ROUNDS", 7)))
    ap.add_argument("--only", default="", help="comma-separated program names (also picks the tools' start rows)")
    ap.add_argument("--skip", default="", help="parts to leave out: alone,pets,together,start")
    a = ap.parse_args()
    progs = PROGRAMS
    if a.only:
        keep = set(a.only.split(","))
        progs = [p for p in PROGRAMS if p[0] in keep]
    skip = set(filter(None, a.skip.split(",")))
    hub_data = Path(tempfile.mkdtemp(prefix="hx-idle-hub."))
    # The bench's namespace has no network: with the weather on, the hub's
    # daily weather alert (from its judgement time on) would report the failed
    # fetch in a popup over the other pets, and their drawing would go unseen.
    (hub_data / "settings.json").write_text('{"weather_on": false}', encoding="utf-8")
    HUB_DATA[:] = ["-data", wine_path(hub_data)]
    try:
        return run(a, progs, skip)
    finally:
        shutil.rmtree(hub_data, ignore_errors=True)


def run(a, progs, skip):
    bad = []
    if "alone" not in skip:
        bad += idle_alone(progs, Path(a.floor), a.settle, a.sample)
    if "pets" not in skip:
        bad += pets_against_floor(progs, Path(a.floor_pet), a.settle, a.sample, a.rounds)
    if "together" not in skip:
        bad += idle_together(progs, a.settle, a.sample, a.rounds, Path(a.floor), Path(a.floor_pet))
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
