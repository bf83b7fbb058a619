"""Tools started by the hub: a test-only program stands in for the catalogue's
executables in a tools root of our own. It is autostarted hidden, opened,
summoned, ended through the control channel, and killed with the hub."""
import json
import shutil
import time

from conftest import DIST, TESTBIN, find_window, free_port, http, run_ai, start_program, wine_path, wininfo

HXBOX = DIST / "hxbox.exe"


def fake_tool(root, exe, cls):
    shutil.copy(TESTBIN / "fake-tool.exe", root / exe)
    (root / (exe[:-4] + ".class")).write_text(cls)
    return root / (exe[:-4] + ".started")


def started_lines(marker, n, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if marker.exists():
            lines = [l for l in marker.read_text(encoding="utf-8").splitlines() if l]
            if len(lines) >= n:
                return lines
        time.sleep(0.2)
    raise AssertionError(f"{marker.name}: fewer than {n} starts")


def gone(cls, env, timeout=10):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if find_window(cls, env=env, timeout=0) is None:
            return True
        time.sleep(0.2)
    return False


def test_tools_are_started_summoned_ended_and_killed_with_the_hub(fresh_prefix, tmp_path):
    root = tmp_path / "tools root"
    root.mkdir()
    data = tmp_path / "data"
    data.mkdir()
    clip = fake_tool(root, "hxclip.exe", "HexiuClipMain")
    diff = fake_tool(root, "hx-diff.exe", "HexiuDiffMainWnd")
    # The clock stays disabled so that only the clipboard tool is autostarted.
    (data / "settings.json").write_text(json.dumps({"tools_root": f"  {wine_path(root)} ", "tool_salary": False}))
    port = free_port()
    hub = start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)

    # Autostart: the resident clipboard tool starts hidden, in the tools root.
    pid, cwd, args = started_lines(clip, 1)[0].split("|")
    assert args.split() == ["-hidden"]
    assert cwd.rstrip("\\") == wine_path(root)
    assert find_window("HexiuClipMain", env=fresh_prefix, visible=False)
    status = http("GET", port, "/api/status").json["tools"]
    assert status["clip"]["running"] is True and status["clip"]["can_exit"] is True
    tools = http("GET", port, "/api/tools").json["tools"]
    assert tools["clip"]["available"] is True and tools["clip"]["availability"] == "可运行"
    assert len(tools["clip"]["exe_mtime"]) == 19

    # A tool that is not running is started and its window found; the client
    # waits for the whole launch instead of reporting a failed connection.
    env = {**fresh_prefix, "HX_REMIND_PORT": port}
    out = run_ai(HXBOX, "tools", "--tool", "diff", "--enable", "--open", env=env)
    assert out.rc == 0, out
    reply = json.loads(out.out)
    assert reply["open_result"] == "禾岫文本比对 已打开" and reply["running"] is True and reply["enabled"] is True
    assert started_lines(diff, 1)[0].split("|")[2] == ""  # not a hidden-start tool
    assert find_window("HexiuDiffMainWnd", env=fresh_prefix, visible=True)

    # A running tool is summoned, not started again.
    out = run_ai(HXBOX, "tools", "--open", "clip", env=env)
    assert json.loads(out.out)["open_result"] == "剪贴板历史 已唤起"
    assert find_window("HexiuClipMain", env=fresh_prefix, visible=True, timeout=5)
    assert len(started_lines(clip, 1)) == 1

    # Ending a tool through the channel.
    r = http("POST", port, "/api/tools/exit", {"tool": "diff"}).json
    assert r["ok"] is True and r["exit_result"] == "禾岫文本比对 已退出" and r["running"] is False
    assert gone("HexiuDiffMainWnd", fresh_prefix)

    # Opened again, then the hub quits: every tool it started ends with it.
    assert http("POST", port, "/api/tools", {"tool": "diff", "open": True}).json["open_result"] == "禾岫文本比对 已打开"
    assert len(started_lines(diff, 2)) == 2
    wininfo("post", "HexiuBoxMain", 0x0111, 4004, 0, env=fresh_prefix)
    assert hub.wait(20) == 0
    log = hub.proc.stderr.read().decode("utf-8", "replace")
    assert "退出清理：已结束 3 个工具进程，无残留" in log
    assert gone("HexiuClipMain", fresh_prefix) and gone("HexiuDiffMainWnd", fresh_prefix)


def test_a_tool_missing_from_the_tools_root_is_reported(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "settings.json").write_text(json.dumps({"tools_root": wine_path(tmp_path / "nowhere")}))
    port = free_port()
    start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    r = http("POST", port, "/api/tools", {"tool": "pass", "open": True}).json
    assert r["open_result"] == ("密码库 无法启动：未构建：缺少 hx-pass.exe（请先在对应仓库执行 build.ps1，"
                                "或把 exe 放进工具根目录）")
    assert r["running"] is False
