"""hx-disk's window under Xvfb: it opens by its class with the path box
filled from the settings and the layout self-audit clean, a scan started
from the window fills the folder ranking, and the scanned folder is
remembered; enlarged, the free space that arrives after the first paint
shows whole. Screenshots are kept for eyes."""
import json
import subprocess
import time

from conftest import (colours_in, DIST, assert_audit_clean, client_shot, find_window, painted_texts, prefix_dirs, start_program,
                      wait_until, wine_path, wininfo)
from test_hxdisk_main import click, control, log_text

HXDISK = DIST / "tools" / "hx-disk.exe"
CLASS = "HexiuDiskMainWnd"


def test_window_scan_fills_the_ranking(fresh_prefix, artifacts_dir, tmp_path):
    root = tmp_path / "data"
    for rel, n in (("big/inner/a.bin", 5000), ("big/b2.bin", 20), ("small/b.bin", 100), ("c.bin", 10)):
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_bytes(b"x" * n)
    home = prefix_dirs(fresh_prefix)["home"]
    # Wine links the profile's user folders to the Unix home: make them
    # folders of this prefix so that the candidate walks stay inside it.
    for name in ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"):
        if (home / name).is_symlink():
            (home / name).unlink()
        (home / name).mkdir(exist_ok=True)
    cfg = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxDisk" / "config.json"
    cfg.parent.mkdir(parents=True, exist_ok=True)
    cfg.write_text(json.dumps({"default_path": wine_path(root)}), encoding="utf-8")
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    start_program(HXDISK, ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫空间管家", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 1080 and win["client_height"] >= 720
    assert_audit_clean(fresh_prefix, CLASS)
    time.sleep(0.5)
    client_shot(win, artifacts_dir / "hxdisk_main.png")
    click(env, control(env, "开始扫描"))
    logs = prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxDisk" / "logs"
    assert wait_until(lambda: any("扫描完成：" + wine_path(root) in p.read_text("utf-8")
                                  for p in logs.glob("hx-disk-*.log"))), "the window's scan did not finish"
    time.sleep(1)
    client_shot(win, artifacts_dir / "hxdisk_rank.png")
    # Double clicks (a row, then the list's notice): "big" opens its own
    # ranking below it, its leaf "inner" cannot open, and "big" closes again.
    rows = control(env, cls="HXUI_LIST")

    def double_click(row):
        wininfo("click", CLASS, rows["x"] + 280, rows["y"] + 30 + 68 * row, env=env)
        wininfo("post", CLASS, 0x0111, (2 << 16) | 7001, 0, env=env)

    double_click(0)
    assert wait_until(lambda: "状态：已展开 big" in log_text(env))
    time.sleep(0.5)
    client_shot(win, artifacts_dir / "hxdisk_rank_open.png")
    double_click(1)
    assert wait_until(lambda: "状态：该目录没有子目录，无法展开" in log_text(env))
    double_click(0)
    assert wait_until(lambda: "状态：已收起 big" in log_text(env))
    # The clean view lists the candidates of this prefix.
    click(env, control(env, "清理候选"))
    assert wait_until(lambda: sum("清理候选探测：" in p.read_text("utf-8") for p in logs.glob("hx-disk-*.log")))
    time.sleep(1)
    client_shot(win, artifacts_dir / "hxdisk_clean.png")


def test_files_of_the_folder_take_their_own_share(fresh_prefix, tmp_path):
    """A folder of 4.4 MB in 30 files of its own and a 2-byte subfolder: the
    ranking and the treemap give the folder's own files a row and a tile of
    their own, so each area is its part of the whole, not "deep" alone."""
    root = tmp_path / "own"
    root.mkdir()
    for i in range(30):
        (root / f"f{i}.bin").write_bytes(b"x" * (4_400_000 // 30 + (4_400_000 % 30 if i == 0 else 0)))
    (root / "deep").mkdir()
    (root / "deep" / "t.txt").write_bytes(b"ab")
    cfg = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxDisk" / "config.json"
    cfg.parent.mkdir(parents=True, exist_ok=True)
    cfg.write_text(json.dumps({"default_path": wine_path(root)}), encoding="utf-8")
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    start_program(HXDISK, ["-no-http"], env=env)
    assert find_window(CLASS, "禾岫空间管家", timeout=30, env=env, visible=True)
    click(env, control(env, "开始扫描"))
    assert wait_until(lambda: "扫描完成：" + wine_path(root) in log_text(env)), "the scan did not finish"

    def texts():
        return [t["text"] for t in painted_texts(CLASS, env=env)]

    own = "（本目录文件）"
    assert wait_until(lambda: any(t.endswith(own) for t in texts()) and "100.0%" in texts()), texts()
    shown = texts()
    assert any(t.endswith(" deep") for t in shown) and "0.0%" in shown, shown
    assert any(t.startswith("4.20 MB · 30 个文件 · ") for t in shown), shown
    click(env, control(env, "占比图"))
    assert wait_until(lambda: own in texts() and "4.20 MB" in texts()), texts()


def test_free_space_arriving_after_the_first_paint_shows_whole_when_enlarged(fresh_prefix, artifacts_dir):
    """The volume's free space is read on a worker and reaches the overview
    after its first paint. Enlarged to 1.5, the card's band is repainted
    whole: 卷可用 shows the whole figure, not its first digit beside the rest
    of the "—" it replaced."""
    # No layout audit: its passes repaint the whole window and would hide
    # a band repainted short.
    env = {**fresh_prefix, "HXUI_SCALE": "1.5"}
    start_program(HXDISK, ["-no-http"], env=env)
    win = find_window(CLASS, timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    time.sleep(3)  # the volume's figures are in
    shot = client_shot(win, artifacts_dir / "hxdisk_free_space_1.5.png")
    f = win["client_width"] / round(win["client_width"] / 1.5)  # the window's factor
    logical_w = round(win["client_width"] / f)
    start = (36 + (logical_w - 72) * 7 // 9) * f  # the fourth column, as the overview lays it out
    # Past the first digit's room, the figure's green is there: the rest of it was painted.
    greens = colours_in(shot, (int(start + 40 * f), int(56 * f), int(start + 200 * f), int(140 * f)))
    assert sum(n for (r, g, b), n in greens.items() if g > 150 and g > r + 60 and g > b + 20) > 40, greens
