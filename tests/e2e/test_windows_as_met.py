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
- Esc does not close it where it is an owned window or a dialog;
- Enter does not run its main button (where its row names one);
- a button its row lists as acting on a selection, a result or a state is
  enabled without it.

The pictures are kept as artifacts/met/<window>-<scale>-<screen>.png."""
import json
import time

import pytest

from conftest import DIST, on_display, client_shot, find_window, free_port, http, start_program, wait_until, wininfo

from window_table import PROGRAMS, WINDOWS

SIZES = [("1600x1000", "1.0"), ("1600x1000", "1.5"), ("1366x768", "1.0"), ("1366x768", "1.5")]
ES_READONLY = 0x0800
WS_BOTH = 0x00300000  # WS_HSCROLL | WS_VSCROLL
PROG = {p[0]: p for p in PROGRAMS}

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


def _run_steps(row, env, port):
    for step in row.opens:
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
        elif kind == "sleep":
            time.sleep(step[1])
        time.sleep(0.3)


def _observe(row, screen, scale, screens_, tmp, artifacts):
    name, exe, args, listens, main_cls, show = PROG[row.prog]
    env = dict(screens_[screen])
    if scale != "1.0":
        env["HXUI_SCALE"] = scale
    port = free_port()
    path = exe(tmp) if callable(exe) else DIST / exe
    p = start_program(path, args(tmp, str(port)), env=env, port=port if listens else None)
    seen = {"errors": []}
    try:
        if show:
            assert find_window(show[0], env=env, timeout=30), f"{show[0]} did not open"
            wininfo("post", show[0], WM_COMMAND_, show[1], 0, env=env)
        assert find_window(main_cls, env=env, visible=True, timeout=30), f"{main_cls} did not open"
        time.sleep(0.5)
        _run_steps(row, env, port)
        win = find_window(row.cls, env=env, visible=True, timeout=20)
        assert win, f"{row.cls} did not open"
        time.sleep(1.0)  # placed, fitted and painted
        win = find_window(row.cls, env=env, visible=True)
        seen["win"] = win
        seen["work"] = json.loads(wininfo("workarea", row.cls, env=env).out)
        seen["controls"] = _controls(row.cls, env)
        seen["focus"] = _focus(row.cls, env)
        if not row.layered:
            shot = artifacts / "met" / f"{row.name.replace('/', '_')}-{scale}-{screen}.png"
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
        if len(edits) >= 2:
            # Tab from the first field, as far as the controls go round.
            start = edits[row.first]
            if seen["focus"].get("control") != start["frame"]:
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
        owned = win["owner"] != 0 or row.cls in ("HXUI_CONFIRM",)
        seen["owned"] = owned
        gone = lambda: not find_window(row.cls, env=env, visible=True, timeout=0)  # noqa: E731
        if owned:
            wininfo("keys", row.cls, "esc", env=env)
            seen["esc_closed"] = bool(wait_until(gone, 5))
        if row.enter:
            if not gone():
                wininfo("close", row.cls, env=env)
                wait_until(gone, 5)
            _run_steps(row, env, port)
            assert find_window(row.cls, env=env, visible=True, timeout=20), f"{row.cls} did not open again"
            time.sleep(0.8)
            wininfo("keys", row.cls, "enter", env=env)
            seen["enter_ran"] = bool(wait_until(gone, 5))
    except AssertionError as e:
        seen["errors"].append(str(e))
    finally:
        p.stop()
    facts = artifacts / "met" / f"{row.name.replace('/', '_')}-{scale}-{screen}.json"
    facts.parent.mkdir(parents=True, exist_ok=True)
    facts.write_text(json.dumps(seen, ensure_ascii=False, indent=1),
                     encoding="utf-8")
    return seen


WM_COMMAND_ = 0x0111

CASES = [pytest.param(row, screen, scale, id=f"{row.name}-{scale}-{screen}",
                      marks=pytest.mark.xdist_group(f"met-{row.prog}"))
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
    if row.layered:
        pytest.skip("a layered window")
    assert not seen["blank"], seen["blank"]


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_controls_lie_inside_and_apart(seen, row, screen, scale):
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


@pytest.mark.parametrize("row,screen,scale", CASES)
def test_esc_closes_an_owned_window(seen, row, screen, scale):
    if not seen["owned"]:
        pytest.skip("a window of its own")
    assert seen["esc_closed"], "Esc left the window open"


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
