"""The forced scale (HXUI_SCALE) with the layout audit off, and windows that
fit the screen they open on. Every window takes one factor when it is first
shown, for its size and for its painting alike, whether or not the audit
runs; and no window is larger than the work area, at 1.0 either: a window
whose layout needs more room scrolls. Screenshots are kept for eyes."""
import os
import shutil
import subprocess
import time

import pytest

import conftest
from conftest import DIST, find_window, free_port, screenshot, start_desktop, start_program, wine_path

# Program, arguments, main window class. One window per way a window is made:
# the hub (its own sizing), hx-net (sizes and fits itself), hx-tool (the
# frame's sized window), hxsend (sized window, its own painting).
WINDOWS = [
    ("hub", "hxbox.exe", lambda d, p: ["-data", d, "-port", p], True, "HexiuBoxMain"),
    ("net", "tools/hx-net.exe", lambda d, p: ["-api-port", p], True, "HxNetMainWnd"),
    ("tool", "tools/hx-tool.exe", lambda d, p: ["-no-http"], False, "HexiuToolMain"),
    ("send", "tools/hxsend.exe", lambda d, p: ["-port", p, "-name", "甲机", "-dir", d], True, "HexiuSendMain"),
]


def open_window(env, tmp_path, exe, args, has_port, cls):
    data = tmp_path / f"data-{cls}-{time.monotonic_ns()}"
    data.mkdir()
    port = free_port()
    env = {k: v for k, v in env.items() if k != "HXUI_LAYOUT_DEBUG"}
    prog = start_program(DIST / exe, args(wine_path(data), str(port)), env=env, port=port if has_port else None)
    win = find_window(cls, env=env, visible=True, timeout=30)
    assert win is not None, f"{cls} did not open"
    time.sleep(2)  # first paints done
    return prog, find_window(cls, env=env, visible=True)


def held_factor(plain, big, screen_w, screen_h):
    """The tier a window of the plain client size takes: the largest of 1.5,
    1.3 and 1.15 that leaves a client of 480 or more and holds it whole on
    the screen less its frame (its enlarged client, rounded half up, no
    larger than the room), else 1."""
    frame_w = big["right"] - big["left"] - big["client_width"]
    frame_h = big["bottom"] - big["top"] - big["client_height"]
    room_w, room_h = screen_w - frame_w, screen_h - frame_h
    for t in (1.5, 1.3, 1.15):
        if room_h / t >= 480 and int(plain["client_width"] * t + 0.5) <= room_w \
                and int(plain["client_height"] * t + 0.5) <= room_h:
            return t
    return 1


@pytest.fixture(scope="module")
def plain_env(fresh_prefix):
    os.environ.pop("HXUI_LAYOUT_DEBUG", None)
    return fresh_prefix


@pytest.mark.parametrize("name,exe,args,has_port,cls", WINDOWS, ids=[w[0] for w in WINDOWS])
def test_forced_scale_without_the_audit(plain_env, tmp_path, artifacts_dir, name, exe, args, has_port, cls):
    prog, plain = open_window(plain_env, tmp_path, exe, args, has_port, cls)
    prog.stop()
    prog, big = open_window({**plain_env, "HXUI_SCALE": "1.5"}, tmp_path, exe, args, has_port, cls)
    shot = screenshot(artifacts_dir / f"scale150_{name}.png")
    prog.stop()
    # Enlarged by the largest factor up to 1.5 at which the 1600 x 1000
    # screen holds the whole window (1 when none does), in both directions.
    f = held_factor(plain, big, 1600, 1000)
    for axis in ("client_width", "client_height"):
        want = round(plain[axis] * f)
        assert want - 2 <= big[axis] <= want + 3, (axis, f, plain, big)
    assert big["client_left"] + big["client_width"] <= 1600 and big["client_top"] + big["client_height"] <= 1000, big
    assert shot.exists()


# --- a 1366 x 768 screen ---------------------------------------------------

def _xvfb(size):
    """A display of the given size beside the worker's own (its number taken
    through the lock file, as the worker's is)."""
    return conftest._start_xvfb(size=size)


@pytest.fixture(scope="module")
def small_screen(tmp_path_factory):
    """A prefix of its own on its own 1366 x 768 display: Wine learns the
    screen's size when the prefix's first program starts."""
    xvfb, display = _xvfb("1366x768")
    prefix = tmp_path_factory.mktemp("small") / "p"
    subprocess.run(["cp", "-a", str(conftest.TEMPLATE), str(prefix)], check=True)
    env = {"WINEPREFIX": str(prefix), "DISPLAY": display}
    subprocess.run(["wineserver", "-p"], env=conftest._env(env), check=True)
    start_desktop(env)
    saved = os.environ["DISPLAY"]
    os.environ["DISPLAY"] = display  # the screenshots' display
    yield env
    os.environ["DISPLAY"] = saved
    subprocess.run(["wineserver", "-k"], env=conftest._env(env), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    shutil.rmtree(prefix, ignore_errors=True)
    conftest._stop_xvfb(xvfb)


@pytest.mark.parametrize("scale", ["1.0", "1.5", "2.0"])
@pytest.mark.parametrize("name,exe,args,has_port,cls", WINDOWS, ids=[w[0] for w in WINDOWS])
def test_windows_fit_a_small_screen(small_screen, tmp_path, artifacts_dir, name, exe, args, has_port, cls, scale):
    env = dict(small_screen)
    if scale != "1.0":
        env["HXUI_SCALE"] = scale
    prog, win = open_window(env, tmp_path, exe, args, has_port, cls)
    screenshot(artifacts_dir / f"screen1366_{name}_{scale}.png")
    prog.stop()
    assert win["client_left"] >= 0 and win["client_top"] >= 0, win
    assert win["client_left"] + win["client_width"] <= 1366, win
    assert win["client_top"] + win["client_height"] <= 768, win
