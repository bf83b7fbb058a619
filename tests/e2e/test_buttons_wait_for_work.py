"""Buttons that act on something are greyed while there is nothing for them:
with the window just opened every one of a tool's row is disabled, and once
what they act on exists (a task, a group, a to-do, a note, a loaded folder
with a queued and chosen rule) every one is enabled. The tools start as the
destructive-button table starts them; one row per tool."""
import time

import pytest

from conftest import DIST, find_window, start_program, wait_until, wine_path
from test_destructive_buttons import Dl, Dup, Notes, Todo, Tool, click, control, controls, type_into

TOOLS = DIST / "tools"


class RenameMain(Tool):
    cls, title = "HexiuRenameMain", "禾岫批量重命名"

    def __init__(self, env, tmp):
        super().__init__(env, tmp)
        self.dir = tmp / "photos"
        self.dir.mkdir()
        (self.dir / "a.txt").write_text("a")
        self.prog = start_program(TOOLS / "hxrename.exe", ["-no-http"], env=env)

    def provide(self):
        boxes = [c for c in controls(self.cls, self.env) if c["class"] == "HXUI_EDITBOX"]
        type_into(self.cls, self.env, boxes[0], wine_path(self.dir))
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_BUTTON", "加载文件"))
        type_into(self.cls, self.env, boxes[3], "x_")  # the prefix box
        time.sleep(0.5)
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_BUTTON", "添加规则"))
        time.sleep(0.5)
        click(self.cls, self.env, control(self.cls, self.env, "HXUI_LIST"), 120, 30)  # the queued rule


# The tool, the buttons that wait.
ROWS = [
    pytest.param(Dl, ["暂停", "继续", "删除任务"], id="hx-dl"),
    pytest.param(Dup, ["预览待删 (dry-run)", "清理（回收站）", "直接删除"], id="hx-dup"),
    pytest.param(Todo, ["完成", "保存修改", "删除"], id="hx-todo"),
    pytest.param(Notes, ["保存", "置顶", "导出", "删除"], id="hxnotes"),
    pytest.param(RenameMain, ["执行重命名", "清空规则", "删除选中"], id="hxrename"),
]


@pytest.mark.parametrize("tool, labels", ROWS)
def test_buttons_wait_for_something_to_act_on(tool, labels, fresh_prefix, tmp_path):
    t = tool(fresh_prefix, tmp_path)
    try:
        assert find_window(t.cls, t.title, env=t.env, visible=True, timeout=30), "the window did not appear"
        time.sleep(0.5)

        def states():
            return {c["text"]: c["enabled"] for c in controls(t.cls, t.env)
                    if c["class"] == "HXUI_BUTTON" and c["visible"] and c["text"] in labels}

        assert states() == {label: False for label in labels}, states()
        t.provide()
        assert wait_until(lambda: states() == {label: True for label in labels}), states()
    finally:
        t.stop()
