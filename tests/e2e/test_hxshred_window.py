"""hx-shred's window under Xvfb, on folders the test made: it opens by its
class with the layout audit clean, a preview lists the targets, a shred asks
for confirmation and then destroys the files and keeps the named folder, the
log list and the shred log follow, the close box hides to the tray and the
tray menu shows and quits. Screenshots are kept for eyes."""
import json
import shutil
import socket
import threading
import time

from conftest import (DIST, assert_audit_clean, client_shot, find_window, painted_texts, start_program, typed_in,
                      wait_until,
                      wine_path, wininfo)

SRC_EXE = DIST / "tools" / "hx-shred.exe"
CLASS = "HXSHRED_MAIN"
WM_CLOSE, WM_COMMAND = 0x0010, 0x0111
PATH_Y, PREVIEW_X, SHRED_X, PASSES_X = 169, 797, 900, 666


def test_preview_confirm_shred_and_tray(fresh_prefix, artifacts_dir, tmp_path):
    bindir = tmp_path / "bin"
    bindir.mkdir()
    shutil.copy(SRC_EXE, bindir / "hx-shred.exe")
    data = tmp_path / "data"
    (data / "sub").mkdir(parents=True)
    (data / "empty").mkdir()
    (data / "a.txt").write_bytes(b"a" * 100)
    (data / "sub" / "b.txt").write_bytes(b"b" * 200)
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(bindir / "hx-shred.exe", ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫文件粉碎", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 980 and win["client_height"] >= 700
    assert_audit_clean(fresh_prefix, CLASS)

    wininfo("click", CLASS, 200, PATH_Y, env=env)
    wininfo("keys", CLASS, f"text:{wine_path(data)};C:\\Windows\\hx-none.txt", env=env)
    typed_in(CLASS, f"{wine_path(data)};C:\\Windows\\hx-none.txt", env=env)
    wininfo("click", CLASS, PREVIEW_X, PATH_Y, env=env)
    time.sleep(0.5)
    client_shot(win, artifacts_dir / "hxshred_preview.png")

    # With a refused path in the box the shred stops before any question.
    wininfo("click", CLASS, SHRED_X, PATH_Y, env=env)
    time.sleep(0.5)
    assert find_window("#32770", "粉碎确认", timeout=1, env=env) is None
    assert (data / "a.txt").exists()

    wininfo("click", CLASS, 200, PATH_Y, env=env)
    wininfo("keys", CLASS, "ctrl+a", f"text:{wine_path(data)}", env=env)
    for _ in range(3):  # 3 → 7 → 1 → 3, then once more to 7
        wininfo("click", CLASS, PASSES_X, PATH_Y, env=env)
    wininfo("click", CLASS, PASSES_X, PATH_Y, env=env)

    def answer(keys):
        # The click waits while the confirmation box runs its own loop.
        clicker = threading.Thread(target=wininfo, args=("click", CLASS, SHRED_X, PATH_Y), kwargs={"env": env})
        clicker.start()
        box = find_window("#32770", "粉碎确认", timeout=20, env=env)
        assert box is not None and box["owner"] == win["hwnd"]
        wininfo("keys", "#32770", *keys, env=env)
        clicker.join(30)
        assert wait_until(lambda: find_window("#32770", "粉碎确认", timeout=0, env=env) is None)

    answer(["tab", "enter"])  # No: nothing is touched
    time.sleep(0.5)
    assert (data / "a.txt").read_bytes() == b"a" * 100 and not (bindir / "shred_log.jsonl").exists()
    answer(["enter"])  # Yes
    assert wait_until(lambda: not (data / "a.txt").exists() and not (data / "sub").exists())
    assert data.is_dir() and list(data.iterdir()) == []
    log = bindir / "shred_log.jsonl"
    assert wait_until(lambda: log.exists() and len(log.read_text(encoding="utf-8").splitlines()) == 4)
    lines = [json.loads(l) for l in log.read_text(encoding="utf-8").splitlines()]
    assert [l["ok"] for l in lines] == [True] * 4 and {l["passes"] for l in lines} == {7}
    time.sleep(0.5)
    client_shot(win, artifacts_dir / "hxshred_done.png")

    wininfo("post", CLASS, WM_CLOSE, 0, 0, env=env)
    assert wait_until(lambda: (find_window(CLASS, env=env) or {}).get("visible") is False)
    assert prog.running()
    wininfo("post", CLASS, WM_COMMAND, 9001, 0, env=env)
    assert find_window(CLASS, env=env, visible=True, timeout=10) is not None
    wininfo("post", CLASS, WM_COMMAND, 9003, 0, env=env)
    assert prog.wait(20) == 0


def test_the_list_keeps_only_what_is_still_there(fresh_prefix, tmp_path):
    """After a shred the list holds the targets that failed, each with its
    reason, and none that is gone; with nothing left it says so and "粉 碎"
    turns off (a press asks nothing), until the box names something again."""
    bindir = tmp_path / "bin"
    bindir.mkdir()
    shutil.copy(SRC_EXE, bindir / "hx-shred.exe")
    mixed, clean = tmp_path / "mixed", tmp_path / "clean"
    mixed.mkdir()
    clean.mkdir()
    (mixed / "a.txt").write_bytes(b"a" * 100)
    sock = socket.socket(socket.AF_UNIX)  # listed as a file, but no handle opens it: its shred fails
    sock.bind(str(mixed / "sock"))
    (clean / "b.txt").write_bytes(b"b" * 300)
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    start_program(bindir / "hx-shred.exe", ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫文件粉碎", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"

    def control(klass, text=None):
        r = wininfo("children", CLASS, env=env)
        return next(c for c in map(json.loads, r.out.splitlines())
                    if c["class"] == klass and c["visible"] and (text is None or c["text"] == text))

    def click(c):
        wininfo("click", CLASS, c["x"] + c["w"] // 2, c["y"] + c["h"] // 2, env=env)

    def shred_button():
        return control("HXUI_BUTTON", "粉 碎")

    def texts():
        return [t["text"] for t in painted_texts(CLASS, env=env) if t["window"] == "HXUI_LIST"]

    def name(folder):
        click(control("HXUI_EDITBOX"))
        wininfo("keys", CLASS, "ctrl+a", f"text:{wine_path(folder)}", env=env)
        typed_in(CLASS, wine_path(folder), env=env)

    def shred(folder):
        name(folder)
        click(control("HXUI_BUTTON", "预 览"))
        clicker = threading.Thread(target=click, args=(shred_button(),))
        clicker.start()
        assert find_window("#32770", "粉碎确认", timeout=20, env=env) is not None
        wininfo("keys", "#32770", "enter", env=env)
        clicker.join(30)

    log = bindir / "shred_log.jsonl"

    def entries():
        return [json.loads(line) for line in log.read_text(encoding="utf-8").splitlines()] if log.exists() else []

    shred(mixed)
    assert wait_until(lambda: len(entries()) == 2)
    reason = next(e["error"] for e in entries() if not e["ok"])
    assert reason.startswith("打开文件失败: "), reason
    assert wait_until(lambda: "文件 · " + reason in texts()), texts()
    # Only the log still names the shredded file; the list lost its row.
    assert "文件 · 100 字节" not in texts() and texts().count(wine_path(mixed / "a.txt")) == 1, texts()
    assert texts().count(wine_path(mixed / "sock")) == 2, texts()
    assert shred_button()["enabled"] is True  # what failed may be tried again

    shred(clean)
    assert wait_until(lambda: len(entries()) == 3 and not (clean / "b.txt").exists())
    assert wait_until(lambda: "清单中的目标已全部粉碎" in texts()), texts()
    assert texts().count(wine_path(mixed / "sock")) == 1 and "文件 · 300 字节" not in texts(), texts()
    assert wait_until(lambda: shred_button()["enabled"] is False)
    click(shred_button())
    assert find_window("#32770", "粉碎确认", timeout=2, env=env) is None

    name(mixed)
    assert wait_until(lambda: shred_button()["enabled"] is True)
    sock.close()
