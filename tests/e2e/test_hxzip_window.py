"""hx-zip's window under Xvfb: it opens by its class with the layout audit
clean, packs a folder as tar.gz after the format switch (read back by
Python's tarfile), lists the archive and unpacks it, the close box hides to
the tray and the tray menu quits. Screenshots are kept for eyes."""
import tarfile
import time

from conftest import (DIST, assert_audit_clean, client_shot, find_window, start_program, typed_in,
                      wait_until, wine_path, wininfo)

HXZIP = DIST / "tools" / "hx-zip.exe"
CLASS = "HexiuZipMainWnd"
WM_CLOSE, WM_COMMAND = 0x0010, 0x0111
SRC_Y, DEST_Y, ROW_Y = 123, 223, 311
PACK_X, UNPACK_X, LIST_X, TGZ_X = 95, 257, 419, 778


def put(env, y, text):
    wininfo("click", CLASS, 200, y, env=env)
    wininfo("keys", CLASS, "ctrl+a", f"text:{text}", env=env)
    typed_in(CLASS, text, env=env)


def test_pack_list_unpack_and_tray(fresh_prefix, artifacts_dir, tmp_path):
    src = tmp_path / "源"
    (src / "子").mkdir(parents=True)
    (src / "a.txt").write_bytes(b"alpha")
    (src / "子" / "中.txt").write_bytes(b"zh")
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    prog = start_program(HXZIP, ["-no-http"], env=env)
    win = find_window(CLASS, "禾岫压缩", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 880 and win["client_height"] >= 600
    assert_audit_clean(fresh_prefix, CLASS)
    client_shot(win, artifacts_dir / "hxzip_main.png")

    out = tmp_path / "out" / "a.tgz"
    put(env, SRC_Y, wine_path(src))
    put(env, DEST_Y, wine_path(out))
    wininfo("click", CLASS, TGZ_X, ROW_Y, env=env)
    wininfo("click", CLASS, PACK_X, ROW_Y, env=env)
    assert wait_until(lambda: out.exists() and tarfile.is_tarfile(out))
    time.sleep(0.5)
    with tarfile.open(out) as t:
        assert t.getnames() == ["源", "源/a.txt", "源/子", "源/子/中.txt"]

    put(env, SRC_Y, wine_path(out))
    wininfo("click", CLASS, LIST_X, ROW_Y, env=env)
    time.sleep(1.5)
    client_shot(win, artifacts_dir / "hxzip_list.png")
    dest = tmp_path / "x"
    put(env, DEST_Y, wine_path(dest))
    wininfo("click", CLASS, UNPACK_X, ROW_Y, env=env)
    assert wait_until(lambda: (dest / "源" / "子" / "中.txt").exists())
    assert (dest / "源" / "a.txt").read_bytes() == b"alpha"

    wininfo("post", CLASS, WM_CLOSE, 0, 0, env=env)
    assert wait_until(lambda: (find_window(CLASS, env=env) or {}).get("visible") is False)
    assert prog.running()
    wininfo("post", CLASS, WM_COMMAND, 9001, 0, env=env)
    assert find_window(CLASS, env=env, visible=True, timeout=10) is not None
    wininfo("post", CLASS, WM_COMMAND, 9003, 0, env=env)
    assert prog.wait(20) == 0
