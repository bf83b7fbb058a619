"""hxrename's windows under Xvfb: the main window opens with the layout
self-audit clean and its rule boxes sharing their rows' room, a folder loaded and a prefix rule queued preview and apply
the renames on disk (with the record in the history file), the history
window opens (audited too) and its undo puts the names back. Screenshots are
kept for eyes."""
import json
import time

from conftest import (DIST, assert_audit_clean, client_shot, find_window, prefix_dirs, screenshot, start_program,
                      typed_in, wait_until, wine_path, wininfo)

HXRENAME = DIST / "tools" / "hxrename.exe"
CLASS, HIST = "HexiuRenameMain", "HexiuRenameHistory"


def names(folder):
    return sorted(p.name for p in folder.iterdir())


def test_queue_apply_and_undo(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXRENAME, ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫批量重命名", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 900 and win["client_height"] >= 696
    assert_audit_clean(fresh_prefix, CLASS)
    time.sleep(0.5)
    client_shot(win, artifacts_dir / "hxrename_main.png")
    # The rule rows use their card's width: the boxes share what a row has
    # left, so a value longer than its hint still shows, and the first row's
    # regex check ends at the card's inner edge (x 592), as the second row's
    # case select does, which keeps the width of its longest choice.
    kids = [json.loads(line) for line in wininfo("children", CLASS, env=env).out.splitlines() if line.strip()]
    rows = {}
    for k in kids:
        if k["visible"] and k["class"] in ("HXUI_EDITBOX", "HXUI_CHECK", "HXUI_SELECT") and k["w"] < 400:
            rows.setdefault(k["y"] - (4 if k["class"] == "HXUI_CHECK" else 0), []).append(k)
    first, second = [sorted(rows[y], key=lambda k: k["x"]) for y in sorted(rows)[:2]]
    assert [k["class"] for k in first] == ["HXUI_EDITBOX", "HXUI_EDITBOX", "HXUI_CHECK"], first
    assert [k["class"] for k in second] == ["HXUI_EDITBOX", "HXUI_EDITBOX", "HXUI_SELECT"], second
    assert first[2]["x"] + first[2]["w"] == 592 and second[2]["x"] + second[2]["w"] == 592, (first, second)
    # Each box has room beyond the least it was given (110 and 100 wide).
    assert all(k["w"] >= 110 + 15 for k in first[:2]) and all(k["w"] >= 100 + 15 for k in second[:2]), (first, second)

    folder = tmp_path / "photos"
    folder.mkdir()
    for n in ("b.jpg", "a.jpg", "c.txt"):
        (folder / n).write_text(n)
    wininfo("click", CLASS, 300, 112, env=env)
    wininfo("keys", CLASS, "ctrl+a", f"text:{wine_path(folder)}", env=env)
    typed_in(CLASS, wine_path(folder), env)
    wininfo("click", CLASS, 816, 112, env=env)  # 加载文件
    wininfo("click", CLASS, 130, 245, env=env)  # the prefix box
    wininfo("keys", CLASS, "text:x_", env=env)
    typed_in(CLASS, "x_", env)
    wininfo("click", CLASS, 519, 337, env=env)  # 添加规则
    time.sleep(1)
    client_shot(win, artifacts_dir / "hxrename_preview.png")
    wininfo("click", CLASS, 91, 648, env=env)  # 执行重命名
    assert wait_until(lambda: names(folder) == ["x_a.jpg", "x_b.jpg", "x_c.txt"]), names(folder)
    history = prefix_dirs(fresh_prefix)["appdata"] / "HexiuRename" / "history.json"
    assert wait_until(history.exists)
    hist = json.loads(history.read_text("utf-8"))
    assert hist[0]["dir"] == wine_path(folder) and len(hist[0]["items"]) == 3
    time.sleep(1)
    client_shot(win, artifacts_dir / "hxrename_applied.png")

    wininfo("click", CLASS, 445, 648, env=env)  # 撤销历史
    hw = find_window(HIST, "禾岫重命名 · 撤销历史", timeout=15, env=env, visible=True)
    assert hw is not None, "history window did not appear"
    assert_audit_clean(fresh_prefix, HIST)
    time.sleep(0.5)
    screenshot(artifacts_dir / "hxrename_history.png", title="禾岫重命名 · 撤销历史")
    wininfo("click", HIST, 200, 100, env=env)  # the newest record
    wininfo("click", HIST, 78, 402, env=env)   # 撤销选中
    assert wait_until(lambda: names(folder) == ["a.jpg", "b.jpg", "c.txt"]), names(folder)
    # The record goes once every name is back (the undo runs on a worker).
    assert wait_until(lambda: json.loads(history.read_text("utf-8")) == []), history.read_text("utf-8")

    # Closing the main window ends the program.
    wininfo("post", CLASS, 0x0010, 0, 0, env=env)
    assert prog.wait(20) == 0
