"""hxexport's window under Xvfb: the layout audit, a screenshot, exports
queued by clicks that finish in order, and the hub's catalogue row that opens
it."""
import json
import re
import shutil
import time
from pathlib import Path

from conftest import (DIST, TESTBIN, assert_audit_clean, find_window, free_port, prefix_dirs, run_ai, screenshot,
                      start_program, typed_in, wait_until, wine_path, wininfo)

HXEXPORT = DIST / "tools" / "hxexport.exe"
HXBOX = DIST / "hxbox.exe"
CLASS = "HexiuExportMain"


def test_window_audits_clean_and_runs_queued_exports_in_order(fresh_prefix, tmp_path, artifacts_dir):
    edge = Path(fresh_prefix["WINEPREFIX"]) / "drive_c" / "Program Files (x86)" / "Microsoft" / "Edge" / "Application"
    edge.mkdir(parents=True)
    shutil.copy(TESTBIN / "fake-msedge.exe", edge / "msedge.exe")
    out = tmp_path / "out"
    out.mkdir()
    docs = {}
    for name in ["one", "two", "three"]:
        docs[name] = tmp_path / f"{name}.md"
        docs[name].write_text(f"# {name}\n\n正文", encoding="utf-8")

    # The prefix's Downloads points at the real home; give it a folder of its own.
    downloads = prefix_dirs(fresh_prefix)["home"] / "Downloads"
    if downloads.is_symlink():
        downloads.unlink()
    downloads.mkdir(exist_ok=True)
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    log = tmp_path / "x.log"
    start_program(HXEXPORT, ["-no-http", "-port", "9611", "-log", wine_path(log)], env=env)
    win = find_window(CLASS, "禾岫导出", timeout=30, env=env, visible=True)
    assert win is not None
    assert win["client_width"] >= 900 and win["client_height"] >= 640

    assert_audit_clean(fresh_prefix, CLASS)

    # The output folder box, then three exports: HTML, PDF, HTML.
    wininfo("click", CLASS, 300, 312, env=env)  # output folder box
    wininfo("keys", CLASS, "ctrl+a", "text:" + wine_path(out), env=env)
    typed_in(CLASS, wine_path(out), env)
    for name, fmt_x in [("one", 150), ("two", 246), ("three", 150)]:
        wininfo("click", CLASS, 300, 130, env=env)  # source box
        wininfo("keys", CLASS, "ctrl+a", "text:" + wine_path(docs[name]), env=env)
        typed_in(CLASS, wine_path(docs[name]), env)
        wininfo("click", CLASS, fmt_x, 220, env=env)
        wininfo("click", CLASS, 780, 220, env=env)
    files = [out / "one.html", out / "two.pdf", out / "three.html"]
    wait_until(lambda: all(f.exists() for f in files))
    time.sleep(0.5)  # each reply reaches the history at once; this is room for its repaint
    screenshot(artifacts_dir / "hxexport_main.png", rect=(win["client_left"], win["client_top"],
                                                         win["client_left"] + 900, win["client_top"] + 640))
    assert wait_until(lambda: all(f.exists() for f in files)), sorted(p.name for p in out.iterdir())
    times = [f.stat().st_mtime_ns for f in files]
    assert times == sorted(times)
    assert "<title>two</title>" in (out / "two.pdf").read_text(encoding="utf-8")
    # The recent list holds the three files, newest first.
    recent = json.loads((prefix_dirs(fresh_prefix)["appdata"] / "HexiuExport" / "recent.json").read_text())
    assert recent == [wine_path(docs[n]) for n in ["three", "two", "one"]]
    assert "禾岫导出 v2.0.0" in log.read_text(encoding="utf-8")
    wininfo("close", CLASS, env=env)


def test_hub_catalogue_row_opens_it(fresh_prefix, tmp_path):
    root = tmp_path / "tools"
    root.mkdir()
    shutil.copy(HXEXPORT, root / "hxexport.exe")
    data = tmp_path / "data"
    data.mkdir()
    (data / "settings.json").write_text(json.dumps({"tools_root": wine_path(root), "tool_salary": False}))
    port = free_port()
    start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    out = run_ai(HXBOX, "tools", "--tool", "export", "--enable", "--open", env={**fresh_prefix, "HX_REMIND_PORT": port})
    assert out.rc == 0, out
    assert json.loads(out.out)["open_result"] == "禾岫导出 已打开"
    assert find_window(CLASS, "禾岫导出", env=fresh_prefix, visible=True, timeout=20)
    wininfo("close", CLASS, env=fresh_prefix)


def test_port_flag_falls_back_to_9500(fresh_prefix, tmp_path):
    from conftest import http, wait_port_free
    for value in ["abc", "0", "70000"]:
        log = tmp_path / f"{value}.log"
        wait_port_free(9500)
        prog = start_program(HXEXPORT, ["-port", value, "-log", wine_path(log)], env=fresh_prefix, port=9500)
        assert http("GET", 9500, "/api/ai/schema").json["port"] == 9500
        assert wait_until(lambda: "HTTP AI 通道: http://127.0.0.1:9500" in log.read_text(encoding="utf-8"))
        wininfo("close", CLASS, env=fresh_prefix)
        assert prog.wait(20) == 0
        assert "禾岫导出已退出" in log.read_text(encoding="utf-8")
