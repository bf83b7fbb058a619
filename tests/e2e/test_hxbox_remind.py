"""The hub's reminders and pomodoro, driven as a script or a person would:
its `ai` client and control channel, its files, the alert popup on the
screen (clicked, dragged, audited) and restarts. One hub per step, in one
prefix of the module's own, so the trash in %APPDATA% is this module's."""
import ctypes
import datetime
import json
import re
import time

import pytest

from conftest import (DIST, find_window, free_port, http, prefix_dirs, run_ai, screenshot, start_program,
                      wine_path, wininfo)

HXBOX = DIST / "hxbox.exe"
ALERT = "HexiuBoxAlert"


def go_json(v):
    """The stores' file form: two-space indent, HTML characters escaped, no final newline."""
    text = json.dumps(v, ensure_ascii=False, indent=2)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def reminder(id, title, dt, **kw):
    r = {"id": id, "title": title, "time": dt[11:], "datetime": dt, "repeat": "none", "weekday": 0, "month_day": 0,
         "note": "", "enabled": True, "lead_min": 0, "snooze_min": 10, "last_fired": "", "snoozed_until": "",
         "muted_today": ""}
    r.update(kw)
    return r


class Hub:
    def __init__(self, prefix, data):
        self.prefix, self.data, self.port, self.proc = prefix, data, free_port(), None

    def start(self):
        env = {**self.prefix, "HXUI_LAYOUT_DEBUG": "1"}
        self.proc = start_program(HXBOX, ["-data", wine_path(self.data), "-port", self.port, "-work", "3s",
                                          "-break", "2s", "-log", wine_path(self.data / "hub.log")],
                                  env=env, port=self.port)
        return self

    def stop(self):
        wininfo("post", "HexiuBoxMain", 0x0111, 4004, 0, env=self.prefix)  # the tray's "退出"
        assert self.proc.wait(20) == 0

    def ai(self, *args):
        r = run_ai(HXBOX, *args, "--port", self.port, env=self.prefix)
        return r.rc, json.loads(r.out)

    def get(self, path):
        r = http("GET", self.port, path)
        assert r.status == 200, r
        return r.json

    def log(self):
        return (self.data / "hub.log").read_text(encoding="utf-8", errors="replace")

    def wait_log(self, pattern, count=1, timeout=25):
        deadline = time.time() + timeout
        while True:
            found = re.findall(pattern, self.log())
            if len(found) >= count or time.time() > deadline:
                return found
            time.sleep(0.2)

    def popup(self, visible=True, timeout=25):
        return find_window(ALERT, timeout=timeout, env=self.prefix, visible=visible)

    def shown(self):
        """kind and id of the alert on screen, from the popup's last log line."""
        kind, id_ = re.findall(r"弹窗显示 kind=(\w+) id=(\d+)", self.log())[-1]
        return kind, int(id_)

    def click_button(self, index):
        """Clicks know (0), later (1) or mute (2) where the logged layout put it."""
        w = self.popup()
        m = re.findall(r"客户区=(\d+)x(\d+) .* 按钮=\[(\d+)@(\d+),(\d+)@(\d+),(\d+)@(\d+)\]", self.log())[-1]
        h = int(m[1])
        bw, bx = int(m[2 + 2 * index]), int(m[3 + 2 * index])
        assert w["client_height"] == h
        assert wininfo("click", ALERT, bx + bw // 2, h - 58 + 17, env=self.prefix).rc == 0


@pytest.fixture(scope="module")
def data(tmp_path_factory):
    return tmp_path_factory.mktemp("remind")


def drag(prefix, x0, y0, dx, dy):
    """Drags a window the way its caption would: the system move loop, then
    the pointer moved and released on the X server."""
    x11, xt = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    d = ctypes.c_void_p(x11.XOpenDisplay(None))

    def motion(x, y):
        xt.XTestFakeMotionEvent(d, -1, x, y, 0)
        x11.XFlush(d)

    def button(down):
        xt.XTestFakeButtonEvent(d, 1, down, 0)
        x11.XFlush(d)

    try:
        motion(x0, y0)
        time.sleep(0.3)
        button(1)
        time.sleep(0.3)
        wininfo("post", ALERT, 0x0112, 0xF012, 0, env=prefix)  # WM_SYSCOMMAND, SC_MOVE by the caption
        time.sleep(1.0)
        for i in range(1, 11):
            motion(x0 + dx * i // 10, y0 + dy * i // 10)
            time.sleep(0.05)
        time.sleep(0.3)
    finally:
        button(0)
        x11.XCloseDisplay(d)


def test_past_one_offs_fire_once_and_their_buttons_change_them(fresh_prefix, data, artifacts_dir):
    seeded = [reminder(1, "喝水", "2020-01-01 08:00", note="一杯温水", snooze_min=25),
              reminder(2, "站起来", "2020-01-02 09:30")]
    (data / "reminders.json").write_text(go_json(seeded), encoding="utf-8")
    # No network here: from its judgement time on, the weather's daily alert
    # would take the popup these reminders are read from.
    (data / "settings.json").write_text('{"weather_on": false}', encoding="utf-8")
    hub = Hub(fresh_prefix, data).start()
    started = datetime.datetime.now()

    assert hub.popup(), "the first pass did not show the popup"
    deadline = time.time() + 5
    while (data / "remind.log").read_bytes().count(b"\r\n") < 2 and time.time() < deadline:
        time.sleep(0.1)
    lines = (data / "remind.log").read_bytes().decode().split("\r\n")
    assert len(lines) == 3 and lines[2] == "", lines
    for line, (id_, title) in zip(lines, [(1, "喝水"), (2, "站起来")]):
        assert re.fullmatch(rf"\d{{4}}-\d\d-\d\d \d\d:\d\d:\d\d 触发提醒 id={id_} 标题=\"{title}\" 重复=none", line), line
    listed = hub.get("/api/reminders")["reminders"]
    stamp = lines[0][:16]
    assert [r["last_fired"] for r in listed] == [stamp, lines[1][:16]]
    assert hub.shown() == ("reminder", 1)
    screenshot(artifacts_dir / "hxbox_alert.png")

    hub.click_button(1)  # later: snoozed by its own 25 minutes, and the next alert follows at once
    assert hub.wait_log(r"弹窗显示 kind=reminder id=2")
    assert hub.popup()
    hub.click_button(2)  # mute
    assert hub.popup(visible=False, timeout=5)
    listed = hub.get("/api/reminders")["reminders"]
    until = datetime.datetime.strptime(listed[0]["snoozed_until"], "%Y-%m-%d %H:%M")
    assert datetime.timedelta(minutes=24) <= until - started.replace(second=0, microsecond=0) <= \
        datetime.timedelta(minutes=26)
    assert listed[1]["muted_today"] == listed[1]["last_fired"][:10]
    assert "稍后提醒 id=1 间隔=25分钟" in hub.log()
    saved = (data / "reminders.json").read_text(encoding="utf-8")
    assert saved == go_json(listed)

    # After a restart nothing fires again: the first pass comes 3 s after the start.
    hub.stop()
    hub.start()
    time.sleep(6)
    assert (data / "remind.log").read_bytes().decode().count("\r\n") == 2
    assert hub.popup(visible=False, timeout=1)
    hub.stop()


def test_popup_audits_clean_and_opens_where_it_was_dragged(fresh_prefix, data):
    hub = Hub(fresh_prefix, data).start()
    # The widest popup: a title past 416 px and a detail of more than two lines.
    long_note = "起来走一走，" * 30
    assert hub.ai("edit", "--id", "2", "--title", "站起来活动一下肩颈和腰背，" * 3, "--note", long_note)[0] == 0
    rc, out = hub.ai("test", "--id", "2")
    assert (rc, out) == (0, {"id": 2, "msg": "已触发测试提醒窗", "ok": True})
    w = hub.popup()
    assert hub.shown() == ("test", 2)
    assert hub.wait_log(r"提醒弹窗正文超 2 行，已按实测截断: 实测宽=\d+ 可用宽=416")
    assert re.findall(r"客户区=(\d+)x\d+ .* 省略=(\w+) 正文行数截断=(\w+)", hub.log())[-1] == ("520", "true", "true")
    audit = {r["window"]: r for r in hub.get("/api/ui/audit")["results"]}
    assert audit["alert"] == {"issues": 0, "window": "alert"}

    # The default place: the work area's bottom-right corner, 8 px in.
    assert w["right"] <= 1600 - 8 and w["bottom"] <= 1000 - 8
    drag(fresh_prefix, w["client_left"] + 40, w["client_top"] + 10, -500, -300)
    moved = hub.popup()
    assert (moved["left"], moved["top"]) == (w["left"] - 500, w["top"] - 300)
    assert hub.wait_log(rf"弹窗位置已记住: {moved['left']},{moved['top']}")
    settings = json.loads((data / "settings.json").read_text(encoding="utf-8"))
    assert (settings["alert_custom"], settings["alert_x"], settings["alert_y"]) == (True, moved["left"], moved["top"])

    wininfo("close", ALERT, env=fresh_prefix)  # the close box acts as "知道了"
    assert hub.popup(visible=False, timeout=5)
    hub.stop()
    hub.start()
    assert hub.ai("test", "--id", "1")[0] == 0
    again = hub.popup()
    assert (again["left"], again["top"]) == (moved["left"], moved["top"])
    hub.click_button(0)
    assert hub.popup(visible=False, timeout=5)
    hub.stop()


def test_ai_client_drives_reminders_end_to_end(fresh_prefix, data):
    hub = Hub(fresh_prefix, data).start()
    before = hub.get("/api/reminders")["reminders"]
    rc, out = hub.ai("add", "--title", "周会", "--time", "10:00", "--repeat", "weekly", "--weekday", "1",
                     "--note", "带<电脑>")
    assert rc == 0
    new = out["reminder"]
    assert out == {"msg": "已添加提醒", "ok": True, "reminder": new}
    assert list(new) == ["id", "title", "time", "datetime", "repeat", "weekday", "month_day", "note", "enabled",
                         "lead_min", "snooze_min", "last_fired", "snoozed_until", "muted_today"]
    assert (new["id"], new["repeat"], new["weekday"], new["note"]) == (3, "weekly", 1, "带<电脑>")
    raw = http("GET", hub.port, "/api/reminders").body.decode()
    assert "带\\u003c电脑\\u003e" in raw and raw.endswith("}]}\n")

    rc, out = hub.ai("edit", "--id", "3", "--time", "07:30", "--lead", "5")
    assert rc == 0 and (out["msg"], out["reminder"]["repeat"], out["reminder"]["lead_min"]) == ("已更新提醒", "daily", 5)
    rc, out = hub.ai("enable", "--id", "3", "--on", "false")
    assert rc == 0 and out["reminder"]["enabled"] is False
    assert hub.ai("list") == (0, hub.get("/api/reminders"))

    rc, out = hub.ai("del", "--id", "3")
    assert rc == 0
    assert (out["msg"], out["can_undo"], out["trash_index"], out["trash_total"], out["original_index"]) == \
        ("已删除提醒（可在「最近删除」中撤销，保留 7 天）", True, 0, 1, 2)
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?([+-]\d\d:\d\d|Z)", out["deleted_at"])
    assert hub.ai("del", "--id", "3")[0] == 1
    assert hub.get("/api/reminders")["reminders"] == before
    rc, out = hub.ai("test", "--id", "99")
    assert rc == 1

    # The trash and its log live in the prefix's own application-data folders.
    dirs = prefix_dirs(fresh_prefix)
    trash = json.loads((dirs["appdata"] / "HexiuBox" / "trash.json").read_text(encoding="utf-8"))
    assert [e["item"]["id"] for e in trash] == [3] and trash[0]["index"] == 2 and trash[0]["source"] == "reminders.json"
    assert (dirs["appdata"] / "HexiuBox" / "trash.json").read_text(encoding="utf-8") == go_json(trash)
    log = (dirs["localappdata"] / "HexiuBox" / "trash.log").read_text(encoding="utf-8")
    assert re.search(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 已删除提醒「周会」→ trash.json（原第 3 位，保留 7 天）$", log, re.M)

    # A restart with id 3 in the trash: the next reminder does not take it.
    hub.stop()
    hub.start()
    rc, out = hub.ai("add", "--title", "晚饭", "--time", "18:00")
    assert rc == 0 and out["reminder"]["id"] == 4
    ids = [r["id"] for r in hub.get("/api/reminders")["reminders"]]
    assert len(ids) == len(set(ids))
    hub.stop()


REFUSALS = [
    ("PATCH", "/api/reminders/1", {}, 405, "仅支持 PUT/DELETE"),
    ("POST", "/api/reminders/x1/test", None, 400, '提醒编号无效: "x1"'),
    ("PUT", "/api/reminders/1", {"title": "  "}, 400, "标题不能为空"),
    ("PUT", "/api/reminders/77", {"title": "a"}, 404, "提醒不存在: id=77"),
    ("POST", "/api/reminders", {"title": "a", "time": "24:00"}, 400, '时间格式应为 HH:MM 或 YYYY-MM-DD HH:MM，收到: "24:00"'),
    ("POST", "/api/pomodoro/", None, 404, "未知番茄钟操作（可用 start / pause / resume / reset / skip）"),
    ("POST", "/api/pomodoro/pause", None, 400, "番茄钟未在计时（当前：空闲），无法暂停"),
    ("GET", "/api/pomodoro/config", None, 405, "仅支持 POST/PUT"),
    ("POST", "/api/pomodoro/config", {"work": 200}, 400, "work：时长应在 0.5-180 分钟之间，收到: 200"),
    ("PUT", "/api/settings", {}, 405, "仅支持 GET/POST"),
    ("POST", "/api/settings", {"nickname": " "}, 400, "称呼不能为空"),
]


def test_pomodoro_runs_its_phases_and_the_routes_refuse_bad_input(fresh_prefix, data):
    hub = Hub(fresh_prefix, data).start()
    def files():
        return {n: (data / n).read_bytes() if (data / n).exists() else None for n in ("reminders.json", "settings.json")}

    before = files()
    for method, path, body, status, text in REFUSALS:
        r = http(method, hub.port, path, body)
        assert (r.status, r.text) == (status, text + "\n"), (method, path)
        assert r.headers["content-type"] == "text/plain; charset=utf-8" and r.headers["x-content-type-options"] == "nosniff"
    assert files() == before

    rc, out = hub.ai("pom", "start")
    assert rc == 0 and out["msg"] == "番茄钟已开始（工作 3 秒）" and out["pomodoro"]["state"] == "工作"
    # Work ends after 3 s: a break begins, the day counts one, and its alert shows.
    assert hub.wait_log(r"弹窗显示 kind=pomodoro id=0 标题=\"番茄钟\"", timeout=10)
    snap = hub.get("/api/pomodoro")
    assert snap["today_done"] == 1 and snap["state"] in ("休息", "工作")
    pom = json.loads((data / "pom.json").read_text(encoding="utf-8"))
    assert list(pom) == ["date", "today_done", "work_min", "break_min"]
    assert (pom["today_done"], pom["work_min"], pom["break_min"]) == (1, 0.05, 2 / 60)
    assert (data / "pom.json").read_text(encoding="utf-8") == go_json(pom)
    hub.click_button(0)
    assert hub.wait_log(r"弹窗显示 kind=pomodoro", count=2, timeout=10)  # the break's end follows
    assert hub.popup()
    hub.click_button(0)
    assert hub.ai("pom", "reset")[1]["msg"] == "番茄钟已重置（空闲）"

    # The raw minute forms of the configuration and settings routes.
    for body, work, brk in [({"work": "25", "break": 5}, 25, 5), ({"work": None, "work_min": 30}, 25, 5),
                            ({"work_min": " 30 ", "break_min": "2.5"}, 30, 2.5)]:
        r = http("POST", hub.port, "/api/pomodoro/config", body)
        assert r.status == 200, (body, r)
        assert (r.json["msg"], r.json["work_min"], r.json["break_min"]) == ("已即时生效", work, brk), body
    rc, out = hub.ai("pom", "config", "--work", "45", "--break", "10")
    assert rc == 0 and (out["work_min"], out["break_min"]) == (45, 10)
    r = http("POST", hub.port, "/api/settings", {"work_min": "45", "break_min": 10})
    assert r.json["msg"] == "已保存"
    r = http("POST", hub.port, "/api/settings", {"work_min": "50", "pet_visible": False})
    assert r.json["msg"] == "已即时生效" and r.json["settings"]["work_min"] == 50
    assert r.json["settings"]["pet_visible"] is False
    assert hub.get("/api/pomodoro")["work_min"] == 50
    hub.stop()


def test_an_undecodable_reminder_file_stops_the_start_and_is_kept(fresh_prefix, tmp_path):
    (tmp_path / "reminders.json").write_bytes(b'[{"id":1,"title":')
    hub = start_program(HXBOX, ["-data", wine_path(tmp_path), "-no-http", "-log", wine_path(tmp_path / "hub.log")],
                        env=fresh_prefix)
    assert hub.wait(30) == 1
    assert "初始化提醒数据失败: 数据文件不是合法 JSON: " in (tmp_path / "hub.log").read_text(encoding="utf-8")
    assert (tmp_path / "reminders.json").read_bytes() == b'[{"id":1,"title":'
