"""Every tool's own icon in the installed form, as the hub shows it. dist/
holds each icon under the file name the hub's catalogue gives the tool's card,
where the hub's lookup (the tools root with and without "hx-", then the hub's
icons folder) finds it first; each program carries the same image as its icon
resource. With every tool switched on, each card of the main panel, each row
of the tools admin window and each row of the mini panel draws its tool's
icon: the icon's own ground colour fills its tile, which the drawn "◆"
stand-in (a tile tinted towards the card) never shows."""
import json
import re
import struct
import subprocess
import sys
import time
from collections import Counter

import pytest

import conftest
from conftest import DIST, ROOT, find_window, free_port, http, prefix_dirs, start_program, wine_path, wininfo

sys.path.insert(0, str(ROOT / "scripts"))
import suite  # noqa: E402

HXBOX = DIST / "hxbox.exe"
TOOLS, ICONS = DIST / "tools", DIST / "icons"
WM_COMMAND, WM_CLOSE, WM_MOUSEWHEEL = 0x0111, 0x0010, 0x020A
CMD_TOOLS_ADMIN, MSG_DRAWER = 4012, 0x8000 + 20

# The catalogue in its order: id, label, category. The program in dist/tools
# and its icon file come from the programs' records (scripts/suite.py); the
# two rows that are no program of the suite keep their icon in the hub's
# icons folder.
CARDS = [
    ("clip", "剪贴板历史", "效率与提醒"),
    ("pass", "密码库", "安全"),
    ("notes", "本地笔记", "效率与提醒"),
    ("vpn", "VPN 代理", "网络传输"),
    ("tunnel", "内网穿透", "网络传输"),
    ("salary", "veru", "效率与提醒"),
    ("dudu", "快传备份", "网络传输"),
    ("diff", "禾岫文本比对", "文本与文档"),
    ("export", "禾岫导出", "文本与文档"),
    ("pdf", "禾岫PDF", "文本与文档"),
    ("dl", "禾岫下载器", "网络传输"),
    ("send", "禾岫互传", "网络传输"),
    ("dup", "禾岫查重", "文件处理"),
    ("img", "禾岫图片压缩", "文件处理"),
    ("rename", "禾岫批量重命名", "文件处理"),
    ("shred", "禾岫文件粉碎", "文件处理"),
    ("todo", "禾岫宠物待办", "效率与提醒"),
    ("remind-legacy", "禾岫提醒（独立版）", "效率与提醒"),
    ("vault", "禾岫保险箱", "安全"),
    ("icogen", "图标生成器", "开发者工具"),
    ("tool", "禾岫开发者工具", "开发者工具"),
    ("zip", "禾岫压缩", "文件处理"),
    ("site", "禾岫站点", "网络传输"),
    ("ocr", "禾岫截图取字", "文件处理"),
    ("net", "禾岫网络体检", "网络传输"),
    ("disk", "禾岫空间管家", "文件处理"),
]
OTHER_ICONS = {"icogen": "icogen.ico", "site": "hx-site.ico"}
CATALOGUE = [(tid, label, cat, p.exe + ".exe", p.icon) if (p := suite.by_tool(tid)) else
             (tid, label, cat, None, OTHER_ICONS[tid]) for tid, label, cat in CARDS]
CATEGORIES = ["文本与文档", "网络传输", "文件处理", "效率与提醒", "安全", "开发者工具"]
REMIND_ICON, SETTINGS_ICON = "hx-remind.ico", "hx-box.ico"  # the panel's two built-in cards


def lookup(name):
    """The hub's search for a card's icon: the tools root under the name and
    under the name with "hx-" taken off or put on, then beside the hub."""
    alt = name[3:] if name.startswith("hx-") else "hx-" + name
    for p in (TOOLS / name, TOOLS / alt, ICONS / name, DIST / name):
        if p.is_file():
            return p
    return None


def images(ico):
    """{size: BMP blob} of an .ico of 32-bit images."""
    data = ico.read_bytes()
    _, kind, count = struct.unpack_from("<HHH", data)
    assert kind == 1 and count > 0, ico
    out = {}
    for i in range(count):
        w, h, _, _, _, bits, size, at = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        assert (w, bits) == (h, 32), ico
        out[w or 256] = data[at:at + size]
    return out


def ground(ico):
    """The colour most of the icon's 48-pixel image is painted in."""
    bmp = images(ico)[48]
    px = bmp[40:40 + 48 * 48 * 4]
    opaque = Counter((px[i + 2], px[i + 1], px[i]) for i in range(0, len(px), 4) if px[i + 3] == 255)
    return opaque.most_common(1)[0][0]


def test_dist_holds_every_icon_under_the_catalogue_name():
    blobs = {}
    for tid, _, _, exe, name in CATALOGUE:
        where = TOOLS if exe else ICONS
        assert lookup(name) == where / name, f"{tid}: {name} not found first in {where}"
        imgs = images(where / name)
        assert {16, 32, 48} <= set(imgs), name
        blobs[tid] = imgs[48]
        if exe:  # the same picture is the program's own icon
            assert imgs[48] in (TOOLS / exe).read_bytes(), f"{exe} does not carry {name}"
    assert len(set(blobs.values())) == len(blobs), "two tools share one picture"
    for name in (REMIND_ICON, SETTINGS_ICON, "hx-pet.ico", "hx-drawer.ico"):
        assert lookup(name) == ICONS / name
    assert images(ICONS / SETTINGS_ICON)[48] in HXBOX.read_bytes()


def raw(png):
    """(width, height, RGB bytes) of a PNG."""
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", str(png)], stdout=subprocess.PIPE,
                                   check=True).stdout.split())
    rgb = subprocess.run(["convert", str(png), "-depth", "8", "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    return w, h, rgb


def colours_in(img, box):
    """Counter of the colours inside box (left, top, width, height)."""
    w, _, rgb = img
    l, t, bw, bh = box
    c = Counter()
    for y in range(t, t + bh):
        row = rgb[(y * w + l) * 3:(y * w + l + bw) * 3]
        c.update(tuple(row[i:i + 3]) for i in range(0, len(row), 3))
    return c


def assert_icon(img, box, icon, what):
    path = lookup(icon)
    assert path, f"{what}: no {icon} where the hub looks for it"
    want = ground(path)
    c = colours_in(img, box)
    share = c[want] / (box[2] * box[3])
    assert share >= 0.35, f"{what}: {icon}'s colour {want} fills {share:.0%} of its tile; most: {c.most_common(3)}"


def settles(check, timeout=8):
    """Runs check (which grabs the window anew) until it passes; a window
    still painting its new page fails it the first times."""
    deadline = time.time() + timeout
    while True:
        try:
            return check()
        except AssertionError:
            if time.time() > deadline:
                raise
            time.sleep(0.5)


def tiles_in_strip(img, x, width, top, bottom, grounds):
    """The icon tiles down a column strip: (top, height, colour) for each run
    of rows where one of the icons' ground colours holds."""
    found, run = [], None
    for y in range(top, bottom):
        c = colours_in(img, (x, y, width, 1))
        best = max(grounds, key=lambda g: c[g])
        colour = best if c[best] >= width // 5 else None
        if run and run[2] == colour:
            run[1] += 1
        else:
            if run and run[2] is not None:
                found.append(tuple(run))
            run = [y, 1, colour]
    if run and run[2] is not None:
        found.append(tuple(run))
    return [(t, h, c) for t, h, c in found if h >= width * 5 // 8]


def own_surface(path, title, size):
    """A window's own X surface (a grab of the root comes out black for a
    window mapped over another one); windows of one title told by size."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True).stdout.decode()
    wid = next((ln.split()[0] for ln in tree.splitlines() if f'"{title}"' in ln and f"{size[0]}x{size[1]}+" in ln),
               None)
    assert wid, f"no X window {title!r} of {size}"
    path.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["convert", "xwd:-", str(path)], input=conftest._xwd("-id", wid), check=True)
    return raw(path)


def client_png(name, win):
    return own_surface(conftest.ARTIFACTS / name, win["title"], (win["client_width"], win["client_height"]))


@pytest.fixture(scope="module")
def hub(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("icons") / "data"
    data.mkdir()
    tools_json = prefix_dirs(fresh_prefix)["appdata"] / "HexiuBox" / "tools.json"
    tools_json.parent.mkdir(parents=True, exist_ok=True)
    tools_json.write_text(json.dumps({tid: True for tid, *_ in CATALOGUE}))
    port = free_port()
    prog = start_program(HXBOX, ["-data", wine_path(data), "-port", port, "-log", wine_path(data / "hub.log")],
                         env=fresh_prefix, port=port)
    conftest._started.remove(prog)
    # The pet stays hidden: its full-screen guard would hide the mini panel
    # whenever a started tool's window took the foreground.
    assert http("POST", port, "/api/pet/hide", timeout=30).status == 200
    assert find_window("HexiuBoxMain", env=fresh_prefix, visible=True, timeout=20) is not None
    yield fresh_prefix, port, data
    prog.stop()


def test_every_panel_card_draws_its_icon(hub):
    env = hub[0]
    cards = [REMIND_ICON] + [name for *_, name in CATALOGUE] + [SETTINGS_ICON]
    win = find_window("HexiuBoxMain", env=env, visible=True)
    # At scale 1.0: margins 28, three cards of 304 a row with gaps of 16, 152
    # high; the icon 44 square at (18, 16) in its card.
    hero = win["client_height"] - (64 + 20 + 2 * 152 + 16 + 56 + 18)
    for page in range((len(cards) + 5) // 6):
        if page:
            assert wininfo("click", "HexiuBoxMain", 1000 - 28 - 44, win["client_height"] - 14 - 18, env=env).rc == 0

        def check():
            img = client_png(f"hxbox_icons_panel_{page + 1}.png", win)
            for i, icon in enumerate(cards[page * 6:page * 6 + 6]):
                x, y = 28 + (i % 3) * (304 + 16), 64 + hero + 20 + (i // 3) * (152 + 16)
                assert_icon(img, (x + 18, y + 16, 44, 44), icon, f"card {page * 6 + i} on page {page + 1}")
        settles(check)


def test_every_tools_admin_row_draws_its_icon(hub):
    env = hub[0]
    by_cat = [name for cat in CATEGORIES for _, _, c, _, name in CATALOGUE if c == cat]
    want = [ground(lookup(n)) for n in by_cat]
    grounds = set(want)
    assert wininfo("post", "HexiuBoxMain", WM_COMMAND, CMD_TOOLS_ADMIN, 0, env=env).rc == 0
    win = find_window("HexiuBoxToolsAdmin", env=env, visible=True, timeout=10)
    assert win is not None
    # At scale 1.0 the list runs from y 116 to the foot; each row's 40-pixel
    # icon stands 44 pixels from the left.
    top, bottom = 116, win["client_height"] - 70

    def rows_at(end):
        found = tiles_in_strip(client_png(f"hxbox_icons_admin_{end}.png", win), 44, 40, top, bottom, grounds)
        shown = [c for *_, c in found]
        assert len(found) >= 5 and shown == (want[:len(found)] if end == "top" else want[-len(found):]), found

    settles(lambda: rows_at("top"))
    for _ in range(3):  # far past the end: the list stops at its last row
        wininfo("post", "HexiuBoxToolsAdmin", WM_MOUSEWHEEL, 0xE2000000, 0, env=env)
    settles(lambda: rows_at("end"))
    wininfo("post", "HexiuBoxToolsAdmin", WM_CLOSE, 0, 0, env=env)


ROW = re.compile(r'极简面板行: \[(.+?)\] (".*?"|veru) 屏=\((-?\d+),(-?\d+),(-?\d+),(-?\d+)\)')


def test_every_mini_panel_row_draws_its_icon(hub):
    env, _, data = hub
    log = lambda: (data / "hub.log").read_text(encoding="utf-8", errors="replace")  # noqa: E731
    before = log().count("极简面板: 落点=")
    assert wininfo("post", "HexiuBoxDrawer", MSG_DRAWER, 1, (400 << 16) | 200, env=env).rc == 0
    deadline = time.time() + 10
    while log().count("极简面板: 落点=") == before:
        assert time.time() < deadline, "the mini panel logged no placement"
        time.sleep(0.1)
    time.sleep(1.5)  # the row lines follow; the slide-in ends
    show = log()[log().rindex("极简面板: 落点="):].split("\n极简面板: ")[0]
    # The salary clock has its own block (logged as veru), not a row.
    rows = {json.loads(n): tuple(map(int, r)) for _, n, *r in ROW.findall(show) if n != "veru"}
    icons = {label: name for _, label, *_, name in CATALOGUE}
    icons.update({"提醒 · 番茄钟": REMIND_ICON, "设 置": SETTINGS_ICON})
    assert set(rows) == set(icons) - {"veru"}, sorted(rows)
    w = find_window("HexiuBoxDrawer", env=env, visible=True)

    def check():
        img = own_surface(conftest.ARTIFACTS / "hxbox_icons_mini_panel.png", "禾岫工具箱",
                          (w["right"] - w["left"], w["bottom"] - w["top"]))
        for label, (left, top, right, bottom) in rows.items():
            # The 18-pixel icon stands 15 pixels in, 3 below the top of the
            # row's 24-pixel tile, which is centred in the row.
            x, y = left - w["left"] + 15, top - w["top"] + (bottom - top - 24) // 2 + 3
            assert_icon(img, (x, y, 18, 18), icons[label], f"mini panel row {label}")
    settles(check)


# The hub's own windows and the icon file each one shows in its title bar and
# task-bar button.
WINDOW_ICONS = [("HexiuBoxMain", "hx-box.ico"), ("HexiuBoxSettings", "hx-box.ico"),
                ("HexiuBoxToolsAdmin", "hx-box.ico"), ("HexiuRemindTool", "hx-remind.ico"),
                ("HexiuBoxAIHelp", "hx-box.ico"), ("HexiuBoxPet", "hx-pet.ico"), ("HexiuBoxDrawer", "hx-drawer.ico")]


def argb32(ico):
    """The 32-pixel image of an .ico as 1024 ARGB numbers, top row first."""
    bmp = images(ico)[32]
    rows = [bmp[40 + y * 128:40 + (y + 1) * 128] for y in range(32)][::-1]
    px = b"".join(rows)
    return [px[i + 3] << 24 | px[i + 2] << 16 | px[i + 1] << 8 | px[i] for i in range(0, len(px), 4)]


def x_icon(win):
    """The 32-pixel icon Wine gave the window's X window (_NET_WM_ICON), or None."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], stdout=subprocess.PIPE, check=True).stdout.decode()
    ids = [ln.split()[0] for ln in tree.splitlines() if f'"{win["title"]}"' in ln]
    sized = [ln.split()[0] for ln in tree.splitlines()
             if f'"{win["title"]}"' in ln and f'{win["client_width"]}x{win["client_height"]}+' in ln]
    wid = (sized or ids or [None])[0]
    assert wid, f"no X window {win['title']!r}"
    out = subprocess.run(["xprop", "-id", wid, "-notype", "32c", "_NET_WM_ICON"], stdout=subprocess.PIPE).stdout
    nums = [int(v) for v in out.decode().partition("=")[2].replace(",", " ").split()]
    while len(nums) >= 2 and nums[:2] != [32, 32]:
        nums = nums[2 + nums[0] * nums[1]:]
    return nums[2:2 + 1024] if len(nums) >= 1026 else None


def distance(a, b):
    return sum(abs((x >> s & 255) - (y >> s & 255)) for x, y in zip(a, b) for s in (0, 8, 16, 24)) / len(a)


def test_each_hub_window_shows_its_own_icon(hub):
    env = hub[0]
    files = {name: argb32(ICONS / name) for name in {n for _, n in WINDOW_ICONS}}
    for cls, name in WINDOW_ICONS:
        win = find_window(cls, env=env)
        assert win, cls
        icon = x_icon(win)
        assert icon, f"{cls} has no icon"
        nearest = min(files, key=lambda n: distance(icon, files[n]))
        assert (nearest, distance(icon, files[name]) < 8) == (name, True), (cls, nearest)
