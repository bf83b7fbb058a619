"""hx-net's main window under Xvfb, driven by clicks as a person would: the
layout audit, a diagnosis run from the card, the JSON and Markdown exports
(a path typed into the system's save dialog) checked against the
diagnosis, the clipboard copy against the Markdown file, the AI help
window opened and closed with Esc, and the buttons that act on a selection
or a result enabled only once it exists."""
import json
import os
import re
import socket
import subprocess
import time

import pytest

from test_hxnet import victim  # noqa: F401  (a process the test starts itself)
import conftest
from conftest import (icon_of, ARTIFACTS, DIST, assert_audit_clean, find_window, free_port, http, prefix_dirs, screenshot,
                      start_program, typed_in, wait_for, wine_path, wininfo)

HXNET = DIST / "tools" / "hx-net.exe"
CLS = "HxNetMainWnd"


def log_text():
    d = prefix_dirs(os.environ)["localappdata"] / "Hexiu" / "HxNet" / "logs"
    return "".join(p.read_text(encoding="utf-8") for p in sorted(d.glob("hxnet-*.log")))


def click(x, y):
    assert wininfo("click", CLS, x, y).rc == 0


def enabled(text):
    kids = [json.loads(line) for line in wininfo("children", CLS).out.splitlines() if line.strip()]
    return next(k for k in kids if k["text"] == text)["enabled"]


def export_through_dialog(x, y, path):
    """Clicks an export button and answers the system's save dialog with the path."""
    # The click returns only when the modal dialog has closed.
    press = subprocess.Popen(["wine", str(conftest.TESTBIN / "wininfo.exe"), "click", CLS, str(x), str(y)],
                             env=conftest._env(), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    assert find_window("#32770", "导出网络体检报告", visible=True, timeout=20)
    time.sleep(0.5)
    assert wininfo("keys", "#32770", "ctrl+a", "text:" + wine_path(path), "enter").rc == 0
    wait_for(lambda: not find_window("#32770", "导出网络体检报告", timeout=0), timeout=20, what="the dialog to close")
    press.wait(timeout=20)


@pytest.fixture
def window(tmp_path):
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    open_port, closed = srv.getsockname()[1], free_port()
    api = free_port()
    cfg = prefix_dirs(os.environ)["appdata"] / "Hexiu" / "HxNet" / "config.json"
    cfg.parent.mkdir(parents=True, exist_ok=True)
    cfg.write_text(json.dumps({"last_target": "127.0.0.1", "default_ports": f"{open_port}, {closed}"}), encoding="utf-8")
    mark = len(log_text())
    save = tmp_path / "report"
    # The variable once made the program skip its save dialog; a shipped
    # program has no such hook, so it changes nothing now.
    decoy = tmp_path / "decoy"
    prog = start_program(HXNET, ["-api-port", api], port=api,
                         env={"HXUI_LAYOUT_DEBUG": "1", "HX_NET_TEST_SAVE_PATH": wine_path(decoy)})
    wait_for(lambda: "网卡快照读取完成" in log_text()[mark:], timeout=40, what="the adapter read")
    yield {"ports": (open_port, closed), "save": save, "mark": mark, "api": api, "decoy": decoy}
    prog.stop()
    srv.close()


def test_window_diagnose_export_copy_and_help(window):
    assert_audit_clean(os.environ, CLS)
    win = find_window(CLS, visible=True)
    assert win
    lay = re.findall(r"布局 客户区=(\d+)x(\d+) 行数=\d+ row1H=\d+ row2Y=(\d+)", log_text()[window["mark"]:])
    W, H, row2Y = map(int, lay[-1])
    screenshot(ARTIFACTS / "hxnet_main.png", rect=(win["left"], win["top"], win["right"], win["bottom"]))

    # The adapter overview read at start is no check: the report's buttons wait.
    assert not any(enabled(t) for t in ("复制结果", "导出 Markdown", "导出 JSON"))
    # "开始诊断" diagnoses the target and ports the settings put in the card.
    click(818 + 56, row2Y + 92 + 18)
    open_port, closed = window["ports"]
    wait_for(lambda: "诊断未通过 target=127.0.0.1" in log_text()[window["mark"]:], timeout=40, what="the diagnosis")

    # A diagnosis to report: the report's buttons are on.
    assert all(enabled(t) for t in ("复制结果", "导出 Markdown", "导出 JSON"))
    save = window["save"]
    js = save.with_name("report.json")
    export_through_dialog(W - 234 + 60, H - 60 + 18, js)  # 导出 JSON
    wait_for(js.exists, timeout=40, what="the JSON export")
    raw = js.read_bytes()
    assert raw.endswith(b"}") and not raw.endswith(b"\n")
    rep = json.loads(raw)
    assert list(rep)[:8] == ["generated_at", "host", "user", "os", "admin", "api_port", "version", "network"]
    assert rep["api_port"] == window["api"] and rep["diag"]["ports"] == [open_port, closed]
    assert rep["diag"]["overall"] == "warn" and "ports" not in rep and "speed" not in rep
    assert len(rep["notes"]) == 3
    names = {a["name"] for a in rep["network"]["adapters"]}
    assert names == {n for _, n in socket.if_nameindex()}

    md = save.with_name("report.md")
    export_through_dialog(W - 398 + 78, H - 60 + 18, md)  # 导出 Markdown
    wait_for(md.exists, timeout=40, what="the Markdown export")
    text = md.read_text(encoding="utf-8")
    assert "## 连通性诊断" in text and f"- 端口：{open_port}, {closed}\n" in text
    assert f"| TCP {closed} | 端口拒绝 |" in text and text.endswith("所有结果均来自本机实时探测。\n")
    assert not list(window["decoy"].parent.glob("decoy*"))

    click(W - 494 + 44, H - 60 + 18)  # 复制结果
    def clip():
        c = json.loads(wininfo("clipread").out)
        return bytes.fromhex(c["hex"]).decode() if c["hex"] else ""
    wait_for(lambda: "## 连通性诊断" in clip(), timeout=40, what="the copied report")
    drop_time = lambda s: re.sub(r"- 生成时间：.*\n", "", s.replace("\r\n", "\n"))
    assert drop_time(clip()) == drop_time(text)
    cfg = json.loads((prefix_dirs(os.environ)["appdata"] / "Hexiu" / "HxNet" / "config.json").read_text(encoding="utf-8"))
    assert cfg["last_target"] == "127.0.0.1" and cfg["default_ports"] == f"{open_port}, {closed}"

    # "AI 说明" opens the help over the window; Esc hides it again.
    click(W - 106 + 41, H - 60 + 18)
    help_win = find_window("HxNetAIHelpWnd", visible=True, timeout=15)
    assert help_win
    screenshot(ARTIFACTS / "hxnet_help.png", title="AI 说明")
    # It wears the program's icon, as the main window does, not the system's default.
    main_icon = icon_of("禾岫网络体检（hx-net）")
    assert main_icon is not None and icon_of("AI 说明") == main_icon
    assert wininfo("keys", "HxNetAIHelpWnd", "esc").rc == 0
    assert find_window("HxNetAIHelpWnd", visible=False, timeout=15)


def test_window_ends_a_process_after_confirmation(victim, tmp_path):
    """"查询" lists the port of a process the test started, "结束进程" asks, and
    the confirmation ends it; the port is queried again."""
    pid, prog = victim
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(8)
    port = srv.getsockname()[1]
    api = free_port()
    # The port box starts with the last port queried; another test of this
    # prefix may have left one, so the box starts empty here.
    cfg = prefix_dirs(os.environ)["appdata"] / "Hexiu" / "HxNet" / "config.json"
    cfg.parent.mkdir(parents=True, exist_ok=True)
    cfg.write_text(json.dumps({"last_port": ""}), encoding="utf-8")
    mark = len(log_text())
    start_program(HXNET, ["-api-port", api], port=api, env={"HX_NET_TEST_PORT_OWNERS": f"TCP/{port}={pid}"})
    wait_for(lambda: "网卡快照读取完成" in log_text()[mark:], timeout=40, what="the adapter read")
    row2Y = int(re.findall(r"row2Y=(\d+)", log_text()[mark:])[-1])
    click(40 + 88, row2Y + 48 + 18)
    assert wininfo("keys", CLS, f"text:{port}").rc == 0
    typed_in(CLS, str(port))
    click(228 + 44, row2Y + 48 + 18)  # 查询
    wait_for(lambda: f"端口查询 filter={port}" in log_text()[mark:], timeout=40, what="the port query")
    time.sleep(1.5)
    assert not enabled("结束进程")  # rows, but none selected
    click(300, row2Y + 92 + 60)  # the first row of the port list
    wait_for(lambda: enabled("结束进程"), timeout=10, what="结束进程 to follow the selection")
    click(486 + 60, row2Y + 48 + 18)  # 结束进程
    box = find_window("HXUI_CONFIRM", visible=True, timeout=15)
    assert box, "no confirmation"
    assert prog.running()
    assert wininfo("click", "HXUI_CONFIRM", box["client_width"] - 32 - 56, box["client_height"] - 16 - 19).rc == 0
    wait_for(lambda: f"结束进程成功 pid={pid}" in log_text()[mark:], timeout=40, what="the process to end")
    prog.wait(20)
    wait_for(lambda: "复检中" in log_text()[mark:] or log_text()[mark:].count(f"端口查询 filter={port}") >= 2,
             timeout=40, what="the second query")
    srv.close()


def test_hub_finds_opens_and_ends_hxnet(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    port = free_port()
    start_program(DIST / "hxbox.exe", ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    tool = http("GET", port, "/api/tools").json["tools"]["net"]
    assert tool["available"] is True and tool["availability"] == "可运行", tool
    opened = http("POST", port, "/api/tools", {"tool": "net", "open": True}, timeout=30).json
    assert opened["running"] is True, opened
    assert find_window(CLS, env=fresh_prefix, timeout=15) is not None
    ended = http("POST", port, "/api/tools/exit", {"tool": "net"}, timeout=30).json
    assert ended["ok"] is True and ended["running"] is False, ended
    wait_for(lambda: find_window(CLS, env=fresh_prefix, timeout=0) is None, timeout=10, what="hx-net to close")
