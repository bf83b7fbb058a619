"""hx-disk's main window under Xvfb, driven as a user would: the drive
chooser lists the drives and puts the chosen one into the path box, a blank
path is refused, a scan started from the window fills the overview and the
treemap paints one tile per folder in the shade its size gives, the AI
dialog opens over the window and closes, and a resized window keeps every
control inside, down to its least size, with the layout audit clean.
Screenshots are kept for eyes."""
import ctypes
import json
import re
import subprocess
import threading
import time

from conftest import (DIST, assert_audit_clean, client_shot, colours_in, find_window, prefix_dirs, screenshot,
                      start_program, wait_until, wine_path, wininfo)

HXDISK = DIST / "tools" / "hx-disk.exe"
CLASS = "HexiuDiskMainWnd"
DIALOG = "HexiuDiskDialog"
TILE_BG, CYAN = (0x0B, 0x16, 0x22), (0x22, 0xD3, 0xEE)  # (r, g, b)
DEEP = (0x0E, 0x74, 0x90)  # the volume bar's fill, the marquee's base


def controls(env):
    r = wininfo("children", CLASS, env=env)
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def control(env, text=None, cls=None):
    """The first control with the text and/or window class."""
    kids = controls(env)
    found = [c for c in kids if (text is None or c["text"] == text) and (cls is None or c["class"] == cls)]
    assert found, (text, cls, kids)
    return found[0]


def click(env, c):
    wininfo("click", CLASS, c["x"] + c["w"] // 2, c["y"] + c["h"] // 2, env=env)


def near(counts, rgb, tol=2):
    return sum(n for c, n in counts.items() if all(abs(a - b) <= tol for a, b in zip(c, rgb)))


def mix(a, b, t):
    return tuple(int(min(max(x * (1 - t) + y * t, 0), 255) + 0.5) for x, y in zip(a, b))


def x_resize(title, w, h):
    """Resizes the program's X window from outside, as a window manager does."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True).stdout.decode()
    wid = next(line.split()[0] for line in tree.splitlines() if f'"{title}"' in line)
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    d = ctypes.c_void_p(x11.XOpenDisplay(None))
    assert d.value, "no X display"
    x11.XResizeWindow(d, ctypes.c_ulong(int(wid, 16)), w, h)
    x11.XSync(d, 0)
    x11.XCloseDisplay(d)


def log_text(env):
    logs = prefix_dirs(env)["localappdata"] / "Hexiu" / "HxDisk" / "logs"
    return "".join(p.read_text("utf-8") for p in logs.glob("hx-disk-*.log"))


def test_main_window_drives_scan_treemap_dialog_and_resize(fresh_prefix, artifacts_dir, tmp_path):
    root = tmp_path / "data"
    sizes = {"alpha": 64000, "bravo": 32000, "charlie": 16000, "delta": 8000}
    for name, n in sizes.items():
        (root / name).mkdir(parents=True)
        (root / name / "f.bin").write_bytes(b"x" * n)
    (root / "empty").mkdir()
    cfg = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxDisk" / "config.json"
    cfg.parent.mkdir(parents=True, exist_ok=True)
    cfg.write_text(json.dumps({"default_path": wine_path(root)}), encoding="utf-8")
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    start_program(HXDISK, ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫空间管家", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert (win["client_width"], win["client_height"]) == (1080, 720)
    assert_audit_clean(fresh_prefix, CLASS)
    time.sleep(0.5)
    idle = client_shot(win, artifacts_dir / "hxdisk_main_idle.png")
    card = (20, 56, win["client_width"] - 20, 56 + 150)
    # Before any scan the card shows the volume bar of the path's drive.
    assert near(colours_in(idle, card), DEEP) > 50

    # The drive chooser opens with one entry per drive; the first drive goes
    # into the path box.
    drive = control(env, cls="HXUI_SELECT")
    click(env, drive)
    time.sleep(0.5)
    opened = control(env, cls="HXUI_SELECT")
    assert opened["h"] > drive["h"] + 2 * 28, opened
    client_shot(win, artifacts_dir / "hxdisk_main_drives.png")
    top = opened["y"] if opened["y"] < drive["y"] else drive["y"] + drive["h"]
    wininfo("click", CLASS, opened["x"] + 40, top + 4 + 28 + 14, env=env)
    assert wait_until(lambda: re.search(r"状态：已选择盘符 [A-Z]:\\，点「开始扫描」", log_text(env)))
    path_box = control(env, cls="HXUI_EDITBOX")
    px, py = path_box["x"] + 40, path_box["y"] + path_box["h"] // 2
    assert wininfo("textlen", CLASS, px, py, env=env).out.strip() == "3"

    # A blank path is refused without a task.
    wininfo("type", CLASS, px, py, "  ", env=env)
    click(env, control(env, "开始扫描"))
    assert wait_until(lambda: "状态：扫描目录为空：请先选择盘符或输入目录" in log_text(env))
    assert "开始扫描：" not in log_text(env)
    client_shot(win, artifacts_dir / "hxdisk_main_blank.png")

    # A scan from the window; the overview then shows the scan without a bar.
    wininfo("type", CLASS, px, py, wine_path(root), env=env)
    click(env, control(env, "开始扫描"))
    assert wait_until(lambda: "扫描完成：" in log_text(env)), "the window's scan did not finish"
    time.sleep(1)
    done = client_shot(win, artifacts_dir / "hxdisk_main_scanned.png")
    assert near(colours_in(done, card), DEEP) == 0
    assert colours_in(done, card) != colours_in(idle, card)
    assert re.search(r"状态：完成 117\.19 KB · 4 文件 · ", log_text(env))

    # The treemap: the list gives way to one tile per non-empty folder, each
    # in the shade of its size against the largest.
    click(env, control(env, "占比图"))
    time.sleep(1)
    assert not control(env, cls="HXUI_LIST")["visible"]
    tiles = client_shot(win, artifacts_dir / "hxdisk_main_treemap.png")
    area = colours_in(tiles, (32, 330, win["client_width"] - 32, win["client_height"] - 90))
    counts = [near(area, mix(TILE_BG, CYAN, n / sizes["alpha"] * 0.55 + 0.22)) for n in sizes.values()]
    assert all(c > 300 for c in counts), counts
    # Areas follow sizes: each tile about twice the next.
    assert all(1.5 < a / b < 2.6 for a, b in zip(counts, counts[1:])), counts

    # The AI dialog opens over the window and closes by its title bar. Its
    # loop runs inside the click, so the click is sent from a thread.
    ai = control(env, "AI 说明")
    clicker = threading.Thread(target=wininfo, args=("click", CLASS, ai["x"] + 20, ai["y"] + 18),
                               kwargs={"env": env, "timeout": 90})
    clicker.start()
    dlg = find_window(DIALOG, "AI 说明", timeout=15, env=env, visible=True)
    assert dlg is not None, "the AI dialog did not open"
    assert_audit_clean(fresh_prefix, DIALOG)
    time.sleep(0.5)
    screenshot(artifacts_dir / "hxdisk_main_ai.png", title="AI 说明")
    wininfo("close", DIALOG, env=env)
    assert wait_until(lambda: "对话窗关闭：AI 说明（primary=false）" in log_text(env))
    clicker.join(60)
    assert find_window(DIALOG, timeout=1, env=env) is None

    # Resized as a window manager would, larger and then below the least
    # size: every control stays inside and the audit after each size is clean.
    click(env, control(env, "大小排行"))
    for want, got in (((1500, 900), (1500, 900)), ((600, 400), (880, 560))):
        x_resize("禾岫空间管家", *want)
        assert wait_until(lambda: (find_window(CLASS, env=env)["client_width"],
                                   find_window(CLASS, env=env)["client_height"]) == got), find_window(CLASS, env=env)
        time.sleep(1)
        for c in controls(env):
            if c["visible"]:
                assert 0 <= c["x"] and c["x"] + c["w"] <= got[0] - 20, c
                assert 0 <= c["y"] and c["y"] + c["h"] <= got[1] - 20, c
        assert control(env, cls="HXUI_LIST")["w"] == got[0] - 40
        assert re.search(r"AuditNow issues=0（客户区 %d×%d）" % got, log_text(env))
        x_resize("禾岫空间管家", *got)  # the X surface follows the clamped size, for the picture
        time.sleep(0.5)
        screenshot(artifacts_dir / f"hxdisk_main_{got[0]}x{got[1]}.png", title="禾岫空间管家")
    assert not re.search(r"AuditNow issues=[1-9]", log_text(env))
    assert_audit_clean(fresh_prefix, CLASS)


def test_scan_panel_runs_and_cancel_keeps_exports_off(fresh_prefix, artifacts_dir, tmp_path):
    # Enough folders that the scan runs for seconds under Wine.
    root = tmp_path / "many"
    for a in range(300):
        for b in range(150):
            (root / f"d{a:03d}" / f"s{b:03d}").mkdir(parents=True)
    cfg = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxDisk" / "config.json"
    cfg.parent.mkdir(parents=True, exist_ok=True)
    cfg.write_text(json.dumps({"default_path": wine_path(root)}), encoding="utf-8")
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    start_program(HXDISK, ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫空间管家", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    click(env, control(env, "开始扫描"))

    def texts():
        return {c["text"]: c["enabled"] for c in controls(env) if c["class"] == "HXUI_BUTTON"}

    assert wait_until(lambda: "扫描完成后可清理" in texts(), timeout=10)
    running = client_shot(win, artifacts_dir / "hxdisk_main_scanning.png")
    state = texts()
    # The scanner's own line for this folder tells the scan has ended.
    assert "扫描完成：" + wine_path(root) not in log_text(env), "the scan ended before it could be seen running"
    assert state["取消"] and not state["扫描完成后可清理"] and not state["清理候选"], state
    assert not state["还原上次清理"] and not state["导出 CSV"] and not state["导出 Markdown"], state
    # The scan panel's marquee glows in the card's bar.
    assert near(colours_in(running, (20, 56, win["client_width"] - 20, 56 + 150)), mix(DEEP, CYAN, 0.55)) > 20

    click(env, control(env, "取消"))
    assert wait_until(lambda: re.search(r"状态：已取消 · 已扫描 [\d,]+ 项", log_text(env)))
    assert "扫描中止请求：" + wine_path(root) in log_text(env)
    state = texts()
    # No batch was ever cleaned here: nothing to restore.
    assert state["开始扫描"] and not state["取消"] and state["清理候选"] and not state["还原上次清理"], state
    assert not state["导出 CSV"] and not state["导出 Markdown"] and not state["预览所选清理"], state
    client_shot(win, artifacts_dir / "hxdisk_main_cancelled.png")
    assert_audit_clean(fresh_prefix, CLASS)
