"""hx-pass's window under Xvfb, driven by posted command ids and typed keys:
the lock page's set-up and unlock, the entry form, copy with the wipe
formats, the ten-second reveal fired by its timer message, search and the
category filter, delete behind the confirmation and undo, the
recently-deleted window, export behind the warning and the save dialog, the
lock button, the close box, the tray menu and the second start. Effects are
read back through the files, the control channel and the status lines, which
the program writes to its log as it shows them."""
import json
import subprocess
import re
import time
import zipfile

import pytest

from conftest import (icon_of, DIST, client_shot, find_window, free_port, http, list_windows, painted_shot, pixel, prefix_dirs,
                      run_exe, start_program, wait_until, wine_path, wininfo)

HXPASS = DIST / "tools" / "hx-pass.exe"
CLS, TRASH_CLS = "HXPASS_MAIN", "HXPASS_TRASH"
MASTER = "窗口主密码-7"
WM_COMMAND, WM_TIMER, WM_APP = 0x0111, 0x0113, 0x8000
WM_LBUTTONUP, WM_RBUTTONUP = 0x0202, 0x0205
CMD = dict(open=9001, tray_lock=9002, quit=9003, unlock=9101, setup=9102, new=9103, edit=9104, cancel=9105,
           save=9106, delete=9107, undo=9108, trash=9109, copy_user=9110, copy_pass=9111, copy_url=9112,
           toggle=9113, open_url=9114, export=9115, lock=9116, cat_menu=9117, trash_restore=9201, trash_close=9202)


class PassWin:
    def __init__(self, env, folder, suffix):
        self.env = {**env, "HXUI_LAYOUT_DEBUG": "1", "HXUI_INSTANCE_SUFFIX": suffix}
        self.folder = folder
        self.vault = folder / "vault.dat"
        self.log = folder / "hx-pass.log"
        self.port = free_port()
        self.prog = start_program(HXPASS, ["-port", self.port, "-vault", wine_path(self.vault)], env=self.env,
                                  port=self.port)
        self.win = find_window(CLS, "禾岫密码库", timeout=30, env=self.env, visible=True)
        assert self.win, "the main window did not appear"
        self.seen = 0  # status lines already consumed by expect()

    def statuses(self):
        text = self.log.read_text(encoding="utf-8") if self.log.exists() else ""
        return re.findall(r"((?:状态栏|锁定页)：.*)", text)

    def expect(self, wanted, timeout=10):
        """Waits for a status line starting with `wanted` after the last one expected."""
        found = []

        def check():
            lines = self.statuses()
            for i in range(self.seen, len(lines)):
                if lines[i].startswith(wanted):
                    found.append(i)
                    return True
            return False
        assert wait_until(check, timeout), (wanted, self.statuses()[self.seen:])
        self.seen = found[0] + 1
        return self.statuses()[found[0]]

    def cmd(self, name, cls=CLS):
        assert wininfo("post", cls, WM_COMMAND, CMD[name], 0, env=self.env).rc == 0

    def keys(self, *keys, cls=CLS):
        wininfo("keys", cls, *keys, env=self.env)

    def req(self, method, path, body=None, token=None):
        return http(method, self.port, path, body, headers={"X-Auth-Token": token} if token else None)

    def token(self):
        r = self.req("POST", "/api/unlock", {"master": MASTER})
        assert r.status == 200, r
        return r.json["token"]

    def titles(self, token):
        return [e["title"] for e in self.req("GET", "/api/entries", token=token).json["entries"]]

    def audit_clean(self, cls):
        """Every layout self-check of the window so far found nothing (and there was one)."""
        log = prefix_dirs(self.env)["localappdata"] / "hxui" / "layout-audit.log"
        text = log.read_text(encoding="utf-8") if log.exists() else ""
        counts = re.findall(rf"host={cls} boxes=\d+ issues=(\d+)", text)
        assert counts and all(n == "0" for n in counts), text

    def shot(self, artifacts, name, cls=CLS, title="禾岫密码库"):
        w = find_window(cls, title, env=self.env)
        time.sleep(0.5)
        return client_shot(w, artifacts / name)

    def fill(self, fields):
        """Types into the form's boxes, found from the title box, which has the focus when the form opens."""
        assert wait_until(lambda: self.focus()["class"] == "Edit"), self.focus()
        t = self.focus()
        self.keys("tab")
        pitch = self.focus()["y"] - t["y"]  # the user box, one row down
        half = (self.win["client_width"] - 64) * 42 // 100  # the left card's width, as the layout has it
        col2 = (self.win["client_width"] - (24 + half) - 40 - 48) // 2 + 16
        at = {"title": (0, 0), "user": (0, pitch), "pass": (col2, pitch), "url": (0, 2 * pitch),
              "cat": (col2, 2 * pitch), "note": (0, 3 * pitch)}
        for name, text in fields.items():
            dx, dy = at[name]
            wininfo("click", CLS, t["x"] + dx + 40, t["y"] + dy + 15, env=self.env)
            self.keys("ctrl+a", f"text:{text}")

    def list_rows(self, menu_rows):
        """The entry list's top and row height, read off the category menu, which opens
        where the list starts and holds menu_rows rows of the same height."""
        self.cmd("cat_menu")
        assert wait_until(lambda: self.focus()["class"] == "HXUI_LIST")
        menu = self.focus()
        self.cmd("cat_menu")
        assert wait_until(lambda: self.focus()["class"] != "HXUI_LIST")
        return menu["y"], (menu["h"] - 8) // menu_rows

    def select_row(self, i, menu_rows):
        top, row_h = self.list_rows(menu_rows)
        wininfo("click", CLS, 120, top + 3 + i * row_h + row_h // 2, env=self.env)

    def focus(self):
        return json.loads(wininfo("focus", CLS, env=self.env).out)


@pytest.fixture
def pw(fresh_prefix, tmp_path, request):
    p = PassWin(fresh_prefix, tmp_path, request.node.name[-20:])
    yield p
    p.prog.stop()


def test_pages_form_search_filter_copy_and_reveal(pw, artifacts_dir):
    w = pw.win
    assert (w["client_width"], w["client_height"]) == (980, 700)
    pw.expect("锁定页：首次使用：设置主密码后即可开始保存条目。")
    pw.shot(artifacts_dir, "hxpass_lock_setup.png")

    pw.cmd("setup")
    pw.expect("锁定页：请先输入主密码")
    pw.keys(f"text:{MASTER}")
    pw.cmd("setup")
    pw.expect("状态栏：共 0 条  ·  选中即查看，行内可复制，点「编辑」修改")
    assert pw.vault.exists()
    pw.shot(artifacts_dir, "hxpass_unlocked_empty.png")

    # The form: the title box takes the focus, Tab walks the boxes in reading order.
    pw.cmd("new")
    pw.expect("状态栏：新条目：填写后点「保存」入库，点「取消」放弃")
    pw.cmd("save")
    pw.expect("状态栏：名称不能为空")
    pw.fill({"title": "  Bank ", "user": " alice ", "pass": "pw-Secret-1", "url": "bank.example", "cat": " 工作 "})
    pw.shot(artifacts_dir, "hxpass_entry_form.png")
    pw.cmd("save")
    pw.expect("状态栏：已新增 #1「Bank」")
    token = pw.token()
    [e] = pw.req("GET", "/api/entries", token=token).json["entries"]
    assert (e["title"], e["username"], e["url"], e["category"], e["has_password"]) == \
        ("Bank", " alice ", "bank.example", "工作", True)

    # The password goes to the clipboard with the formats that keep it out of histories.
    pw.cmd("copy_pass")
    pw.expect("状态栏：已复制密码，60 秒内未覆盖将自动清空剪贴板")
    clip = json.loads(wininfo("clipread", env=pw.env).out)
    assert bytes.fromhex(clip["hex"]).decode() == "pw-Secret-1"
    assert "CanIncludeInClipboardHistory" in clip["formats"]
    pw.cmd("copy_user")
    pw.expect("状态栏：已复制用户名")

    # Reveal: the display timer (fired here by message) hides it silently, so
    # the next press shows it again; an early press hides it with a message.
    pw.cmd("toggle")
    pw.expect("状态栏：密码已显示，10 秒后自动隐藏")
    pw.shot(artifacts_dir, "hxpass_entry_view.png")
    wininfo("post", CLS, WM_TIMER, 2, 0, env=pw.env)
    pw.cmd("toggle")
    pw.expect("状态栏：密码已显示，10 秒后自动隐藏")
    pw.cmd("toggle")
    pw.expect("状态栏：密码已隐藏")

    # Editing without touching the password box keeps the stored password.
    pw.cmd("edit")
    pw.expect("状态栏：正在编辑 #1「Bank」· 保存后生效，取消则放弃修改")
    pw.keys("ctrl+a", "text:Bank2")
    pw.cmd("save")
    pw.expect("状态栏：已保存 #1「Bank2」")
    assert pw.req("POST", "/api/reveal", {"id": 1}, token).json["password"] == "pw-Secret-1"

    # An entry added over the channel shows in the window at once.
    pw.req("POST", "/api/entries", {"title": "Mail", "username": "bob", "category": "生活"}, token)
    pw.expect("状态栏：共 2 条")

    # The category menu opens under the filter button with the focus; its
    # top tells where the list and the search box sit.
    pw.cmd("cat_menu")
    assert wait_until(lambda: pw.focus()["class"] == "HXUI_LIST")
    menu = pw.focus()
    pw.audit_clean(CLS)
    shot = pw.shot(artifacts_dir, "hxpass_category_menu.png")
    # The open menu stays on top of the entry list it covers (its own hover surface).
    below_rows = pixel(shot, menu["x"] + menu["w"] // 2, menu["y"] + menu["h"] - 6)
    assert all(abs(a - b) <= 4 for a, b in zip(below_rows, (0x20, 0x25, 0x3A))), below_rows
    row_h = (menu["h"] - 8) // 3  # 全部, 工作, 生活 in byte order
    wininfo("click", CLS, menu["x"] + 60, menu["y"] + 4 + row_h + row_h // 2, env=pw.env)  # 工作
    pw.expect("状态栏：共 1 条")
    list_y = menu["y"]  # the entry list starts where the menu does
    search_y = list_y - 40 - 48
    wininfo("click", CLS, 200, search_y + 17, env=pw.env)
    pw.keys("text:nothing-matches")
    pw.expect("状态栏：共 0 条")
    pw.keys("ctrl+a", "text:bank")
    pw.expect("状态栏：共 1 条")
    pw.audit_clean(CLS)


def menu_shot(png):
    """The popup menu's own X surface (a grab of the root shows it black on Xvfb): the
    newest small mapped window."""
    import subprocess
    tree = subprocess.run(["xwininfo", "-root", "-children"], stdout=subprocess.PIPE, check=True, text=True).stdout
    found = [line.split()[0] for line in tree.splitlines()
             if re.search(r"\s(\d{2,3})x(\d{2,3})\+", line) and "has no name" in line]
    for wid in reversed(found):
        xwd = subprocess.run(["xwd", "-id", wid, "-silent"], stdout=subprocess.PIPE).stdout
        if xwd:
            subprocess.run(["convert", "xwd:-", str(png)], input=xwd, check=True)
            return


def test_enter_sets_the_master_and_esc_leaves_the_form(pw):
    # First run: the master box has the caret and Enter sets the master
    # password, as the set-up button does.
    pw.expect("锁定页：首次使用")
    assert wait_until(lambda: pw.focus()["class"] == "Edit"), pw.focus()
    pw.keys(f"text:{MASTER}", "enter")
    pw.expect("状态栏：共 0 条")
    assert pw.vault.exists()
    assert wait_until(lambda: pw.focus()["class"] == "Edit"), pw.focus()
    search = pw.focus()  # the unlocked page starts at its search box
    where = lambda: (lambda f: (f["class"], f["x"], f["y"]))(pw.focus())  # noqa: E731

    # Esc leaves the new entry unsaved, and the caret goes back to the search box.
    pw.cmd("new")
    pw.expect("状态栏：新条目：")
    assert wait_until(lambda: where() != ("Edit", search["x"], search["y"])), pw.focus()
    pw.keys("text:Draft", "esc")
    pw.expect("状态栏：已取消新增")
    assert wait_until(lambda: where() == ("Edit", search["x"], search["y"])), pw.focus()
    assert pw.titles(pw.token()) == []

    # Locked again, Enter unlocks.
    pw.cmd("lock")
    pw.expect("锁定页：")
    pw.keys(f"text:{MASTER}", "enter")
    pw.expect("状态栏：共 0 条")


def confirm_ok(pw):
    box = find_window("HXUI_CONFIRM", env=pw.env, visible=True, timeout=5)
    assert box, ("the confirmation did not show", pw.statuses()[-3:], list_windows(pw.env))
    wininfo("click", "HXUI_CONFIRM", box["client_width"] - 32 - 56, box["client_height"] - 16 - 19, env=pw.env)


def unlocked_with(pw, entries):
    pw.keys(f"text:{MASTER}")
    pw.cmd("setup")
    pw.expect("状态栏：共 0 条")
    token = pw.token()
    for e in entries:
        assert pw.req("POST", "/api/entries", e, token).status == 200
    pw.expect(f"状态栏：共 {len(entries)} 条")
    return token


def test_tab_fills_the_form_in_reading_order(pw):
    """The form stands as 名称 / 用户名 | 密码 / 网址 | 分类 / 备注: typing with Tab
    between the fields fills them in that order, so the password is not saved
    as the address."""
    token = unlocked_with(pw, [])
    # Nothing to export yet: 导出 Excel is off until the vault holds an entry.
    assert not button(pw, "导出 Excel")["enabled"]
    pw.cmd("new")
    pw.expect("状态栏：新条目")
    assert wait_until(lambda: pw.focus()["class"] == "Edit"), pw.focus()
    pw.keys("text:邮箱", "tab", "text:me@example.com", "tab", "text:pw-秘密-1", "tab",
            "text:https://mail.example.com", "tab", "text:工作", "tab", "text:备用邮箱")
    pw.cmd("save")
    pw.expect("状态栏：已新增 #1「邮箱」")
    [e] = pw.req("GET", "/api/entries", token=token).json["entries"]
    assert (e["title"], e["username"], e["url"], e["category"], e["note"]) == \
        ("邮箱", "me@example.com", "https://mail.example.com", "工作", "备用邮箱"), e
    assert pw.req("POST", "/api/reveal", {"id": e["id"]}, token).json["password"] == "pw-秘密-1"
    assert wait_until(lambda: button(pw, "导出 Excel")["enabled"])
    # Deleted again (over the channel), the vault is empty and 导出 Excel off once more.
    assert pw.req("DELETE", f"/api/entries/{e['id']}", token=token).status == 200
    pw.expect("状态栏：共 0 条")
    assert not button(pw, "导出 Excel")["enabled"]


def test_trash_window_paints_whole_at_a_forced_scale(fresh_prefix, tmp_path):
    """Enlarged to 1.5, 最近删除 paints its ground over its whole client area,
    not only over the part its design size covers."""
    pw = PassWin({**fresh_prefix, "HXUI_SCALE": "1.5"}, tmp_path, "trash-scale")
    try:
        token = unlocked_with(pw, [{"title": "A", "category": "工作"}])
        assert pw.req("DELETE", "/api/entries/1", token=token).status == 200
        pw.cmd("trash")
        win = find_window(TRASH_CLS, "最近删除", env=pw.env, visible=True, timeout=10)
        assert win and win["client_width"] > 620, win
        ground = (0x0F, 0x11, 0x15)  # the theme's BG
        corner = (win["client_width"] - 8, win["client_height"] - 8)
        shot = painted_shot(win, tmp_path / "trash-scale.png", ground, probe=corner)
        assert pixel(shot, *corner) == ground
    finally:
        pw.prog.stop()


def children(pw, cls=CLS):
    return [json.loads(line) for line in wininfo("children", cls, env=pw.env).out.splitlines() if line.strip()]


def button(pw, text, cls=CLS):
    """A control of the window by its label."""
    return next(k for k in children(pw, cls) if k["text"] == text)


def form_rows(pw):
    """The entry form's shown boxes (the detail pane's, right of the list), row
    by row from the top, each row left to right."""
    rows = {}
    for k in children(pw):
        if k["class"] == "HXUI_EDITBOX" and k["visible"] and k["x"] > pw.win["client_width"] * 0.3:
            rows.setdefault(k["y"], []).append(k)
    return [sorted(r, key=lambda k: k["x"]) for _, r in sorted(rows.items())]


@pytest.mark.parametrize("scale", ["1.0", "1.5"])
def test_the_address_keeps_half_its_row_when_an_entry_is_edited(fresh_prefix, tmp_path, scale):
    """The address and the category halve their row as the user name and the
    password do, in the new-entry form and when an entry is edited: a saved
    address is never squeezed beside a category box sized for its hint."""
    pw = PassWin({**fresh_prefix, "HXUI_SCALE": scale}, tmp_path, f"url-{scale}")
    try:
        unlocked_with(pw, [{"title": "Mail", "url": "https://mail.example.com/inbox", "category": "生活"}])
        pw.cmd("new")
        pw.expect("状态栏：新条目")
        rows = form_rows(pw)
        assert [len(r) for r in rows] == [1, 2, 2, 1], rows  # 名称 / 用户名 | 密码 / 网址 | 分类 / 备注
        pw.cmd("cancel")
        pw.select_row(0, 2)  # Mail, under 全部 and 生活
        pw.expect("状态栏：已选中 #1")
        pw.cmd("edit")
        pw.expect("状态栏：正在编辑 #1「Mail」")
        edited = form_rows(pw)
        assert edited == rows, (edited, rows)
        user, url = rows[1][0], rows[2][0]
        assert url["w"] >= user["w"], (url, user)
        pw.audit_clean(CLS)
    finally:
        pw.prog.stop()


def test_delete_undo_trash_window_export_and_lock(pw, artifacts_dir, tmp_path):
    token = unlocked_with(pw, [{"title": "A", "category": "工作"}, {"title": "B", "password": "b-pw"},
                               {"title": "C", "category": "生活"}])
    pw.cmd("trash")
    assert find_window(TRASH_CLS, "最近删除", env=pw.env, visible=True, timeout=10)
    pw.shot(artifacts_dir, "hxpass_trash_empty.png", TRASH_CLS, "最近删除")
    # It wears the program's icon, as the main window does, not the system's default.
    main_icon = icon_of("禾岫密码库")
    assert main_icon is not None and icon_of("最近删除") == main_icon
    assert not button(pw, "恢复选中", TRASH_CLS)["enabled"]  # nothing to restore
    pw.keys("esc", cls=TRASH_CLS)  # Esc closes it like 关 闭
    assert find_window(TRASH_CLS, env=pw.env, visible=False, timeout=5)
    pw.cmd("trash")
    assert find_window(TRASH_CLS, "最近删除", env=pw.env, visible=True, timeout=10)
    pw.cmd("trash_close", TRASH_CLS)
    assert find_window(TRASH_CLS, env=pw.env, visible=False, timeout=5)

    # Delete A (top of the vault) after the confirmation, then C; undo brings C back.
    pw.cmd("new")  # saving a new entry selects it
    pw.expect("状态栏：新条目")
    pw.fill({"title": "D"})
    pw.cmd("save")
    pw.expect("状态栏：已新增 #4「D」")
    pw.cmd("delete")
    confirm_ok(pw)
    pw.expect("状态栏：已删除 #4「D」（原第 4 位），可在「最近删除」中恢复，保留 7 天")
    assert pw.titles(token) == ["A", "B", "C"]
    pw.cmd("undo")
    pw.expect("状态栏：已撤销删除，恢复「D」")
    assert pw.titles(token) == ["A", "B", "C", "D"]
    # Deleting over the channel first, then from the window: the trash window lists newest first.
    pw.req("DELETE", "/api/entries/1", token=token)
    pw.expect("状态栏：共 3 条")
    pw.select_row(2, 3)  # B, C, D under 全部, 生活, 未分类
    pw.expect("状态栏：已选中 #4「D」")
    pw.cmd("delete")
    confirm_ok(pw)
    pw.expect("状态栏：已删除 #4「D」（原第 3 位）")
    pw.cmd("trash")
    pw.cmd("trash_restore", TRASH_CLS)
    pw.expect("状态栏：请先选择要恢复的条目")
    assert find_window(TRASH_CLS, "最近删除", env=pw.env, visible=True, timeout=10)
    pw.shot(artifacts_dir, "hxpass_trash.png", TRASH_CLS, "最近删除")
    assert not button(pw, "恢复选中", TRASH_CLS)["enabled"]  # rows, but none selected
    wininfo("click", TRASH_CLS, 32 + 200, 64 + 20, env=pw.env)  # the top row: D, the newest
    assert wait_until(lambda: button(pw, "恢复选中", TRASH_CLS)["enabled"], timeout=5)
    pw.cmd("trash_restore", TRASH_CLS)
    pw.expect("状态栏：已恢复「D」")
    wininfo("click", TRASH_CLS, 32 + 200, 64 + 20, env=pw.env)  # now A, back to its place at the top
    pw.cmd("trash_restore", TRASH_CLS)
    pw.expect("状态栏：已恢复「A」")
    assert pw.titles(token) == ["A", "B", "C", "D"]
    log = pw.log.read_text(encoding="utf-8")
    assert "b-pw" not in log
    pw.audit_clean(TRASH_CLS)

    # Export: cancelling the warning exports nothing; OK and a path write the sheet.
    pw.cmd("export")
    assert find_window("#32770", "导出 Excel", env=pw.env, visible=True, timeout=10)
    pw.keys("esc", cls="#32770")
    pw.expect("状态栏：已取消导出")
    out = tmp_path / "out" / "entries.xlsx"
    out.parent.mkdir()
    pw.cmd("export")
    assert find_window("#32770", "导出 Excel", env=pw.env, visible=True, timeout=10)
    pw.keys("enter", cls="#32770")
    assert find_window("#32770", "导出密码条目", env=pw.env, visible=True, timeout=10)
    time.sleep(0.5)
    pw.keys("ctrl+a", f"text:{wine_path(out)}", "enter", cls="#32770")
    line = pw.expect("状态栏：已导出 4 条 → ")
    assert line.endswith("（文件含明文密码，请妥善保管，用后删除）")
    with zipfile.ZipFile(out) as z:
        sheet = z.read("xl/worksheets/sheet1.xml").decode()
    assert "b-pw" in sheet and [p.name for p in out.parent.iterdir()] == ["entries.xlsx"]

    # Deleting the selected top row leaves no row highlighted: a click on the row
    # now at the top selects it.
    pw.select_row(0, 4)  # A, B, C, D under 全部, 工作, 未分类, 生活
    line = pw.expect("状态栏：已选中 #")
    assert "「A」" in line
    pw.cmd("delete")
    confirm_ok(pw)
    pw.expect("状态栏：已删除 ")
    pw.select_row(0, 3)
    pw.expect("状态栏：已选中 #2「B」")

    # The lock button ends every session and shows the lock page; so does the close box.
    pw.cmd("lock")
    pw.expect("锁定页：请输入主密码解锁 · AI 控制可通过 /api/unlock 解锁")
    assert pw.req("GET", "/api/entries", token=token).status == 401
    pw.shot(artifacts_dir, "hxpass_lock_unlock.png")
    pw.keys("text:wrong")
    pw.cmd("unlock")
    pw.expect("锁定页：主密码错误，请重试")
    pw.keys("ctrl+a", f"text:{MASTER}")
    pw.cmd("unlock")
    pw.expect("状态栏：共 3 条")
    pw.audit_clean(CLS)


def test_close_box_tray_menu_and_second_start(pw, artifacts_dir):
    token = unlocked_with(pw, [{"title": "A"}])
    # Closing locks the vault, ends the sessions and hides the window to the tray.
    wininfo("close", CLS, env=pw.env)
    assert find_window(CLS, env=pw.env, visible=False, timeout=10)
    assert pw.req("GET", "/api/entries", token=token).status == 401
    assert pw.req("GET", "/api/status").json["unlocked"] is False
    assert pw.prog.running()

    # A second start brings the hidden window forward and ends with 0; it shows the lock page.
    r = run_exe(HXPASS, "-port", free_port(), "-vault", wine_path(pw.vault), env=pw.env, timeout=30)
    assert r.rc == 0 and "已有密码库实例在运行，退出本次启动" in r.err, r
    assert find_window(CLS, env=pw.env, visible=True, timeout=10)
    pw.expect("锁定页：请输入主密码解锁")

    # The tray menu: 锁定 locks and hides, a left click brings the window back, 退出 ends the program.
    token = pw.token()
    pw.expect("状态栏：共 1 条")
    wininfo("post", CLS, WM_APP + 2, 0, WM_RBUTTONUP, env=pw.env)

    def our_menu():
        return any(w["class"] == "#32768" and w["visible"] and w["owner"] == pw.win["hwnd"]
                   for w in list_windows(pw.env))
    assert wait_until(our_menu), "the tray menu did not show"
    time.sleep(0.5)
    menu_shot(artifacts_dir / "hxpass_tray_menu.png")
    pw.keys("esc", cls="#32768")
    assert wait_until(lambda: not our_menu())
    pw.cmd("tray_lock")
    assert find_window(CLS, env=pw.env, visible=False, timeout=10)
    assert pw.req("GET", "/api/entries", token=token).status == 401
    wininfo("post", CLS, WM_APP + 2, 0, WM_LBUTTONUP, env=pw.env)
    assert find_window(CLS, env=pw.env, visible=True, timeout=10)
    pw.expect("锁定页：请输入主密码解锁")
    wininfo("post", CLS, WM_APP + 2, 0, WM_RBUTTONUP, env=pw.env)
    assert wait_until(our_menu), "the tray menu did not show"
    time.sleep(0.5)
    pw.keys("end", "enter", cls="#32768")  # 退出 is the last item
    assert pw.prog.wait(timeout=20) == 0
    assert "收到 WM_DESTROY：退出程序" in pw.log.read_text(encoding="utf-8")


def test_hidden_start_without_channel(fresh_prefix, tmp_path):
    env = {**fresh_prefix, "HXUI_INSTANCE_SUFFIX": "hxpass-hidden"}
    prog = start_program(HXPASS, ["-hidden", "-no-http", "-vault", wine_path(tmp_path / "vault.dat")], env=env)
    assert find_window(CLS, env=env, visible=False, timeout=30), "no hidden main window"
    log = tmp_path / "hx-pass.log"
    assert wait_until(lambda: log.exists() and
                      "锁定页：HTTP AI 控制通道已关闭（--no-http）｜ 禾岫密码库已启动" in log.read_text(encoding="utf-8"))
    wininfo("post", CLS, WM_APP + 2, 0, WM_LBUTTONUP, env=env)  # a click on the tray icon
    assert find_window(CLS, "禾岫密码库", env=env, visible=True, timeout=10)
    wininfo("post", CLS, WM_COMMAND, CMD["quit"], 0, env=env)
    assert prog.wait(timeout=20) == 0
