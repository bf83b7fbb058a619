"""The hub's mini panel under Wine: opened beside a stand-in pet by its
window message and beside the real pet by a double click on it, its placement and rows in the log, its salary block against
the real hxsalary (pills switch the clock; a stopped clock is started by a
click), the yield message, and a hung clock on 127.0.0.1:9120 that must not
stop the panel from painting. One hub serves the module; tests run in order."""
import json
import re
import shutil
import socket
import subprocess
import threading
import time

import pytest

import conftest
from conftest import (DIST, find_window, free_port, http, prefix_dirs, start_program, wait_until, wine_path,
                      wininfo)

HXBOX = DIST / "hxbox.exe"
HXSALARY = DIST / "tools" / "hxsalary.exe"
CLS = "HexiuBoxDrawer"
MSG_DRAWER, MSG_YIELD, WM_APP = 0x8000 + 20, 0x8000 + 8, 0x8000
WM_KEYDOWN, VK_ESCAPE, WM_LBUTTONDBLCLK = 0x0100, 0x1B, 0x0203
WM_MOUSEACTIVATE, WM_LBUTTONDOWN, HTCLIENT, MA_ACTIVATE, MA_NOACTIVATE = 0x0021, 0x0201, 1, 1, 3
SALARY = 9120

ROW = re.compile(r'极简面板行: \[(.+?)\] (".*?"|veru) 屏=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\)')
PLACE = re.compile(r"极简面板: 落点=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\) 桌宠物理=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\) "
                   r"行数=(\d+) 分组=(\d+)")


class Hub:
    def __init__(self, env, port, data, root):
        self.env, self.port, self.data, self.root = env, port, data, root
        self.prog = None

    def log(self):
        return (self.data / "hub.log").read_text(encoding="utf-8", errors="replace")

    def post(self, msg, wp=0, lp=0, cls=CLS):
        assert wininfo("post", cls, msg, wp, lp, env=self.env).rc == 0

    def click(self, x, y):
        assert wininfo("click", CLS, x, y, env=self.env).rc == 0

    def open_at(self, x, y):
        """Shows the panel beside a stand-in pet at (x, y); returns the
        placement and rows logged for this show."""
        self.post(MSG_DRAWER, 2)
        return self.shown_by(lambda: self.post(MSG_DRAWER, 1, (y << 16) | x))

    def shown_by(self, act):
        """Does act and returns the placement and rows logged for the show
        it causes."""
        before = self.log().count("极简面板: 落点=")
        act()
        deadline = time.time() + 10
        while self.log().count("极简面板: 落点=") == before:
            assert time.time() < deadline, "no placement logged"
            time.sleep(0.1)
        time.sleep(0.3)  # the row lines follow the placement
        text = self.log()
        show = text[text.rindex("极简面板: 落点="):]
        m = PLACE.search(show)
        rows = [(g, n, tuple(map(int, r))) for g, n, *r in ROW.findall(show.split("\n极简面板: ")[0])]
        return [int(v) for v in m.groups()], rows

    def window(self, visible=True):
        w = find_window(CLS, env=self.env, visible=visible)
        assert w is not None, f"panel not {'shown' if visible else 'hidden'}"
        return w


def grab(name, left, top, right, bottom, crop=None):
    """The panel's own X surface as a PNG under artifacts (a grab of the root
    comes out black for a window mapped over another one on Xvfb). The main
    panel shares its title, so the window is told by its size."""
    size = f"{right - left}x{bottom - top}+"
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True).stdout.decode()
    wid = next((line.split()[0] for line in tree.splitlines() if '"禾岫工具箱"' in line and size in line), None)
    assert wid, f"no X window of {size}"
    xwd = conftest._xwd("-id", wid)
    cmd = ["convert", "xwd:-"]
    if crop:
        l, t, r, b = crop
        cmd += ["-crop", f"{r - l}x{b - t}+{l}+{t}", "+repage"]
    path = conftest.ARTIFACTS / name
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(cmd + [str(path)], input=xwd, check=True)
    return path


def salary_answers():
    try:
        return http("GET", SALARY, "/api/salary", timeout=2).status == 200
    except OSError:
        return False


@pytest.fixture(scope="module")
def hub(fresh_prefix, tmp_path_factory):
    base = tmp_path_factory.mktemp("drawer")
    root, data = base / "tools", base / "data"
    root.mkdir()
    data.mkdir()
    # The clock runs from a copy: it keeps its file beside itself.
    shutil.copy(HXSALARY, root / "hxsalary.exe")
    (data / "settings.json").write_text(json.dumps({"tools_root": wine_path(root)}))
    tools_json = prefix_dirs(fresh_prefix)["appdata"] / "HexiuBox" / "tools.json"
    tools_json.parent.mkdir(parents=True, exist_ok=True)
    on = {"salary", "diff", "pdf"}
    tools_json.write_text(json.dumps({r: r in on for r in
                                      ["clip", "pass", "notes", "vpn", "tunnel", "dudu", "export", "dl", "send", *on]}))
    h = Hub(fresh_prefix, free_port(), data, root)
    h.prog = start_program(HXBOX, ["-audit", "-data", wine_path(data), "-port", h.port, "-log",
                                   wine_path(data / "hub.log")], env=fresh_prefix, port=h.port)
    conftest._started.remove(h.prog)
    # The pet's full-screen guard hides the panel whenever another program's
    # window takes the foreground (the clock's, say); it runs only while the
    # pet is shown, so the pet stays hidden here and the panel is placed by
    # its own message or beside the hidden pet's place.
    assert http("POST", h.port, "/api/pet/hide", timeout=30).status == 200
    # The main panel is closed (hidden): the mini panel would otherwise be
    # moved out of it, as it lies wholly inside it beside the stand-in pets
    # below, and the placement beside the pet is what is looked at here.
    assert find_window("HexiuBoxMain", env=fresh_prefix, visible=True, timeout=30)
    h.post(0x0010, cls="HexiuBoxMain")
    assert find_window("HexiuBoxMain", env=fresh_prefix, visible=False, timeout=10)
    yield h
    if find_window("HexiuBoxSalary", env=fresh_prefix, timeout=1):
        wininfo("post", "HexiuBoxSalary", WM_APP + 6, 0, 0, env=fresh_prefix)
    h.prog.stop()


def test_opens_beside_the_pet_with_its_rows_logged(hub):
    # The hub starts the enabled clock itself.
    assert wait_until(salary_answers, 30), "hxsalary was not started"
    place, rows = hub.open_at(400, 300)
    left, top, right, bottom, pl, pt, pr, pb, nrows, ngroups = place
    assert (pl, pt, pr, pb) == (400, 300, 520, 420)
    assert left == pr + 8 and 8 <= top and bottom <= 1000 - 8
    assert (top + bottom) // 2 in range(355, 366), "centred on the pet"
    # The slide-in ends at the logged resting place.
    assert wait_until(lambda: [hub.window()[k] for k in ("left", "top", "right", "bottom")] == place[:4], 5)
    assert [(g, n) for g, n, _ in rows] == [("常驻", '"提醒 · 番茄钟"'), ("工具", '"禾岫文本比对"'),
                                            ("工具", '"禾岫PDF"'), ("其他", '"设 置"'), ("工具", "veru")]
    assert nrows == 4 and ngroups == 3
    # Rows 40 high, 48 apart, inside the panel; the salary block last.
    screens = [r for _, _, r in rows]
    for l1, t1, r1, b1 in screens[:4]:
        assert b1 - t1 == 40 and left < l1 < r1 < right
    assert screens[1][1] - screens[0][1] == 24 + 48 and screens[2][1] - screens[1][1] == 48
    sl, st, sr, sb = screens[4]
    assert sb - st == 96 and sb + 16 == bottom
    assert "极简面板度量: 最长标签=" in hub.log()

    # Once painted, the panel is looked at as a person would.
    time.sleep(1)
    grab("hxbox_drawer.png", left, top, right, bottom)
    r = http("GET", hub.port, "/api/ui/audit", timeout=30).json
    drawer = [x for x in r["results"] if x["window"] == "drawer"]
    assert drawer and drawer[0]["issues"] == 0, drawer


def test_near_the_edges_it_stays_inside_the_work_area(hub):
    place, _ = hub.open_at(1500, 900)
    left, top, right, bottom, pl, pt, pr, pb = place[:8]
    assert right == pl - 8, "left of the pet near the right edge"
    assert bottom == 1000 - 8, "moved up near the bottom"
    hub.post(WM_KEYDOWN, VK_ESCAPE)
    hub.window(visible=False)


def block_and_pills(rows, place, n):
    left, top = place[0], place[1]
    sl, st, sr, sb = rows[-1][2]
    sl, st, sr, sb = sl - left, st - top, sr - left, sb - top
    p = ((sr - sl) - 6 * n - 18) // n
    pills = [(sl + 12 + i * (p + 6) + p // 2, sb - 30 + 11) for i in range(n)]
    return (sl, st, sr, sb), pills


def activation_at(hub, x, y):
    """What the panel answers a click's activation question with the
    pointer at screen point (x, y)."""
    assert wininfo("cursor", x, y, env=hub.env).rc == 0
    r = wininfo("send", CLS, WM_MOUSEACTIVATE, 0, (WM_LBUTTONDOWN << 16) | HTCLIENT, env=hub.env)
    assert r.rc == 0, r
    return int(r.out.strip())


def test_pills_switch_the_running_clock(hub):
    place, rows = hub.open_at(400, 300)
    block, pills = block_and_pills(rows, place, 3)
    # A pill click activates the panel as any other click, so Escape and a
    # click elsewhere still close it afterwards.
    time.sleep(0.5)
    assert activation_at(hub, place[0] + pills[0][0], place[1] + pills[0][1]) == MA_ACTIVATE
    for i, want in [(1, "slack"), (0, "work"), (2, "rest")]:
        time.sleep(0.5)  # the cache has the clock's answer: the pills are there
        hub.click(*pills[i])
        assert wait_until(lambda: http("GET", SALARY, "/api/salary").json["today"]["status"] == want, 10), want
    assert hub.window()["visible"], "the panel stays open"
    time.sleep(0.6)
    grab("hxbox_drawer_salary.png", *place[:4], crop=block)


def test_a_stopped_clock_is_started_by_a_click_on_its_block(hub):
    wininfo("post", "HexiuBoxSalary", WM_APP + 6, 0, 0, env=hub.env)
    assert wait_until(lambda: not salary_answers(), 20)
    # The main panel is shown again (its 打开 command), for the launch to yield it.
    hub.post(0x0111, 4001, cls="HexiuBoxMain")
    assert find_window("HexiuBoxMain", env=hub.env, visible=True, timeout=10)
    place, rows = hub.open_at(400, 300)
    block, _ = block_and_pills(rows, place, 3)
    time.sleep(1)  # the cache now says: not running
    # A person's click would first activate the panel: on the block it does
    # not, so the clock's window coming to the front takes no focus from it.
    assert activation_at(hub, place[0] + block[0] + 40, place[1] + block[1] + 45) == MA_NOACTIVATE
    hub.click(block[0] + 40, block[1] + 45)
    assert wait_until(salary_answers, 30), "the click did not start the clock"
    # The launch yields the main panel; this panel stays open.
    assert wait_until(lambda: "主面板让位" in hub.log(), 10)
    assert hub.window()["visible"]


def test_yield_hides_the_window_and_the_next_toggle_only_forgets_it(hub):
    hub.open_at(400, 300)
    hub.window()
    hub.post(MSG_YIELD, cls="HexiuBoxMain")
    hub.window(visible=False)
    hub.post(MSG_DRAWER, 0)
    time.sleep(1)
    assert not find_window(CLS, env=hub.env, visible=True, timeout=1)
    hub.post(MSG_DRAWER, 0)
    hub.window()
    # A click in the gap between two rows closes it and opens nothing.
    hub.click(100, 24 + 56 + 40 + 4)
    hub.window(visible=False)


def test_a_hung_clock_does_not_stop_the_panel(hub):
    wininfo("post", "HexiuBoxSalary", WM_APP + 6, 0, 0, env=hub.env)
    assert wait_until(lambda: not salary_answers(), 20)
    # A clock that takes connections and never answers.
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", SALARY))
    srv.listen(64)
    held, stop = [], threading.Event()

    def accept():
        srv.settimeout(0.2)
        while not stop.is_set():
            try:
                held.append(srv.accept()[0])
            except OSError:
                pass

    t = threading.Thread(target=accept, daemon=True)
    t.start()
    try:
        hub.open_at(400, 300)
        waits = []
        for _ in range(15):
            r = wininfo("ping", CLS, env=hub.env)
            waits.append(int(r.out.strip()))
            time.sleep(0.1)
        assert held, "the hub never asked the clock"
        assert 0 <= max(waits) < 300, waits
        assert http("GET", hub.port, "/api/tools", timeout=10).json["tools"]["salary"]["running"] is False
    finally:
        stop.set()
        t.join()
        for c in held:
            c.close()
        srv.close()
    hub.post(MSG_DRAWER, 2)


def test_a_double_click_on_the_pet_toggles_it_beside_the_pet(hub):
    hub.post(MSG_DRAWER, 2)
    hub.window(visible=False)
    pet = find_window("HexiuBoxPet", env=hub.env)
    assert pet is not None
    place, _ = hub.shown_by(lambda: hub.post(WM_LBUTTONDBLCLK, cls="HexiuBoxPet"))
    left, top, right, bottom, pl, pt, pr, pb = place[:8]
    assert (pl, pt, pr, pb) == tuple(pet[k] for k in ("left", "top", "right", "bottom"))
    assert right == pl - 8 or left == pr + 8, "beside the pet"
    hub.window()
    hub.post(WM_LBUTTONDBLCLK, cls="HexiuBoxPet")
    hub.window(visible=False)
