"""The resident hub: first start files, single-instance guard, control-channel
routes for tools, status and schema, the salary clock forwarding, and a quit
through the panel's command. Its own Wine prefix keeps %APPDATA% fresh."""
import contextlib
import http.client as httpclient
import json
import re
import socket
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from conftest import (DIST, find_window, free_port, http, prefix_dirs, run_ai, start_program, wait_for, wine_path,
                      wininfo)

HXBOX = DIST / "hxbox.exe"

DEFAULT_SETTINGS = [
    ("nickname", "主人"), ("work_min", 25), ("break_min", 5), ("lead_default", 0), ("snooze_default", 10),
    ("sound", True), ("pet_visible", True), ("pet_x", 0), ("pet_y", 0), ("avatar_src", ""),
    ("alert_custom", False), ("alert_x", 0), ("alert_y", 0), ("tool_clip", None), ("tool_pass", None),
    ("tool_notes", None), ("tool_vpn", None), ("tool_tunnel", None), ("tool_salary", None),
    ("ui_scale", "standard"), ("tools_root", ""), ("weather_on", None), ("weather_city", ""),
    ("weather_at", "17:30"), ("weather_rain", 40), ("weather_drop", 8), ("weather_hot", 35),
    ("weather_wind", 39), ("weather_aqi", 115), ("weather_pet_chance", 30), ("weather_pet_cooldown", 30),
    ("weather_lat", 0), ("weather_lon", 0), ("weather_loc_name", ""), ("weather_loc_src", ""),
]


def start_hub(prefix, data, port, *extra):
    return start_program(HXBOX, ["-data", wine_path(data), "-port", port, *extra], env=prefix, port=port)


def quit_hub(hub, prefix):
    # The tray's "退出" sends the quit command to the panel.
    wininfo("post", "HexiuBoxMain", 0x0111, 4004, 0, env=prefix)
    return hub.wait(20)


def test_first_start_writes_settings_tools_and_ui_scale(fresh_prefix, tmp_path):
    dirs = prefix_dirs(fresh_prefix)
    port = free_port()
    hub = start_hub(fresh_prefix, tmp_path, port)
    # The pet has taken its default place on the 1600 × 1000 test screen and saved it.
    first = {**dict(DEFAULT_SETTINGS), "pet_x": 1600 - 224, "pet_y": 1000 - 274}
    assert (tmp_path / "settings.json").read_text(encoding="utf-8") == json.dumps(first, ensure_ascii=False, indent=2)
    assert (dirs["appdata"] / "HexiuBox" / "tools.json").read_text() == (
        '{\n  "clip": true,\n  "notes": true,\n  "pass": true,\n  "salary": true,\n  "tunnel": true,\n'
        '  "vpn": true\n}')
    assert (dirs["localappdata"] / "hxui" / "ui-scale.txt").read_text() == "115"
    assert find_window("HexiuBoxMain", "禾岫工具箱", env=fresh_prefix, visible=True)
    assert quit_hub(hub, fresh_prefix) == 0


# The panel first, then the other windows one by one while the panel answers,
# then their icons: the stages the start-up log times, in their order.
START_STAGES = ["主面板创建", "提醒弹窗创建", "提醒工具窗创建", "设置窗创建", "天气窗创建", "工具管理窗创建", "AI 说明窗创建",
                "编辑窗创建", "裁切窗创建", "重复策略窗创建", "抽屉窗创建", "桌宠窗创建", "窗口图标装载"]


def test_start_up_makes_the_windows_in_order_and_times_each(fresh_prefix, tmp_path):
    port = free_port()
    hub = start_hub(fresh_prefix, tmp_path, port)
    assert quit_hub(hub, fresh_prefix) == 0
    log = hub.proc.stderr.read().decode("utf-8", "replace")
    stages = re.findall(r"启动计时: (.+?) = \d+ ms", log)
    assert [s for s in stages if s in START_STAGES] == START_STAGES, stages


def test_bad_settings_value_stops_the_start_and_keeps_the_file(fresh_prefix, tmp_path):
    bad = '{"nickname":"x","lead_default":1.5}'
    (tmp_path / "settings.json").write_text(bad)
    hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-no-http"], env=fresh_prefix)
    assert hub.wait(30) == 1
    assert "初始化设置失败: settings.json 不是合法 JSON: " in hub.proc.stderr.read().decode("utf-8", "replace")
    assert (tmp_path / "settings.json").read_text() == bad


def test_start_up_variants(fresh_prefix, tmp_path):
    # Port from the variable between blanks; durations from pom.json when there is
    # no settings file; a -log in a missing folder keeps the log on standard error.
    (tmp_path / "pom.json").write_text('{"work_min":50,"break_min":10}')
    side_log = tmp_path / "side.log"
    port = free_port()
    hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-log", wine_path(tmp_path / "no" / "x.log")],
                        env={**fresh_prefix, "HX_REMIND_PORT": f" {port} ", "HX_REMIND_LOG": wine_path(side_log)},
                        port=port)
    settings = json.loads((tmp_path / "settings.json").read_text())
    assert (settings["work_min"], settings["break_min"]) == (50, 10)
    assert quit_hub(hub, fresh_prefix) == 0
    log = hub.proc.stderr.read().decode("utf-8", "replace")
    assert "番茄钟: 工作 50 分钟 / 休息 10 分钟" in log and "禾岫提醒已退出" in log
    assert not side_log.exists()

    # A run-only duration (6 s is no whole half-minute) leaves the saved minutes alone.
    hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-port", port, "-work", "6s", "-break", "90s"],
                        env=fresh_prefix, port=port)
    settings = json.loads((tmp_path / "settings.json").read_text())
    assert (settings["work_min"], settings["break_min"]) == (50, 10)
    assert quit_hub(hub, fresh_prefix) == 0
    assert "番茄钟: 工作 6 秒 / 休息 1 分 30 秒" in hub.proc.stderr.read().decode("utf-8", "replace")


def test_taken_port_leaves_the_hub_running_without_its_channel(fresh_prefix, tmp_path):
    with socket.socket() as taken:
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-port", port], env=fresh_prefix)
        assert find_window("HexiuBoxMain", env=fresh_prefix, visible=True, timeout=20)
        assert hub.running()
        assert quit_hub(hub, fresh_prefix) == 0
    assert "HTTP 服务失败: " in hub.proc.stderr.read().decode("utf-8", "replace")


@pytest.mark.parametrize("args, code, logged", [
    (["-nosuchflag"], 2, "-nosuchflag"),
    (["-port", "x"], 2, "-port"),
    (["-work", "abc"], 1, '工作时长无效: 时长应为分钟数或带 s/m/h 后缀，收到: "abc"'),
    (["-break", " h "], 1, '休息时长无效: 时长应为分钟数或带 s/m/h 后缀，收到: "h"'),
])
def test_bad_flags_stop_the_start(fresh_prefix, tmp_path, args, code, logged):
    hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-no-http", *args], env=fresh_prefix)
    assert hub.wait(30) == code
    assert logged in hub.proc.stderr.read().decode("utf-8", "replace")


def test_second_start_gives_way(fresh_prefix, tmp_path):
    port = free_port()
    first = start_hub(fresh_prefix, tmp_path, port)
    wininfo("post", "HexiuBoxMain", 0x0010, 0, 0, env=fresh_prefix)  # WM_CLOSE only hides the panel
    assert find_window("HexiuBoxMain", env=fresh_prefix, visible=False, timeout=5)
    second = start_program(HXBOX, ["-data", wine_path(tmp_path), "-port", free_port()], env=fresh_prefix)
    box = find_window("#32770", "禾岫工具箱", env=fresh_prefix, timeout=20)
    assert box, "the second start shows its information box"
    # The running hub's panel was brought back.
    assert find_window("HexiuBoxMain", env=fresh_prefix, visible=True, timeout=5)
    wininfo("close", "#32770", "禾岫工具箱", env=fresh_prefix)
    assert second.wait(20) == 0
    assert first.running()
    assert quit_hub(first, fresh_prefix) == 0


def test_a_script_talking_as_soon_as_the_port_opens(fresh_prefix, tmp_path):
    # A caller that connects the moment the port opens: the capability document
    # and a reminder added through the hub's own client answer while the
    # windows are still being made, a test alert (which needs the popup and the
    # trigger) answers once they stand and shows, and the reminder window made
    # later lists the early reminder.
    port = free_port()
    hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-port", port, "-log", wine_path(tmp_path / "hub.log")],
                        env=fresh_prefix, port=port)
    got = {}

    def add_and_test():
        got["add"] = run_ai(HXBOX, "add", "--title", "开机即加", "--time", "23:58", "--port", port, env=fresh_prefix)
        got["test"] = http("POST", port, "/api/reminders/1/test").status

    threads = [threading.Thread(target=add_and_test),
               threading.Thread(target=lambda: got.__setitem__("schema", http("GET", port, "/api/ai/schema").status))]
    for t in threads:
        t.start()
    for t in threads:
        t.join(30)
    assert got["schema"] == 200
    assert got["add"].rc == 0 and json.loads(got["add"].out)["reminder"]["id"] == 1, got["add"]
    assert got["test"] == 200
    assert find_window("HexiuBoxAlert", env=fresh_prefix, visible=True, timeout=10)

    wininfo("post", "HexiuBoxMain", 0x0111, 4011, 0, env=fresh_prefix)  # the tray's reminder window
    assert find_window("HexiuRemindTool", env=fresh_prefix, visible=True, timeout=10)
    children = [json.loads(x) for x in wininfo("children", "HexiuRemindTool", env=fresh_prefix).out.splitlines()]
    lst = next(c for c in children if c["class"] == "HXUI_LIST")
    wininfo("click", "HexiuRemindTool", lst["x"] + 120, lst["y"] + 30, env=fresh_prefix)
    want = "界面提示[提醒] 已选中 #1：开机即加（23:58）"
    wait_for(lambda: want in (tmp_path / "hub.log").read_text(encoding="utf-8"), 10, want)
    assert quit_hub(hub, fresh_prefix) == 0


def test_routes(fresh_prefix, tmp_path):
    port = free_port()
    hub = start_hub(fresh_prefix, tmp_path, port)

    r = http("GET", port, "/api/ai/schema")
    assert r.status == 200 and r.headers["content-type"] == "application/json; charset=utf-8"
    doc = r.json
    assert r.body.decode() == json.dumps(doc, ensure_ascii=False, separators=(",", ":")) + "\n"
    assert doc["port"] == port
    offline = run_ai(HXBOX, "schema", "--port", port, env=fresh_prefix)
    assert json.loads(offline.out) == doc
    assert http("POST", port, "/api/ai/schema").json == doc

    tools = http("GET", port, "/api/tools").json
    assert tools["ok"] is True and tools["pet_visible"] is True
    assert len(tools["tools"]) == 26
    assert tools["tools"]["clip"]["enabled"] is True and tools["tools"]["diff"]["enabled"] is False
    assert tools["tools"]["site"]["running_text"] == "外部程序"
    assert tools["tools"]["icogen"]["availability"].startswith("产物缺失：需 Go 工具链执行 go")
    status = http("GET", port, "/api/status?x=1").json
    assert set(status["tools"]["clip"]) == {"label", "enabled", "running", "can_exit", "external", "running_text"}

    r = http("POST", port, "/api/tools", {"tool": "diff", "enabled": True})
    assert r.status == 200, r
    assert r.json == {"enabled": True, "external": False, "label": "禾岫文本比对", "ok": True, "open_result": "",
                      "running": False, "running_text": "未运行", "tool": "diff"}
    tools_json = prefix_dirs(fresh_prefix)["appdata"] / "HexiuBox" / "tools.json"
    assert '"diff": true' in tools_json.read_text()
    out = run_ai(HXBOX, "tools", "--tool", "diff", "--disable", env={**fresh_prefix, "HX_REMIND_PORT": port})
    assert out.rc == 0 and json.loads(out.out)["enabled"] is False

    before = tools_json.read_text()
    for method, path, body, status_code, text in [
        ("POST", "/api/tools", {"tool": "nope", "enabled": False}, 400, "未知工具 id：nope（可用 id 见 GET /api/tools）\n"),
        ("POST", "/api/tools", "", 400, "参数错误：请求体应为 JSON\n"),
        ("POST", "/api/tools", [], 400, "参数错误：请求体应为 JSON\n"),
        ("PUT", "/api/tools", {"tool": "clip"}, 405, "仅支持 GET/POST\n"),
        ("GET", "/api/tools/exit", None, 405, "仅支持 POST\n"),
        ("POST", "/api/status", None, 405, "仅支持 GET\n"),
        ("GET", "/api/tools/", None, 404, "404 page not found\n"),
        ("GET", "/api/status/x", None, 404, "404 page not found\n"),
        ("GET", "/", None, 404, "404 page not found\n"),
    ]:
        r = http(method, port, path, body)
        assert (r.status, r.text) == (status_code, text), (method, path)
    assert tools_json.read_text() == before

    # Pages of other sites and rebound host names are turned away.
    assert http("GET", port, "/api/tools", headers={"Host": "evil.example:80"}).status == 403
    assert http("GET", port, "/api/tools", headers={"Origin": "http://evil.example"}).status == 403

    r = http("POST", port, "/api/tools/exit", {"tool": "site"})
    assert r.json["exit_result"] == "禾岫站点 由浏览器外部打开，无需退出"
    # The clipboard history in the tools root is autostarted; ending it once
    # ends it, asking again finds nothing running.
    deadline = time.time() + 20
    while not http("GET", port, "/api/status").json["tools"]["clip"]["running"] and time.time() < deadline:
        time.sleep(0.2)
    r = http("POST", port, "/api/tools/exit", {"id": "", "tool": "clip"})
    assert r.json == {"can_exit": False, "exit_result": "剪贴板历史 已退出", "id": "clip",
                      "label": "剪贴板历史", "ok": True, "running": False}
    r = http("POST", port, "/api/tools/exit", {"id": "", "tool": "clip"})
    assert r.json == {"can_exit": False, "exit_result": "剪贴板历史 当前未运行，无需退出", "id": "clip",
                      "label": "剪贴板历史", "ok": False, "running": False}
    assert quit_hub(hub, fresh_prefix) == 0


class _SalaryHandler(BaseHTTPRequestHandler):
    seen = []

    def _answer(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        self.seen.append((self.command, self.path, body, self.headers.get("Content-Type")))
        if self.path == "/api/salary/clock" and self.command not in ("POST", "PUT"):
            out, status, ctype = "仅支持 POST/PUT\n".encode(), 405, "text/plain; charset=utf-8"
        else:
            out = (json.dumps({"ok": True, "today": {"status": "work"}}) + "\n").encode()
            status, ctype = 200, "application/json; charset=utf-8"
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(out)))
        self.end_headers()
        self.wfile.write(out)

    do_GET = do_POST = do_PUT = _answer

    def log_message(self, *a):
        pass


def test_salary_forwarding(fresh_prefix, tmp_path):
    port = free_port()
    hub = start_hub(fresh_prefix, tmp_path, port)
    with socket.socket() as probe:
        if probe.connect_ex(("127.0.0.1", 9120)) == 0:
            pytest.skip("127.0.0.1:9120 is in use by another program")
    r = http("GET", port, "/api/salary")
    assert (r.status, r.headers["content-type"], r.text) == (
        503, "application/json; charset=utf-8", '{"error":"veru未运行"}\n')

    try:
        server = ThreadingHTTPServer(("127.0.0.1", 9120), _SalaryHandler)
    except OSError:
        pytest.skip("127.0.0.1:9120 cannot be bound")
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        _SalaryHandler.seen.clear()
        r = http("GET", port, "/api/salary?x=1")
        assert r.status == 200 and r.json["today"]["status"] == "work"
        r = http("GET", port, "/api/salary/clock")
        assert (r.status, r.headers["content-type"], r.text) == (405, "text/plain; charset=utf-8", "仅支持 POST/PUT\n")
        r = http("POST", port, "/api/salary/reset", {})
        assert r.status == 200
        big = b"x" * (1024 * 1024 + 512 * 1024)
        with contextlib.suppress(OSError, httpclient.HTTPException):
            # The hub may close the connection while the rest of the body is still on its way.
            http("POST", port, "/api/salary", big, headers={"Content-Type": "text/plain"})
        # The hub's own status worker also reads GET /api/salary every second;
        # the forwarded GET is proven by the fake's answer above.
        seen = [s for s in _SalaryHandler.seen if s[:2] != ("GET", "/api/salary")]
        assert [(m, p) for m, p, _, _ in seen] == [("GET", "/api/salary/clock"), ("POST", "/api/salary/reset"),
                                                   ("POST", "/api/salary")]
        assert seen[1][2:] == (b"{}", "application/json")
        assert len(seen[2][2]) == 1024 * 1024 and seen[2][3] == "text/plain"
        # The status command of the ai client reaches the clock through the hub.
        out = run_ai(HXBOX, "salary", env={**fresh_prefix, "HX_REMIND_PORT": port})
        assert out.rc == 0 and json.loads(out.out)["ok"] is True
    finally:
        server.shutdown()
        server.server_close()
    assert quit_hub(hub, fresh_prefix) == 0
