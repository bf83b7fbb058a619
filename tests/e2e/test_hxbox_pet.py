"""The hub's desktop pet driven as a script or a person would: its control
routes, its menu command ids, clicks on the pet and its bubble, the avatar
from photo files of every format (checked with ImageMagick), the crop window
fed a path through the settings window, and a full-screen window that makes
the pet step aside. Wine's popup menus and the open-file dialog block, so
menu entries are sent as command ids and the crop window gets its photo
from the recorded source path."""
import json
import re
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, TESTBIN, assert_audit_clean, find_window, free_port, http, pixel, screenshot,
                      start_program, wait_for, wine_path, wininfo)

HXBOX = DIST / "hxbox.exe"
PET, BUBBLE, CROP, SETTINGS, MAIN = "HexiuBoxPet", "HexiuRemindPetBubble", "HexiuRemindCrop", "HexiuBoxSettings", \
    "HexiuBoxMain"
WM_KEYDOWN, WM_COMMAND, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP = 0x0100, 0x0111, 0x0201, 0x0200, 0x0202
SCREEN = (1600, 1000)  # the test display


class Hub:
    def __init__(self, env, data):
        self.env, self.data, self.port = env, data, free_port()
        self.prog = start_program(HXBOX, ["-data", wine_path(data), "-port", self.port,
                                          "-log", wine_path(data / "hub.log")],
                                  env={**env, "HXUI_LAYOUT_DEBUG": "1"}, port=self.port)
        conftest._started.remove(self.prog)

    def win(self, cls, visible=True, timeout=10):
        return wait_for(lambda: find_window(cls, env=self.env, visible=visible, timeout=0), timeout,
                        f"{cls} {'shown' if visible else 'hidden'}")

    def post(self, cls, msg, wp=0, lp=0):
        assert wininfo("post", cls, msg, wp, lp, env=self.env).rc == 0

    def call(self, method, path, body=None):
        return http(method, self.port, path, body)

    def log(self):
        return (self.data / "hub.log").read_text(encoding="utf-8", errors="replace")

    def wait_log(self, pattern, count=1, timeout=10):
        return wait_for(lambda: len(re.findall(pattern, self.log())) >= count, timeout, pattern)

    def settings(self):
        return json.loads((self.data / "settings.json").read_text(encoding="utf-8"))


@pytest.fixture(scope="module")
def hub(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("petdata")
    h = Hub(fresh_prefix, data)
    yield h
    h.prog.stop()


def magick(*args):
    return subprocess.run(["convert", *map(str, args)], check=True, capture_output=True).stdout


def rgb_at(path, x, y):
    out = magick(path, "-format", f"%[fx:int(255*p{{{x},{y}}}.r)],%[fx:int(255*p{{{x},{y}}}.g)],"
                                  f"%[fx:int(255*p{{{x},{y}}}.b)]", "info:")
    return tuple(int(v) for v in out.decode().split(","))


def photo(path):
    """A 300 × 200 photo: blue, with its right third red."""
    magick("-size", "300x200", "xc:rgb(0,0,255)", "-fill", "rgb(255,0,0)", "-draw", "rectangle 200,0 299,199",
           *(["-define", "bmp:format=bmp3", "-type", "TrueColor"] if path.suffix == ".bmp" else []), path)
    return path


def test_the_pet_shows_at_its_default_place_and_saves_it(hub):
    w = hub.win(PET)
    assert (w["left"], w["top"], w["right"] - w["left"]) == (SCREEN[0] - 224, SCREEN[1] - 274, 184)
    assert w["title"] == "禾岫桌宠"
    s = hub.settings()
    assert (s["pet_x"], s["pet_y"]) == (SCREEN[0] - 224, SCREEN[1] - 274)
    r = hub.call("GET", "/api/pet")
    assert r.json == {"avatar": "default", "nickname": "主人", "ok": True, "visible": True,
                      "x": SCREEN[0] - 224, "y": SCREEN[1] - 274}
    assert hub.call("POST", "/api/pet").status == 405


def show_hide(hub, action, msg):
    """The route waits 2 s for the main thread; on a loaded machine it may
    answer that the main thread did not answer, and the job still runs."""
    r = hub.call("POST", f"/api/pet/{action}")
    if r.status == 500:
        assert r.text == "界面线程未响应，操作未生效\n", r
    else:
        assert (r.status, r.json["msg"], r.json["visible"]) == (200, msg, action == "show"), r


def test_show_hide_and_the_settings_switch(hub):
    show_hide(hub, "hide", "已隐藏桌宠")
    hub.win(PET, visible=False, timeout=8)
    assert hub.settings()["pet_visible"] is False
    show_hide(hub, "show", "已显示桌宠")
    hub.win(PET, timeout=8)
    r = hub.call("POST", "/api/settings", {"pet_visible": False})
    assert r.json["settings"]["pet_visible"] is False
    hub.win(PET, visible=False, timeout=8)
    hub.call("POST", "/api/settings", {"pet_visible": True})
    hub.win(PET, timeout=8)
    assert hub.call("POST", "/api/pet/dance").status == 404


def test_say_shows_the_bubble_for_five_seconds_and_a_click_speaks(hub):
    r = hub.call("POST", "/api/pet/say", {"text": "  该喝水啦 "})
    assert r.json == {"msg": "宠物已开口（气泡 5 秒）", "ok": True, "text": "该喝水啦"}
    shown = time.time()
    b = hub.win(BUBBLE, timeout=3)
    pet = hub.win(PET)
    # The pet sits at the right edge: the bubble goes to its left, its tail
    # tip on the circle of radius 45 around the pet's centre.
    assert b["right"] == pet["left"] + 92 - 45
    hub.wait_log(r'气泡落位: title="该喝水啦" 正文=0 行 .* tail=3 .* tipgap=0')
    time.sleep(0.6)
    screenshot(conftest.ARTIFACTS / "hxbox_pet_bubble.png",
               rect=(b["left"] - 10, min(b["top"], pet["top"]) - 10, pet["right"] + 10, pet["bottom"] + 10))
    hub.win(BUBBLE, visible=False, timeout=8)
    assert 4.5 <= time.time() - shown <= 9
    # A single click speaks 250 ms after the release: with no weather known,
    # one of the everyday lines; a blank text is refused.
    everyday = ["主人，我在呢～", "主人，记得喝口水呀", "忙归忙，主人，起来伸个懒腰吧", "我在这儿陪你呢，主人",
                "主人，累了就歇一小会儿", "今天也一起加油呀，主人"]
    assert wininfo("click", PET, 92, 92, env=hub.env).rc == 0
    hub.wait_log(r'气泡落位: title="(' + "|".join(map(re.escape, everyday)) + ')"')
    assert hub.call("POST", "/api/pet/say", {"text": " "}).status == 400


def test_avatars_from_every_format_and_their_refusals(hub, tmp_path):
    avatar = hub.data / "avatar.png"
    for ext in (".png", ".jpg", ".gif", ".bmp"):
        src = photo(tmp_path / f"photo{ext}")
        r = hub.call("POST", "/api/pet/avatar", {"path": wine_path(src), "x": 200, "y": 0, "w": 100, "h": 100})
        assert r.status == 200, (ext, r)
        assert r.json == {"avatar": "custom", "msg": "头像已更新（256×256）", "ok": True, "size": "256x256"}
        assert magick(avatar, "-format", "%wx%h", "info:") == b"256x256"
        red, green, blue = rgb_at(avatar, 128, 128)
        assert red > 230 and blue < 40, (ext, red, green, blue)
        assert hub.settings()["avatar_src"] == wine_path(src)
    # Without a rectangle the centred square: its middle is blue.
    hub.call("POST", "/api/pet/avatar", {"path": wine_path(tmp_path / "photo.png"), "w": 0, "h": 50})
    assert rgb_at(avatar, 128, 128)[2] > 230
    assert hub.call("GET", "/api/pet").json["avatar"] == "custom"

    kept = avatar.read_bytes()
    (tmp_path / "notes.png").write_text("not a picture")
    bmp = (tmp_path / "photo.bmp").read_bytes()
    (tmp_path / "short.bmp").write_bytes(bmp[:len(bmp) // 2])
    for body, status, text in [
        ({"path": wine_path(tmp_path / "notes.png")}, 400, "不支持的图片格式（支持 jpg/jpeg/png/gif/bmp）: "),
        ({"path": wine_path(tmp_path / "short.bmp")}, 400, "BMP 数据长度不足"),
        ({"path": wine_path(tmp_path / "missing.jpg")}, 400, "打开图片失败: "),
        ({"path": r"\\127.0.0.1\share\a.png"}, 400, "头像只能取本机文件（不支持网络共享或设备路径）"),
        ({"path": "//server/share/a.png"}, 400, "头像只能取本机文件（不支持网络共享或设备路径）"),
        ({"path": "  "}, 400, "需要 path 图片路径，或 reset=true 恢复默认"),
    ]:
        r = hub.call("POST", "/api/pet/avatar", body)
        assert (r.status, r.text[:len(text)]) == (status, text), (body, r)
    assert avatar.read_bytes() == kept
    assert not (hub.data / "avatar.png.tmp").exists()

    r = hub.call("POST", "/api/pet/avatar", {"reset": True, "path": wine_path(tmp_path / "photo.png")})
    assert r.json == {"avatar": "default", "msg": "已恢复默认萌宠头像", "ok": True}
    assert not avatar.exists() and hub.settings()["avatar_src"] == ""
    assert hub.call("GET", "/api/pet").json["avatar"] == "default"


def test_the_crop_window_cuts_the_chosen_square(hub, tmp_path):
    src = photo(tmp_path / "crop.png")
    assert hub.call("POST", "/api/pet/avatar", {"path": wine_path(src), "x": 200, "y": 0, "w": 100,
                                                 "h": 100}).status == 200
    hub.post(MAIN, WM_COMMAND, 4008)
    s = hub.win(SETTINGS)
    # The thumbnail's centre, in the settings window's own X surface.
    preview = (s["client_left"] - s["left"] + 360 + 48, s["client_top"] - s["top"] + 96 + 48)
    time.sleep(0.5)
    before = pixel(screenshot(conftest.ARTIFACTS / "hxbox_pet_settings_before.png", title="设置"), *preview)
    assert wininfo("click", SETTINGS, 500 + 90, 140 + 18, env=hub.env).rc == 0  # "重新裁剪"
    c = hub.win(CROP)
    assert (c["client_width"], c["client_height"]) == (820, 650) and c["title"] == "裁切头像"
    time.sleep(0.5)
    screenshot(conftest.ARTIFACTS / "hxbox_pet_crop.png",
               rect=(c["client_left"], c["client_top"], c["client_left"] + 820, c["client_top"] + 650), title="裁切头像")
    # The 300 × 200 photo shows at scale 1 at (260, 200); a click alone is
    # too small, then a drag picks 60 × 60 of the blue part.
    lp = lambda x, y: (y << 16) | x  # noqa: E731
    hub.post(CROP, WM_LBUTTONDOWN, 1, lp(300, 230))
    hub.post(CROP, WM_LBUTTONUP, 0, lp(300, 230))
    hub.post(CROP, WM_KEYDOWN, 0x0D)
    time.sleep(0.5)
    assert find_window(CROP, env=hub.env, visible=True, timeout=0) is not None
    hub.post(CROP, WM_LBUTTONDOWN, 1, lp(270, 210))
    hub.post(CROP, WM_MOUSEMOVE, 1, lp(330, 250))
    hub.post(CROP, WM_LBUTTONUP, 0, lp(330, 250))
    hub.post(CROP, WM_KEYDOWN, 0x0D)  # Enter
    hub.win(CROP, visible=False)
    avatar = hub.data / "avatar.png"
    wait_for(lambda: rgb_at(avatar, 128, 128)[2] > 230, what="blue avatar")
    assert magick(avatar, "-format", "%wx%h", "info:") == b"256x256"
    # The window's X surface is black, then plain background, until it has
    # painted the new thumbnail: wait for the thumbnail to turn blue.
    def thumb_turned_blue():
        p = pixel(screenshot(conftest.ARTIFACTS / "hxbox_pet_settings_after.png", title="设置"), *preview)
        return p[2] > before[2] and p[0] < before[0]
    wait_for(thumb_turned_blue, what=f"the thumbnail turned blue (before {before})")

    # Escape closes a second crop and gives the settings window back.
    assert wininfo("click", SETTINGS, 500 + 90, 140 + 18, env=hub.env).rc == 0
    hub.win(CROP)
    hub.post(CROP, WM_KEYDOWN, 0x1B)
    hub.win(CROP, visible=False)
    assert hub.settings()["avatar_src"] == wine_path(src)
    # The pet switch hides and shows the pet; "恢复默认" brings the creature back.
    assert wininfo("click", SETTINGS, 224 + 88, 306 + 18, env=hub.env).rc == 0
    hub.win(PET, visible=False, timeout=8)
    assert wininfo("click", SETTINGS, 224 + 88, 306 + 18, env=hub.env).rc == 0
    hub.win(PET, timeout=8)
    assert wininfo("click", SETTINGS, 500 + 90, 188 + 18, env=hub.env).rc == 0
    wait_for(lambda: not avatar.exists(), what="avatar removed")
    assert hub.settings()["avatar_src"] == ""
    hub.post(SETTINGS, 0x0010)  # WM_CLOSE
    hub.win(SETTINGS, visible=False)
    assert_audit_clean(hub.env, CROP)


def test_menu_commands(hub):
    hub.post(PET, WM_COMMAND, 5105)  # "隐藏宠物"
    hub.win(PET, visible=False, timeout=8)
    assert hub.call("GET", "/api/pet").json["visible"] is False
    hub.post(MAIN, WM_COMMAND, 4005)  # the tray's and panel's pet toggle
    hub.win(PET, timeout=8)
    hub.post(PET, WM_COMMAND, 5102)  # "立即开始番茄"
    wait_for(lambda: hub.call("GET", "/api/pomodoro").json["state"] == "工作", what="pomodoro running")
    hub.win("HexiuRemindTool")
    assert hub.call("POST", "/api/pomodoro/reset").status == 200
    hub.post("HexiuRemindTool", 0x0010)
    hub.post(PET, WM_COMMAND, 5104)  # "叫我什么": the settings with the nickname box focused
    hub.win(SETTINGS)
    focus = json.loads(wininfo("focus", SETTINGS, env=hub.env).out)
    assert focus["class"] != "" and focus["class"] != SETTINGS, focus
    hub.post(SETTINGS, 0x0010)
    hub.win(SETTINGS, visible=False)
    hub.post(PET, WM_COMMAND, 5101)  # "主面板"
    hub.win(MAIN)


def test_a_full_screen_window_hides_the_pet_until_it_goes(hub):
    hub.win(PET)
    # Wine keeps the foreground with a shown hub window against another
    # process: the panel goes to the tray first, as before a film or a game.
    hub.post(MAIN, 0x0010)
    hub.win(MAIN, visible=False)
    cover = subprocess.Popen(["wine", str(TESTBIN / "coverwin.exe"), "30"], env=conftest._env(hub.env),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        hub.win("HxCoverWin", timeout=10)
        hub.win(PET, visible=False, timeout=8)
        hub.wait_log("桌宠让位：桌宠所在屏幕被全屏/演示覆盖，暂时隐藏（不销毁）")
        assert hub.call("GET", "/api/pet").json["visible"] is True  # hidden by the guard, not by the user
    finally:
        wininfo("close", "HxCoverWin", env=hub.env)
        cover.wait(20)
    hub.win(PET, timeout=8)
    hub.wait_log("桌宠恢复：全屏结束，回到原位并保持置顶")


def test_the_pet_rises_over_topmost_windows_that_do_not_cover_it(hub):
    # Another program's tooltips are hidden topmost windows above the pet;
    # under Wine each frame of a layered window costs a server round trip for
    # every window above it, so the pet passes the windows above it that do
    # not change what the screen shows: hidden ones and one shown elsewhere.
    hub.win(PET)
    tops = subprocess.Popen(["wine", str(TESTBIN / "coverwin.exe"), "tops", "30"], env=conftest._env(hub.env),
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def order():
        return [w["class"] for w in map(json.loads, wininfo("list", env=hub.env).out.splitlines())]

    def passed():
        o = order()
        below = [i for i, c in enumerate(o) if c.startswith("HxCover")]
        return o if len(below) == 4 and o.index(PET) < min(below) else None

    try:
        hub.win("HxCoverAside", timeout=10)
        wait_for(passed, 10, lambda: f"the pet to pass the windows it cannot be seen under: {order()[:12]}")
    finally:
        wininfo("close", "HxCoverAside", env=hub.env)
        tops.wait(20)


def test_the_pet_and_its_bubble_audit_clean(hub):
    hub.call("POST", "/api/pet/say", {"text": "自检"})
    hub.win(BUBBLE, timeout=3)
    r = hub.call("GET", "/api/ui/audit").json
    got = {x["window"]: x["issues"] for x in r["results"]}
    assert got["pet"] == 0 and got["bubble"] == 0, r


def test_an_alert_shows_in_the_bubble_and_its_later_button_snoozes(tmp_path):
    reminder = {"id": 1, "title": "喝水", "time": "08:00", "datetime": "2020-01-01 08:00", "repeat": "none",
                "weekday": 0, "month_day": 0, "note": "  一杯温水 ", "enabled": True, "lead_min": 0,
                "snooze_min": 25, "last_fired": "", "snoozed_until": "", "muted_today": ""}
    (tmp_path / "reminders.json").write_text(json.dumps([reminder], ensure_ascii=False, indent=2), encoding="utf-8")
    prefix = conftest.new_prefix(tmp_path / "p")  # the module's hub holds the single-instance mutex
    data = tmp_path / "data"
    data.mkdir()
    (data / "reminders.json").write_bytes((tmp_path / "reminders.json").read_bytes())
    hub = Hub(prefix, data)
    try:
        hub.win("HexiuBoxAlert", timeout=15)
        b = hub.win(BUBBLE, timeout=5)
        hub.wait_log(r'气泡落位: title="主人，喝水" 正文=2 行 overflow=false 按钮=2/1 行')
        time.sleep(0.5)
        screenshot(conftest.ARTIFACTS / "hxbox_pet_alert_bubble.png",
                   rect=(b["left"], b["top"], b["right"], b["bottom"]))
        m = re.search(r'气泡按钮 btn\[1\] "稍后 25 分钟" 屏=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\)', hub.log())
        assert m, hub.log()
        l, t, r, btm = map(int, m.groups())
        assert wininfo("click", BUBBLE, (l + r) // 2 - b["left"], (t + btm) // 2 - b["top"], env=hub.env).rc == 0
        hub.win(BUBBLE, visible=False, timeout=3)
        until = wait_for(lambda: hub.call("GET", "/api/reminders").json["reminders"][0]["snoozed_until"],
                         what="snoozed")
        assert re.fullmatch(r"\d{4}-\d\d-\d\d \d\d:\d\d", until)
    finally:
        hub.prog.stop()
        conftest.end_prefix(prefix)
