"""Every inline message has its own room. Each window below is made to show
its messages (an empty form submitted, a button pressed with nothing chosen);
then the layout audit, which looks at the window again once its rows have
moved, finds nothing (no text under a control, too close to one or cut), no
control of the window lies in the band under the message's box, and that
band holds the message's red ink on the card's own colour and nothing else
(no border, label or control across it). At 1.0 and 1.5 and on a 1366 x 768
screen; screenshots are kept for eyes. hx-zip's log also shows whole rows."""
import json
import re
import subprocess
import time

import pytest

from conftest import DIST, find_window, free_port, prefix_dirs, screenshot, start_program, wininfo
from test_scale_forced import small_screen  # noqa: F401  (a fixture: its own 1366 x 768 display)

WM_COMMAND = 0x0111
CARD, RED = (0x1A, 0x1E, 0x2E), (0xF8, 0x71, 0x71)
BAND = 2 + 16  # the gap and the message band under a box, in design pixels


# name, program, arguments, window class, what shows the messages (a click at
# design coordinates, or a command id posted), and the messages: the text,
# the control it is drawn under (the n-th edit box, or the button with that
# text) and the width it may take in design pixels (None: the box's own).
CASES = [
    ("export", "hxexport.exe", lambda t: ["-no-http"], "HexiuExportMain", ("click", 780, 220),
     [("请填写Markdown 内容", ("edit", 0), None)]),
    ("pdf", "hx-pdf.exe", lambda t: ["-no-http"], "HexiuPdfMainWnd", ("click", 846, 148),
     [("请填写图片文件", ("edit", 0), None), ("请填写输出 PDF 路径", ("edit", 2), None)]),
    ("diff", "hx-diff.exe", lambda t: ["-no-http"], "HexiuDiffMainWnd", ("click", 96, 418),
     [("请先载入左侧文件或直接粘贴左侧文件文本", ("edit", 0), 436),
      ("请先载入右侧文件或直接粘贴右侧文件文本", ("edit", 1), 436)]),
    ("zip", "hx-zip.exe", lambda t: ["-no-http"], "HexiuZipMainWnd", ("click", 257, 311),
     [("请填写压缩包路径", ("edit", 0), None), ("请填写解压目标目录", ("edit", 1), None)]),
    ("shred", "hx-shred.exe", lambda t: ["-port", free_port()], "HXSHRED_MAIN", ("click", 797, 168),
     [("请填写目标路径", ("edit", 0), None)]),
]


def audit_log(env):
    return prefix_dirs(env)["localappdata"] / "hxui" / "layout-audit.log"


def log_text(env):
    p = audit_log(env)
    return p.read_text(encoding="utf-8") if p.exists() else ""


def wait_for_audit(env, cls, since, timeout=20):
    """The log from `since` on, once it holds an audit of the class."""
    deadline = time.time() + timeout
    while True:
        text = log_text(env)[since:]
        if re.search(rf"host={cls} boxes=\d+", text):
            time.sleep(1)  # a pass the watch is still writing
            return log_text(env)[since:]
        assert time.time() < deadline, f"no audit of {cls} after the messages showed:\n{text}"
        time.sleep(0.3)


def rgb(png, x, y, w, h):
    """The pixels of a region of a PNG, row by row."""
    raw = subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{x}+{y}", "+repage", "-depth", "8", "rgb:-"],
                         stdout=subprocess.PIPE, check=True).stdout
    assert len(raw) == 3 * w * h, (len(raw), w, h)
    return [[tuple(raw[3 * (r * w + c):3 * (r * w + c) + 3]) for c in range(w)] for r in range(h)]


def card_or_ink(p, tol=12):
    """A pixel of the card or of red text on it (the card blended with red)."""
    t = (p[0] - CARD[0]) / (RED[0] - CARD[0])
    if not -0.05 <= t <= 1.05:
        return False
    return all(abs(p[i] - (CARD[i] + t * (RED[i] - CARD[i]))) <= tol for i in (1, 2))


def anchor_of(kids, anchor):
    kind, key = anchor
    if kind == "edit":
        return [k for k in kids if k["class"] == "HXUI_EDITBOX"][key]
    return next(k for k in kids if k["class"] == "HXUI_BUTTON" and k["text"] == key)


def check_messages(env, tmp_path, artifacts_dir, case, tag):
    name, exe, args, cls, trigger, messages = case
    since = len(log_text(env))
    prog = start_program(DIST / "tools" / exe, args(tmp_path), env=env)
    try:
        check_shown(env, artifacts_dir, case, tag, since)
    finally:
        prog.stop()


def check_shown(env, artifacts_dir, case, tag, since):
    name, exe, args, cls, trigger, messages = case
    assert find_window(cls, timeout=30, env=env, visible=True), f"{cls} did not open"
    first = wait_for_audit(env, cls, since)
    # The factor the window took: a small screen may lower the one asked for.
    m = re.search(r" scale=(\d+\.\d+)", first)
    f = float(m.group(1)) if m else 1.0
    time.sleep(1.5)  # the watch's first look, before the messages
    since = len(log_text(env))
    if trigger[0] == "click":
        wininfo("click", cls, round(trigger[1] * f), round(trigger[2] * f), env=env)
    else:
        wininfo("post", cls, WM_COMMAND, trigger[1], 0, env=env)
    time.sleep(1.5)  # the rows moved and painted
    win = find_window(cls, env=env, visible=True)
    kids = [json.loads(line) for line in wininfo("children", cls, env=env).out.splitlines() if line.strip()]
    kids = [k for k in kids if k["visible"]]
    left, top = win["client_left"], win["client_top"]
    png = screenshot(artifacts_dir / f"room_{name}_{tag}.png",
                     rect=(left, top, left + win["client_width"], top + win["client_height"]))
    for text, anchor, width in messages:
        a = anchor_of(kids, anchor)
        x, y = a["x"], a["y"] + a["h"] + 1
        w, h = round(width * f) if width else a["w"], round(BAND * f) - 1
        for k in kids:
            inside = a["x"] <= k["x"] and k["x"] + k["w"] <= a["x"] + a["w"] and a["y"] <= k["y"] and \
                k["y"] + k["h"] <= a["y"] + a["h"]
            apart = k["x"] >= x + w or k["x"] + k["w"] <= x or k["y"] >= y + h or k["y"] + k["h"] <= y
            assert inside or apart, (text, k)
        # A window the screen cannot hold scrolls: the band's part in sight.
        rows = rgb(png, x, y, min(w, win["client_width"] - x), min(h, win["client_height"] - y))
        strays = [(x + c, y + r, p) for r, row in enumerate(rows) for c, p in enumerate(row) if not card_or_ink(p)]
        assert not strays, (text, strays[:5], len(strays))
        ink = sum(1 for row in rows for p in row if p[0] - CARD[0] > (RED[0] - CARD[0]) // 2)
        assert ink > 20 * f, (text, ink)

    log = wait_for_audit(env, cls, since)

    found = re.findall(rf"host={cls} boxes=\d+.* issues=(\d+)", log)
    assert found and all(n == "0" for n in found), log
    for text, _, _ in messages:
        for line in log.splitlines():
            if text in line:
                assert not re.match(r"\s*(text-covered|text-vgap|text-clip-v|ellipsis|text-overflow)", line), line


@pytest.mark.parametrize("scale", ["1.0", "1.5"])
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_every_message_has_its_own_room(fresh_prefix, tmp_path, artifacts_dir, case, scale):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    if scale != "1.0":
        env["HXUI_SCALE"] = scale
    check_messages(env, tmp_path, artifacts_dir, case, scale)


def test_the_zip_log_shows_whole_rows(fresh_prefix, artifacts_dir):
    """Log lines fill the list; its last pixel rows are the card's colour,
    not the top half of a row the list's edge cuts."""
    cls = "HexiuZipMainWnd"
    start_program(DIST / "tools" / "hx-zip.exe", ["-no-http"], env=fresh_prefix)
    win = find_window(cls, timeout=30, env=fresh_prefix, visible=True)
    for _ in range(4):
        wininfo("click", cls, 419, 311, env=fresh_prefix)  # 查看清单 with no archive: one line each
    time.sleep(1)
    kids = [json.loads(line) for line in wininfo("children", cls, env=fresh_prefix).out.splitlines() if line.strip()]
    log = next(k for k in kids if k["class"] == "HXUI_LIST")
    left, top = win["client_left"], win["client_top"]
    png = screenshot(artifacts_dir / "room_zip_log.png",
                     rect=(left, top, left + win["client_width"], top + win["client_height"]))
    # The scroll bar runs along the right edge; the rows' text starts at the left.
    rows = rgb(png, log["x"], log["y"] + log["h"] - 6, log["w"] - 24, 6)
    assert all(p == CARD for row in rows for p in row), {p for row in rows for p in row if p != CARD}


@pytest.mark.parametrize("scale", ["1.0", "1.5"])
@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_every_message_has_its_own_room_on_a_small_screen(small_screen, tmp_path, artifacts_dir, case, scale):  # noqa: F811
    env = {**small_screen, "HXUI_LAYOUT_DEBUG": "1"}
    if scale != "1.0":
        env["HXUI_SCALE"] = scale
    check_messages(env, tmp_path, artifacts_dir, case, "1366_" + scale)
