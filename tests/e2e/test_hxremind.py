"""hx-remind, the standalone reminder program, driven as a script and a
person would: its `ai` client with and without a program on the port, a run
on its own data folder (add, fire, delete to its trash, pomodoro, settings
file), the one-time copy of legacy data, sharing port 9800's place with the
hub, and its windows. One prefix for the module, so its %APPDATA% and
%LOCALAPPDATA% folders are this module's."""
import json
import re
import shutil
import subprocess
import time
from datetime import datetime

import pytest

import conftest
from conftest import (DIST, assert_audit_clean, find_window, free_port, http, painted_shot, prefix_dirs, run_ai,
                      screenshot, start_program, wait_for, wine_path, wininfo)

REMIND = DIST / "tools" / "hx-remind.exe"
HXBOX = DIST / "hxbox.exe"
MAIN, ALERT, SETTINGS, CONFIRM = "HexiuRemindMain", "HexiuRemindAlert", "HexiuRemindSettings", "HexiuConfirm"
EDIT, REPEAT, TRASH = "HexiuRemindEdit", "HexiuRemindRepeat", "HexiuRemindTrash"
WM_COMMAND, QUIT = 0x0111, 4004
WORDS = "add / list / edit / del / enable / pom / pet / avatar / set-name / test / schema"
KEYS = ["nickname", "work_min", "break_min", "lead_default", "snooze_default", "sound", "pet_visible", "pet_x",
        "pet_y", "avatar_src"]
BG = (0x0F, 0x11, 0x15)


def fail_text(msg):
    return json.dumps({"error": msg, "ok": False}, ensure_ascii=False, indent=2)


def log_dir(env):
    return prefix_dirs(env)["localappdata"] / "Hexiu" / "HxRemind"


class Remind:
    def __init__(self, env, data, exe=REMIND, extra=()):
        self.env, self.data, self.exe, self.port = env, data, exe, free_port()
        self.args = (["-data", wine_path(data)] if data else []) + list(extra)
        self.logfile = (data or exe.parent) / "remind-run.log"

    def start(self, audit=False):
        env = {**self.env, **({"HXUI_LAYOUT_DEBUG": "1"} if audit else {})}
        self.prog = start_program(self.exe, [*self.args, "-port", self.port, "-log", wine_path(self.logfile)],
                                  env=env, port=self.port)
        return self

    def quit(self):
        assert wininfo("post", MAIN, WM_COMMAND, QUIT, 0, env=self.env).rc == 0  # the tray's "退出"
        assert self.prog.wait(20) == 0
        assert "禾岫提醒已退出" in self.log()

    def ai(self, *args):
        r = run_ai(self.exe, *args, "--port", self.port, env=self.env)
        return r.rc, json.loads(r.out)

    def log(self):
        return self.logfile.read_text(encoding="utf-8", errors="replace")

    def shown(self):
        return re.findall(r"界面提示\[提醒\] (.*)", self.log())

    def controls(self, cls):
        r = wininfo("children", cls, env=self.env)
        assert r.rc == 0, r
        return [json.loads(line) for line in r.out.splitlines() if line.strip()]

    def press(self, cls, text):
        b = next(c for c in self.controls(cls) if c["class"] == "HXUI_BUTTON" and c["text"] == text and c["visible"])
        assert b["enabled"], f"{text} is disabled"
        assert wininfo("click", cls, b["x"] + b["w"] // 2, b["y"] + b["h"] // 2, env=self.env).rc == 0

    def press_waiting(self, cls, text):
        """Clicks a button whose handler waits for an answer (the delete
        confirmation runs its own loop inside it): the click is sent from a
        process of its own, which ends once the answer is given."""
        b = next(c for c in self.controls(cls) if c["class"] == "HXUI_BUTTON" and c["text"] == text and c["visible"])
        return subprocess.Popen(["wine", str(conftest.TESTBIN / "wininfo.exe"), "click", cls,
                                 str(b["x"] + b["w"] // 2), str(b["y"] + b["h"] // 2)],
                                env=conftest._env(self.env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)

    def win(self, cls, visible=True):
        w = find_window(cls, env=self.env, visible=visible, timeout=15)
        assert w is not None, f"{cls} not {'shown' if visible else 'hidden'}"
        return w


def test_ai_texts_without_a_program(fresh_prefix):
    port = free_port()
    cases = [
        ([], "缺少子命令，可用: " + WORDS),
        (["salary"], f"未知子命令: salary（可用: {WORDS}）"),
        (["tools"], f"未知子命令: tools（可用: {WORDS}）"),
        (["list", "--port", port], f"无法连接禾岫提醒服务（127.0.0.1:{port}），请先启动 hx-remind"),
    ]
    for args, msg in cases:
        r = run_ai(REMIND, *args, env=fresh_prefix)
        assert (r.rc, r.out.rstrip("\r\n")) == (1, fail_text(msg)), args

    r = run_ai(REMIND, "schema", env={**fresh_prefix, "HX_REMIND_PORT": "x"})
    assert r.rc == 0, r
    doc = r.json
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫提醒", "hx-remind", 9800, "2.1.0")
    assert len(doc["endpoints"]) == 20 and len(doc["cli"]) == 17
    assert not any("salary" in e["path"] or "tools" in e["path"] for e in doc["endpoints"])


def test_a_run_on_its_own_data_folder(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    (data / "settings.json").write_text(json.dumps(
        {"nickname": "爸爸", "work_min": 0.25, "snooze_default": 0, "ui_scale": "loose", "zzz": [1]}), "utf-8")
    app = Remind(fresh_prefix, data, extra=["-work", "3s", "-break", "2s"]).start()
    assert "禾岫提醒 v2.1.0  数据目录: " in app.log() and "番茄钟: 工作 3 秒 / 休息 2 秒" in app.log()

    # The channel is this program's: its schema and its settings keys, no hub routes.
    assert http("GET", app.port, "/api/ai/schema").json["version"] == "2.1.0"
    assert http("GET", app.port, "/api/tools").status == 404
    got = http("GET", app.port, "/api/settings").json
    assert sorted(got) == sorted(KEYS[:7] + ["ok"]) and got["snooze_default"] == 10, got

    # Added for the current minute, it fires on the trigger loop's first pass.
    now = datetime.now().strftime("%Y-%m-%d %H:%M")
    rc, added = app.ai("add", "--title", "喝水", "--time", now)
    assert rc == 0 and added["msg"] == "已添加提醒", added
    rid = added["reminder"]["id"]
    wait_for(lambda: "喝水" in (data / "remind.log").read_text("utf-8") if (data / "remind.log").exists() else False,
             25, "the firing in remind.log")
    app.win(ALERT)
    wait_for(lambda: f"弹窗显示 kind=reminder id={rid}" in app.log(), what="popup log line")

    rc, gone = app.ai("del", "--id", rid)
    assert rc == 0, gone
    trash = json.loads((data / "trash.json").read_text("utf-8"))
    assert [e["item"]["title"] for e in trash] == ["喝水"], trash
    assert re.search(r"^\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 已删除提醒「喝水」→ trash.json（原第 1 位，保留 7 天）$",
                     (log_dir(fresh_prefix) / "trash.log").read_text("utf-8"), re.M)
    assert "最近删除: 已删除提醒「喝水」" in app.log()

    # The pomodoro runs on its -work/-break lengths: 3 s of work, then the break.
    rc, pom = app.ai("pom", "start")
    assert rc == 0 and pom["pomodoro"]["state"] == "工作", pom
    wait_for(lambda: app.ai("pom")[1]["state"] == "休息", 12, "the break")

    # A setting saved through the channel writes the file's ten keys only.
    rc, out = app.ai("set-name", "--name", "小明")
    assert rc == 0 and out["settings"]["nickname"] == "小明", out
    saved = json.loads((data / "settings.json").read_text("utf-8"))
    assert list(saved) == KEYS and saved["snooze_default"] == 10 and saved["work_min"] == 25, saved
    app.quit()


def test_legacy_files_are_copied_once(fresh_prefix, tmp_path):
    folder = tmp_path / "old"
    folder.mkdir()
    shutil.copy(REMIND, folder / "hx-remind.exe")
    legacy = {"reminders.json": "[]", "settings.json": '{"nickname":"旧"}', "pom.json": '{"work_min":25}',
              "avatar.png": "\x89PNG", "remind.log": "old line\n"}
    for name, text in legacy.items():
        (folder / name).write_text(text, "utf-8")
    (folder / "trash.json").write_text("[]", "utf-8")
    target = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxRemind"
    migrate = log_dir(fresh_prefix) / "migrate.log"

    for run in range(2):
        app = Remind(fresh_prefix, None, exe=folder / "hx-remind.exe").start()
        app.quit()
        lines = migrate.read_text("utf-8").splitlines()
        assert len([l for l in lines if "已迁移 " in l]) == 5, lines
    for name, text in legacy.items():
        assert (folder / name).read_text("utf-8") == text
        assert (target / name).read_text("utf-8") == text or name == "settings.json"
    assert json.loads((target / "settings.json").read_text("utf-8"))["nickname"] == "旧"
    assert not (target / "trash.json").exists()
    assert re.search(r"已迁移 .*reminders\.json -> .*HxRemind\\reminders\.json（2 字节，旧文件保留）", "\n".join(lines))


def test_the_first_on_the_port_answers_both(fresh_prefix, tmp_path):
    for first, second in ((HXBOX, REMIND), (REMIND, HXBOX)):
        port = free_port()
        a, b = tmp_path / f"{first.stem}-a", tmp_path / f"{first.stem}-b"
        a.mkdir()
        b.mkdir()
        start_program(first, ["-data", wine_path(a), "-port", port], env=fresh_prefix, port=port)
        later = start_program(second, ["-data", wine_path(b), "-port", port, "-log", wine_path(b / "run.log")],
                              env=fresh_prefix, port=port, wait_for_port=False)
        wait_for(lambda: (b / "run.log").exists() and "HTTP 服务失败" in (b / "run.log").read_text("utf-8"),
                 30, "the second program's bind failure")
        assert later.running()
        first_tools = "tools" in http("GET", port, "/api/ai/schema").json
        for exe in (HXBOX, REMIND):
            r = run_ai(exe, "list", "--port", port, env=fresh_prefix)
            assert r.rc == 0 and r.json["count"] == 0, r
        assert first_tools == (first == HXBOX)
        conftest._started.pop().stop()
        conftest._started.pop().stop()


def test_a_second_start_on_the_same_store_shows_the_first(fresh_prefix, tmp_path):
    """Two copies on one reminder store would give their adds the same ids
    and the file would keep only the last writer's: a second start on the
    store, on a port of its own and by another name of the folder, shows the
    first one's window and leaves; a start on another store runs beside it."""
    data = tmp_path / "one"
    data.mkdir()
    app = Remind(fresh_prefix, data).start()
    app.win(MAIN)
    (tmp_path / "link").symlink_to(data, target_is_directory=True)
    mains = lambda: [w for w in conftest.list_windows(fresh_prefix) if w["class"] == MAIN]
    for spelling in (wine_path(data), wine_path(tmp_path / "link"), wine_path(data).replace("\\", "/").upper()):
        assert wininfo("post", MAIN, 0x0010, 0, 0, env=fresh_prefix).rc == 0  # WM_CLOSE hides it
        app.win(MAIN, visible=False)
        log, port = tmp_path / "second.log", free_port()
        second = start_program(REMIND, ["-data", spelling, "-port", port, "-log", wine_path(log)], env=fresh_prefix)
        try:
            rc = second.wait(30)
        except subprocess.TimeoutExpired:
            rc = "still running"
        second.stop()
        said = log.read_text("utf-8") if log.exists() else ""
        assert rc == 0 and "已有一个禾岫提醒在使用该数据目录，已打开它的主窗口" in said, (spelling, rc, said[-300:])
        assert "HTTP 控制通道" not in said, said  # it served nothing
        app.win(MAIN)
        assert len(mains()) == 1
    for title in ("一", "二"):
        assert app.ai("add", "--title", title, "--time", "23:58")[0] == 0
    assert [r["title"] for r in json.loads((data / "reminders.json").read_text("utf-8"))] == ["一", "二"]

    other = tmp_path / "two"
    other.mkdir()
    beside = Remind(fresh_prefix, other).start()
    assert beside.ai("list")[1]["count"] == 0 and app.ai("list")[1]["count"] == 2
    assert len(mains()) == 2
    beside.quit()
    app.quit()


def shot(app, name, cls):
    return painted_shot(app.win(cls), conftest.ARTIFACTS / name, BG)


def test_windows_and_the_waiting_delete_confirmation(fresh_prefix, tmp_path):
    data = tmp_path / "win"
    data.mkdir()
    app = Remind(fresh_prefix, data).start(audit=True)
    for title in ("站会", "周报"):
        assert app.ai("add", "--title", title, "--time", "23:59")[0] == 0
    main = app.win(MAIN)
    assert main["title"] == "禾岫提醒" and (main["client_width"], main["client_height"]) == (980, 700)
    wait_for(lambda: app.controls(MAIN), what="controls")
    shot(app, "hxremind-main.png", MAIN)
    assert_audit_clean(fresh_prefix, MAIN)

    lst = next(c for c in app.controls(MAIN) if c["class"] == "HXUI_LIST")
    assert wininfo("click", MAIN, lst["x"] + 120, lst["y"] + 30, env=fresh_prefix).rc == 0
    wait_for(lambda: app.shown() and app.shown()[-1].startswith("已选中 #1"), what="row selected")

    # Escape cancels, Enter deletes; the caller waits for the answer.
    click = app.press_waiting(MAIN, "删 除")
    app.win(CONFIRM)
    assert_audit_clean(fresh_prefix, CONFIRM)
    assert http("GET", app.port, "/api/reminders").json["count"] == 2  # the channel is served meanwhile
    assert wininfo("keys", CONFIRM, "esc", env=fresh_prefix).rc == 0
    wait_for(lambda: app.shown()[-1] == "已取消删除：站会", what="cancel hint")
    assert click.wait(20) == 0
    app.win(CONFIRM, visible=False)
    click = app.press_waiting(MAIN, "删 除")
    app.win(CONFIRM)
    assert wininfo("keys", CONFIRM, "enter", env=fresh_prefix).rc == 0
    wait_for(lambda: app.shown()[-1] == "已删除「站会」· 可在「最近删除」中恢复（保留 7 天）", what="delete hint")
    assert click.wait(20) == 0
    assert [r["title"] for r in http("GET", app.port, "/api/reminders").json["reminders"]] == ["周报"]

    app.press(MAIN, "撤销删除")
    wait_for(lambda: app.shown()[-1] == "已恢复「站会」到原位置 · 已落盘", what="undo hint")

    # A deletion from a script lands in the trash window, whose restore tells the main window.
    assert app.ai("del", "--id", 1)[0] == 0
    app.press(MAIN, "最近删除")
    app.win(TRASH)
    tl = next(c for c in app.controls(TRASH) if c["class"] == "HXUI_LIST")
    wait_for(lambda: wininfo("click", TRASH, tl["x"] + 120, tl["y"] + 30, env=fresh_prefix).rc == 0 and next(
        c for c in app.controls(TRASH) if c["text"] == "恢复选中")["enabled"], what="trash row selected")
    shot(app, "hxremind-trash.png", TRASH)
    app.press(TRASH, "恢复选中")
    wait_for(lambda: app.shown()[-1] == "已恢复「站会」", what="restore hint")
    assert [r["title"] for r in http("GET", app.port, "/api/reminders").json["reminders"]] == ["站会", "周报"]

    for button, cls, name in (("最近删除", TRASH, "trash-empty"), ("设 置", SETTINGS, "settings")):
        app.press(MAIN, button)
        app.win(cls)
        shot(app, f"hxremind-{name}.png", cls)
        assert wininfo("post", cls, 0x0010, 0, 0, env=fresh_prefix).rc == 0  # WM_CLOSE hides it
        app.win(cls, visible=False)
    assert_audit_clean(fresh_prefix, SETTINGS)
    assert_audit_clean(fresh_prefix, TRASH)

    assert wininfo("click", MAIN, lst["x"] + 120, lst["y"] + 30, env=fresh_prefix).rc == 0
    app.press(MAIN, "编 辑")
    app.win(EDIT)
    shot(app, "hxremind-edit.png", EDIT)
    assert_audit_clean(fresh_prefix, EDIT)
    assert wininfo("post", EDIT, 0x0010, 0, 0, env=fresh_prefix).rc == 0
    app.win(EDIT, visible=False)

    rep = next(c for c in app.controls(MAIN) if c["class"] == "HXUI_BUTTON" and c["x"] == 414)
    assert wininfo("click", MAIN, rep["x"] + 20, rep["y"] + 18, env=fresh_prefix).rc == 0
    app.win(REPEAT)
    shot(app, "hxremind-repeat.png", REPEAT)
    assert_audit_clean(fresh_prefix, REPEAT)
    assert wininfo("post", REPEAT, 0x0010, 0, 0, env=fresh_prefix).rc == 0

    assert app.ai("test", "--id", 2)[0] == 0
    app.win(ALERT)
    shot(app, "hxremind-alert.png", ALERT)
    assert_audit_clean(fresh_prefix, ALERT)
    app.quit()


PET, BUBBLE, CROP = "HexiuRemindPet", "HexiuRemindPetBubble", "HexiuRemindCrop"
WM_CLOSE, WM_LBUTTONDBLCLK = 0x0010, 0x0203
SCREEN = (1600, 1000)  # the test display


def png_size(path):
    head = path.read_bytes()[:24]
    assert head[:8] == b"\x89PNG\r\n\x1a\n", head
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def test_the_pet_its_routes_clicks_and_avatar(fresh_prefix, tmp_path):
    data = tmp_path / "pet"
    data.mkdir()
    (data / "settings.json").write_text(json.dumps({"nickname": "小禾"}), "utf-8")
    app = Remind(fresh_prefix, data).start(audit=True)

    # A first start puts the 168-pixel pet at its default place and saves it.
    place = (SCREEN[0] - 208, SCREEN[1] - 258)
    w = app.win(PET)
    assert ((w["left"], w["top"]), w["right"] - w["left"], w["bottom"] - w["top"], w["title"]) == \
        (place, 168, 168, "禾岫桌宠")
    saved = json.loads((data / "settings.json").read_text("utf-8"))
    assert (saved["pet_x"], saved["pet_y"]) == place
    assert http("GET", app.port, "/api/pet").json == {"avatar": "default", "nickname": "小禾", "ok": True,
                                                       "visible": True, "x": place[0], "y": place[1]}
    wait_for(lambda: "界面自检 pet: 问题 0 个" in app.log(), what="the pet's audit")

    # Hide and show wait for the main thread; a loaded machine may answer
    # that it did not answer in time, and the job still runs.
    for action, visible, msg in (("hide", False, "已隐藏桌宠"), ("show", True, "已显示桌宠")):
        r = http("POST", app.port, f"/api/pet/{action}")
        if r.status == 500:
            assert r.text == "界面线程未响应，操作未生效\n", r
        else:
            assert (r.status, r.json["msg"], r.json["visible"]) == (200, msg, visible), r
        app.win(PET, visible=visible)
        assert json.loads((data / "settings.json").read_text("utf-8"))["pet_visible"] is visible
    assert http("POST", app.port, "/api/pet/dance").status == 404

    r = http("POST", app.port, "/api/pet/say", {"text": "  该喝水啦 "})
    assert r.json == {"msg": "宠物已开口（气泡 5 秒）", "ok": True, "text": "该喝水啦"}
    # A plain 300-pixel card above the pet, pushed back from the screen's right edge.
    b = app.win(BUBBLE)
    assert (b["left"], b["right"] - b["left"], b["bottom"]) == (SCREEN[0] - 304, 300, place[1] - 8), b
    wait_for(lambda: '气泡落位: title="该喝水啦"' in app.log(), what="the said line in the bubble")
    time.sleep(0.5)
    screenshot(conftest.ARTIFACTS / "hxremind-pet-bubble.png", rect=(b["left"] - 10, b["top"] - 10, SCREEN[0],
                                                                        place[1] + 178))
    wait_for(lambda: "界面自检 bubble: 问题 0 个" in app.log(), what="the bubble's audit")
    assert http("POST", app.port, "/api/pet/say", {"text": " "}).status == 400

    # A click speaks the nickname line 250 ms after the release; a double
    # click brings the hidden main window back and says nothing.
    assert wininfo("click", PET, 84, 84, env=fresh_prefix).rc == 0
    wait_for(lambda: re.search(r'气泡落位: title="小禾(，我在呢～|，记得喝水哦|，加油！)"', app.log()),
             what="the nickname line")
    assert wininfo("post", MAIN, WM_CLOSE, 0, 0, env=fresh_prefix).rc == 0
    app.win(MAIN, visible=False)
    said = app.log().count("气泡落位")
    assert wininfo("post", PET, WM_LBUTTONDBLCLK, 0, (84 << 16) | 84, env=fresh_prefix).rc == 0
    app.win(MAIN)
    time.sleep(0.6)
    assert app.log().count("气泡落位") == said

    # The avatar route cuts the photo's square into "avatar.png" in the data folder.
    photo = tmp_path / "photo.png"
    subprocess.run(["convert", "-size", "300x200", "xc:#3080e0", str(photo)], check=True)
    r = http("POST", app.port, "/api/pet/avatar", {"path": wine_path(photo)})
    assert (r.status, r.json["avatar"], r.json["size"]) == (200, "custom", "256x256"), r
    assert png_size(data / "avatar.png") == (256, 256)
    assert http("GET", app.port, "/api/pet").json["avatar"] == "custom"
    assert json.loads((data / "settings.json").read_text("utf-8"))["avatar_src"] == wine_path(photo)

    # The settings window crops the recorded photo again: a 60-pixel drag
    # over it and Enter write the new avatar and tell the main window.
    app.press(MAIN, "设 置")
    app.win(SETTINGS)
    app.press(SETTINGS, "重新裁剪")
    c = app.win(CROP)
    assert c["title"] == "裁切头像"
    lp = lambda x, y: (y << 16) | x  # noqa: E731
    before = (data / "avatar.png").stat().st_mtime_ns
    drag = ((0x0201, 1, (270, 210)), (0x0200, 1, (330, 250)), (0x0202, 0, (330, 250)), (0x0100, 0x0D, None))
    for msg, wp, at in drag:
        assert wininfo("post", CROP, msg, wp, lp(*at) if at else 0, env=fresh_prefix).rc == 0
    app.win(CROP, visible=False)
    wait_for(lambda: app.shown() and app.shown()[-1] == "头像已更新（256×256）", what="the crop's hint")
    assert (data / "avatar.png").stat().st_mtime_ns != before and png_size(data / "avatar.png") == (256, 256)
    app.press(SETTINGS, "恢复默认")
    wait_for(lambda: app.shown()[-1] == "已恢复默认头像", what="the reset hint")
    assert not (data / "avatar.png").exists() and http("GET", app.port, "/api/pet").json["avatar"] == "default"
    assert wininfo("post", SETTINGS, WM_CLOSE, 0, 0, env=fresh_prefix).rc == 0
    app.quit()
