"""The destructive buttons of six tools wait for something to act on: with
nothing chosen they show the disabled look (read through the window probe and
in the button's face on screen), and a click on them (sent straight to the
button, past the system's own filter), a key or a posted command changes
nothing. They turn on as soon as there is something to act on and off again
once it is gone. One table row per tool: how to start it, what must stay
intact, what makes something to act on and what takes it away."""
import json
import shutil
import subprocess
import time

import pytest

import conftest
from conftest import (DIST, TESTBIN, find_window, free_port, http, pixel, prefix_dirs, screenshot, start_program,
                      wait_until, wine_path, wininfo)
from dl_range_server import File, Server

TOOLS = DIST / "tools"
WM_COMMAND = 0x0111


def controls(cls, env):
    r = wininfo("children", cls, env=env)
    assert r.rc == 0, r
    return [json.loads(line) for line in r.out.splitlines() if line.strip()]


def control(cls, env, klass, text=None):
    return next(c for c in controls(cls, env)
                if c["class"] == klass and c["visible"] and (text is None or c["text"] == text))


def click(cls, env, c, dx=None, dy=None):
    x = c["x"] + (c["w"] // 2 if dx is None else dx)
    y = c["y"] + (c["h"] // 2 if dy is None else dy)
    assert wininfo("click", cls, x, y, env=env).rc == 0


def type_into(cls, env, box, text):
    """Replaces the text of the edit box (a toolkit box and its inner edit)."""
    x, y = box["x"] + box["w"] // 2, box["y"] + box["h"] // 2
    assert wininfo("click", cls, x, y, env=env).rc == 0
    assert wininfo("type", cls, x, y, text or "\b", env=env).rc == 0


def tree(folder):
    """Every file under the folder with its bytes."""
    return {str(p.relative_to(folder)): p.read_bytes() for p in sorted(folder.rglob("*")) if p.is_file()}


class Tool:
    """One row of the table. Subclasses set the window, the button and the
    steps; `keys` and `commands` are the other ways a press could arrive."""
    cls = title = label = ""
    dialogs = ("#32770",)  # windows a press would open
    keys = ()
    commands = ()

    def __init__(self, env, tmp):
        self.env, self.tmp = env, tmp

    def button(self):
        return control(self.cls, self.env, "HXUI_BUTTON", self.label)

    def decoy(self):
        """A choice that is not something to act on."""

    def withdraw(self):
        """Takes away what there was to act on; False where there is no such step."""
        return False

    def stop(self):
        self.prog.stop()


class Dl(Tool):
    cls, title, label = "HexiuDlMain", "禾岫下载器", "删除任务"

    def __init__(self, env, tmp):
        super().__init__(env, tmp)
        self.srv = Server()
        self.srv.files["/f/keep.bin"] = File(b"k" * 3000)
        self.out = tmp / "out"
        self.out.mkdir()
        (tmp / "xdg").mkdir()
        self.port = free_port()
        self.env = {**env, "XDG_DATA_HOME": str(tmp / "xdg")}
        self.prog = start_program(TOOLS / "hx-dl.exe", ["-dir", wine_path(tmp / "data"), "-port", self.port],
                                  env=self.env, port=self.port)
        http("POST", self.port, "/api/tasks", {"url": self.srv.url("/f/keep.bin"), "save_dir": wine_path(self.out)})
        assert wait_until(lambda: [t["status"] for t in self.tasks()] == ["完成"]), self.tasks()

    def tasks(self):
        return http("GET", self.port, "/api/tasks").json["tasks"]

    def state(self):
        return [(t["id"], t["status"]) for t in self.tasks()], tree(self.out)

    def provide(self):
        time.sleep(1.5)  # the list's refresh shows the row
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_LIST"), 200, 30)

    def withdraw(self):
        assert http("DELETE", self.port, f"/api/tasks/{self.tasks()[0]['id']}").status == 200
        return True

    def stop(self):
        super().stop()
        self.srv.close()


class Dup(Tool):
    cls, title, label = "HexiuDupMainWnd", "禾岫查重", "直接删除"

    def __init__(self, env, tmp):
        super().__init__(env, tmp)
        self.files = tmp / "files"
        self.files.mkdir()
        for n in ("p1.bin", "p2.bin"):
            (self.files / n).write_bytes(b"d" * 4000)
        self.prog = start_program(TOOLS / "hx-dup.exe", ["-no-http"], env=env)

    def list(self):
        return control(self.cls, self.env, "HXUI_LIST")

    def state(self):
        return tree(self.files)

    def provide(self):
        boxes = [c for c in controls(self.cls, self.env) if c["class"] == "HXUI_EDITBOX"]
        type_into(self.cls, self.env, boxes[0], wine_path(self.files))
        type_into(self.cls, self.env, boxes[1], "0")
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_BUTTON", "开始扫描"))
        saved = prefix_dirs(self.env)["appdata"] / "HexiuDup" / "last-scan.json"
        assert wait_until(saved.exists), "the scan was not saved"
        time.sleep(1)
        click(self.cls, self.env, self.list(), 200, 30)  # the group's header row

    def withdraw(self):
        # The group cleaned through the button and its question: it stays
        # chosen, with no copy left to delete.
        b = self.button()
        clicking = subprocess.Popen(["wine", str(TESTBIN / "wininfo.exe"), "click", self.cls,
                                     str(b["x"] + b["w"] // 2), str(b["y"] + b["h"] // 2)],
                                    env=conftest._env(self.env), stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert find_window("#32770", "禾岫查重", env=self.env, visible=True, timeout=15), "no confirmation"
        wininfo("keys", "#32770", "y", env=self.env)
        clicking.wait(20)
        assert wait_until(lambda: len(tree(self.files)) == 1), tree(self.files)
        return True


class Todo(Tool):
    cls, title, label = "HexiuTodoManage", "禾岫宠物待办 - 管理", "删除"
    dialogs = ("HexiuConfirm",)

    def __init__(self, env, tmp):
        super().__init__(env, tmp)
        self.data = tmp / "todo"
        self.data.mkdir()
        self.port = free_port()
        self.prog = start_program(TOOLS / "hx-todo.exe", ["-data", wine_path(self.data), "-port", self.port],
                                  env=env, port=self.port)
        assert find_window("HexiuTodoPet", env=env, visible=True, timeout=30)
        assert http("POST", self.port, "/api/todos", {"title": "留着"}).status in (200, 201)
        assert wininfo("post", "HexiuTodoPet", WM_COMMAND, 4004, 0, env=env).rc == 0  # 管理待办

    def decoy(self):
        # With rows but none chosen; a click on the empty area below them chooses none.
        lst = control(self.cls, self.env, "HXUI_LIST")
        click(self.cls, self.env, lst, 200, lst["h"] - 20)

    def state(self):
        files = tree(self.data)
        return files.get("todos.json"), files.get("trash.json")

    def provide(self):
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_LIST"), 200, 30)

    def withdraw(self):
        tid = http("GET", self.port, "/api/todos").json["todos"][0]["id"]
        assert http("DELETE", self.port, f"/api/todos/{tid}").status == 200
        return True


class Notes(Tool):
    cls, title, label = "HexiuNotesMain", "禾岫笔记", "删除"
    commands = (9105,)  # the delete command a script can post

    def __init__(self, env, tmp):
        super().__init__(env, tmp)
        self.dir = tmp / "notes"
        self.dir.mkdir()
        (self.dir / "a.md").write_bytes(b"keep me")
        self.env = {**env, "HXUI_INSTANCE_SUFFIX": "destructive"}
        self.prog = start_program(TOOLS / "hxnotes.exe", ["-dir", wine_path(self.dir), "-no-http"], env=self.env)

    def state(self):
        return tree(self.dir)

    def provide(self):
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_LIST"), 150, 27)

    def withdraw(self):
        # To the trash view and back: no note is open afterwards.
        for cmd in (9111, 9110):
            assert wininfo("post", self.cls, WM_COMMAND, cmd, 0, env=self.env).rc == 0
        return True


class Shred(Tool):
    cls, title, label = "HXSHRED_MAIN", "禾岫文件粉碎", "粉 碎"

    def __init__(self, env, tmp):
        super().__init__(env, tmp)
        self.bin = tmp / "bin"
        self.bin.mkdir()
        shutil.copy(TOOLS / "hx-shred.exe", self.bin / "hx-shred.exe")
        self.data = tmp / "data"
        self.data.mkdir()
        (self.data / "secret.txt").write_bytes(b"s" * 500)
        self.prog = start_program(self.bin / "hx-shred.exe", ["-no-http"], env=env)

    def box(self):
        return control(self.cls, self.env, "HXUI_EDITBOX")

    def decoy(self):
        type_into(self.cls, self.env, self.box(), " ; ;")  # separators name no path

    def state(self):
        return tree(self.data), sorted(p.name for p in self.bin.iterdir())

    def provide(self):
        type_into(self.cls, self.env, self.box(), wine_path(self.data / "secret.txt"))

    def withdraw(self):
        type_into(self.cls, self.env, self.box(), "")
        return True


class Rename(Tool):
    cls, title, label = "HexiuRenameHistory", "禾岫重命名 · 撤销历史", "撤销选中"
    keys = ("enter",)  # it is the window's main button

    def __init__(self, env, tmp):
        super().__init__(env, tmp)
        self.dir = tmp / "photos"
        self.dir.mkdir()
        (self.dir / "a.txt").write_text("a")
        self.port = free_port()
        self.prog = start_program(TOOLS / "hxrename.exe", ["-port", self.port], env=env, port=self.port)
        r = http("POST", self.port, "/api/apply",
                 {"dir": wine_path(self.dir), "changes": [{"from": "a.txt", "to": "b.txt"}]})
        assert r.status == 200, r
        assert find_window("HexiuRenameMain", env=env, visible=True, timeout=30)
        click("HexiuRenameMain", env, control("HexiuRenameMain", env, "HXUI_BUTTON", "撤销历史"))

    def history(self):
        return http("GET", self.port, "/api/history").json

    def state(self):
        return tree(self.dir), self.history()

    def provide(self):
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_LIST"), 200, 30)

    def withdraw(self):
        # The undo itself: the record goes, so nothing is chosen any more.
        click(self.cls, self.env, self.button())
        assert wait_until(lambda: tree(self.dir) == {"a.txt": b"a"}), tree(self.dir)
        return True


def face(tool, b, name, artifacts):
    """The button's fill beside its label, from the window's own surface
    (its client area, inside a frame as thick on every side)."""
    w = find_window(tool.cls, env=tool.env, visible=True)
    path = screenshot(artifacts / name, title=tool.title)
    size = subprocess.run(["identify", "-format", "%w %h", str(path)], stdout=subprocess.PIPE, check=True).stdout
    pw, ph = map(int, size.split())
    edge_x, edge_y = (pw - w["client_width"]) // 2, (ph - w["client_height"]) // 2
    return pixel(path, edge_x + b["x"] + 6, edge_y + b["y"] + b["h"] // 2)


@pytest.mark.parametrize("tool", [Dl, Dup, Todo, Notes, Shred, Rename], ids=lambda t: t.__name__.lower())
def test_destructive_button_waits_for_something_to_act_on(tool, fresh_prefix, tmp_path, artifacts_dir):
    t = tool(fresh_prefix, tmp_path)
    try:
        assert find_window(t.cls, t.title, env=t.env, visible=True, timeout=30), "the window did not appear"
        time.sleep(0.5)
        t.decoy()
        time.sleep(0.5)
        b = t.button()
        assert b["enabled"] is False, f"{t.label} is enabled with nothing to act on"
        before = t.state()
        click(t.cls, t.env, b)
        if t.keys:
            wininfo("keys", t.cls, *t.keys, env=t.env)
        for cmd in t.commands:
            wininfo("post", t.cls, WM_COMMAND, cmd, 0, env=t.env)
        time.sleep(1.5)
        assert all(find_window(d, env=t.env, visible=True, timeout=0) is None for d in t.dialogs), "a press was taken"
        assert t.state() == before
        off = face(t, b, f"destructive_{tool.__name__.lower()}_off.png", artifacts_dir)

        t.provide()
        assert wait_until(lambda: t.button()["enabled"]), f"{t.label} stays disabled with something to act on"
        time.sleep(0.5)
        on = face(t, b, f"destructive_{tool.__name__.lower()}_on.png", artifacts_dir)
        assert on != off, "the disabled button looked like the enabled one"

        if t.withdraw():
            assert wait_until(lambda: not t.button()["enabled"]), f"{t.label} stays enabled once nothing is left"
    finally:
        t.stop()
