"""The hub's reminder windows driven as a person would: the reminder and
pomodoro window opened from the panel card, the tray's command ids and the
panel, its rows and buttons clicked and typed into, the repeat picker, the
edit dialog, the confirmation popup and the trash window. Effects are read
back through the control channel, the files and the hub's log, which notes
every hint and field message a window shows. One hub serves the module; the
tests run in file order on it."""
import datetime
import json
import re
import subprocess
import time

import pytest

import conftest
from conftest import DIST, find_window, free_port, http, painted_shot, start_program, wait_for, wine_path, wininfo

HXBOX = DIST / "hxbox.exe"
MAIN, REMIND, EDIT, REPEAT, TRASH, CONFIRM = ("HexiuBoxMain", "HexiuRemindTool", "HexiuRemindEdit",
                                              "HexiuRemindRepeat", "HexiuBoxTrash", "HXUI_CONFIRM")
WM_CLOSE, WM_COMMAND, WM_KEYDOWN = 0x0010, 0x0111, 0x0100
RELOAD, POM_SYNC = 0x8000 + 2, 0x8000 + 3
BG = (0x0F, 0x11, 0x15)
WEEK = "日一二三四五六"
CARD_H, GAP = 152, 16
ON = {"diff", "export", "pdf", "dl"}  # with the reminder and settings cards: two rows of three


class Hub:
    def __init__(self, env, data):
        self.env, self.data, self.port, self.prog = env, data, free_port(), None

    def log(self):
        return (self.data / "hub.log").read_text(encoding="utf-8", errors="replace")

    def shown(self, window):
        """The texts the window has shown, oldest first."""
        return re.findall(rf"界面提示\[{window}\] (.*)", self.log())

    def expect(self, window, text, timeout=10):
        wait_for(lambda: self.shown(window) and self.shown(window)[-1] == text, timeout,
                 f"[{window}] {text!r}, last {self.shown(window)[-1:]}")

    def win(self, cls, visible=True, timeout=10):
        w = find_window(cls, env=self.env, visible=visible, timeout=timeout)
        assert w is not None, f"{cls} not {'shown' if visible else 'hidden'}"
        return w

    def post(self, cls, msg, wp=0, lp=0):
        assert wininfo("post", cls, msg, wp, lp, env=self.env).rc == 0

    def controls(self, cls):
        r = wininfo("children", cls, env=self.env)
        assert r.rc == 0, r
        return [json.loads(line) for line in r.out.splitlines() if line.strip()]

    def button(self, cls, text):
        return next(c for c in self.controls(cls) if c["class"] == "HXUI_BUTTON" and c["text"] == text
                    and c["visible"])

    def click(self, cls, x, y):
        assert wininfo("click", cls, x, y, env=self.env).rc == 0

    def press(self, cls, text):
        b = self.button(cls, text)
        assert b["enabled"], f"{text} is disabled"
        self.click(cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2)

    def boxes(self, cls):
        """The window's text boxes in creation order, each with its inner text."""
        out, cs = [], self.controls(cls)
        for i, c in enumerate(cs):
            if c["class"] == "HXUI_EDITBOX":
                inner = cs[i + 1] if i + 1 < len(cs) and cs[i + 1]["class"] == "Edit" else None
                out.append({**c, "value": inner["text"] if inner else ""})
        return out

    def type(self, cls, box, text):
        b = self.boxes(cls)[box]
        self.click(cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2)  # an empty box shows its inner control
        # The click is queued: the inner control may show a moment later.
        wait_for(lambda: wininfo("type", cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2, text or "\b",
                                 env=self.env).rc == 0, what="typed into the box")
        if not text:
            wait_for(lambda: self.boxes(cls)[box]["value"] == "", what="box emptied")

    def rows(self):
        return self.get("/api/reminders")["reminders"]

    def get(self, path):
        r = http("GET", self.port, path)
        assert r.status == 200, r
        return r.json

    def row(self, i, cls=REMIND):
        """Clicks row i of the window's list (rows about 70 pixels high)."""
        lst = next(c for c in self.controls(cls) if c["class"] == "HXUI_LIST")
        self.click(cls, lst["x"] + 120, lst["y"] + 30 + 70 * i)

    def confirm(self, ok_text):
        self.win(CONFIRM)
        self.press(CONFIRM, ok_text)
        self.win(CONFIRM, visible=False)


def shot(hub, name, cls, timeout=8):
    """The window's client area as a PNG under artifacts, taken again until it has painted."""
    return painted_shot(hub.win(cls), conftest.ARTIFACTS / name, BG, timeout=timeout)


def today():
    return datetime.date.today()


CARD, MUTED = (0x1A, 0x1E, 0x2E), (0x8B, 0x90, 0xA8)
PRIMARY_FACES = [(0x68, 0x4F, 0xD5), (0x5D, 0x47, 0xBD)]  # the accent toward BG by 0.18, hovered 0.28


def pixels(png, box):
    """(x, y, (r, g, b)) of every pixel of box (left, top, width, height) of a PNG."""
    l, t, w, h = box
    out = subprocess.run(["convert", str(png), "-crop", f"{w}x{h}+{l}+{t}", "+repage", "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    for line in out.splitlines()[1:]:
        m = re.match(r"(\d+),(\d+): \((\d+),(\d+),(\d+)", line)
        if m:
            x, y, r, g, b = map(int, m.groups())
            yield x, y, (r, g, b)


def near(a, b, tol):
    return max(abs(x - y) for x, y in zip(a, b)) <= tol


def lean(png, box):
    """How far the ink inside box leans forward: the pixels that stand out of
    the card, their x fitted against their height (0 for upright text, about
    0.2 for slanted)."""
    ink = [(x, y) for x, y, c in pixels(png, box) if not near(c, CARD, 40)]
    assert len(ink) > 50, "no text in the box"
    mx, my = sum(x for x, _ in ink) / len(ink), sum(y for _, y in ink) / len(ink)
    cov = sum((x - mx) * (y - my) for x, y in ink)
    return -cov / sum((y - my) ** 2 for _, y in ink)


def inside(box):
    """The text area of a box from the probe: its frame left out."""
    return (box["x"] + 4, box["y"] + 6, box["w"] - 8, box["h"] - 12)


@pytest.fixture(scope="module")
def hub(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("remindwin")
    h = Hub(fresh_prefix, data)
    tools = conftest.prefix_dirs(fresh_prefix)["appdata"] / "HexiuBox" / "tools.json"
    tools.parent.mkdir(parents=True, exist_ok=True)
    tools.write_text(json.dumps({r: r in ON for r in ["clip", "pass", "notes", "vpn", "tunnel", "salary", "dudu", *ON]}))
    h.prog = start_program(HXBOX, ["-audit", "-data", wine_path(data), "-port", h.port, "-work", "0.5", "-break", "1",
                                   "-log", wine_path(data / "hub.log")], env=fresh_prefix, port=h.port)
    conftest._started.remove(h.prog)  # kept for the whole module
    h.win(MAIN)
    yield h
    h.prog.stop()


def test_the_window_opens_from_the_card_the_tray_id_and_audits_clean(hub):
    hub.post(MAIN, WM_COMMAND, 4011)
    w = hub.win(REMIND)
    assert (w["client_width"], w["client_height"]) == (1040, 720)
    assert w["title"] == "提醒 · 番茄钟"
    hub.post(REMIND, WM_CLOSE)
    hub.win(REMIND, visible=False)

    # The reminder card is the panel's first card.
    main = hub.win(MAIN)
    hero = main["client_height"] - (64 + 20 + 2 * CARD_H + GAP + 56 + 18)
    hub.click(MAIN, 28 + 60, 64 + hero + 20 + 60)
    hub.win(REMIND)
    assert hub.button(REMIND, "撤销删除")["enabled"] is False
    for t in ("启用/停用", "删 除", "立即测试", "编 辑", "全 选", "删除选中"):
        assert hub.button(REMIND, t)["enabled"] is False, t
    shot(hub, "hxbox_remind_window_empty.png", REMIND)

    # An empty list sends the user to the title box.
    lst = next(c for c in hub.controls(REMIND) if c["class"] == "HXUI_LIST")
    hub.click(REMIND, lst["x"] + lst["w"] // 2, lst["y"] + lst["h"] // 2)
    hub.expect("提醒", "请在上方「新建提醒」填写标题与时间，再点「添加」")

    r = http("GET", hub.port, "/api/ui/audit", timeout=30).json
    got = {x["window"]: x for x in r["results"]}
    for name in ("remind", "edit"):
        assert name in got and got[name]["issues"] == 0, got.get(name)


def test_a_placeholder_reads_as_a_hint_and_never_as_a_value(hub):
    """The time box's placeholder "09:30" is muted and slanted; the same text
    typed in stands upright in the value's colour."""
    hub.win(REMIND)
    box = hub.boxes(REMIND)[1]
    png = shot(hub, "hxbox_remind_placeholder.png", REMIND)
    assert lean(png, inside(box)) > 0.1
    assert any(near(c, MUTED, 3) for _, _, c in pixels(png, inside(box)))
    hub.type(REMIND, 1, "09:30")
    hub.click(REMIND, hub.boxes(REMIND)[0]["x"] + 20, box["y"] + box["h"] // 2)  # the focus leaves the box
    time.sleep(0.5)
    png = shot(hub, "hxbox_remind_value.png", REMIND)
    assert abs(lean(png, inside(box))) < 0.08
    assert not any(near(c, MUTED, 3) for _, _, c in pixels(png, inside(box)))
    hub.type(REMIND, 1, "")


def test_adding_refuses_an_empty_title_and_a_bad_time(hub):
    hub.win(REMIND)
    for title, when, field, hint in [
        ("", "09:30", "请填写标题", "添加失败：「标题」为必填项"),
        ("喝水", "abc", "请填写 HH:MM（如 09:30）", "添加失败：「时间」格式不对"),
        ("喝水", "24:00", "请填写 HH:MM（如 09:30）", "添加失败：「时间」格式不对"),
    ]:
        hub.type(REMIND, 0, title)
        hub.type(REMIND, 1, when)
        hub.press(REMIND, "添 加")
        hub.expect("提醒", hint)
        assert hub.shown("提醒")[-2] == field
        assert hub.rows() == []
    hub.type(REMIND, 1, "9:05")
    hub.type(REMIND, 2, "  一杯温水 ")
    hub.press(REMIND, "添 加")
    hub.expect("提醒", "已添加提醒 #1：喝水（09:05）")
    r = hub.rows()
    assert [(x["title"], x["time"], x["repeat"], x["note"]) for x in r] == [("喝水", "09:05", "daily", "一杯温水")]
    boxes = hub.boxes(REMIND)
    assert [b["value"] for b in boxes[:3]] == ["", "9:05", ""]  # the time and the rule stay


def test_each_repeat_rule_is_chosen_in_the_picker(hub):
    wd = (today().isoweekday()) % 7
    rep_btn = lambda: next(c for c in hub.controls(REMIND) if c["text"].startswith("重复："))  # noqa: E731

    def open_picker():
        b = rep_btn()
        hub.click(REMIND, b["x"] + 20, b["y"] + 18)
        hub.win(REPEAT)

    open_picker()
    # Wine under Xvfb shows a window moved while hidden as a black surface,
    # so this grab may come out black; it is kept for a real screen.
    shot(hub, "hxbox_repeat_picker_daily.png", REPEAT, timeout=1)
    hub.press(REPEAT, "每周")
    assert [b["text"] for b in hub.controls(REPEAT) if b["text"].startswith("周") and b["visible"]] == \
        ["周一", "周二", "周三", "周四", "周五", "周六", "周日"]
    hub.press(REPEAT, "保 存")
    hub.win(REPEAT, visible=False)
    hub.expect("提醒", f"重复策略：周{WEEK[wd]} 09:05 提醒")  # an unset weekday is today's
    assert rep_btn()["text"] == f"重复：每周{WEEK[wd]}"
    assert hub.boxes(REMIND)[1]["value"] == "09:05"

    open_picker()
    hub.press(REPEAT, "周一")
    hub.press(REPEAT, "保 存")
    hub.expect("提醒", "重复策略：周一 09:05 提醒")
    assert rep_btn()["text"] == "重复：每周一"

    open_picker()
    hub.press(REPEAT, "每月")
    assert hub.boxes(REPEAT)[0]["value"] == str(today().day)  # an unset day is today's
    hub.type(REPEAT, 0, "32")
    hub.press(REPEAT, "保 存")
    hub.expect("重复", "「每月日期」应为 1–31 的整数")
    hub.win(REPEAT)
    hub.type(REPEAT, 0, "31")
    hub.press(REPEAT, "保 存")
    hub.expect("提醒", "重复策略：每月 31 日 09:05 提醒")
    assert rep_btn()["text"] == "重复：每月 31 日"

    open_picker()
    hub.press(REPEAT, "指定日期")
    assert hub.boxes(REPEAT)[1]["value"] == today().isoformat()
    hub.type(REPEAT, 1, (today() - datetime.timedelta(days=1)).isoformat())
    hub.press(REPEAT, "保 存")
    hub.expect("重复", "「指定日期」不能早于今天")
    hub.type(REPEAT, 1, "2030-1-2")
    hub.press(REPEAT, "保 存")
    hub.expect("重复", "「指定日期」格式应为 YYYY-MM-DD（如 2026-11-05）")
    hub.type(REPEAT, 1, "2030-01-02")
    hub.press(REPEAT, "保 存")
    hub.expect("提醒", "重复策略：2030-01-02 09:05 提醒一次")
    assert rep_btn()["text"] == "重复：指定日期"
    assert hub.boxes(REMIND)[1]["value"] == "2030-01-02 09:05"

    # Cancel and Escape hand nothing back.
    open_picker()
    hub.press(REPEAT, "每天")
    hub.press(REPEAT, "取 消")
    hub.win(REPEAT, visible=False)
    assert rep_btn()["text"] == "重复：指定日期"

    hub.type(REMIND, 0, "体检")
    hub.press(REMIND, "添 加")
    hub.expect("提醒", "已添加提醒 #2：体检（2030-01-02 09:05）")
    assert [(x["repeat"], x["datetime"]) for x in hub.rows()][1] == ("none", "2030-01-02 09:05")

    open_picker()
    hub.press(REPEAT, "每天")
    hub.press(REPEAT, "保 存")
    hub.expect("提醒", "重复策略：每天 09:05 提醒")
    assert rep_btn()["text"] == "重复：每天"


def test_the_edit_window_refuses_each_bad_field_in_order(hub):
    hub.row(0)
    hub.expect("提醒", "已选中 #1：喝水（09:05）")
    hub.press(REMIND, "编 辑")
    w = hub.win(EDIT)
    assert w["title"] == "编辑提醒"
    boxes = hub.boxes(EDIT)
    assert [b["value"] for b in boxes] == ["喝水", "09:05", "一杯温水", "0", "10"]
    shot(hub, "hxbox_remind_edit.png", EDIT)
    before = hub.rows()
    cases = [  # title, time, lead, snooze -> the message
        (" ", "abc", "x", "x", "请填写「标题」（必填）"),
        ("喝温水", " ", "x", "x", "请填写「时间」（HH:MM，如 09:30）"),
        ("喝温水", "abc", "181", "10", "「提前提醒」应为 0–180 的整数分钟"),
        ("喝温水", "abc", "5", "121", "「稍后提醒」应为 1–120 的整数分钟"),
        ("喝温水", "abc", "5", "1.5", "「稍后提醒」应为 1–120 的整数分钟"),
        ("喝温水", "abc", "5", "15", "「时间」格式应为 HH:MM（如 09:30）"),
    ]
    for title, when, lead, snooze, msg in cases:
        for i, v in ((0, title), (1, when), (3, lead), (4, snooze)):
            hub.type(EDIT, i, v)
        hub.press(EDIT, "保 存")
        hub.expect("编辑", msg)
        hub.win(EDIT)
        assert hub.rows() == before
    shot(hub, "hxbox_remind_edit_error.png", EDIT)

    # A chip applies its rule at once; then a good save.
    hub.type(EDIT, 1, "7:45")
    hub.press(EDIT, "每周")  # the stored weekday of a daily reminder is 0, a valid Sunday
    assert hub.button(EDIT, "重复：每周日")
    assert hub.boxes(EDIT)[1]["value"] == "07:45"
    hub.press(EDIT, "启用：开")
    assert hub.button(EDIT, "启用：关")
    hub.press(EDIT, "保 存")
    hub.win(EDIT, visible=False)
    hub.expect("提醒", "已更新提醒 #1：喝温水")
    r = hub.rows()[0]
    assert (r["title"], r["time"], r["repeat"], r["weekday"], r["lead_min"], r["snooze_min"], r["enabled"]) == \
        ("喝温水", "07:45", "weekly", 0, 5, 15, False)

    # Escape on the dialog itself closes it without saving.
    hub.row(0)
    hub.press(REMIND, "编 辑")
    hub.win(EDIT)
    hub.post(EDIT, WM_KEYDOWN, 0x1B)
    hub.win(EDIT, visible=False)
    assert hub.rows()[0] == r


CHIPS = ("每天", "每周", "每月", "指定日期")


def test_the_edit_window_labels_its_time_box_and_shows_the_chosen_rule(hub):
    """The time label stands right over its box (the chips come after the
    time row), and the chip of the dialog's rule is drawn chosen: the loaded
    reminder's at opening, then each clicked one."""
    hub.row(0)
    hub.press(REMIND, "编 辑")
    hub.win(EDIT)
    title, time_box = hub.boxes(EDIT)[:2]
    chips = [hub.button(EDIT, t) for t in CHIPS]
    assert all(c["y"] > time_box["y"] + time_box["h"] for c in chips)
    assert title["y"] + title["h"] < time_box["y"]
    # The label's line, one small gap (8) over the box, in the label colour.
    png = shot(hub, "hxbox_remind_edit_labels.png", EDIT)
    band = (time_box["x"], time_box["y"] - 8 - 22, 160, 22)
    assert sum(near(c, MUTED, 3) for _, _, c in pixels(png, band)) >= 30

    def chosen(png):
        """The chips drawn with the main button's accent face (normal or under
        the pointer), which fills the chip to its edge: a plain chip, even
        hovered, keeps an outline of another colour round its face."""
        def face(c):
            row = {x: col for x, _, col in pixels(png, (c["x"], c["y"] + c["h"] // 2, 4, 1))}
            return row[0] if row[0] == row[3] else None
        return [t for t, c in zip(CHIPS, chips) if face(c) and any(near(face(c), f, 3) for f in PRIMARY_FACES)]
    assert chosen(png) == ["每周"]  # the reminder saved weekly above
    for t in ("每月", "指定日期", "每天"):
        hub.press(EDIT, t)
        time.sleep(0.5)
        assert chosen(shot(hub, "hxbox_remind_edit_chips.png", EDIT)) == [t]
    hub.post(EDIT, WM_KEYDOWN, 0x1B)  # nothing saved
    hub.win(EDIT, visible=False)


def test_delete_undo_batch_and_restore_from_the_trash(hub):
    # Rows: 喝温水, 体检; a third one comes over the channel and the list reloads.
    assert http("POST", hub.port, "/api/reminders", {"title": "站起来", "time": "23:59"}).status == 200
    wait_for(lambda: hub.button(REMIND, "多 选"))
    hub.row(2)
    hub.expect("提醒", "已选中 #3：站起来（23:59）")

    hub.press(REMIND, "删 除")
    hub.confirm("删 除")
    hub.expect("提醒", "已删除「站起来」 · 可点「撤销删除」或「最近删除」恢复")
    assert [x["title"] for x in hub.rows()] == ["喝温水", "体检"]
    hub.press(REMIND, "撤销删除")
    hub.expect("提醒", "已恢复提醒：站起来")
    assert [x["title"] for x in hub.rows()] == ["喝温水", "体检", "站起来"]

    # Cancel in the confirmation keeps everything.
    hub.row(0)
    hub.press(REMIND, "删 除")
    hub.win(CONFIRM)
    hub.press(CONFIRM, "取 消")
    hub.win(CONFIRM, visible=False)
    assert len(hub.rows()) == 3

    # Delete the last row, then the first: the last one's place is gone when it comes back.
    hub.row(2)
    hub.press(REMIND, "删 除")
    hub.confirm("删 除")
    hub.row(0)
    hub.press(REMIND, "删 除")
    hub.confirm("删 除")
    assert [x["title"] for x in hub.rows()] == ["体检"]

    hub.press(REMIND, "最近删除")
    w = hub.win(TRASH)
    assert (w["client_width"], w["client_height"]) == (620, 460)
    assert hub.button(TRASH, "恢复选中")["enabled"] is False
    shot(hub, "hxbox_remind_trash.png", TRASH)
    hub.row(1, cls=TRASH)  # 站起来, deleted from place 3
    hub.expect("最近删除", "选中后点「恢复选中」即可放回原位置")
    hub.press(TRASH, "恢复选中")
    hub.expect("最近删除", "原位置已被占用，已恢复到列表末尾：站起来")
    assert [x["title"] for x in hub.rows()] == ["体检", "站起来"]
    hub.row(0, cls=TRASH)
    hub.press(TRASH, "恢复选中")
    hub.expect("最近删除", "已恢复：喝温水")
    assert [x["title"] for x in hub.rows()] == ["喝温水", "体检", "站起来"]
    assert hub.shown("最近删除")[-2] == "回收站是空的；删除条目后会出现在这里（保留 7 天）"

    # A batch: multi-select, select all, delete selected.
    hub.press(TRASH, "关 闭")
    hub.win(TRASH, visible=False)
    hub.press(REMIND, "多 选")
    assert hub.button(REMIND, "退出多选")
    hub.expect("提醒", "已勾选 0 条 · 点「删除选中」批量删除")
    assert hub.button(REMIND, "删除选中")["enabled"] is False
    hub.press(REMIND, "全 选")
    hub.expect("提醒", "已勾选 3 条 · 点「删除选中」批量删除")
    assert hub.button(REMIND, "取消全选")
    hub.press(REMIND, "删除选中")
    hub.confirm("删除 3 条")
    hub.expect("提醒", "已删除 3 条提醒 · 可点「撤销删除」逐条恢复")
    assert hub.rows() == []
    assert hub.button(REMIND, "多 选") and hub.button(REMIND, "撤销删除")["enabled"]
    for title in ("站起来", "体检", "喝温水"):
        hub.press(REMIND, "撤销删除")
        hub.expect("提醒", f"已恢复提醒：{title}")
    assert [x["title"] for x in hub.rows()] == ["喝温水", "体检", "站起来"]


def test_a_channel_change_ends_multi_select_and_new_minutes_show(hub):
    hub.press(REMIND, "多 选")
    hub.row(1)
    hub.expect("提醒", "已勾选 1 条 · 点「删除选中」批量删除")
    assert http("PUT", hub.port, "/api/reminders/2", {"note": "空腹"}).status == 200
    wait_for(lambda: hub.button(REMIND, "多 选"), what="single mode again")
    assert hub.button(REMIND, "全 选")["enabled"] is False
    assert hub.button(REMIND, "删除选中")["enabled"] is False

    r = http("POST", hub.port, "/api/pomodoro/config", {"work": 12.5, "break": 3})
    assert r.status == 200, r
    wait_for(lambda: [b["value"] for b in hub.boxes(REMIND)[3:5]] == ["12.5", "3"], what="minute boxes")
    hub.type(REMIND, 3, "0.5")
    hub.type(REMIND, 4, "1")
    hub.press(REMIND, "应用")
    wait_for(lambda: any(s.startswith("番茄时长已更新（工作 0.5 / 休息 1）") for s in hub.shown("提醒")))
    settings = json.loads((hub.data / "settings.json").read_text("utf-8"))
    assert (settings["work_min"], settings["break_min"]) == (0.5, 1)
    hub.type(REMIND, 3, "0.7")
    hub.press(REMIND, "应用")
    wait_for(lambda: hub.shown("提醒")[-1].startswith("工作时长："), what="refused minutes")
    assert json.loads((hub.data / "settings.json").read_text("utf-8"))["work_min"] == 0.5


def test_the_pomodoro_block_follows_its_state(hub):
    def enabled():
        return tuple(hub.button(REMIND, t)["enabled"] for t in ("开 始", pause_text(), "重 置", "跳 过"))

    def pause_text():
        return "继 续" if any(b["text"] == "继 续" for b in hub.controls(REMIND)) else "暂 停"

    state = lambda: hub.get("/api/pomodoro")["state"]  # noqa: E731
    assert state() == "空闲"
    wait_for(lambda: enabled() == (True, False, False, False), what="idle buttons")
    shot(hub, "hxbox_remind_window_idle.png", REMIND)  # the countdown reads 00:30
    hub.press(REMIND, "开 始")
    assert state() == "工作"
    wait_for(lambda: enabled() == (False, True, True, True), what="running buttons")
    hub.press(REMIND, "暂 停")
    assert state() == "暂停"
    wait_for(lambda: pause_text() == "继 续", what="继 续")
    assert enabled() == (False, True, True, True)
    shot(hub, "hxbox_remind_window_paused.png", REMIND)
    hub.press(REMIND, "继 续")
    assert state() == "工作"
    wait_for(lambda: pause_text() == "暂 停", what="暂 停 again")
    hub.press(REMIND, "重 置")
    assert state() == "空闲"

    # The tray's entries, then the window shows.
    hub.post(REMIND, WM_CLOSE)
    hub.win(REMIND, visible=False)
    hub.post(MAIN, WM_COMMAND, 4002)
    hub.win(REMIND)
    assert state() == "工作"
    hub.post(MAIN, WM_COMMAND, 4003)
    wait_for(lambda: state() == "暂停")
    hub.post(MAIN, WM_COMMAND, 4003)
    wait_for(lambda: state() == "工作")
    hub.post(MAIN, WM_COMMAND, 4002)  # already running: refused, told in the hint
    wait_for(lambda: hub.shown("提醒")[-1].startswith("番茄钟："), what="refused start")
    hub.press(REMIND, "重 置")


def test_every_reminder_window_audited_itself_clean_on_first_show(hub):
    """Under -audit each window audits itself the first time it is shown;
    the shared log holds one summary per window and no finding lines."""
    log = conftest.prefix_dirs(hub.env)["localappdata"] / "hxui" / "layout-audit.log"
    text = log.read_text(encoding="utf-8", errors="replace")
    (conftest.ARTIFACTS / "hxbox_remind_layout_audit.log").write_text(text, encoding="utf-8")
    for cls in (REMIND, EDIT, REPEAT, TRASH):
        summaries = re.findall(rf"host={cls} boxes=\d+.* issues=(\d+)", text)
        assert summaries and set(summaries) == {"0"}, (cls, summaries)
        # Count lines ("  outside=2 host=…", "  text-clip-v=1 text-vgap=0 host=…") name what was wrong.
        findings = [line for line in text.splitlines() if f"host={cls} " in line and line.startswith("  ")
                    and any(k in ("outside", "text-clip-v", "text-clip-parent", "text-vgap") and n != "0"
                            for k, n in re.findall(r"([a-z-]+)=(\d+)", line.split("host=")[0]))]
        assert findings == [], findings

