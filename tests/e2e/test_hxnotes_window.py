"""hxnotes's window under Xvfb, driven by posted command ids, typed keys and
clicks: the editing keys with their single undo step, the autosave, new,
rename through the title, the refused overwrite, pin, tags, delete, restore
and purge, the notes dialog in its four forms, the background batch import,
and the second start, -open, -hidden and the hub's catalogue row. Effects are
read back through the notes folder, ".meta.json", the control channel and the
log, where the window writes every status line and message box it shows."""
import json
import re
import subprocess
import time
import zipfile

import pytest

from conftest import (DIST, assert_audit_clean, client_shot, find_window, free_port, http, on_display, prefix_dirs,
                      screenshot, start_program, wait_until, wine_path, wininfo)

HXNOTES = DIST / "tools" / "hxnotes.exe"
HXBOX = DIST / "hxbox.exe"
CLS, DLG, BOX = "HexiuNotesMain", "HexiuNotesDialog", "#32770"
WM_COMMAND = 0x0111
CMD = dict(new=9101, save=9102, pin=9103, export=9104, delete=9105, backup=9106, imp=9107, restore=9108,
           purge=9109, view_notes=9110, view_trash=9111, tag_add=9112, tag_edit=9113)
DLG_OK, DLG_CANCEL, DLG_CHOICE = 9301, 9302, 9303


class NotesWin:
    def __init__(self, env, tmp, suffix, args=(), visible=True):
        self.env = {**env, "HXUI_LAYOUT_DEBUG": "1", "HXUI_INSTANCE_SUFFIX": suffix}
        self.dir = tmp / "notes"
        self.dir.mkdir(exist_ok=True)
        self.log = tmp / "hxnotes.log"
        self.port = free_port()
        self.args = ["-dir", wine_path(self.dir), "-port", self.port, "-log", wine_path(self.log), *args]
        self.prog = start_program(HXNOTES, self.args, env=self.env, port=self.port)
        self.win = find_window(CLS, "禾岫笔记", timeout=30, env=self.env, visible=visible or None)
        assert self.win, "the main window did not appear"

    def lines(self, kind):
        text = self.log.read_text(encoding="utf-8") if self.log.exists() else ""
        return re.findall(rf"{kind}：(.*)", text)

    def cmd(self, name, cls=CLS):
        wid = CMD[name] if isinstance(name, str) else name
        assert wininfo("post", cls, WM_COMMAND, wid, 0, env=self.env).rc == 0

    def keys(self, *keys, cls=CLS):
        wininfo("keys", cls, *keys, env=self.env)

    def focus(self):
        """The focused control's facts; a probe that Wine ended before it
        printed is asked again."""
        for _ in range(3):
            out = wininfo("focus", CLS, env=self.env).out.strip()
            if out:
                return json.loads(out)
        raise AssertionError("the focus probe printed nothing")

    def click(self, x, y):
        wininfo("click", CLS, x, y, env=self.env)

    def answer_box(self, key, wanted):
        """Waits for the message box whose text starts with `wanted` and answers it."""
        assert wait_until(lambda: any(l.startswith(wanted) for l in self.lines("提示框"))), self.lines("提示框")
        assert find_window(BOX, "禾岫笔记", env=self.env, visible=True, timeout=10)
        self.keys(key, cls=BOX)
        assert wait_until(lambda: not find_window(BOX, "禾岫笔记", env=self.env, visible=True, timeout=0))

    # Row 1 of the layout: the title box's middle (its top is the 17-pixel
    # line height plus 148).
    title_y = 189

    def editor_point(self):
        # The editor fills the right panel below the toolbar: its middle.
        return (self.win["client_width"] // 2 + 180, self.win["client_height"] - 150)

    def meta(self):
        return json.loads((self.dir / ".meta.json").read_text(encoding="utf-8"))["notes"]

    def shot(self, artifacts, name, cls=CLS, title="禾岫笔记"):
        """The dialog from its own X surface (a root grab shows it black);
        the main window from the root, after the dialog's place repainted."""
        w = find_window(cls, title, env=self.env, visible=True)
        assert w
        time.sleep(1.5)
        if cls == DLG:
            return screenshot(artifacts / name, title=title)
        return client_shot(w, artifacts / name)

    def audit_clean(self, cls):
        assert_audit_clean(self.env, cls)


@pytest.fixture
def nw(fresh_prefix, tmp_path, request):
    (tmp_path / "notes").mkdir()
    (tmp_path / "notes" / "a.md").write_bytes(b"hello")
    w = NotesWin(fresh_prefix, tmp_path, request.node.name[-20:], ["-open", "a"])
    yield w
    w.prog.stop()


# (typed text, keys, text afterwards, selection afterwards); Ctrl+Z then gives the typed text back.
KEY_CASES = [
    ("word", ["ctrl+a", "ctrl+b"], "**word**", [2, 6]),
    ("word", ["ctrl+a", "ctrl+shift+x"], "~~word~~", [2, 6]),
    ("word", ["ctrl+2"], "## word", [7, 7]),
    ("word", ["ctrl+q"], "> word", [6, 6]),
    ("word", ["ctrl+7"], "- [ ] word", [10, 10]),
    ("x", ["ctrl+a", "ctrl+k"], "[x](url)", [4, 7]),
    ("x", ["ctrl+tab"], "    x", [5, 5]),
    ("x", ["tab"], "    x", [5, 5]),
    ("a", ["ctrl+r"], "---\r\na", [5, 5]),
]


def test_keys_undo_autosave_and_the_log(nw, artifacts_dir):
    nw.audit_clean(CLS)
    nw.shot(artifacts_dir, "hxnotes_main.png")
    x, y = nw.editor_point()
    nw.click(x, y)
    assert wait_until(lambda: nw.focus()["text"] == "hello"), nw.focus()
    for typed, keys, after, sel in KEY_CASES:
        nw.keys("ctrl+a", f"text:{typed}", *keys)
        assert wait_until(lambda: nw.focus()["text"] == after), (keys, nw.focus())
        assert nw.focus()["sel"] == sel, (keys, nw.focus())
        nw.keys("ctrl+z")
        assert wait_until(lambda: nw.focus()["text"] == typed), (keys, nw.focus())
    body = "最终 body 你好\r\n第二行"
    nw.keys("ctrl+a", "text:最终 body 你好", "enter", "text:第二行")
    assert wait_until(lambda: (nw.dir / "a.md").read_bytes() == body.encode(), 10), (nw.dir / "a.md").read_bytes()
    log = nw.log.read_text(encoding="utf-8")
    assert "[md] apply" in log and "最终" not in log and "word" not in log


def test_actions_through_folder_meta_and_channel(nw, artifacts_dir):
    d = nw.dir
    for name in ("未命名.md", "未命名-2.md", "未命名-3.md"):
        nw.cmd("new")
        assert wait_until(lambda: (d / name).exists()), name
        assert wait_until(lambda: nw.focus()["text"] == name), nw.focus()
    # Rename through the title box: the open note moves, nothing else.
    nw.keys("ctrl+a", "text:改名")
    nw.cmd("save")
    assert wait_until(lambda: (d / "改名.md").exists() and not (d / "未命名-3.md").exists())
    # Pin and tags land in .meta.json; the tag dialog in its add form.
    nw.cmd("pin")
    assert wait_until(lambda: (d / ".meta.json").exists() and nw.meta().get("改名.md", {}).get("pinned") is True)
    nw.cmd("tag_add")
    assert find_window(DLG, "添加标签", env=nw.env, visible=True, timeout=10)
    nw.keys("text:工作, 灵感", cls=DLG)
    nw.cmd(DLG_OK, cls=DLG)
    assert wait_until(lambda: nw.meta()["改名.md"].get("tags") == ["工作", "灵感"]), nw.meta()
    assert not find_window(DLG, env=nw.env, visible=True, timeout=1)
    nw.shot(artifacts_dir, "hxnotes_tags.png")
    listed = http("GET", nw.port, "/api/list").json
    assert listed[0]["name"] == "改名.md" and listed[0]["pinned"] is True
    # The open note vanishes behind the window's back: a title naming
    # another note is refused instead of replacing it, by the autosave too,
    # and the refusal is not repeated before the next edit.
    assert http("POST", nw.port, "/api/delete", {"name": "改名.md"}).status == 200
    nw.click(500, nw.title_y)
    assert wait_until(lambda: nw.focus()["text"] == "改名"), nw.focus()
    nw.keys("ctrl+a", "text:未命名")
    assert wait_until(lambda: nw.focus()["text"] == "未命名"), nw.focus()
    nw.click(*nw.editor_point())
    nw.keys("text:新内容")
    nw.answer_box("enter", "已有同名笔记「未命名」，未覆盖")
    time.sleep(2)
    assert nw.lines("提示框").count("已有同名笔记「未命名」，未覆盖；请换一个标题") == 1
    assert (d / "未命名.md").read_bytes() == b""
    # Delete the open note (the question answered Yes), then restore and purge from the trash view.
    nw.click(500, nw.title_y)
    nw.keys("ctrl+a", "text:删我")
    nw.cmd("save")
    assert wait_until(lambda: (d / "删我.md").exists() and (d / "删我.md").read_bytes() == "新内容".encode())
    nw.cmd("delete")
    nw.answer_box("enter", "将「删我」移入回收站吗")
    assert wait_until(lambda: (d / ".trash" / "删我.md").exists() and not (d / "删我.md").exists())
    assert wait_until(lambda: "已移入回收站: 删我" in nw.lines("状态栏"))
    nw.cmd("view_trash")
    time.sleep(0.5)
    nw.audit_clean(CLS)
    nw.shot(artifacts_dir, "hxnotes_trash.png")
    nw.cmd("restore")
    nw.answer_box("enter", "请先选中要恢复的笔记")
    first_row = 335
    rows = sorted(p.name for p in (d / ".trash").glob("*.md"))
    assert rows == ["删我.md", "改名.md"]
    nw.click(150, first_row)
    nw.cmd("restore")
    assert wait_until(lambda: any(s.startswith("已恢复: ") for s in nw.lines("状态栏")))
    restored = [s for s in nw.lines("状态栏") if s.startswith("已恢复: ")][0][len("已恢复: "):]
    assert restored + ".md" in rows and (d / (restored + ".md")).exists()
    nw.click(150, first_row)
    nw.cmd("purge")
    nw.answer_box("enter", "彻底删除「")
    assert wait_until(lambda: not list((d / ".trash").glob("*.md")))
    nw.cmd("view_notes")
    names = {n["name"] for n in http("GET", nw.port, "/api/list").json}
    assert restored + ".md" in names and not ({"删我.md", "改名.md"} - {restored + ".md"}) & names


def test_new_note_names_itself_by_typing_and_tab_goes_to_its_text(nw):
    """新建 puts the caret in the title with the name chosen and its extension
    kept, so typing names the note; Tab then goes on to the note's text."""
    nw.cmd("new")
    assert wait_until(lambda: (nw.dir / "未命名.md").exists())
    assert wait_until(lambda: nw.focus()["text"] == "未命名.md" and nw.focus()["sel"] == [0, 3]), nw.focus()
    title = nw.focus()
    nw.keys("text:周会纪要")
    assert wait_until(lambda: nw.focus()["text"] == "周会纪要.md"), nw.focus()
    nw.keys("tab")
    assert wait_until(lambda: nw.focus()["y"] > title["y"] + title["h"] and nw.focus()["text"] == ""), nw.focus()
    assert nw.focus()["x"] == title["x"]  # the text below the title, not the sidebar
    nw.keys("text:议程")
    assert wait_until(lambda: nw.focus()["text"] == "议程"), nw.focus()
    nw.cmd("save")
    assert wait_until(lambda: (nw.dir / "周会纪要.md").exists() and (nw.dir / "周会纪要.md").read_bytes() == "议程".encode())
    assert not (nw.dir / "未命名.md").exists()


def test_dialog_forms_and_background_import(nw, artifacts_dir, tmp_path):
    for cmd, title in (("tag_edit", "编辑标签"), ("export", "导出笔记"), ("backup", "批量导出"), ("imp", "批量导入")):
        nw.cmd(cmd)
        assert find_window(DLG, title, env=nw.env, visible=True, timeout=10), title
        nw.shot(artifacts_dir, f"hxnotes_dialog_{cmd}.png", cls=DLG, title=title)
        if cmd == "tag_edit":
            nw.keys("esc", cls=DLG)  # Esc closes it as "取消" does
        else:
            nw.cmd(DLG_CANCEL, cls=DLG)
        assert wait_until(lambda: not find_window(DLG, env=nw.env, visible=True, timeout=0)), cmd
    nw.audit_clean(DLG)
    # A single-note export to HTML through its form.
    nw.cmd("export")
    assert find_window(DLG, "导出笔记", env=nw.env, visible=True, timeout=10)
    nw.cmd(DLG_CHOICE + 2, cls=DLG)
    assert wait_until(lambda: any(s.startswith("已导出: ") and s.endswith(".html") for s in nw.lines("状态栏")))

    # Enough notes in one archive that the import is still running when asked.
    src = tmp_path / "many.zip"
    with zipfile.ZipFile(src, "w") as z:
        for i in range(800):
            z.writestr(f"n{i:04d}.md", f"# 笔记 {i}\n\n内容 {i}\n")
    nw.cmd("imp")
    assert find_window(DLG, "批量导入", env=nw.env, visible=True, timeout=10)
    nw.cmd(DLG_CHOICE + 0, cls=DLG)
    picker = find_window(BOX, "选择要导入的文件（可多选）", env=nw.env, visible=True, timeout=15)
    assert picker
    wininfo("keys", BOX, "text:" + wine_path(src), "enter", env=nw.env)
    assert wait_until(lambda: "批量导入开始" in nw.log.read_text(encoding="utf-8"), 20)
    assert http("POST", nw.port, "/api/import/batch", {"path": wine_path(src)}).status == 409
    assert wait_until(lambda: any(l.startswith("导入完成：成功 800") for l in nw.lines("提示框")), 180), \
        nw.lines("提示框")
    report = re.findall(r"完整报告：(.*)", nw.log.read_text(encoding="utf-8"))
    assert report and report[-1].startswith(wine_path(nw.dir)), report
    assert (nw.dir / report[-1][len(wine_path(nw.dir)) + 1:].replace("\\", "/")).is_file()
    nw.keys("enter", cls=BOX)
    assert len(list(nw.dir.glob("n*.md"))) == 800


def test_second_start_open_hidden_and_the_hub(fresh_prefix, tmp_path):
    (tmp_path / "notes").mkdir()
    (tmp_path / "notes" / "目标.md").write_bytes("# 目标正文".encode())
    w = NotesWin(fresh_prefix, tmp_path, "second-start", ["-hidden", "-open", "目标"], visible=False)
    try:
        assert find_window(CLS, env=w.env, visible=False, timeout=5), "-hidden showed the window"
        second = start_program(HXNOTES, ["-dir", wine_path(w.dir), "-port", free_port()], env=w.env,
                               wait_for_port=False)
        assert second.wait(30) == 0
        assert find_window(CLS, env=w.env, visible=True, timeout=10), "the first window was not brought forward"
        children = wininfo("children", CLS, env=w.env).out
        assert '"text":"目标.md"' in children and "# 目标正文" in children, children
    finally:
        w.prog.stop()

    data = tmp_path / "hub"
    data.mkdir()
    port = free_port()
    notes = DIST / "tools" / "notes"
    created = not notes.exists()
    start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    try:
        opened = http("POST", port, "/api/tools", {"tool": "notes", "open": True}, timeout=30).json
        assert opened["running"] is True, opened
        assert find_window(CLS, env=fresh_prefix, timeout=15) is not None
        ended = http("POST", port, "/api/tools/exit", {"tool": "notes"}, timeout=30).json
        assert ended["ok"] is True, ended
    finally:
        if created and notes.exists() and not any(notes.iterdir()):
            notes.rmdir()


def status_text_rows(png, x0=16, x1=600, band=48):
    """The rows of the window's bottom band (from x0 to x1) that hold glyph
    pixels, counted from the shot's top: a pixel far from its row's commonest
    colour (the ground of the window or of its status bar) is ink."""
    size = subprocess.run(["identify", "-format", "%w %h", str(png)], stdout=subprocess.PIPE, check=True).stdout
    _, h = (int(v) for v in size.split())
    w = x1 - x0
    raw = subprocess.run(["convert", str(png), "-crop", f"{w}x{band}+{x0}+{h - band}", "+repage", "-depth", "8",
                          "rgb:-"], stdout=subprocess.PIPE, check=True).stdout
    rows = []
    for r in range(band):
        px = [raw[i:i + 3] for i in range(r * w * 3, (r + 1) * w * 3, 3)]
        ground = max(set(px), key=px.count)
        if sum(1 for p in px if sum(abs(a - b) for a, b in zip(p, ground)) > 150) >= 3:
            rows.append(h - band + r)
    return h, rows


def assert_status_line_whole(png):
    """The status line's text is in the shot and ends above its bottom edge:
    a line the window's edge cuts has ink down to the last row."""
    h, rows = status_text_rows(png)
    assert rows, f"no status text in the bottom band of {png.name}"
    assert max(rows) <= h - 3, f"{png.name}: the status text runs to row {max(rows)} of {h}"


@pytest.mark.parametrize("scale", ["1.0", "1.5"])
def test_status_bar_is_whole_on_a_1366_by_768_screen(screens, tmp_path, artifacts_dir, scale):
    env = {**screens["1366x768"], "HXUI_INSTANCE_SUFFIX": f"status{scale}"}
    if scale != "1.0":
        env["HXUI_SCALE"] = scale
    prog = start_program(HXNOTES, ["-dir", wine_path(tmp_path / "notes"), "-no-http"], env=env)
    try:
        win = find_window(CLS, "禾岫笔记", timeout=30, env=env, visible=True)
        assert win, "the main window did not appear"
        time.sleep(1.5)  # fitted and painted
        win = find_window(CLS, "禾岫笔记", env=env, visible=True)
        assert win["bottom"] <= 768
        with on_display(env["DISPLAY"]):
            shot = client_shot(win, artifacts_dir / f"hxnotes_status_1366_{scale}.png")
        assert_status_line_whole(shot)
    finally:
        prog.stop()
