"""The hub's windows driven as a person would: clicks on the panel's cards,
switches and pager, the tools admin rows, the tray callback, the AI help and
the quit confirmation. Effects are read back through the control channel, the
enable map on disk, the fake tool's start log and the windows themselves.
One hub serves the whole module; the tests run in file order on it."""
import json
import shutil
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, TESTBIN, find_window, free_port, http, painted_shot, pixel, prefix_dirs, screenshot,
                      start_program, wait_for, wine_path, wininfo)

HXBOX = DIST / "hxbox.exe"
WM_CLOSE, WM_COMMAND, WM_KEYDOWN, WM_MOUSEWHEEL = 0x0010, 0x0111, 0x0100, 0x020A
MSG_TRAY = 0x0401
BG = (0x0F, 0x11, 0x15)

# Panel geometry at UI scale 1.0: client width 1000, margins 28, three cards
# of 304 with gaps of 16, card height 152, hero from y 64.
CARD_W, CARD_H, GAP = 304, 152, 16


class Hub:
    def __init__(self, prog, port, env, root, data):
        self.prog, self.port, self.env, self.root, self.data = prog, port, env, root, data
        self.tools_json = prefix_dirs(env)["appdata"] / "HexiuBox" / "tools.json"

    def win(self, cls="HexiuBoxMain", visible=True, timeout=10):
        w = find_window(cls, env=self.env, visible=visible, timeout=timeout)
        assert w is not None, f"{cls} not {'shown' if visible else 'hidden'}"
        return w

    def click(self, x, y, cls="HexiuBoxMain"):
        assert wininfo("click", cls, x, y, env=self.env).rc == 0

    def post(self, msg, wp=0, lp=0, cls="HexiuBoxMain"):
        assert wininfo("post", cls, msg, wp, lp, env=self.env).rc == 0

    def enabled(self):
        return json.loads(self.tools_json.read_text(encoding="utf-8"))

    def hero_h(self, rows):
        # client height = 64 + hero + 20 + rows x 152 + (rows - 1) x 16 + 56 + 18
        h = self.win()["client_height"]
        return h - (64 + 20 + rows * CARD_H + (rows - 1) * GAP + 56 + 18)

    def card(self, i, hero):
        x = 28 + (i % 3) * (GAP + CARD_W)
        y = 64 + hero + 20 + (i // 3) * (GAP + CARD_H)
        return x, y

    def card_body(self, i, hero):
        x, y = self.card(i, hero)
        return x + 60, y + 60

    def card_switch(self, i, hero):
        x, y = self.card(i, hero)
        return x + CARD_W - 16 - 23, y + CARD_H - 16 - 12


def screen_shows(path, rect):
    """What the screen itself shows of a rectangle (the root's picture, as a
    person or a VNC viewer sees it), not what the window holding it drew."""
    l, t, r, b = rect
    subprocess.run(["convert", "xwd:-", "-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage", str(path)],
                   input=conftest._xwd("-root"), check=True)
    return path


def colours(png):
    """How many distinct colours a PNG holds."""
    out = subprocess.run(["convert", str(png), "-format", "%k", "info:"], stdout=subprocess.PIPE, check=True)
    return int(out.stdout.decode())


def shot(name, win, probe=None, nudge=None, timeout=8):
    """The window's client area as a PNG under artifacts, taken again until it
    has painted (probe pixel shows the background)."""
    probe = probe or (win["client_width"] - 6, win["client_height"] - 6)
    return painted_shot(win, conftest.ARTIFACTS / name, BG, probe=probe, nudge=nudge, timeout=timeout)


@pytest.fixture(scope="module")
def hub(fresh_prefix, tmp_path_factory):
    base = tmp_path_factory.mktemp("hubwin")
    root, data = base / "tools", base / "data"
    root.mkdir()
    data.mkdir()
    shutil.copy(TESTBIN / "fake-tool.exe", root / "hx-diff.exe")
    (root / "hx-diff.class").write_text("HexiuDiffMainWnd")
    (data / "settings.json").write_text(json.dumps({"tools_root": wine_path(root)}))
    # Seven cards: the reminder card, five tools, the settings card.
    on = {"diff", "export", "pdf", "dl", "send"}
    h = Hub(None, free_port(), fresh_prefix, root, data)
    h.tools_json.parent.mkdir(parents=True, exist_ok=True)
    h.tools_json.write_text(json.dumps({r: r in on for r in
                                        ["clip", "pass", "notes", "vpn", "tunnel", "salary", "dudu", *on]}))
    h.prog = start_program(HXBOX, ["-audit", "-data", wine_path(data), "-port", h.port], env=fresh_prefix, port=h.port)
    conftest._started.remove(h.prog)  # kept for the whole module
    h.win()
    yield h
    h.prog.stop()


def test_panel_pages_and_the_return_to_page_one(hub):
    win = hub.win()
    assert win["client_width"] == 1000
    hero = hub.hero_h(rows=2)
    assert hero >= 158
    time.sleep(1.2)  # the status poll has filled in the card states
    shot("hxbox_panel.png", win)

    # Page 2 holds the settings card alone; its card opens the settings window.
    hub.click(1000 - 28 - 44, win["client_height"] - 14 - 18)
    hub.click(*hub.card_body(0, hero))
    shot("hxbox_settings.png", hub.win("HexiuBoxSettings"))
    hub.post(WM_CLOSE, cls="HexiuBoxSettings")
    hub.win("HexiuBoxSettings", visible=False)

    # Switching "export" off in the tools admin leaves six cards: one page,
    # and the panel is back on page 1, where the settings card is the sixth.
    hub.post(WM_COMMAND, 4012)
    ta = hub.win("HexiuBoxToolsAdmin")
    assert ta["client_width"] >= 900 and ta["client_height"] >= 700
    shot("hxbox_tools_admin.png", ta)
    list_w = ta["client_width"] - 48
    hub.click(24 + list_w - 60 + 26, 116 + 102 + 6 + 15 + 15, cls="HexiuBoxToolsAdmin")  # the row's switch
    wait_for(lambda: hub.enabled().get("export") is False, what="export switched off in tools.json")
    assert http("GET", hub.port, "/api/tools").json["tools"]["export"]["enabled"] is False
    hub.post(WM_CLOSE, cls="HexiuBoxToolsAdmin")
    hub.click(*hub.card_body(5, hero))
    hub.win("HexiuBoxSettings")
    hub.post(WM_CLOSE, cls="HexiuBoxSettings")
    hub.win("HexiuBoxSettings", visible=False)


def started(hub):
    f = hub.root / "hx-diff.started"
    return [l for l in f.read_text(encoding="utf-8").splitlines() if l] if f.exists() else []


def test_card_opens_its_tool_and_the_switch_turns_it_off(hub):
    hero = hub.hero_h(rows=2)
    # Card 1 is "diff": a click on its body starts the tool on a worker.
    hub.click(*hub.card_body(1, hero))
    wait_for(lambda: len(started(hub)) == 1, what="the tool started")
    hub.win("HexiuDiffMainWnd")
    wait_for(lambda: http("GET", hub.port, "/api/status").json["tools"]["diff"]["running"], what="diff running")
    # A second click summons the running tool instead of starting another.
    hub.click(*hub.card_body(1, hero))
    time.sleep(1.0)
    assert len(started(hub)) == 1

    # The exit button of its row in the tools admin ends it.
    hub.post(WM_COMMAND, 4012)
    ta = hub.win("HexiuBoxToolsAdmin")
    time.sleep(1.2)  # the admin window reads running states from the once-a-second poll
    list_w = ta["client_width"] - 48
    hub.click(24 + list_w - 140 + 36, 116 + 34 + 16 + 18, cls="HexiuBoxToolsAdmin")  # the row's exit button
    wait_for(lambda: find_window("HexiuDiffMainWnd", env=hub.env, timeout=0) is None, what="diff ended")
    hub.post(WM_CLOSE, cls="HexiuBoxToolsAdmin")

    # The card's switch disables the tool and does not open it.
    hub.post(MSG_TRAY, 0, 0x0202)  # the panel may have given way to the tool
    hub.win()
    hub.click(*hub.card_switch(1, hero))
    wait_for(lambda: hub.enabled().get("diff") is False, what="diff switched off in tools.json")
    time.sleep(0.8)
    assert len(started(hub)) == 1
    assert find_window("HexiuDiffMainWnd", env=hub.env, timeout=0) is None


def test_window_height_follows_the_rows_of_cards(hub):
    # Now: reminder, pdf, dl, send, settings.
    def set_tool(tool, on):
        assert http("POST", hub.port, "/api/tools", {"tool": tool, "enabled": on}).json["enabled"] is on

    set_tool("send", False)  # four cards, two rows
    tall = wait_for(lambda: hub.win()["client_height"], what="height")
    set_tool("dl", False)  # three cards, one row
    short = wait_for(lambda: (h := hub.win()["client_height"]) != tall and h, what="one row less")
    assert tall - short == CARD_H + GAP
    set_tool("dl", True)
    wait_for(lambda: hub.win()["client_height"] == tall, what="the row back")


def test_close_box_hides_the_panel_and_the_tray_brings_it_back(hub):
    hub.post(WM_CLOSE)
    hub.win(visible=False)
    assert http("GET", hub.port, "/api/status").json["ok"] is True
    hub.post(MSG_TRAY, 0, 0x0203)  # left double click
    hub.win()


def test_tray_menu_opens_at_the_cursor_and_is_dismissed(hub):
    hub.post(MSG_TRAY, 0, 0x0205)  # right button up
    menu = find_window("#32768", env=hub.env, visible=True, timeout=10)
    assert menu is not None, "tray menu did not open"
    time.sleep(0.5)
    screenshot(conftest.ARTIFACTS / "hxbox_tray_menu.png",
               rect=(menu["left"], menu["top"], menu["right"], menu["bottom"]), surface=True)  # a menu of Wine's own
    wininfo("post", "#32768", WM_KEYDOWN, 0x1B, 0, env=hub.env)  # Esc
    wait_for(lambda: find_window("#32768", env=hub.env, visible=True, timeout=0) is None, what="menu closed")
    assert wininfo("send", "HexiuBoxMain", 0, 0, 0, env=hub.env).rc == 0  # the panel answers again
    assert hub.prog.running()


def test_ai_help_copy_and_a_clean_audit_of_the_open_windows(hub):
    hub.click(512 + 46, 34)  # "AI 说明"
    ai = hub.win("HexiuBoxAIHelp")
    assert ai["client_width"] >= 900 and ai["client_height"] >= 640

    def nudge():
        wininfo("post", "HexiuBoxAIHelp", WM_MOUSEWHEEL, 0xFF880000, 0, env=hub.env)
        wininfo("post", "HexiuBoxAIHelp", WM_MOUSEWHEEL, 0x00780000, 0, env=hub.env)

    shot("hxbox_ai_help.png", ai, probe=(890, 10), nudge=nudge, timeout=4)
    # What the screen shows, not the window's own X surface: a window lying
    # wholly inside the panel stayed black there although it had painted.
    seen = screen_shows(conftest.ARTIFACTS / "hxbox_ai_help_screen.png", conftest.client_rect(ai))
    assert pixel(seen, 890, 10) == BG, pixel(seen, 890, 10)
    assert colours(seen) > 50, "the AI help window is blank on the screen"
    hub.click(24 + 75, ai["client_height"] - 68 + 12 + 20, cls="HexiuBoxAIHelp")  # "复制全部"

    hub.post(WM_COMMAND, 4012)
    hub.win("HexiuBoxToolsAdmin")
    hub.post(WM_COMMAND, 4008)
    hub.win("HexiuBoxSettings")
    r = http("GET", hub.port, "/api/ui/audit", timeout=30).json
    names = [x["window"] for x in r["results"]]
    assert names == ["main", "remind", "edit", "toolsadmin", "drawer", "pet", "settings", "aihelp", "bubble",
                     "alert", "confirm"]
    assert [x for x in r["results"] if x["issues"]] == []
    for cls in ("HexiuBoxSettings", "HexiuBoxToolsAdmin", "HexiuBoxAIHelp"):
        hub.post(WM_CLOSE, cls=cls)


def test_quit_button_asks_and_ends_the_hub(hub):
    hub.win()
    hub.click(904 + 34, 34)  # "退出"
    box = hub.win("HXUI_CONFIRM")
    shot("hxbox_quit_confirm.png", box, probe=(4, 4))
    assert hub.prog.running()
    hub.click(box["client_width"] - 32 - 56, box["client_height"] - 16 - 19, cls="HXUI_CONFIRM")  # "退出"
    assert hub.prog.wait(20) == 0
