"""Every window of window_table.py as a person meets it, at scale 1.0 and at
the forced 1.5, on a 1600 x 1000 and a 1366 x 768 screen, with no layout
audit: each is opened once per size and looked at, and every property below
is judged on what was seen. A window fails when

- its client area is blank: painted in a handful of colours, or mostly in
  one colour that is not the theme's ground (a black window);
- a visible control lies outside the visible client area, or two visible
  controls side by side overlap;
- it leaves the work area, or scrolls in both directions;
- its first editable field does not have the focus when it opens;
- Tab from the first field does not visit the editable fields in reading
  order (rows top to bottom, fields whose heights overlap sharing a row,
  each row left to right);
- Esc does not close it where it is a secondary window, owned or not;
- Enter does not run its main button (where its row names one);
- a button its row lists as acting on a selection, a result or a state is
  enabled without it;
- a layered window (a pet, the mini panel) shows black or a handful of
  colours where it stands on the screen: X holds no picture of its own of
  such a window, so the screen's pixels of its rectangle are judged;
- a system dialog lies wholly inside another window of its program (X then
  keeps it off the screen, and it stays black without a window manager);
- one of the showings of a window shown in a row (an alert) leaves the
  work area;
- Tab in a main window leaves the focus on the window itself, or does not
  move it from one control to another;
- its icon is not its program's (the main window's, or for the main window
  the program file's);
- the box that has the focus at open is empty and hides the hint it shows
  when it does not have the focus;
- the toolkit's layout audit, opened once more with it on, finds a text its
  box cuts (CUT_KINDS).

The pictures are kept as artifacts/met/<window>-<scale>-<screen>.png."""
import collections
import hashlib
import json
import os
import re
import subprocess
import time

import pytest

from conftest import (DIST, GROUND, TESTBIN, _env, on_display, audit_findings, audit_log_path, audit_log_size, client_shot,
                      find_window, free_port, http, list_windows, screenshot, start_program, wait_until, wine_path,
                      wininfo)

from window_table import PROGRAMS, WINDOWS

SIZES = [("1600x1000", "1.0"), ("1600x1000", "1.5"), ("1366x768", "1.0"), ("1366x768", "1.5")]
ES_READONLY = 0x0800
WS_BOTH = 0x00300000  # WS_HSCROLL | WS_VSCROLL
PROG = {p[0]: p for p in PROGRAMS}
DIALOG = "#32770"  # a system dialog: a message box, a file dialog

# The layout audit's kinds of a text its box cuts: a label wider than its
# button, a text past its box's side or bottom or its parent's edge, one the
# window shortened with "…" itself. A kind the toolkit adds whose name says
# it cuts or clips counts too.
CUT_KINDS = {"truncated", "text-overflow", "text-clip-v", "text-clip-parent", "text-cut", "ellipsis"}
_CUT_NAME = re.compile(r"cut|clip|trunc")


def _is_cut(finding):
    kind = finding.split()[0]
    return kind in CUT_KINDS or _CUT_NAME.search(kind) is not None


_seen = {}


def _controls(cls, env):
    r = wininfo("children", cls, env=env)
    return [json.loads(line) for line in r.out.splitlines() if line.strip()] if r.rc == 0 else []


def _focus(cls, env):
    r = wininfo("focus", cls, env=env)
    return json.loads(r.out) if r.rc == 0 and r.out.strip() else {}


def _press(cls, text, env):
    """A click on the visible control labelled `text` (its label may go on,
    as "重复：每天" does)."""
    def hit():
        for c in _controls(cls, env):
            if c["visible"] and c["text"] == text:
                return c
        for c in _controls(cls, env):
            if c["visible"] and c["text"].startswith(text):
                return c
        return None
    c = wait_until(hit, 10)
    assert c, f"no control labelled {text!r} in {cls}: {[x['text'] for x in _controls(cls, env) if x['visible']]}"
    assert wininfo("press", cls, c["text"], env=env).rc == 0


def _editable(cs, top):
    """The boxes one can type into: shown, enabled edit frames whose inner
    box (shown only while it has the focus) takes typing."""
    inner = {c["parent"]: c for c in cs if c["class"] == "Edit"}
    out = []
    for f in cs:
        e = inner.get(f["hwnd"])
        if f["class"] != "HXUI_EDITBOX" or not f["visible"] or not f["enabled"] or e is None:
            continue
        if e["style"] & ES_READONLY:
            continue
        out.append({**f, "edit": e["hwnd"], "frame": f["hwnd"]})
    return out


def _reading_order(items):
    """Rows top to bottom (a field whose top lies above the middle of the
    row's first field joins that row), each row left to right."""
    rest = sorted(items, key=lambda c: c["y"])
    out = []
    while rest:
        first = rest[0]
        mid = first["y"] + first["h"] // 2
        row = [c for c in rest if c["y"] < mid]
        rest = [c for c in rest if c["y"] >= mid]
        out += sorted(row, key=lambda c: c["x"])
    return out


def _enabled(cls, text, env):
    return any(c["visible"] and c["enabled"] and c["text"] == text for c in _controls(cls, env))


def _run_steps(steps, env, port, tmp):
    for step in steps:
        step = tuple(v.replace("{tmp}", wine_path(tmp)) if isinstance(v, str) else v for v in step)
        kind = step[0]
        if kind == "press":
            assert find_window(step[1], env=env, visible=True, timeout=20), f"{step[1]} did not open"
            _press(step[1], step[2], env)
        elif kind == "post":
            assert wininfo("post", *step[1:], env=env).rc == 0, step
        elif kind == "http":
            r = http(step[1], port, step[2], step[3])
            assert r.status == 200, (step, r)
        elif kind == "keys":
            assert find_window(step[1], env=env, visible=True, timeout=20), f"{step[1]} did not open"
            time.sleep(0.3)
            assert wininfo("keys", *step[1:], env=env).rc == 0, step
        elif kind == "row":
            # A click on a list's row: the first shown list of the window,
            # `step[2]` rows of 30 below its top one.
            assert find_window(step[1], env=env, visible=True, timeout=20), f"{step[1]} did not open"
            lst = wait_until(lambda: next((c for c in _controls(step[1], env)
                                           if c["class"] == "HXUI_LIST" and c["visible"]), None), 10)
            assert lst, f"no list in {step[1]}"
            assert wininfo("click", step[1], lst["x"] + 120, lst["y"] + 30 + 30 * step[2], env=env).rc == 0
        elif kind == "wait":
            assert find_window(step[1], env=env, visible=True, timeout=20), f"{step[1]} did not open"
        elif kind == "type":
            assert find_window(step[1], env=env, visible=True, timeout=20), f"{step[1]} did not open"
            boxes = wait_until(lambda: _reading_order(_editable(_controls(step[1], env), None)), 10)
            assert len(boxes) > step[2], f"no box {step[2]} in {step[1]}"
            b = boxes[step[2]]
            assert wininfo("click", step[1], b["x"] + 8, b["y"] + b["h"] // 2, env=env).rc == 0
            time.sleep(0.3)
            assert wininfo("keys", step[1], "ctrl+a", f"text:{step[3]}", env=env).rc == 0
            assert wait_until(lambda: _focus(step[1], env).get("text") == step[3], 10), \
                f"box {step[2]} of {step[1]} shows {_focus(step[1], env).get('text')!r}, not {step[3]!r}"
        elif kind == "enabled":
            assert wait_until(lambda: _enabled(step[1], step[2], env), 20), f"{step[2]!r} in {step[1]} stayed off"
        elif kind == "file":
            (tmp / step[1]).parent.mkdir(parents=True, exist_ok=True)
            (tmp / step[1]).write_bytes(b"d" * step[2])
        elif kind == "sleep":
            time.sleep(step[1])
        time.sleep(0.3)


def _pixels(png):
    """The RGB triples of a picture, in rows."""
    raw = subprocess.run(["convert", str(png), "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    return [raw[i:i + 3] for i in range(0, len(raw) - 2, 3)]


def _ink_columns(png, width):
    """How many columns of the picture hold a pixel far from its most common
    colour: a text drawn in a box spans many, a caret one or two."""
    px = _pixels(png)
    if not px or width <= 0:
        return 0
    ground = collections.Counter(px).most_common(1)[0][0]
    cols = set()
    for i, p in enumerate(px):
        if sum(abs(a - b) for a, b in zip(p, ground)) > 60:
            cols.add(i % width)
    return len(cols)


def _box_shot(win, box, path, display):
    """The inside of a box of the window (its border left out), as the
    screen shows it now."""
    l, t = win["client_left"] + box["x"] + 4, win["client_top"] + box["y"] + 4
    r, b = win["client_left"] + box["x"] + box["w"] - 4, win["client_top"] + box["y"] + box["h"] - 4
    with on_display(display):
        screenshot(path, rect=(l, t, r, b), judge=False)
    return _ink_columns(path, r - l)


def _layered_verdict(png):
    """A layered window's rectangle on the screen: empty when it shows what
    such a window draws (a pet's figure, a panel's cards), else why not.
    Where it draws nothing the screen's black shows through, so black may
    cover much of a pet's square, never nearly all of it."""
    px = _pixels(png)
    colours = collections.Counter(px)
    if len(colours) < 8:
        return f"painted in {len(colours)} colours: {[tuple(c) for c in colours]}"
    black = colours.get(b"\0\0\0", 0) / len(px)
    if black > 0.9:
        return f"{black:.0%} of it is black"
    top, n = colours.most_common(1)[0]
    if tuple(top) != GROUND and top != b"\0\0\0" and n / len(px) > 0.95:
        return f"{n / len(px):.0%} of it is {tuple(top)}"
    return ""


_default_icon = {}


def _wine_default_icon(env):
    """The pictures Wine gives a window without an icon, learnt once per
    prefix from a bare window of the probe's own."""
    key = env["WINEPREFIX"]
    if key not in _default_icon:
        bare = subprocess.Popen(["wine", str(TESTBIN / "wininfo.exe"), "bare"], env=_env(env), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            assert find_window("Static", "wininfo bare", env=env, visible=True, timeout=20), "no bare window"
            time.sleep(0.5)
            _default_icon[key] = {tuple(i) for i in _icon("Static", "wininfo bare", env).get("images", [])}
        finally:
            bare.kill()
            bare.wait(10)
    return _default_icon[key]


def _icon(cls, title, env):
    """The window's icon facts from the probe, and "images": the pictures
    of its X window's _NET_WM_ICON as [width, height, hash of the pixels]."""
    r = wininfo("icon", cls, *([title] if title else []), env=env)
    got = json.loads(r.out) if r.rc == 0 and r.out.strip() else {}
    if got.get("xid"):
        x = subprocess.run(["xprop", "-id", str(got["xid"]), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"],
                           env={**os.environ, "DISPLAY": env["DISPLAY"]}, stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL, text=True).stdout
        values = [int(v) for v in re.findall(r"\d+", x.partition("=")[2])]
        images = []
        while len(values) >= 2 and len(values) >= 2 + values[0] * values[1]:
            w, h = values[0], values[1]
            images.append([w, h, hashlib.sha1(str(values[2:2 + w * h]).encode()).hexdigest()[:16]])
            values = values[2 + w * h:]
        got["images"] = images
    return got


def _start(row, env, tmp):
    name, exe, args, listens, main_cls, show = PROG[row.prog]
    port = free_port()
    path = exe(tmp) if callable(exe) else DIST / exe
    p = start_program(path, args(tmp, str(port)), env=env, port=port if listens else None)
    if show:
        assert find_window(show[0], env=env, timeout=30), f"{show[0]} did not open"
        wininfo("post", show[0], WM_COMMAND_, show[1], 0, env=env)
    assert find_window(main_cls, env=env, visible=True, timeout=30), f"{main_cls} did not open"
    time.sleep(0.5)
    return p, port


def _observe(row, screen, scale, screens_, tmp, artifacts):
    main_cls = PROG[row.prog][4]
    env = dict(screens_[screen])
    if scale != "1.0":
        env["HXUI_SCALE"] = scale
    title = row.title or None
    stem = artifacts / "met" / f"{row.name.replace('/', '_')}-{scale}-{screen}"
    is_main = row.cls == main_cls and not row.opens
    seen = {"errors": []}
    p = None
    try:
        p, port = _start(row, env, tmp)
        _run_steps(row.opens, env, port, tmp)
        win = find_window(row.cls, title, env=env, visible=True, timeout=20)
        assert win, f"{row.cls} {row.title} did not open"
        time.sleep(1.0)  # placed, fitted and painted
        win = find_window(row.cls, title, env=env, visible=True)
        seen["win"] = win
        seen["work"] = json.loads(wininfo("workarea", row.cls, env=env).out)
        seen["controls"] = _controls(row.cls, env)
        seen["focus"] = _focus(row.cls, env)
        seen["icon"] = _icon(row.cls, row.title, env)
        seen["main_icon"] = _icon(main_cls, None, env)
        seen["default_icon"] = sorted(_wine_default_icon(env))
        # Without a window manager a top-level window with a caption is an X
        # window of its client area (Wine keeps the frame outside it), any
        # other one of its whole rectangle: one whose X window lies wholly
        # inside another's is the one X never asks to paint.
        def client(w):
            if (w["style"] & 0x00C00000) == 0x00C00000 and not (w.get("exstyle", 0) & 0x80):
                return w["client_left"], w["client_top"], w["client_left"] + w["client_width"], \
                    w["client_top"] + w["client_height"]
            return w["left"], w["top"], w["right"], w["bottom"]
        cl, ct, cr, cb = client(win)
        seen["inside"] = [f"{w['class']} {w['title']!r} client {client(w)}"
                          for w in list_windows(env)
                          if w["visible"] and w["pid"] == win["pid"] and w["hwnd"] != win["hwnd"] and
                          client(w)[0] <= cl and client(w)[1] <= ct and cr <= client(w)[2] and cb <= client(w)[3]]
        shot = stem.with_name(stem.name + ".png")
        if row.layered:
            # X holds no picture of a layered window: its rectangle as the
            # screen shows it.
            with on_display(env["DISPLAY"]):
                deadline = time.time() + 3
                while True:
                    screenshot(shot, rect=(max(0, win["left"]), max(0, win["top"]), win["right"], win["bottom"]),
                               judge=False)
                    seen["blank"] = _layered_verdict(shot)
                    if not seen["blank"] or time.time() > deadline:
                        break
                    time.sleep(0.3)
        else:
            # Judged as it is taken (grabbed again for a moment while its
            # children still paint); the verdict waits for its test.
            with on_display(env["DISPLAY"]):
                try:
                    client_shot(win, shot)
                    seen["blank"] = ""
                except AssertionError as e:
                    seen["blank"] = str(e).splitlines()[0]
        edits = _reading_order(_editable(seen["controls"], win))
        seen["edits"] = edits
        # The box that has the focus at open, when empty: its hint (if it
        # has one) as it shows now, and once the focus has left it.
        box = next((e for e in edits if e["frame"] == seen["focus"].get("control")), None)
        if box is not None and seen["focus"].get("text") == "":
            seen["hint_box"] = {k: box[k] for k in ("x", "y", "w", "h")}
            seen["hint_focused"] = _box_shot(win, box, stem.with_name(stem.name + "-box-focused.png"),
                                             env["DISPLAY"])
        if is_main or "hint_box" in seen:
            # Tab, twice, from the state it opened in.
            tabs = []
            for _ in range(2):
                wininfo("keys", row.cls, "tab", env=env)
                time.sleep(0.2)
                tabs.append(_focus(row.cls, env))
                if len(tabs) == 1 and "hint_box" in seen:
                    moved = tabs[0].get("control") not in (None, 0, box["frame"])
                    seen["hint_left"] = _box_shot(win, box, stem.with_name(stem.name + "-box-left.png"),
                                                  env["DISPLAY"]) if moved else None
            seen["tabs"] = tabs
        if len(edits) >= 2:
            # Tab from the first field, as far as the controls go round.
            start = edits[row.first]
            if _focus(row.cls, env).get("control") != start["frame"]:
                wininfo("click", row.cls, start["x"] + 8, start["y"] + start["h"] // 2, env=env)
                time.sleep(0.3)
            walk = [_focus(row.cls, env).get("control")]
            focusable = sum(1 for c in seen["controls"] if c["visible"] and c["enabled"] and c["class"] in
                            ("HXUI_EDITBOX", "HXUI_BUTTON", "HXUI_CHECK", "HXUI_SELECT", "HXUI_LIST"))
            for _ in range(focusable + 1):
                wininfo("keys", row.cls, "tab", env=env)
                walk.append(_focus(row.cls, env).get("control"))
                if walk[-1] == walk[0]:
                    break
            seen["walk"] = walk
        seen["secondary"] = row.cls != main_cls
        gone = lambda: not find_window(row.cls, title, env=env, visible=True, timeout=0)  # noqa: E731
        if seen["secondary"] and row.esc:
            wininfo("keys", row.cls, "esc", env=env)
            seen["esc_closed"] = bool(wait_until(gone, 5))
        if row.enter:
            if not gone():
                wininfo("close", row.cls, *([title] if title else []), env=env)
                wait_until(gone, 5)
            _run_steps(row.opens, env, port, tmp)
            assert find_window(row.cls, title, env=env, visible=True, timeout=20), f"{row.cls} did not open again"
            time.sleep(0.8)
            wininfo("keys", row.cls, "enter", env=env)
            seen["enter_ran"] = bool(wait_until(gone, 5))
        if row.showings > 1:
            # Shown again and again, as a day of reminders does: each showing
            # where it stands then.
            shown = [{k: win[k] for k in ("left", "top", "right", "bottom")}]
            for _ in range(row.showings - 1):
                if not gone():
                    wininfo("close", row.cls, *([title] if title else []), env=env)
                    assert wait_until(gone, 5), f"{row.cls} did not close"
                _run_steps(row.again, env, port, tmp)
                assert find_window(row.cls, title, env=env, visible=True, timeout=20), \
                    f"{row.cls} was not shown again after {len(shown)} showings"
                time.sleep(1.0)
                w = find_window(row.cls, title, env=env, visible=True)
                shown.append({k: w[k] for k in ("left", "top", "right", "bottom")})
            seen["showings"] = shown
    except AssertionError as e:
        seen["errors"].append(str(e))
    finally:
        if p:
            p.stop()
    seen["main"] = is_main
    if not seen["errors"] and row.cls != DIALOG:
        (tmp / "audit").mkdir()
        seen["cut"] = _cut_texts(row, env, tmp / "audit", stem)
    stem.parent.mkdir(parents=True, exist_ok=True)
    stem.with_name(stem.name + ".json").write_text(json.dumps(seen, ensure_ascii=False, indent=1), encoding="utf-8")
    return seen


def _cut_texts(row, env, tmp, stem):
    """The window opened once more with the toolkit's layout audit on: the
    findings its audit logs (by itself, or for the hub's windows when the
    hub's control channel asks) that are texts cut by their box, or why
    there are none to judge."""
    env = {**env, "HXUI_LAYOUT_DEBUG": "1"}
    since = audit_log_size(env)
    p = None
    try:
        p, port = _start(row, env, tmp)
        _run_steps(row.opens, env, port, tmp)
        assert find_window(row.cls, row.title or None, env=env, visible=True, timeout=20), f"{row.cls} did not open"
        log = audit_log_path(env)
        audited = re.compile(rf"host={re.escape(row.cls)} boxes=\d+")

        def text():
            if not log.exists():
                return ""
            with open(log, "rb") as f:
                f.seek(since)
                return f.read().decode("utf-8", "replace")

        if row.prog == "hub":
            # The hub audits its windows (those it keeps, shown or not) when
            # its control channel asks.
            time.sleep(2)
            http("GET", port, "/api/ui/audit", timeout=30)
        if not wait_until(lambda: audited.search(text()), 15, step=0.3):
            return {"unaudited": f"the toolkit writes no layout audit of {row.cls}"}
        time.sleep(1.5)  # the passes still to come
        got = text()
        stem.parent.mkdir(parents=True, exist_ok=True)
        stem.with_name(stem.name + "-audit.log").write_text(got, encoding="utf-8")
        return {"found": [f for f in audit_findings(got, row.cls, shortened=True) if _is_cut(f)]}
    except AssertionError as e:
        return {"error": str(e)}
    finally:
        if p:
            p.stop()


WM_COMMAND_ = 0x0111

# One group per window and size, whose tests share one observation: the
# groups spread over the workers.
CASES = [pytest.param(row, screen, scale, id=f"{row.name}-{scale}-{screen}",
                      marks=pytest.mark.xdist_group(f"met-{row.name}-{scale}-{screen}"))
         for row in WINDOWS for screen, scale in SIZES]


@pytest.fixture
def seen(request, screens, tmp_path, artifacts_dir):  # noqa: F811
    row, screen, scale = (request.node.callspec.params[k] for k in ("row", "screen", "scale"))
    key = (row.name, screen, scale)
    if key not in _seen:
        _seen[key] = _observe(row, screen, scale, screens, tmp_path, artifacts_dir)
    s = _seen[key]
    assert not s["errors"], "; ".join(s["errors"])
    return s


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_window_is_painted(seen, row, screen, scale):
    assert not seen["blank"], seen["blank"]


@pytest.mark.parametrize("row,screen,scale", [c for c in CASES if c.values[0].cls == DIALOG])
def test_system_dialog_is_not_wholly_inside_another_window(seen, row, screen, scale):
    w = seen["win"]
    assert not seen["inside"], f"{row.title!r} with its client at {w['client_left']},{w['client_top']} " \
                               f"({w['client_width']}x{w['client_height']}) lies wholly inside {seen['inside']}"


@pytest.mark.parametrize("row,screen,scale", [c for c in CASES if c.values[0].showings > 1])
def test_every_showing_lies_inside_the_work_area(seen, row, screen, scale):
    wa = seen["work"]
    out = [f"showing {i + 1} at {w['left']},{w['top']}-{w['right']},{w['bottom']}"
           for i, w in enumerate(seen["showings"])
           if not (wa["left"] <= w["left"] and wa["top"] <= w["top"] and w["right"] <= wa["right"] and
                   w["bottom"] <= wa["bottom"])]
    assert len(seen["showings"]) == row.showings
    assert not out, f"outside the work area {wa}: {out}"


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_controls_lie_inside_and_apart(seen, row, screen, scale):
    if row.cls == DIALOG:
        pytest.skip("the system lays out its own dialogs")
    win = seen["win"]
    cw, ch = win["client_width"], win["client_height"]
    top = win["hwnd"]
    shown = {c["hwnd"]: c for c in seen["controls"] if c["visible"]}
    # A control counts when it and every window above it are shown.
    def reachable(c):
        while c["parent"] != top:
            c = shown.get(c["parent"])
            if c is None:
                return False
        return True
    cs = [c for c in shown.values() if reachable(c) and c["w"] > 0 and c["h"] > 0]
    out = [f"{c['class']} {c['text']!r} at {c['x']},{c['y']} {c['w']}x{c['h']}" for c in cs
           if c["x"] < 0 or c["y"] < 0 or c["x"] + c["w"] > cw or c["y"] + c["h"] > ch]
    assert not out, f"outside the {cw}x{ch} client area: {out}"
    overlaps = []
    for i, a in enumerate(cs):
        for b in cs[i + 1:]:
            if a["parent"] != b["parent"]:
                continue
            w = min(a["x"] + a["w"], b["x"] + b["w"]) - max(a["x"], b["x"])
            h = min(a["y"] + a["h"], b["y"] + b["h"]) - max(a["y"], b["y"])
            if w > 1 and h > 1:
                overlaps.append(f"{a['class']} {a['text']!r} and {b['class']} {b['text']!r}")
    assert not overlaps, f"overlapping: {overlaps}"


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_window_fits_the_work_area_without_scrolling_both_ways(seen, row, screen, scale):
    win, wa = seen["win"], seen["work"]
    assert wa["left"] <= win["left"] and wa["top"] <= win["top"] and win["right"] <= wa["right"] and \
        win["bottom"] <= wa["bottom"], f"window {win['left']},{win['top']}-{win['right']},{win['bottom']} " \
                                        f"leaves the work area {wa}"
    assert (win["style"] & WS_BOTH) != WS_BOTH, "the window scrolls both ways"


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_first_field_has_the_focus(seen, row, screen, scale):
    if not seen["edits"]:
        pytest.skip("no field to type into")
    first = seen["edits"][row.first]
    got = seen["focus"]
    assert got.get("control") == first["frame"], \
        f"the focus is on {got.get('class')} at {got.get('x')},{got.get('y')}, not the first field at " \
        f"{first['x']},{first['y']}"


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_tab_visits_the_fields_in_reading_order(seen, row, screen, scale):
    if len(seen["edits"]) < 2:
        pytest.skip("fewer than two fields")
    frames = [e["frame"] for e in seen["edits"]]
    at = {f: (e["x"], e["y"]) for f, e in zip(frames, seen["edits"])}
    frames = frames[row.first:] + frames[:row.first]  # from the first field round
    visited = []
    for h in seen["walk"][1:]:
        if h == seen["walk"][0]:
            break
        if h in at and h not in visited:
            visited.append(h)
    assert visited == frames[1:], f"Tab went {[at.get(h) for h in visited]}, reading order is " \
                                  f"{[at[h] for h in frames[1:]]}"


@pytest.mark.parametrize("row,screen,scale", [c for c in CASES if c.values[0].esc])
def test_esc_closes_a_secondary_window(seen, row, screen, scale):
    if not seen["secondary"]:
        pytest.skip("a main window")
    assert seen["esc_closed"], f"Esc left the window open ({'owned' if seen['win']['owner'] else 'no owner'})"


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_tab_moves_through_the_controls_of_a_main_window(seen, row, screen, scale):
    if not seen["main"]:
        pytest.skip("not a main window as it opens")
    top = seen["win"]["hwnd"]
    where = [f"{f.get('class') or 'nothing'} {f.get('control')}" for f in seen["tabs"]]
    on_controls = all(f.get("control") not in (None, 0, top) and f.get("root") == top for f in seen["tabs"])
    assert on_controls and seen["tabs"][0].get("control") != seen["tabs"][1].get("control"), \
        f"two Tabs left the focus on {where} (the window is {top})"


@pytest.mark.parametrize("row,screen,scale", [c for c in CASES if c.values[0].cls != DIALOG])
def test_window_carries_its_programs_icon(seen, row, screen, scale):
    """The icon a window manager shows (the X window's _NET_WM_ICON, which
    Wine fills with the window's icon or with its own default one): every
    window shows one, never Wine's default; a secondary window shows one of
    its main window's pictures or a picture of its own (the hub's reminder
    tool its clock, its pet the pet)."""
    got, main = seen["icon"], seen["main_icon"]
    default = {tuple(i) for i in seen["default_icon"]}
    mine = {tuple(i) for i in got.get("images", [])}
    theirs = {tuple(i) for i in main.get("images", [])}
    assert default, "Wine's default icon was not learnt"
    assert mine, f"the window shows no icon: {got}"
    if row.cls != PROG[row.prog][4] and mine & theirs:
        return
    assert not mine <= default, f"the window wears Wine's default icon, not its program's " \
                                f"({', '.join(f'{w}x{h}' for w, h, _ in sorted(theirs))})"


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_focused_empty_box_shows_its_hint(seen, row, screen, scale):
    if "hint_box" not in seen or seen.get("hint_left") is None:
        pytest.skip("no empty box with the focus at open (or Tab did not leave it)")
    if seen["hint_left"] < 8:
        pytest.skip("the box shows no hint without the focus either")
    b = seen["hint_box"]
    assert seen["hint_focused"] >= 8, \
        f"the box at {b['x']},{b['y']} {b['w']}x{b['h']} shows its hint ({seen['hint_left']} columns of ink) " \
        f"only without the focus: with it, {seen['hint_focused']}"


@pytest.mark.parametrize("row,screen,scale", [c for c in CASES if c.values[0].cls != DIALOG])
def test_no_text_is_cut(seen, row, screen, scale):
    cut = seen["cut"]
    if "unaudited" in cut:
        pytest.skip(cut["unaudited"])
    assert "error" not in cut, cut["error"]
    assert not cut["found"], "\n".join(cut["found"])


@pytest.mark.parametrize("row,screen,scale", [c for c in CASES if c.values[0].enter])
def test_enter_runs_the_main_button(seen, row, screen, scale):
    assert seen["enter_ran"], f"Enter did not press {row.enter!r}: the window stayed"


@pytest.mark.parametrize("row,screen,scale", [c for c in CASES if c.values[0].off])
def test_buttons_with_nothing_to_act_on_are_off(seen, row, screen, scale):
    on = [t for t in row.off for c in seen["controls"]
          if c["visible"] and c["text"] == t and c["enabled"]]
    missing = [t for t in row.off if not any(c["visible"] and c["text"] == t for c in seen["controls"])]
    assert not missing, f"no visible button {missing}"
    assert not on, f"enabled with nothing to act on: {on}"
