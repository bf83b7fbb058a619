"""hxclip's popup from the keyboard alone: the search box has the caret when
the popup opens and whenever it is shown again, Down and Up walk the results,
置顶 and 复制 stay off until a row is chosen, Enter copies the chosen one to
the clipboard and Esc hides the popup (the program stays)."""
import json
import shutil

from clipfix import CF_UNICODETEXT, Clip, entry, history_text, units
from conftest import DIST, find_window, free_port, start_program, wait_until, wine_path, wininfo

CLS = "HexiuClipMain"
SEARCH = (24, 84)  # the search box in the popup's client area


def test_search_arrows_enter_and_esc(fresh_prefix, tmp_path):
    env = fresh_prefix
    data = tmp_path / "data"
    data.mkdir()
    rows = [entry("00000003", "text", 3000, text="alpha three", size=11),
            entry("00000002", "text", 2000, text="beta two", size=8),
            entry("00000001", "text", 1000, text="alpha one", size=9)]
    (data / "history.json").write_text(history_text(rows), encoding="utf-8")
    exe = tmp_path / "hxclip.exe"
    shutil.copy(DIST / "tools" / "hxclip.exe", exe)
    port = free_port()
    prog = start_program(exe, ["-dir", wine_path(data), "-port", port], env=env, port=port)
    assert find_window(CLS, "禾岫剪贴板 · 3 条", env=env, visible=True, timeout=30)
    clip = Clip(env, tmp_path)

    def focus():
        return json.loads(wininfo("focus", CLS, env=env).out)

    def in_search():
        f = focus()
        return f["class"] == "Edit" and (f["x"], f["y"]) == SEARCH and f

    assert wait_until(in_search, 10), focus()
    wininfo("keys", CLS, "text:alpha", env=env)
    assert find_window(CLS, "禾岫剪贴板 · 2 条", env=env, timeout=5)

    # Rows, but none chosen: 置顶 and 复制 have nothing to act on and are off;
    # the first Down chooses one and they come on.
    def row_buttons():
        kids = [json.loads(line) for line in wininfo("children", CLS, env=env).out.splitlines() if line.strip()]
        return {k["text"]: k["enabled"] for k in kids if k["text"] in ("置顶", "复制")}
    assert row_buttons() == {"置顶": False, "复制": False}
    wininfo("keys", CLS, "down", env=env)
    assert wait_until(lambda: row_buttons() == {"置顶": True, "复制": True}, 5), row_buttons()

    # Down stops at the last result; Up goes back to the first, Enter copies it.
    wininfo("keys", CLS, "down", "down", "up", "enter", env=env)
    assert wait_until(lambda: clip.get(CF_UNICODETEXT) == units("alpha three"), 5)
    wininfo("keys", CLS, "down", "enter", env=env)
    assert wait_until(lambda: clip.get(CF_UNICODETEXT) == units("alpha one"), 5)
    assert in_search()["text"] == "alpha"  # the caret stayed in the search box

    wininfo("keys", CLS, "esc", env=env)
    assert wait_until(lambda: not find_window(CLS, env=env, timeout=0)["visible"], 5), "Esc did not hide the popup"
    assert prog.running()
    clip.hotkey()
    assert find_window(CLS, env=env, visible=True, timeout=5)
    assert wait_until(in_search, 10), focus()
