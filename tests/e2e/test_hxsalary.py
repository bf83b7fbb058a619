"""The salary clock hxsalary.exe under Wine: its file, its control channel on
127.0.0.1:9120, the single-instance guard with the show event, status clicks
in its window, the hub forwarding to it, and the exit through its own message.
One clock runs for the whole module, from a copy in a folder of its own (the
clock keeps its file beside the executable)."""
import json
import shutil
import socket
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, find_window, free_port, http, run_exe, start_program, wait_until, wine_path, wininfo)

HXSALARY = DIST / "tools" / "hxsalary.exe"
HXBOX = DIST / "hxbox.exe"
PORT = 9120
WM_KEYDOWN, VK_ESCAPE, WM_APP = 0x0100, 0x1B, 0x8000


def _port_busy():
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", PORT)) == 0


@pytest.fixture(scope="module")
def clock(fresh_prefix, tmp_path_factory):
    if _port_busy():
        pytest.skip("127.0.0.1:9120 is in use by another program")
    folder = tmp_path_factory.mktemp("salary")
    exe = folder / "hxsalary.exe"
    shutil.copy(HXSALARY, exe)
    prog = start_program(exe, ["-hidden"], env=fresh_prefix, port=PORT)
    # The clock lives for the module, not for one test.
    conftest._started.remove(prog)
    yield prog, folder
    prog.stop()


def test_first_start_writes_the_file_and_stays_hidden(clock, fresh_prefix):
    _, folder = clock
    doc = json.loads((folder / "salary.json").read_text(encoding="utf-8"))
    assert doc["config"] == {"mode": "work", "daily_hours": 8, "overtime_hours": 0, "monthly_pay": 0,
                             "month_days": 0, "has_ot_pay": False, "ot_pay": 0, "lunch_on": True,
                             "lunch_start": "12:00", "lunch_end": "13:00"}
    assert list(doc["day"]) == ["date", "status", "since", "base_ms", "ot_ms", "free_ms", "rest_ms", "lunch_skip",
                                "prev_status"]
    assert doc["day"]["status"] == "rest" and doc["day"]["base_ms"] == 0
    assert (folder / "salary.json").read_text(encoding="utf-8").startswith('{\n  "config": {\n    "mode": "work",')
    w = find_window("HexiuBoxSalary", "veru", env=fresh_prefix)
    assert w and w["visible"] is False


def test_channel_routes(clock):
    r = http("GET", PORT, "/api/ping")
    assert (r.status, r.headers["content-type"], r.text) == (200, "text/plain; charset=utf-8", "pong")
    r = http("GET", PORT, "/api/salary")
    assert r.headers["content-type"] == "application/json; charset=utf-8" and r.text.endswith("}\n")
    assert list(r.json) == ["config", "ok", "today"] and r.json["ok"] is True
    assert list(r.json["today"]) == ["date", "mode", "status", "status_label", "earned", "per_sec", "rate",
                                     "ot_rate", "base_min", "ot_min", "free_min", "rest_min", "expected",
                                     "studied_min", "slack", "lunch"]

    refusals = [
        ("GET", "/api/salary/clock", None, 405, "仅支持 POST/PUT\n"),
        ("PUT", "/api/salary", {}, 405, "仅支持 GET/POST\n"),
        ("GET", "/api/salary/reset", None, 405, "仅支持 POST\n"),
        ("POST", "/api/salary/clock", {}, 400, '未知状态 ""\n'),
        ("POST", "/api/salary/clock", {"status": "lunch"}, 400, "午休为自动状态，无需手动切换\n"),
        ("POST", "/api/salary", "[1,", 400, "参数错误：请求体应为 JSON\n"),
        ("GET", "/api/nothing", None, 404, "404 page not found\n"),
    ]
    for method, path, body, status, text in refusals:
        r = http(method, PORT, path, body)
        assert (r.status, r.text) == (status, text), (method, path)
        assert r.headers["content-type"] == "text/plain; charset=utf-8"
    # Pages of other sites and rebound names do not reach the clock.
    assert http("GET", PORT, "/api/salary", headers={"Host": "evil.example:9120"}).status == 403
    assert http("POST", PORT, "/api/salary/reset", headers={"Origin": "http://evil.example"}).status == 403

    r = http("POST", PORT, "/api/salary", {"mode": "Study", "monthly_pay": 8700, "lunch_start": "25:00",
                                           "lunch_end": " 9:5 "})
    assert r.status == 200 and r.json["ok"] is True
    assert (r.json["config"]["mode"], r.json["config"]["lunch_start"], r.json["config"]["lunch_end"]) == (
        "work", "12:00", "09:05")
    assert r.json["today"]["rate"] == 50

    r = http("PUT", PORT, "/api/salary/clock", {"status": "studyrest"})
    assert r.status == 200 and list(r.json) == ["ok", "today"]
    assert (r.json["today"]["status"], r.json["today"]["status_label"]) == ("rest", "下班休息")


def test_reset_writes_the_backup(clock):
    _, folder = clock
    r = http("POST", PORT, "/api/salary/reset", "anything")
    assert r.status == 200 and list(r.json) == ["backup_path", "ok", "today"], r
    assert r.json["backup_path"] == wine_path(folder / "salary.backup.json")
    backup = json.loads((folder / "salary.backup.json").read_text(encoding="utf-8"))
    assert backup["config"]["monthly_pay"] == 8700
    assert r.json["today"]["rest_min"] == 0 or r.json["today"]["rest_min"] < 0.05


def test_hidden_clock_counts_and_saves(clock):
    """Hidden, nothing wakes the clock but its saves: a read still finds the
    seconds counted, and the file follows within about ten seconds."""
    _, folder = clock
    saved = http("GET", PORT, "/api/salary").json["config"]
    http("POST", PORT, "/api/salary", {"monthly_pay": 1000000000})
    assert http("POST", PORT, "/api/salary/clock", {"status": "work"}).json["ok"] is True

    def on_disk():
        try:
            return json.loads((folder / "salary.json").read_text(encoding="utf-8"))["day"]["base_ms"]
        except (ValueError, KeyError):
            return None
    base = on_disk()
    first = http("GET", PORT, "/api/salary").json["today"]
    time.sleep(1.5)
    later = http("GET", PORT, "/api/salary").json["today"]
    assert later["earned"] > first["earned"] and later["base_min"] > first["base_min"], (first, later)
    assert wait_until(lambda: (on_disk() or 0) > base, timeout=13), (base, on_disk())
    http("POST", PORT, "/api/salary", {"monthly_pay": saved["monthly_pay"]})
    assert http("POST", PORT, "/api/salary/clock", {"status": "rest"}).json["ok"] is True


def test_second_start_shows_the_first_and_exits(clock, fresh_prefix):
    prog, folder = clock
    out = run_exe(folder / "hxsalary.exe", env=fresh_prefix, timeout=30)
    assert out.rc == 0
    assert find_window("HexiuBoxSalary", "veru", env=fresh_prefix, visible=True, timeout=5)
    assert prog.running()
    boxes = [line for line in wininfo("list", env=fresh_prefix).out.splitlines() if "veru已在运行" in line]
    assert boxes == []


def test_status_buttons_switch_the_clock(clock, fresh_prefix):
    assert find_window("HexiuBoxSalary", "veru", env=fresh_prefix, visible=True)
    # 工作中 at (44, 416), 摸鱼中 at (176, 416), 下班休息 at (44, 460).
    for (x, y), want in [((60, 430), "work"), ((190, 430), "slack"), ((60, 474), "rest")]:
        wininfo("click", "HexiuBoxSalary", x, y, env=fresh_prefix)
        assert wait_until(lambda: http("GET", PORT, "/api/salary").json["today"]["status"] == want), want
    # Study mode has two buttons: 学习中 at (44, 416) and 休息中 at (176, 416).
    assert http("POST", PORT, "/api/salary", {"mode": "study"}).json["today"]["status"] == "studyrest"
    for (x, y), want in [((60, 430), "study"), ((190, 430), "studyrest")]:
        wininfo("click", "HexiuBoxSalary", x, y, env=fresh_prefix)
        assert wait_until(lambda: http("GET", PORT, "/api/salary").json["today"]["status"] == want), want
    wininfo("click", "HexiuBoxSalary", 60, 474, env=fresh_prefix)  # no third button in study mode
    time.sleep(0.5)
    assert http("GET", PORT, "/api/salary").json["today"]["status"] == "studyrest"
    assert http("POST", PORT, "/api/salary", {"mode": "work"}).json["today"]["status"] == "rest"
    wininfo("post", "HexiuBoxSalary", WM_KEYDOWN, VK_ESCAPE, 0, env=fresh_prefix)
    assert find_window("HexiuBoxSalary", "veru", env=fresh_prefix, visible=False)


def window_pixels():
    """The running figure's card: the form beside it holds the caret, which blinks."""
    path = conftest.screenshot(conftest.ARTIFACTS / "hxsalary_figure.png", title="veru")
    return subprocess.run(["convert", str(path), "-crop", "320x2000+0+0", "+repage", "rgb:-"],
                          stdout=subprocess.PIPE, check=True).stdout


def test_shown_window_keeps_the_figure_running_and_follows_the_channel(clock, fresh_prefix):
    saved = http("GET", PORT, "/api/salary").json["config"]
    wininfo("post", "HexiuBoxSalary", WM_APP + 7, 0, 0, env=fresh_prefix)
    assert find_window("HexiuBoxSalary", "veru", env=fresh_prefix, visible=True)
    # About ¥1600 a second: the figure moves at every 100 ms repaint.
    http("POST", PORT, "/api/salary", {"monthly_pay": 1000000000})
    assert http("POST", PORT, "/api/salary/clock", {"status": "work"}).json["ok"] is True
    time.sleep(0.5)
    frames = [window_pixels()]
    for _ in range(3):
        time.sleep(0.4)
        frames.append(window_pixels())
    assert len(set(frames)) >= 3, "the earned figure did not advance while shown"
    # A switch made over the channel shows without a click or a show.
    assert http("POST", PORT, "/api/salary/clock", {"status": "rest"}).json["ok"] is True
    time.sleep(0.6)
    resting = window_pixels()
    time.sleep(0.4)
    assert window_pixels() == resting != frames[-1]
    http("POST", PORT, "/api/salary", {"monthly_pay": saved["monthly_pay"]})
    wininfo("post", "HexiuBoxSalary", WM_KEYDOWN, VK_ESCAPE, 0, env=fresh_prefix)
    assert find_window("HexiuBoxSalary", "veru", env=fresh_prefix, visible=False)


def test_quick_typing_in_the_pay_box_keeps_the_whole_value(clock, fresh_prefix):
    # Keys come faster than the form applies them; once typing stops the
    # clock holds what the box shows.
    wininfo("post", "HexiuBoxSalary", WM_APP + 7, 0, 0, env=fresh_prefix)
    assert find_window("HexiuBoxSalary", "veru", env=fresh_prefix, visible=True)
    for typed, want in [("12000", 12000), ("8765.5", 8765.5)]:
        # The boxes exist once the window has painted.
        assert wait_until(lambda: wininfo("type", "HexiuBoxSalary", 400, 88, typed, env=fresh_prefix).rc == 0)
        assert wait_until(lambda: http("GET", PORT, "/api/salary").json["config"]["monthly_pay"] == want), typed
    time.sleep(1)
    assert http("GET", PORT, "/api/salary").json["config"]["monthly_pay"] == 8765.5
    wininfo("post", "HexiuBoxSalary", WM_KEYDOWN, VK_ESCAPE, 0, env=fresh_prefix)

def test_a_channel_change_survives_typing_in_another_box(clock, fresh_prefix):
    # The boxes keep showing what they showed; typing into one of them applies
    # that box alone, never the stale values of the others.
    wininfo("post", "HexiuBoxSalary", WM_APP + 7, 0, 0, env=fresh_prefix)
    assert find_window("HexiuBoxSalary", "veru", env=fresh_prefix, visible=True)
    r = http("POST", PORT, "/api/salary", {"daily_hours": 6.5, "lunch_start": "11:00", "ot_pay": 30})
    assert r.json["config"]["daily_hours"] == 6.5
    assert wait_until(lambda: wininfo("type", "HexiuBoxSalary", 400, 88, "9100", env=fresh_prefix).rc == 0)
    assert wait_until(lambda: http("GET", PORT, "/api/salary").json["config"]["monthly_pay"] == 9100)
    time.sleep(0.6)
    cfg = http("GET", PORT, "/api/salary").json["config"]
    assert (cfg["daily_hours"], cfg["lunch_start"], cfg["ot_pay"], cfg["has_ot_pay"], cfg["lunch_on"]) == (
        6.5, "11:00", 30, False, True)
    http("POST", PORT, "/api/salary", {"daily_hours": 8, "lunch_start": "12:00", "ot_pay": 0})
    wininfo("post", "HexiuBoxSalary", WM_KEYDOWN, VK_ESCAPE, 0, env=fresh_prefix)


def test_hub_forwards_and_reports_the_clock_running(clock, fresh_prefix, tmp_path):
    port = free_port()
    hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-port", port], env=fresh_prefix, port=port)
    try:
        # The clock may change its status between two reads (the lunch
        # window opens or closes on its own), so the two answers are taken
        # again until a pair agrees.
        seen = []

        def forwarded():
            direct = http("GET", PORT, "/api/salary").json
            r = http("GET", port, "/api/salary")
            seen[:] = [direct, r.status, r.json]
            return r.status == 200 and r.json["config"] == direct["config"] and \
                r.json["today"]["status"] == direct["today"]["status"]
        assert wait_until(forwarded, 15), seen
        r = http("POST", port, "/api/salary/clock", {"status": "work"})
        assert r.status == 200 and r.json["today"]["status"] == "work"
        r = http("POST", port, "/api/salary/clock", {"status": "nap"})
        assert (r.status, r.text) == (400, '未知状态 "nap"\n')
        assert http("GET", port, "/api/tools").json["tools"]["salary"]["running"] is True
    finally:
        wininfo("post", "HexiuBoxMain", 0x0111, 4004, 0, env=fresh_prefix)
        hub.wait(20)


def test_exit_message_saves_and_ends(clock, fresh_prefix):
    prog, folder = clock
    http("POST", PORT, "/api/salary/clock", {"status": "slack"})
    wininfo("post", "HexiuBoxSalary", WM_APP + 6, 0, 0, env=fresh_prefix)
    assert prog.wait(20) == 0
    assert json.loads((folder / "salary.json").read_text(encoding="utf-8"))["day"]["status"] == "slack"
    log = prog.proc.stderr.read().decode("utf-8", "replace")
    assert "HTTP 控制通道: http://127.0.0.1:9120" in log
    assert "veru已启动  数据目录: " + wine_path(folder) in log and "veru已退出" in log


def test_flags_are_read_before_anything_else(clock, fresh_prefix, tmp_path):
    # Run from a folder of its own: a start that went on would write a file there.
    exe = tmp_path / "hxsalary.exe"
    shutil.copy(HXSALARY, exe)
    for args, rc in [(["-bogus"], 2), (["-h"], 0)]:
        out = run_exe(exe, *args, env=fresh_prefix)
        assert out.rc == rc, args
        assert "Usage of hxsalary:" in out.err and "静默启动：不显示主窗（引擎与托盘照常运行）" in out.err
    assert not (tmp_path / "salary.json").exists()

