"""Fixtures and helpers that start the real programs under Wine and talk to
them the way a script or a person would: their `ai` commands through a pipe,
their control channel over loopback HTTP, their windows through a small probe
program and screenshots of the Xvfb screen.

scripts/test exports WINEPREFIX (a private prefix), DISPLAY (its own Xvfb),
HX_DIST (the installed form) and HX_TESTBIN (test-only programs).

Run in parallel (pytest-xdist, `-n N --dist loadgroup`), each worker makes its
own network namespace (so 127.0.0.1 and every fixed port, such as the salary
clock's 9120 that the hub's autostart also takes, are the worker's alone), its
own Xvfb display and its own prefix with its own wineserver. Every test of a
module that keeps a module-wide fixture (a prefix, a running program) runs on
one worker in file order. Where no namespace can be made (not root), all
tests go to one worker."""

import atexit
import collections
import contextlib
import ctypes
import fcntl
import http.client as httpclient
import json
import re
import os
import random
import select
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
INSTALLED = Path(os.environ.get("HX_DIST", ROOT / "dist"))


def _own_copy(installed):
    """The installed form as this test process's own copy: programs write
    logs, settings and salary files beside themselves, and none of that may
    reach the folder that is zipped for a user. Made once per process (each
    pytest worker has its own) under the run's folder."""
    if not installed.is_dir():
        return installed
    base = Path(os.environ.get("HX_RUN_DIR") or tempfile.gettempdir())
    copy = Path(tempfile.mkdtemp(prefix=f"dist-{os.environ.get('PYTEST_XDIST_WORKER', 'main')}-", dir=base))
    shutil.copytree(installed, copy / "dist", symlinks=True)
    atexit.register(shutil.rmtree, copy, ignore_errors=True)
    return copy / "dist"


DIST = _own_copy(INSTALLED)
TESTBIN = Path(os.environ.get("HX_TESTBIN", ROOT / "build" / "testbin"))
TEMPLATE = Path(os.environ["HX_TEMPLATE"]) if "HX_TEMPLATE" in os.environ else \
    Path(os.environ.get("HX_CACHE", Path.home() / ".cache" / "hexiu")) / "wineprefix-template-v5"
ARTIFACTS = ROOT / "tests" / "e2e" / "artifacts"


def wine_path(p):
    """The Windows form of a Unix path (Wine maps Z: to /)."""
    return "Z:" + str(p).replace("/", "\\")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _env(extra=None):
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    # The hub asks the weather services at every start: tests keep it on a
    # loopback port where nothing answers unless a test brings its fake.
    env.setdefault("HX_WEATHER_BASE", "http://127.0.0.1:9")
    if extra:
        env.update({k: str(v) for k, v in extra.items()})
    return env


def _silent_start_failure(rc, out, err):
    """Under a loaded Wine a process now and then ends (with 1, once with 66)
    before running any of our code, writing nothing (the loader's own
    messages are off with WINEDEBUG=-all). Every failing command of ours says
    why, so such a run is started once more; a real failure fails the same
    way again."""
    return rc != 0 and not out and not err


def wait_port(port, timeout=20.0, proc=None):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if proc is not None and proc.poll() is not None:
            raise AssertionError(f"program exited with {proc.returncode} before port {port} opened")
        with contextlib.suppress(OSError):
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                return
        time.sleep(0.1)
    raise AssertionError(f"port {port} did not open within {timeout}s")


def wait_until(check, timeout=30, step=0.1):
    """check's first true value, asked every `step` seconds; at the time limit
    its last (false) value. For waits whose failure the caller words itself."""
    deadline = time.time() + timeout
    while True:
        v = check()
        if v or time.time() > deadline:
            return v
        time.sleep(step)


def wait_for(check, timeout=30, what="condition", step=0.1):
    """check's first true value; fails the test at the time limit, naming
    `what` (a callable is asked then, for the state at the end)."""
    v = wait_until(check, timeout, step)
    assert v, f"timed out waiting for {what() if callable(what) else what}"
    return v


def audit_log_path(env):
    return prefix_dirs(env)["localappdata"] / "hxui" / "layout-audit.log"


def audit_log_size(env):
    """Where the layout audit's log ends now: pass it as `since` to judge only
    the windows opened after."""
    log = audit_log_path(env)
    return log.stat().st_size if log.exists() else 0


# Lines of an audit block that count rather than find something: the text
# scan's tally and the counts per kind ("text-covered=0 … host=…").
_AUDIT_TALLY = re.compile(r"\s+(vscan |[\w-]+=\d+( |$))")


def audit_findings(text, cls, shortened=False, allow=()):
    """Every finding line the audit wrote for the class in the log text: a
    block starts at its stamped head line ("[…] host=CLS boxes=N … issues=K"),
    and its indented lines follow, the text checks' ones after the count. A
    text the toolkit shortened with "…" is not a fault of the toolkit's own
    (a long path, a list row); with `shortened`, one the window paints itself
    (a caption, a label) counts too, unless it holds a path. Kinds in `allow`
    are left out."""
    found, mine = [], False
    for line in text.splitlines():
        if line.startswith("["):
            mine = re.search(rf" host={re.escape(cls)} ", line) is not None
        elif mine and line.startswith(" ") and line.strip() and not _AUDIT_TALLY.match(line):
            kind = line.split()[0]
            if kind in allow:
                continue
            if kind == "ellipsis" and not (shortened and f" window={cls} " in line and ":\\\\" not in line):
                continue
            found.append(line.strip())
    return found


def assert_audit_clean(env, cls, since=0, settle=0.0, check=True, shortened=False, allow=()):
    """The toolkit's layout audit (HXUI_LAYOUT_DEBUG=1) has logged the window
    class (from byte `since` of its log on), and no pass over it found
    anything: neither the boxes' count nor the text checks written after it
    ("text-covered", "text-vgap", "text-clip-v", …). With `settle`, waits that
    long after the first audit for the passes still to come. With check off,
    returns the finding lines instead. `shortened` and `allow` as in
    audit_findings."""
    log = audit_log_path(env)

    def read():
        with open(log, "rb") as f:
            f.seek(since)
            return f.read().decode("utf-8", "replace")

    # The audit's own line, not just any line naming the window: the fit to
    # the work area and the forced scale are logged before the audit runs,
    # and on a loaded machine the audit can follow them by seconds.
    audited = re.compile(rf"host={re.escape(cls)} boxes=\d+")
    deadline = time.time() + 20
    while not (log.exists() and audited.search(read())):
        assert time.time() < deadline, f"no layout audit of {cls}: " + (read() if log.exists() else "no log")
        time.sleep(0.2)
    if settle:
        time.sleep(settle)
    text = read()
    found = audit_findings(text, cls, shortened, allow)
    if check:
        assert not found, "\n".join(found)
    return found


def wait_port_free(port, timeout=20.0):
    """Waits until nothing accepts on the port: a fixed-port program of an
    earlier test may still be on its way out."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.5):
                pass
        except OSError:
            return
        time.sleep(0.1)
    raise AssertionError(f"port {port} still busy after {timeout}s")


class Program:
    def __init__(self, proc, port, env):
        self.proc = proc
        self.port = port
        self.env = env

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=20):
        return self.proc.wait(timeout=timeout)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.proc.wait(timeout=10)
            # The Wine server holds the listening socket until it has cleaned
            # up after the killed process; meanwhile a fixed port still
            # accepts, and the next test would talk to a dying program.
            if self.port:
                with contextlib.suppress(AssertionError):
                    wait_port_free(self.port, 10)
        for f in (self.proc.stdout, self.proc.stderr):
            if f:
                f.close()


_started = []


def start_program(exe, args=(), env=None, port=None, cwd=None, wait_for_port=True, timeout=30):
    """Starts a program under Wine. With `port`, waits until it listens there."""
    exe = Path(exe)
    e = _env(env)
    for attempt in range(2):
        proc = subprocess.Popen(["wine", str(exe), *map(str, args)], cwd=str(cwd or exe.parent), env=e,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        prog = Program(proc, port, e)
        _started.append(prog)
        if not (port and wait_for_port):
            return prog
        try:
            wait_port(port, timeout, proc)
            return prog
        except AssertionError:
            out = proc.stdout.read() if proc.poll() is not None else b"?"
            err = proc.stderr.read() if proc.poll() is not None else b"?"
            prog.stop()
            if attempt == 0 and _silent_start_failure(proc.returncode, out, err):
                continue
            raise
    return prog


class AIResult:
    def __init__(self, rc, out, err):
        self.rc, self.out, self.err = rc, out, err

    @property
    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return f"AIResult(rc={self.rc}, out={self.out!r}, err={self.err!r})"


def run_ai(exe, *args, env=None, timeout=60, stdin=None, cwd=None):
    """Runs `<exe> ai <args>` with its output on a pipe (never a terminal)."""
    exe = Path(exe)
    for attempt in range(2):
        p = subprocess.run(["wine", str(exe), "ai", *map(str, args)], cwd=str(cwd or exe.parent), env=_env(env),
                           input=stdin.encode() if isinstance(stdin, str) else stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        if not _silent_start_failure(p.returncode, p.stdout, p.stderr):
            break
    return AIResult(p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace"))


def run_exe(exe, *args, env=None, timeout=60, cwd=None):
    """Runs a program to its end. Its output goes to files, not pipes: a Wine
    helper it happens to start (the desktop) may keep its handles open long
    after the program has exited, and a pipe would never see its end."""
    exe = Path(exe)
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.run(["wine", str(exe), *map(str, args)], cwd=str(cwd or exe.parent), env=_env(env),
                           stdin=subprocess.DEVNULL, stdout=out, stderr=err, timeout=timeout)
        out.seek(0)
        err.seek(0)
        return AIResult(p.returncode, out.read().decode("utf-8", "replace"), err.read().decode("utf-8", "replace"))


class Reply:
    def __init__(self, status, headers, body):
        self.status, self.headers, self.body = status, headers, body

    @property
    def text(self):
        return self.body.decode("utf-8")

    @property
    def json(self):
        return json.loads(self.body)

    def __repr__(self):
        return f"Reply({self.status}, {self.body[:300]!r})"


def http(method, port, path, body=None, headers=None, timeout=15):
    """One request to 127.0.0.1:port. A dict/list body is sent as JSON."""
    h = {"Host": f"127.0.0.1:{port}"}
    if isinstance(body, (dict, list)):
        body = json.dumps(body, ensure_ascii=False).encode()
        h["Content-Type"] = "application/json"
    elif isinstance(body, str):
        body = body.encode()
    h.update(headers or {})
    c = httpclient.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        c.request(method, path, body=body, headers=h)
        r = c.getresponse()
        return Reply(r.status, {k.lower(): v for k, v in r.getheaders()}, r.read())
    finally:
        c.close()


def wininfo(*args, env=None, timeout=20):
    # wininfo explains each failure of its own, so a silent one never ran.
    for _ in range(2):
        r = run_exe(TESTBIN / "wininfo.exe", *args, env=env, timeout=timeout)
        if not _silent_start_failure(r.rc, r.out, r.err):
            break
    return r


def find_window(class_name, title=None, timeout=10, env=None, visible=None):
    """Waits for a top-level window of the class; returns its facts or None."""
    deadline = time.time() + timeout
    while True:
        r = wininfo("find", class_name, *([title] if title else []), env=env)
        if r.rc == 0 and r.out.strip():
            w = json.loads(r.out.strip().splitlines()[0])
            if visible is None or w["visible"] == visible:
                return w
        if time.time() >= deadline:
            return None
        time.sleep(0.2)


def focused_text(class_name, env=None):
    """The text of the edit box that has the focus in the window, or None."""
    return json.loads(wininfo("focus", class_name, env=env).out).get("text")


def typed_in(class_name, text, env=None, timeout=10):
    """Waits until the focused box holds `text`. Keys typed through wininfo go
    through the input queue while its clicks are sent at once, so a click
    right after typing can overtake the last keys; wait for them first."""
    assert wait_until(lambda: focused_text(class_name, env) == text, timeout), \
        f"the box shows {focused_text(class_name, env)!r}, not {text!r}"


def painted_texts(class_name, title=None, env=None):
    """The texts the window's latest paint drew, its controls' included, as
    dicts with "window" (class), "text" and "color" ("#RRGGBB"); needs the
    layout audit on (HXUI_LAYOUT_DEBUG=1). Empty when the window did not answer."""
    r = wininfo("texts", class_name, *([title] if title else []), env=env)
    return [json.loads(line) for line in r.out.splitlines() if line.strip()] if r.rc == 0 else []


def list_windows(env=None):
    r = wininfo("list", env=env)
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def _xwd(*args):
    """One X dump. A window mapped or unmapped during the grab makes xwd fail
    now and then; the next try sees a settled screen."""
    for attempt in range(3):
        p = subprocess.run(["xwd", *args, "-silent"], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if p.returncode == 0 and p.stdout:
            return p.stdout
        time.sleep(0.3)
    raise AssertionError(f"xwd {' '.join(args)} failed: {p.stderr.decode(errors='replace')[-300:]}")


GROUND = (15, 17, 21)  # the theme's window ground


@contextlib.contextmanager
def on_display(display):
    """Screenshots within are taken of that display."""
    saved = os.environ["DISPLAY"]
    os.environ["DISPLAY"] = display
    try:
        yield
    finally:
        os.environ["DISPLAY"] = saved


def assert_painted(png_path, whole=False):
    """A shot shows something painted: more than a handful of colours, and,
    for a window's shot (not the whole screen, which is mostly the black
    desktop), no one colour but the theme's ground covering nearly all of
    it. A black or blank window fails."""
    raw = subprocess.run(["convert", str(png_path), "-sample", "50%", "-depth", "8", "rgb:-"],
                         stdout=subprocess.PIPE, check=True).stdout
    colours = collections.Counter(raw[i:i + 3] for i in range(0, len(raw) - 2, 3))
    assert len(colours) >= 8, f"{png_path} is painted in {len(colours)} colours: {[tuple(c) for c in colours]}"
    if not whole:
        top, n = colours.most_common(1)[0]
        share = n / sum(colours.values())
        assert tuple(top) == GROUND or share < 0.95, f"{share:.0%} of {png_path} is {tuple(top)}"
    return colours


def _x_window_holding(rect):
    """The smallest top-level X window that holds the screen rectangle, with
    its origin: (id, left, top), or None."""
    l, t, r, b = rect
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True).stdout.decode()
    best = None
    for line in tree.splitlines():
        m = re.match(r"^     (0x[0-9a-f]+) .*\s(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)\s*$", line)
        if not m:
            continue
        w, h, x, y = (int(v) for v in m.groups()[1:])
        if x <= l and y <= t and r <= x + w and b <= y + h and (best is None or w * h < best[0]):
            best = (w * h, m.group(1), x, y)
    return best[1:] if best else None


def screenshot(png_path, rect=None, title=None, judge=True, surface=False):
    """Saves the Xvfb screen (or the rect left, top, right, bottom) as PNG:
    what the screen shows, as a person would see it. With `title`, or with
    `surface` for a rect, grabs the own X surface of the window there
    instead: without a window manager X keeps a window that lies wholly
    inside another of its program off the screen, and Wine's own menus are
    such windows (on a desktop with a window manager they show).
    Every shot is judged painted (assert_painted) unless `judge` is off, for
    a caller that waits for the paint itself."""
    png_path = Path(png_path)
    png_path.parent.mkdir(parents=True, exist_ok=True)
    # A window's children paint after it (a help text box after its card):
    # a shot taken between is grabbed again for a moment, as a person would
    # still be looking.
    deadline = time.time() + 3
    while True:
        _grab(png_path, rect, title, surface)
        if not judge:
            return png_path
        try:
            assert_painted(png_path, whole=rect is None and title is None)
            return png_path
        except AssertionError:
            if time.time() > deadline:
                raise
            time.sleep(0.3)


def _grab(png_path, rect, title, surface):
    """One shot of the screen, a rect of it or a titled window, saved as PNG."""
    if title is not None:
        tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True).stdout.decode()
        wid = next((line.split()[0] for line in tree.splitlines() if f'"{title}"' in line), None)
        assert wid, f"no X window titled {title!r}"
        xwd = _xwd("-id", wid)
        subprocess.run(["convert", "xwd:-", str(png_path)], input=xwd, check=True)
    else:
        own = _x_window_holding(rect) if rect and surface else None
        xwd = None
        if own:
            wid, ox, oy = own
            p = subprocess.run(["xwd", "-id", wid, "-silent"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            xwd = p.stdout if p.returncode == 0 and p.stdout else None  # not viewable: an unmapped window
        if xwd is None:
            xwd, ox, oy = _xwd("-root"), 0, 0
        cmd = ["convert", "xwd:-"]
        if rect:
            l, t, r, b = rect
            cmd += ["-crop", f"{r - l}x{b - t}+{l - ox}+{t - oy}", "+repage"]
        subprocess.run(cmd + [str(png_path)], input=xwd, check=True)


def client_rect(win):
    """(left, top, right, bottom) of a window's client area on the screen, from
    what find_window or a program's own probe reports."""
    l, t = win["client_left"], win["client_top"]
    return (l, t, l + win["client_width"], t + win["client_height"])


def client_shot(win, path, title=None, judge=True):
    """The window's client area as a PNG (for a person to look at or for
    pixel checks)."""
    return screenshot(path, rect=client_rect(win), title=title, judge=judge)


def painted_shot(win, path, bg, probe=None, nudge=None, timeout=8):
    """The client area, taken again until it has painted: the probe pixel
    (6 px in from the bottom left unless given) shows the background `bg`.
    A titled window is grabbed from its own X surface first, which a window
    mapped over another one needs on Xvfb; when that surface is not yet
    painted the screen is grabbed instead. Gives the last grab at the time
    limit, painted or not; `nudge` is called between tries."""
    probe = probe or (6, win["client_height"] - 6)
    deadline = time.time() + timeout
    while True:
        shot = client_shot(win, path, title=win.get("title") or None, judge=False)
        if pixel(shot, *probe) != bg and win.get("title"):
            shot = client_shot(win, path, judge=False)
        if pixel(shot, *probe) == bg or time.time() > deadline:
            assert_painted(shot)
            return shot
        if nudge:
            nudge()
        time.sleep(0.4)


def pixel(png_path, x, y):
    """(r, g, b) of one pixel of a PNG, read through ImageMagick."""
    out = subprocess.run(["convert", str(png_path), "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],"
                          f"%[fx:int(255*p{{{x},{y}}}.g)],%[fx:int(255*p{{{x},{y}}}.b)]", "info:"],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    return tuple(int(v) for v in out.split(","))


def start_desktop(env=None):
    """Wine ends its desktop process when the last program on it goes, and
    the next program to start one hands it its own standard handles: a pipe we
    read would then never see its end. A hidden window held for the whole run
    keeps the desktop up."""
    e = _env(env)
    subprocess.Popen(["wine", str(TESTBIN / "wininfo.exe"), "hold"], env=e, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    deadline = time.time() + 30
    while time.time() < deadline:
        if any(w["title"] == "wininfo hold" for w in list_windows(env)):
            return
        time.sleep(0.2)


def new_prefix(path):
    """A fresh copy of the template prefix, with its own persistent wineserver."""
    path = Path(path)
    if path.exists():
        shutil.rmtree(path)
    subprocess.run(["cp", "-a", str(TEMPLATE), str(path)], check=True)
    env = {"WINEPREFIX": str(path)}
    subprocess.run(["wineserver", "-p"], env=_env(env), check=True)
    start_desktop(env)
    return env


def end_prefix(env):
    subprocess.run(["wineserver", "-k"], env=_env(env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(env["WINEPREFIX"], ignore_errors=True)


def prefix_dirs(env):
    """The user folders Wine gives programs in a prefix."""
    user = os.environ.get("USER") or "root"
    base = Path(env["WINEPREFIX"]) / "drive_c" / "users" / user
    return {"appdata": base / "AppData" / "Roaming", "localappdata": base / "AppData" / "Local", "home": base}


# --- parallel workers ------------------------------------------------------

_worker = {}


def _die_with_parent():
    """In the child before exec: a worker killed outright takes its Xvfb along."""
    ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def _start_xvfb(log=None, size="1600x1000"):
    """An Xvfb display of the caller's own, in the caller's network namespace
    (X11's abstract sockets are per namespace, so programs there reach it
    whatever happens to the socket files in /tmp). The number is taken here
    through its lock file in /tmp, which every namespace sees, and given to
    Xvfb: left to pick one itself (-displayfd alone), each namespace's server
    took :0, and they raced for the one compiled keymap file of display 0
    ("XKB: Failed to compile keymap"). Xvfb still tells through the pipe when
    it is ready. _stop_xvfb ends it and gives the number back."""
    said = ""
    for _ in range(20):
        n = random.randrange(1000, 30000)
        lock = Path(f"/tmp/.X{n}-lock")
        if Path(f"/tmp/.X11-unix/X{n}").exists():
            continue
        try:
            fd = os.open(lock, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o444)
        except FileExistsError:
            continue
        r, w = os.pipe()
        try:
            with open(log or os.devnull, "wb") as err:
                proc = subprocess.Popen(["Xvfb", f":{n}", "-displayfd", str(w), "-screen", "0", f"{size}x24",
                                         "-nolisten", "tcp"],
                                        pass_fds=(w,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=err, start_new_session=True, preexec_fn=_die_with_parent)
        finally:
            os.close(w)
        # The lock names the server as an X server's own lock does, so other
        # servers and pickers see the number as taken while it runs.
        os.write(fd, b"%10d\n" % proc.pid)
        os.close(fd)
        proc.hx_lock = lock
        data = b""
        with os.fdopen(r, "rb", buffering=0) as f:
            deadline = time.time() + 20
            while not data.endswith(b"\n") and time.time() < deadline:
                ready, _, _ = select.select([f], [], [], 0.5)
                if ready:
                    chunk = f.read(64)
                    if not chunk:
                        break
                    data += chunk
        if data.strip() == str(n).encode():
            return proc, f":{n}"
        _stop_xvfb(proc)
        if log:
            said = Path(log).read_text(errors="replace").strip()[-2000:]
    raise RuntimeError("Xvfb did not start" + (": " + said if said else ""))


def _stop_xvfb(proc):
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    with contextlib.suppress(OSError):
        proc.hx_lock.unlink()


def _own_loopback():
    """Moves this thread, and so every process and thread it starts later, into
    a new network namespace with its loopback up. False where that is not
    allowed."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(0x40000000) != 0:  # CLONE_NEWNET
        return False
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        flags = struct.unpack("16sH22x", fcntl.ioctl(s, SIOCGIFFLAGS, struct.pack("16sH22x", b"lo", 0)))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH22x", b"lo", flags | IFF_UP))
    return True


def _worker_start(name):
    _worker["own_loopback"] = _own_loopback()
    base = Path(tempfile.mkdtemp(prefix=f"hx-{name}-", dir=os.environ.get("HX_RUN_DIR")))
    _worker["base"] = base
    _worker["xvfb"], os.environ["DISPLAY"] = _start_xvfb(base / "xvfb.log")
    prefix = base / "prefix"
    subprocess.run(["cp", "-a", str(TEMPLATE), str(prefix)], check=True)
    os.environ["WINEPREFIX"] = str(prefix)
    _worker["prefix"] = prefix
    subprocess.run(["wineserver", "-p"], env=_env(), check=True)


def _worker_end():
    _worker.pop("own_loopback", None)
    if "prefix" in _worker:
        subprocess.run(["wineserver", "-k"], env=_env({"WINEPREFIX": _worker["prefix"]}),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if "xvfb" in _worker:
        _stop_xvfb(_worker["xvfb"])
    if "base" in _worker:
        shutil.rmtree(_worker["base"], ignore_errors=True)
    _worker.clear()


def pytest_configure(config):
    name = os.environ.get("PYTEST_XDIST_WORKER")
    if name and hasattr(config, "workerinput"):
        try:
            _worker_start(name)
        except BaseException:
            _worker_end()
            raise


def pytest_unconfigure(config):
    _worker_end()


def _module_wide(item):
    """Whether the test uses a fixture that outlives it within its module."""
    info = getattr(item, "_fixtureinfo", None)
    if info is None:
        return False
    return any(d.scope in ("module", "package", "class")
               for defs in info.name2fixturedefs.values() for d in defs)


@pytest.hookimpl(tryfirst=True)
def pytest_collection_modifyitems(config, items):
    """Under xdist, a module whose tests share a module-wide fixture becomes one
    group, unless a test names its own group; the groups go first, largest
    first, so that the longest runs start at once and the single tests fill in.
    Workers that share the machine's loopback run everything on one worker."""
    if not os.environ.get("PYTEST_XDIST_WORKER"):
        return
    for item in items:
        if not _worker.get("own_loopback"):
            item.add_marker(pytest.mark.xdist_group("shared-loopback"))
        elif item.get_closest_marker("xdist_group") is None and _module_wide(item):
            item.add_marker(pytest.mark.xdist_group(item.nodeid.split("::")[0]))

    def group(item):
        m = item.get_closest_marker("xdist_group")
        return (m.args[0] if m.args else m.kwargs.get("name", "default")) if m else None

    sizes = {}
    for item in items:
        g = group(item)
        if g is not None:
            sizes[g] = sizes.get(g, 0) + 1
    order = {id(item): n for n, item in enumerate(items)}
    items.sort(key=lambda it: (group(it) is None, -sizes.get(group(it), 0), group(it) or "", order[id(it)]))


@pytest.fixture(scope="session", autouse=True)
def _desktop():
    start_desktop()


@pytest.fixture(scope="module")
def fresh_prefix(tmp_path_factory):
    """A Wine prefix of the module's own, so %APPDATA% starts empty."""
    env = new_prefix(tmp_path_factory.mktemp("prefix") / "p")
    yield env
    for p in list(_started):
        if p.env.get("WINEPREFIX") == env["WINEPREFIX"]:
            p.stop()
    end_prefix(env)


@pytest.fixture
def artifacts_dir():
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    return ARTIFACTS


@pytest.fixture
def testbin():
    return TESTBIN


@pytest.fixture
def dist():
    return DIST


@pytest.fixture(autouse=True)
def _end_started():
    """Whatever a test started is ended when it finishes."""
    yield
    while _started:
        _started.pop().stop()


@pytest.fixture(scope="session")
def screens(tmp_path_factory):
    """A prefix on the worker's 1600 x 1000 display and one on a 1366 x 768
    display of its own (Wine learns the screen's size when a prefix's first
    program starts), kept for every test of the worker."""
    big = new_prefix(tmp_path_factory.mktemp("sweep-big") / "p")
    big["DISPLAY"] = os.environ["DISPLAY"]
    xvfb, display = _start_xvfb(size="1366x768")
    small = {"WINEPREFIX": str(tmp_path_factory.mktemp("sweep-small") / "p"), "DISPLAY": display}
    shutil.rmtree(small["WINEPREFIX"], ignore_errors=True)
    subprocess.run(["cp", "-a", str(TEMPLATE), small["WINEPREFIX"]], check=True)
    subprocess.run(["wineserver", "-p"], env=_env(small), check=True)
    start_desktop(small)
    yield {"1600x1000": big, "1366x768": small}
    for env in (big, small):
        for p in list(_started):
            if p.env.get("WINEPREFIX") == env["WINEPREFIX"]:
                p.stop()
        end_prefix(env)
    _stop_xvfb(xvfb)


def icon_of(title):
    """The icon the window hands the X server (_NET_WM_ICON, the picture a
    window manager shows in its title bar) as its pixel numbers; None when it
    hands none."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, text=True).stdout
    wid = next((line.split()[0] for line in tree.splitlines() if f'"{title}"' in line), None)
    if wid is None:
        return None
    out = subprocess.run(["xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON"], stdout=subprocess.PIPE,
                         text=True).stdout
    return out.split("=", 1)[1].strip() if "=" in out else None


def colours_in(png, rect):
    """{(r, g, b): pixel count} of a part of a screenshot."""
    l, t, r, b = rect
    out = subprocess.run(["convert", str(png), "-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage", "-format", "%c",
                          "histogram:info:-"], stdout=subprocess.PIPE, check=True).stdout.decode()
    return {(int(m[2]), int(m[3]), int(m[4])): int(m[1])
            for m in re.finditer(r"(\d+):\s*\(\s*(\d+),\s*(\d+),\s*(\d+)", out)}
