"""hx-todo's windows under Xvfb: the pet and its first-run tip, the manage
window (add, validation, complete, delete with its confirmation, undo), the
trash window, the statistics window, the reminder popup (the demo, and a
to-do due today from the 30-second scan) and the exit from the pet's menu.
The window writes each hint it shows to its log; effects are read back
through the data files and the control channel. Screenshots go to the
artifacts folder; the layout audit is on."""
import datetime
import json
import re
import subprocess
import tempfile
import time

import pytest

import conftest
from conftest import (DIST, assert_audit_clean, find_window, free_port, http, painted_shot, pixel, screenshot,
                      start_program, wait_for, wine_path, wininfo)

HXTODO = DIST / "tools" / "hx-todo.exe"
PET, TIP, MANAGE, TRASH, STATS, REMIND, CONFIRM = ("HexiuTodoPet", "HexiuTodoTip", "HexiuTodoManage", "HexiuTodoTrash",
                                                   "HexiuTodoStats", "HexiuTodoRemind", "HexiuConfirm")
WM_COMMAND = 0x0111
BG = (0x0F, 0x11, 0x15)


class Todo:
    def __init__(self, env, data, log):
        self.env, self.data, self.log_path, self.port = env, data, log, free_port()

    def log(self):
        return self.log_path.read_text(encoding="utf-8", errors="replace") if self.log_path.exists() else ""

    def hints(self, window="管理窗"):
        return re.findall(rf"UI: {window}提示：(.*)", self.log())

    def expect(self, text, window="管理窗", timeout=10):
        wait_for(lambda: self.hints(window)[-1:] == [text], timeout,
                 lambda: f"{window} hint {text!r}, last {self.hints(window)[-1:]}")

    def win(self, cls, visible=True, timeout=10):
        w = find_window(cls, env=self.env, visible=visible, timeout=timeout)
        assert w is not None, f"{cls} not {'shown' if visible else 'hidden'}"
        return w

    def controls(self, cls):
        r = wininfo("children", cls, env=self.env)
        assert r.rc == 0, r
        return [json.loads(line) for line in r.out.splitlines() if line.strip()]

    def button(self, cls, text):
        return next(c for c in self.controls(cls) if c["class"] == "HXUI_BUTTON" and c["text"] == text and c["visible"])

    def click(self, cls, x, y):
        assert wininfo("click", cls, x, y, env=self.env).rc == 0

    def press(self, cls, text):
        b = self.button(cls, text)
        assert b["enabled"], f"{text} is disabled"
        self.click(cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2)

    def press_waiting(self, cls, text, popup, timeout=30):
        """A click whose handler waits for the pop-up's answer, sent from a
        process of its own (it stays in its SendMessage until the answer);
        returns that process once the pop-up is up. A loaded machine may be
        slow to start the process, or end it before it ran any of our code
        (conftest._silent_start_failure): then it is started once more. A
        click that ended without the pop-up fails at once."""
        b = self.button(cls, text)
        assert b["enabled"], f"{text} is disabled"
        deadline = time.time() + timeout
        for attempt in range(2):
            with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
                p = subprocess.Popen(["wine", str(conftest.TESTBIN / "wininfo.exe"), "click", cls,
                                      str(b["x"] + b["w"] // 2), str(b["y"] + b["h"] // 2)],
                                     env=conftest._env(self.env), stdin=subprocess.DEVNULL, stdout=out, stderr=err)
                while p.poll() is None and time.time() < deadline:
                    if find_window(popup, env=self.env, visible=True, timeout=0):
                        return p
                    time.sleep(0.2)
                if p.poll() is None:
                    p.kill()
                    raise AssertionError(f"{popup} not shown within {timeout} s of the click on {text}")
                out.seek(0)
                err.seek(0)
                o, e = out.read(), err.read()
            if attempt > 0 or not conftest._silent_start_failure(p.returncode, o, e):
                raise AssertionError(f"the click on {text} ended ({p.returncode}, {o!r}, {e!r}) without {popup}")

    def boxes(self, cls):
        out, cs = [], self.controls(cls)
        for i, c in enumerate(cs):
            if c["class"] == "HXUI_EDITBOX":
                inner = cs[i + 1] if i + 1 < len(cs) and cs[i + 1]["class"] == "Edit" else None
                out.append({**c, "value": inner["text"] if inner else ""})
        return out

    def type(self, cls, box, text):
        """Types into the box (its index, or its facts read before)."""
        b = self.boxes(cls)[box] if isinstance(box, int) else box
        self.click(cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2)
        wait_for(lambda: wininfo("type", cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2, text or "\b",
                                 env=self.env).rc == 0, what="typed into the box")

    def pick(self, i, title, via):
        """Selects row i of the manage list and waits for the form to show
        `title`. After a change through the control channel the list reloads
        on a message of its own; a click that came first selected a row of the
        old list, so the row is picked again, through row `via` (a click on
        the selected row fills nothing)."""
        for attempt in range(3):
            if attempt:
                self.row(via)
            self.row(i)
            deadline = time.time() + 5
            while time.time() < deadline:
                if self.boxes(MANAGE)[0]["value"] == title:
                    return
                time.sleep(0.2)
        raise AssertionError(f"row {i} fills {self.boxes(MANAGE)[0]['value']!r}, not {title!r}")

    def row(self, i, cls=MANAGE):
        lst = next(c for c in self.controls(cls) if c["class"] == "HXUI_LIST")
        self.click(cls, lst["x"] + 120, lst["y"] + 30 + 70 * i)

    def todos(self):
        return json.loads((self.data / "todos.json").read_text(encoding="utf-8"))

    def post(self, cls, msg, wp=0, lp=0):
        assert wininfo("post", cls, msg, wp, lp, env=self.env).rc == 0


def shot(t, name, cls, timeout=8):
    """The window's client area as a PNG under artifacts (for a person to
    look at), taken again until it has painted; a grab that fails (a busy
    machine's screen dump) is skipped, it asserts nothing."""
    try:
        return painted_shot(t.win(cls), conftest.ARTIFACTS / name, BG, timeout=timeout)
    except subprocess.CalledProcessError:
        return None


@pytest.fixture(scope="module")
def todo(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("todowin")
    t = Todo({**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}, data, data / "todo.log")
    prog = start_program(HXTODO, ["-data", wine_path(data), "-port", t.port, "-log", wine_path(t.log_path)],
                         env=t.env, port=t.port)
    conftest._started.remove(prog)
    t.prog = prog
    yield t
    prog.stop()


def test_pet_and_first_run_tip(todo):
    pet = todo.win(PET)
    tip = todo.win(TIP)
    assert (tip["left"], tip["top"]) == (max(8, pet["left"] - 168), max(8, pet["top"] - 140))
    wait_for(lambda: "UI: 首屏引导气泡已显示" in todo.log(), what="the tip's log line")  # it follows the ShowWindow
    wait_for(lambda: (todo.data / "pet.json").exists(), what="the first tick's save")
    path = screenshot(conftest.ARTIFACTS / "hxtodo_pet.png",
                      rect=(tip["left"], tip["top"], pet["right"], pet["bottom"]))
    # The pet's body is violet and the keyed-out corner shows the desktop, not magenta.
    ox, oy = pet["left"] - tip["left"], pet["top"] - tip["top"]
    r, g, b = pixel(path, ox + 80, oy + 110)
    assert b > 180 and r < 170, (r, g, b)
    assert pixel(path, ox + 2, oy + 2) != (255, 0, 254)
    # A click on the tip opens the manage window and removes the tip.
    todo.click(TIP, 100, 60)
    todo.win(MANAGE)
    todo.win(TIP, visible=False)


def test_pat_and_double_click(todo):
    todo.post(MANAGE, 0x0010)  # WM_CLOSE hides the manage window
    todo.win(MANAGE, visible=False)
    mood = http("GET", todo.port, "/api/pet").json["mood"]
    todo.click(PET, 80, 100)  # a click without a drag is a pat
    wait_for(lambda: http("GET", todo.port, "/api/pet").json["mood"] == min(100, mood + 2), what="mood + 2")
    todo.post(PET, 0x0203, 0, (100 << 16) | 80)  # WM_LBUTTONDBLCLK
    todo.win(MANAGE)


def test_manage_add_validate_toggle(todo):
    todo.post(PET, WM_COMMAND, 4004)
    todo.win(MANAGE)
    assert_audit_clean(todo.env, MANAGE)
    todo.press(MANAGE, "添加")
    todo.expect("标题不能为空")
    todo.type(MANAGE, 0, "买牛奶")
    todo.type(MANAGE, 1, "2026/11/01")
    todo.press(MANAGE, "添加")
    todo.expect('到期日格式应为 YYYY-MM-DD，收到: "2026/11/01"')
    assert not (todo.data / "todos.json").exists() or todo.todos() == []
    today = datetime.date.today().isoformat()
    todo.type(MANAGE, 1, today)
    todo.press(MANAGE, "添加")
    todo.expect("已添加：买牛奶")
    assert [(t["title"], t["due"], t["priority"]) for t in todo.todos()] == [("买牛奶", today, "none")]
    http("POST", todo.port, "/api/todos", {"title": "逾期的", "due": "2020-01-01", "priority": "high"})
    wait_for(lambda: len(todo.todos()) == 2)
    todo.pick(0, "逾期的", via=1)  # the high-priority overdue item comes first
    shot(todo, "hxtodo_manage.png", MANAGE)
    todo.press(MANAGE, "完成")
    todo.expect("已完成：逾期的")
    assert [t["done"] for t in todo.todos()] == [False, True]
    todo.row(1)  # done rows follow the open ones
    wait_for(lambda: todo.button(MANAGE, "恢复"), what="the toggle reads 恢复")
    todo.press(MANAGE, "恢复")
    todo.expect("已恢复：逾期的")
    # Save with an empty title box keeps the title and clears the due date.
    todo.row(0)
    wait_for(lambda: todo.boxes(MANAGE)[0]["value"] == "逾期的")
    todo.type(MANAGE, 0, "")
    todo.type(MANAGE, 1, "")
    todo.press(MANAGE, "保存修改")
    todo.expect("已保存修改：逾期的")
    assert [(t["title"], t["due"]) for t in todo.todos()] == [("买牛奶", today), ("逾期的", "")]


def test_delete_confirm_undo_and_trash(todo):
    todo.post(PET, WM_COMMAND, 4004)
    todo.win(MANAGE)
    todo.row(1)  # the row that stayed selected fills nothing when clicked again
    todo.row(0)
    wait_for(lambda: todo.boxes(MANAGE)[0]["value"] == "逾期的")
    title = todo.boxes(MANAGE)[0]["value"]
    # Refused: nothing changes.
    p = todo.press_waiting(MANAGE, "删除", CONFIRM)
    shot(todo, "hxtodo_confirm.png", CONFIRM)
    todo.press(CONFIRM, "取消")
    p.wait(timeout=20)
    todo.expect(f"已取消删除：{title}")
    assert len(todo.todos()) == 2
    # Confirmed: the item goes to the trash.
    box, add, hints = todo.boxes(MANAGE)[0], todo.button(MANAGE, "添加"), len(todo.hints())
    assert add["enabled"]
    p = todo.press_waiting(MANAGE, "删除", CONFIRM)
    todo.press(CONFIRM, "删除")
    p.wait(timeout=20)
    deleted = f"已删除「{title}」· 可在「最近删除」中恢复（保留 7 天）"
    todo.expect(deleted)
    # An add within 10 s takes the hint line; 10 s after the deletion it comes
    # back. The add goes at once, on the places read before.
    todo.type(MANAGE, box, "临时")
    todo.click(MANAGE, add["x"] + add["w"] // 2, add["y"] + add["h"] // 2)
    wait_for(lambda: todo.hints()[hints:] == [deleted, "已添加：临时", deleted], 15,
             lambda: f"the deleted hint back after the add, hints {todo.hints()[hints:]}")
    assert [t["title"] for t in todo.todos()] == ["买牛奶", "临时"]
    trash = json.loads((todo.data / "trash.json").read_text(encoding="utf-8"))
    assert [e["item"]["title"] for e in trash] == [title]
    todo.press(MANAGE, "撤销删除")
    todo.expect(f"已恢复「{title}」到原位置 · 已落盘")
    assert len(todo.todos()) == 3
    assert todo.button(MANAGE, "撤销删除")["enabled"] is False

    # The trash window: restore without a selection, then a restore.
    tid = todo.todos()[1]["id"]
    http("DELETE", todo.port, f"/api/todos/{tid}")
    wait_for(lambda: todo.button(MANAGE, "撤销删除")["enabled"], what="undo enabled by the reload")
    todo.press(MANAGE, "最近删除")
    todo.win(TRASH)
    assert_audit_clean(todo.env, TRASH)
    todo.press(TRASH, "关 闭")
    todo.win(TRASH, visible=False)
    todo.press(MANAGE, "最近删除")
    todo.win(TRASH)
    assert todo.button(TRASH, "恢复选中")["enabled"] is False  # until a row is selected
    todo.row(0, TRASH)
    wait_for(lambda: todo.button(TRASH, "恢复选中")["enabled"], what="restore enabled by the selection")
    shot(todo, "hxtodo_trash.png", TRASH)
    todo.press(TRASH, "恢复选中")
    todo.expect(f"已恢复「{todo.todos()[1]['title']}」到原位置", window="最近删除")
    assert len(todo.todos()) == 3
    todo.press(TRASH, "关 闭")


def test_stats_window(todo):
    todo.post(PET, WM_COMMAND, 4005)
    todo.win(STATS)
    stats = http("GET", todo.port, "/api/stats").json
    lines = re.findall(r"UI: 今日统计：(.*)", todo.log())
    assert lines and lines[-1] == f"未完成：{stats['open']}"
    assert f"今天：{stats['today']}    逾期：{stats['overdue']}" in todo.log()
    shot(todo, "hxtodo_stats.png", STATS)
    todo.post(STATS, 0x0010)  # WM_CLOSE hides it
    todo.win(STATS, visible=False)


# A scan that runs while "逾期的" is overdue (due 2020-01-01 until
# test_manage_add_validate_toggle clears its date), as one may on a slow run,
# queues its popup too: before 买牛奶's (list order, high priority first) or
# behind it.
OVERDUE = r"id=\d+ 逾期的 · 到期 2020-01-01（已逾期）"


def showing(todo):
    """"id=N title · due" of the popup on screen: shown once more than closed
    (the line follows the ShowWindow), else None."""
    log = todo.log()
    shown = re.findall(r"UI: 提醒窗显示 (id=-?\d+ .*)", log)
    return shown[-1] if len(shown) == len(re.findall(r"UI: 提醒窗关闭 id=", log)) + 1 else None


def popup(todo, what, timeout=40):
    """Waits for a popup, closing first the one of "逾期的" (it comes once: its
    close marks the day); returns the line on screen."""
    for _ in range(2):
        line = wait_for(lambda: showing(todo), timeout, what)
        if not re.fullmatch(OVERDUE, line):
            return line
        todo.press(REMIND, "知道了")
    return line


def close_popup(todo, button):
    """Presses the button and waits for the popup to go, closing the one of
    "逾期的" that may come up next."""
    todo.press(REMIND, button)

    def gone():
        if re.fullmatch(OVERDUE, showing(todo) or ""):
            todo.press(REMIND, "知道了")
        return showing(todo) is None and find_window(REMIND, env=todo.env, visible=False, timeout=0)
    wait_for(gone, what="the popup closed")


def test_reminder_popup(todo):
    # "买牛奶" is due today: the scan (3 s after the start, then every 30 s) brings it up.
    todo.post(MANAGE, 0x0010)  # WM_CLOSE: the manage window hides
    assert re.fullmatch(r"id=\d+ 买牛奶 · 今天到期", popup(todo, "the due reminder"))
    todo.win(REMIND)
    assert_audit_clean(todo.env, REMIND)
    shot(todo, "hxtodo_remind.png", REMIND)
    before = todo.todos()
    close_popup(todo, "知道了")
    mine = next(t for t in before if t["title"] == "买牛奶")

    def marked():
        pet = json.loads((todo.data / "pet.json").read_text(encoding="utf-8"))
        return pet["reminders"].get(str(mine["id"])) == datetime.date.today().isoformat()
    # Written when the popup closes; a write that failed is repeated by the next periodic save.
    wait_for(marked, what="the day mark in pet.json")

    http("POST", todo.port, "/api/remind/test")
    assert popup(todo, "the demo", timeout=15) == "id=-1 演示提醒：这是一条测试提醒 · 演示 · 今天"
    close_popup(todo, "完成")  # the demo leaves the store alone
    assert todo.todos() == before
    # Closed today: the next scans leave it alone.
    time.sleep(2)
    assert len(re.findall(r"UI: 提醒窗显示 id=\d+ 买牛奶", todo.log())) == 1


def pet_frame(todo):
    """The pet's pixels on the screen right now."""
    w = todo.win(PET)
    path = screenshot(conftest.ARTIFACTS / "hxtodo_pet_frame.png", rect=(w["left"], w["top"], w["right"], w["bottom"]))
    return subprocess.run(["convert", str(path), "rgb:-"], stdout=subprocess.PIPE, check=True).stdout


def pet_moves(todo, tries=10):
    """True once two frames a moment apart differ: the pet breathes."""
    first = pet_frame(todo)
    for _ in range(tries):
        time.sleep(0.3)
        if pet_frame(todo) != first:
            return True
    return False


def test_pet_animates_and_animates_again_after_a_hide(todo):
    assert pet_moves(todo)
    http("POST", todo.port, "/api/pet/hide")
    todo.win(PET, visible=False)
    time.sleep(1)
    http("POST", todo.port, "/api/pet/show")
    todo.win(PET)
    assert pet_moves(todo)


def test_hidden_pet_still_gets_hungry(fresh_prefix, tmp_path):
    port = free_port()
    prog = start_program(HXTODO, ["-data", wine_path(tmp_path), "-port", port, "-debug-fast"],
                         env=fresh_prefix, port=port)
    find_window(PET, env=fresh_prefix, visible=True, timeout=15)
    assert http("POST", port, "/api/pet/hide").json["visible"] is False
    find_window(PET, env=fresh_prefix, visible=False)
    assert http("POST", port, "/api/pet/feed", {"food": "fish"}).json["ok"] is True
    t0 = time.monotonic()
    before = http("GET", port, "/api/pet").json["hunger"]
    t1 = time.monotonic()
    time.sleep(1.5)
    t2 = time.monotonic()
    after = http("GET", port, "/api/pet").json["hunger"]
    t3 = time.monotonic()
    # The debug clock drains 10 a second, hidden or not: over the time between
    # the two reads, which lies between t2 - t1 and t3 - t0 (values to 0.1).
    assert 10 * (t2 - t1) - 0.2 <= before - after <= 10 * (t3 - t0) + 0.2, (before, after, t2 - t1, t3 - t0)
    prog.stop()


def test_hide_show_and_exit(todo):
    http("POST", todo.port, "/api/pet/hide")
    todo.win(PET, visible=False)
    http("POST", todo.port, "/api/pet/show")
    todo.win(PET)
    todo.post(PET, WM_COMMAND, 4007)
    assert todo.prog.wait(timeout=20) == 0
    assert "禾岫宠物待办已退出" in todo.log()
