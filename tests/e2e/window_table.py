"""Every top-level window of the suite as a person opens it: the table the
window sweep (test_windows_as_met.py) judges at each scale and screen.

A row names the program that shows the window (a key of PROGRAMS in
test_window_sweep.py), the window's class, the steps that open it once the
program's main window stands, and what a person expects of it beyond the
rules every window keeps: the buttons that must be off in the state it opens
in (nothing selected, no result, idle), and the check that Enter ran its main
button. A new window joins with one row.

Steps, run in order:
  ("press", CLASS, TEXT)        a click on the visible control labelled TEXT
  ("post", CLASS, MSG, WP, LP)  a posted message (a menu command, a tray click)
  ("http", METHOD, PATH, BODY)  a request to the program's control channel
  ("keys", CLASS, KEY...)       keys typed into the window (wininfo's key names)
  ("type", CLASS, N, TEXT)      a click into the window's box N (from 0, in reading order), its
                                text replaced by TEXT
  ("row", CLASS, N)             a click on row N (from 0) of the window's first list
  ("wait", CLASS)               until that window is shown
  ("enabled", CLASS, TEXT)      until the control labelled TEXT is enabled
  ("file", NAME, SIZE)          a file of SIZE bytes at NAME under the test folder
  ("sleep", SECONDS)
In a step's texts "{tmp}" stands for the test folder's Windows path.

A system dialog (class "#32770": a message box, a file dialog) has no class
of its own: its row names its title too.
"""
import datetime
import json
import shutil
import sys
from dataclasses import dataclass

from conftest import DIST, ROOT, free_port, wine_path

sys.path.insert(0, str(ROOT / "scripts"))
import suite  # noqa: E402

WM_COMMAND = 0x0111
WM_USER = 0x0400
WM_LBUTTONUP = 0x0202
WM_APP = 0x8000


@dataclass(frozen=True)
class Win:
    name: str
    prog: str
    cls: str
    opens: tuple = ()
    # Buttons (by label) that act on something the opened state does not have.
    off: tuple = ()
    # The label of the button Enter presses from the first field, a form's
    # button that closes the window when it has done its work.
    enter: str = ""
    # A window drawn once per frame onto a layered surface (the pets, the
    # mini panel): X holds no picture of it to judge.
    layered: bool = False
    # Which field, in reading order, takes the focus when the window opens
    # (a form below a search box starts at its own first field).
    first: int = 0
    # The title that tells the window from others of its class (a system
    # dialog's).
    title: str = ""
    # How often it is shown in a row (an alert, a reminder's popup): after
    # each showing it is closed and the steps `again` show it once more.
    showings: int = 1
    again: tuple = ()
    # Whether Esc closes it: every secondary window, owned or not, except a
    # desktop pet (put away from its own menu) and a system question with no
    # Cancel among its buttons (Yes/No), which Windows answers by no key.
    esc: bool = True
    note: str = ""


def _config(**more):
    def args(tmp, port):
        cfg = tmp / "config.json"
        cfg.write_text(json.dumps({"uiPort": int(port), **more}), encoding="utf-8")
        return ["-config", wine_path(cfg)]
    return args


def _beside(exe):
    """A program that keeps its files beside itself runs from a copy."""
    def start(tmp):
        (tmp / "bin").mkdir(exist_ok=True)
        shutil.copy(DIST / "tools" / exe, tmp / "bin" / exe)
        return tmp / "bin" / exe
    return start


def _d(tmp, name):
    (tmp / name).mkdir(exist_ok=True)
    return wine_path(tmp / name)


# name, program (under dist/, or a maker of its copy), arguments (the test
# folder, a free port), whether it listens on that port, its main window's
# class, and what shows that window when the start does not. Where the
# program is in dist/ and its class come from its record (scripts/suite.py).
def _prog(exe, args, listens, shows=None, beside=False, name=None):
    r = suite.program(exe)
    return (name or exe, _beside(exe + ".exe") if beside else r.path, args, listens, r.windowClass, shows)


PROGRAMS = [
    _prog("hxbox", lambda t, p: ["-data", _d(t, "data"), "-port", p], True, name="hub"),
    _prog("hx-diff", lambda t, p: ["-no-http"], False),
    _prog("hx-disk", lambda t, p: ["-no-http"], False),
    _prog("hx-dl", lambda t, p: ["-dir", _d(t, "data"), "-port", p], True),
    _prog("hx-dup", lambda t, p: ["-no-http"], False),
    _prog("hx-img", lambda t, p: ["-no-http"], False),
    _prog("hx-net", lambda t, p: ["-api-port", p], True),
    _prog("hx-ocr", lambda t, p: ["-api-port", p, "-shot-dir", _d(t, "shots")], True),
    _prog("hx-pass", lambda t, p: ["-port", p, "-vault", wine_path(t / "vault.dat")], True),
    _prog("hx-pdf", lambda t, p: ["-no-http"], False),
    _prog("hx-remind", lambda t, p: ["-data", _d(t, "data"), "-port", p], True),
    _prog("hx-shred", lambda t, p: ["-no-http"], False, beside=True),
    _prog("hx-todo", lambda t, p: ["-data", _d(t, "data"), "-port", p], True, shows=("HexiuTodoPet", 4004)),
    _prog("hx-tool", lambda t, p: ["-no-http"], False),
    _prog("hx-zip", lambda t, p: ["-no-http"], False),
    _prog("hxbeam", lambda t, p: ["-dir", _d(t, "recv"), "-port", p], True),
    _prog("hxclip", lambda t, p: ["-dir", _d(t, "data"), "-port", p], True, beside=True),
    _prog("hxexport", lambda t, p: ["-no-http", "-log", wine_path(t / "x.log")], False),
    _prog("hxnotes", lambda t, p: ["-dir", _d(t, "notes"), "-no-http"], False),
    _prog("hxrename", lambda t, p: ["-no-http"], False),
    _prog("hxsalary", lambda t, p: [], False, beside=True),
    _prog("hxsend", lambda t, p: ["-port", p, "-name", "甲机", "-dir", _d(t, "inbox")], True),
    _prog("hxtunnel-client", _config(), True, beside=True),
    _prog("hxvault", lambda t, p: ["-no-http"], False, beside=True),
    _prog("hxvpn-client", _config(localPort=free_port(), autoProxy=False), True, beside=True),
]


PASS_MASTER = "窗口主密码-7"
_PASS_UNLOCK = (("keys", "HXPASS_MAIN", f"text:{PASS_MASTER}"), ("press", "HXPASS_MAIN", "设置主密码(首次)"),
                ("sleep", 1.5))

VAULT_PASSWORD = "box-pass-1"
_VAULT_CREATE = (("keys", "HexiuVaultMain", f"text:{VAULT_PASSWORD}"), ("press", "HexiuVaultMain", "创建保险箱"),
                 ("sleep", 1.5))
_TODAY = datetime.date.today().isoformat()

WINDOWS = [
    # The hub and its secondary windows.
    Win("hub", "hub", "HexiuBoxMain"),
    Win("hub/settings", "hub", "HexiuBoxSettings", (("post", "HexiuBoxMain", WM_COMMAND, 4008, 0),),
        enter="保存并关闭"),
    Win("hub/tools-admin", "hub", "HexiuBoxToolsAdmin", (("post", "HexiuBoxMain", WM_COMMAND, 4012, 0),)),
    Win("hub/ai-help", "hub", "HexiuBoxAIHelp", (("press", "HexiuBoxMain", "AI 说明"),)),
    Win("hub/weather", "hub", "HexiuBoxWeather", (("post", "HexiuBoxMain", WM_COMMAND, 4013, 0),)),
    Win("hub/remind", "hub", "HexiuRemindTool", (("post", "HexiuBoxMain", WM_COMMAND, 4011, 0),),
        off=("暂 停", "重 置", "跳 过")),
    Win("hub/repeat", "hub", "HexiuRemindRepeat",
        (("post", "HexiuBoxMain", WM_COMMAND, 4011, 0), ("wait", "HexiuRemindTool"),
         ("press", "HexiuRemindTool", "重复：每天"))),
    Win("hub/trash", "hub", "HexiuBoxTrash",
        (("post", "HexiuBoxMain", WM_COMMAND, 4011, 0), ("wait", "HexiuRemindTool"),
         ("press", "HexiuRemindTool", "最近删除"))),
    Win("hub/edit", "hub", "HexiuRemindEdit",
        (("http", "POST", "/api/reminders", {"title": "交周报", "time": "09:30"}),
         ("post", "HexiuBoxMain", WM_COMMAND, 4011, 0), ("wait", "HexiuRemindTool"), ("sleep", 0.5),
         ("row", "HexiuRemindTool", 0), ("sleep", 0.5), ("press", "HexiuRemindTool", "编 辑")), enter="保 存"),
    Win("hub/drawer", "hub", "HexiuBoxDrawer", (("post", "HexiuBoxDrawer", WM_APP + 20, 1, (300 << 16) | 600),),
        layered=True),
    Win("hub/delete-confirm", "hub", "HXUI_CONFIRM",
        (("http", "POST", "/api/reminders", {"title": "交周报", "time": "09:30"}),
         ("post", "HexiuBoxMain", WM_COMMAND, 4011, 0), ("wait", "HexiuRemindTool"), ("sleep", 0.5),
         ("row", "HexiuRemindTool", 0), ("sleep", 0.5), ("press", "HexiuRemindTool", "删 除"))),
    Win("hub/pet", "hub", "HexiuBoxPet", layered=True, esc=False),
    Win("hub/alert", "hub", "HexiuBoxAlert",
        (("http", "POST", "/api/reminders", {"title": "交周报", "time": "09:30"}),
         ("http", "POST", "/api/reminders/1/test", None)),
        showings=3, again=(("http", "POST", "/api/reminders/1/test", None),)),
    # The tools' main windows.
    Win("hx-diff", "hx-diff", "HexiuDiffMainWnd"),
    Win("hx-disk", "hx-disk", "HexiuDiskMainWnd", off=("还原上次清理",)),
    Win("hx-disk/ai-help", "hx-disk", "HexiuDiskDialog", (("press", "HexiuDiskMainWnd", "AI 说明"),)),
    Win("hx-dl", "hx-dl", "HexiuDlMain", off=("暂停", "继续")),
    Win("hx-dup", "hx-dup", "HexiuDupMainWnd", off=("清理（回收站）", "预览待删 (dry-run)")),
    Win("hx-img", "hx-img", "HexiuImgMainWnd"),
    Win("hx-net", "hx-net", "HxNetMainWnd", off=("结束进程", "复制结果", "导出 JSON", "导出 Markdown")),
    Win("hx-net/ai-help", "hx-net", "HxNetAIHelpWnd", (("press", "HxNetMainWnd", "AI 说明"),)),
    Win("hx-ocr", "hx-ocr", "HexiuHxOcrMain", off=("开始识别", "复制", "另存为 .txt", "清空结果", "清空来源")),
    Win("hx-ocr/ai-help", "hx-ocr", "HexiuHxOcrAIHelp", (("press", "HexiuHxOcrMain", "AI 说明"),)),
    Win("hx-pass", "hx-pass", "HXPASS_MAIN"),
    Win("hx-pass/new-entry", "hx-pass", "HXPASS_MAIN", _PASS_UNLOCK + (("press", "HXPASS_MAIN", "新增"), ("sleep", 1)),
        first=1),
    Win("hx-pass/trash", "hx-pass", "HXPASS_TRASH", _PASS_UNLOCK + (("press", "HXPASS_MAIN", "最近删除"),),
        off=("恢复选中",)),
    Win("hx-pdf", "hx-pdf", "HexiuPdfMainWnd"),
    Win("hx-remind", "hx-remind", "HexiuRemindMain", off=("暂 停", "重 置", "跳 过")),
    Win("hx-remind/repeat", "hx-remind", "HexiuRemindRepeat", (("press", "HexiuRemindMain", "重复：每天"),)),
    Win("hx-remind/edit", "hx-remind", "HexiuRemindEdit",
        (("http", "POST", "/api/reminders", {"title": "交周报", "time": "09:30"}), ("sleep", 0.5),
         ("row", "HexiuRemindMain", 0), ("sleep", 0.5), ("press", "HexiuRemindMain", "编 辑")), enter="保 存"),
    Win("hx-remind/delete-confirm", "hx-remind", "HexiuConfirm",
        (("http", "POST", "/api/reminders", {"title": "交周报", "time": "09:30"}), ("sleep", 0.5),
         ("row", "HexiuRemindMain", 0), ("sleep", 0.5), ("press", "HexiuRemindMain", "删 除"))),
    Win("hx-remind/alert", "hx-remind", "HexiuRemindAlert",
        (("http", "POST", "/api/reminders", {"title": "交周报", "time": "09:30"}),
         ("http", "POST", "/api/reminders/1/test", None)),
        showings=3, again=(("http", "POST", "/api/reminders/1/test", None),)),
    Win("hx-remind/settings", "hx-remind", "HexiuRemindSettings", (("press", "HexiuRemindMain", "设 置"),),
        enter="保存并关闭"),
    Win("hx-remind/trash", "hx-remind", "HexiuRemindTrash", (("press", "HexiuRemindMain", "最近删除"),),
        off=("恢复选中",)),
    Win("hx-shred", "hx-shred", "HXSHRED_MAIN"),
    Win("hx-todo", "hx-todo", "HexiuTodoManage", off=("完成", "保存修改")),
    Win("hx-todo/trash", "hx-todo", "HexiuTodoTrash", (("press", "HexiuTodoManage", "最近删除"),),
        off=("恢复选中",)),
    # Three to-dos due today: the due scan, 3 s after the start, brings the
    # popup of the first, and each close the next one's.
    Win("hx-todo/remind", "hx-todo", "HexiuTodoRemind",
        tuple(("http", "POST", "/api/todos", {"title": t, "due": _TODAY}) for t in ("买牛奶", "交电费", "回邮件")),
        showings=3),
    Win("hx-todo/pet", "hx-todo", "HexiuTodoPet", layered=True, esc=False),
    Win("hx-todo/stats", "hx-todo", "HexiuTodoStats", (("post", "HexiuTodoPet", WM_COMMAND, 4005, 0),)),
    # The input takes the keys, not the indent box above it.
    Win("hx-tool", "hx-tool", "HexiuToolMain", first=1),
    Win("hx-tool/help", "hx-tool", "HexiuToolHelp", (("post", "HexiuToolMain", 0x0100, 0x70, 0),)),  # F1
    Win("hx-zip", "hx-zip", "HexiuZipMainWnd"),
    Win("hxbeam", "hxbeam", "HexiuDuduMain"),
    Win("hxclip", "hxclip", "HexiuClipMain"),
    Win("hxexport", "hxexport", "HexiuExportMain"),
    Win("hxnotes", "hxnotes", "HexiuNotesMain", off=("保存", "置顶", "导出")),
    Win("hxnotes/tag", "hxnotes", "HexiuNotesDialog",
        (("press", "HexiuNotesMain", "新建"), ("sleep", 1), ("press", "HexiuNotesMain", "＋ 标签"))),
    Win("hxrename", "hxrename", "HexiuRenameMain", off=("执行重命名", "清空规则", "删除选中")),
    Win("hxrename/history", "hxrename", "HexiuRenameHistory", (("press", "HexiuRenameMain", "撤销历史"),),
        off=("撤销选中",)),
    Win("hxsalary", "hxsalary", "HexiuBoxSalary"),
    Win("hxsend", "hxsend", "HexiuSendMain", off=("发送",)),
    # Its settings open by themselves on a first start, over the main window.
    Win("hxtunnel-client", "hxtunnel-client", "HexiuTunnelMain",
        (("wait", "HexiuTunnelSettings"), ("press", "HexiuTunnelSettings", "取消"), ("sleep", 0.5)),
        off=("删除映射",)),
    Win("hxtunnel-client/settings", "hxtunnel-client", "HexiuTunnelSettings", (("press", "HexiuTunnelMain", "设置"),)),
    Win("hxvault", "hxvault", "HexiuVaultMain"),
    Win("hxvpn-client", "hxvpn-client", "HexiuVPNMain"),
    Win("hxvpn-client/settings", "hxvpn-client", "HexiuVPNSettings", (("press", "HexiuVPNMain", "设置"),),
        off=("删除",)),
    # System dialogs the programs open.
    Win("hx-shred/confirm", "hx-shred", "#32770",
        (("file", "shred/a.txt", 100), ("keys", "HXSHRED_MAIN", "text:{tmp}\\shred"), ("press", "HXSHRED_MAIN", "粉 碎")),
        title="粉碎确认", esc=False),
    Win("hx-dup/confirm", "hx-dup", "#32770",
        (("file", "dup/p1.bin", 4000), ("file", "dup/p2.bin", 4000),
         ("type", "HexiuDupMainWnd", 0, "{tmp}\\dup"), ("type", "HexiuDupMainWnd", 1, "0"),
         ("press", "HexiuDupMainWnd", "开始扫描"), ("sleep", 2), ("enabled", "HexiuDupMainWnd", "开始扫描"),
         ("row", "HexiuDupMainWnd", 0), ("enabled", "HexiuDupMainWnd", "清理（回收站）"),
         ("press", "HexiuDupMainWnd", "清理（回收站）")),
        title="禾岫查重", esc=False),
    Win("hxexport/notice", "hxexport", "#32770",
        (("type", "HexiuExportMain", 0, "{tmp}\\无此文件.md"), ("press", "HexiuExportMain", "开始导出")),
        title="禾岫导出"),
    Win("hxvault/notice", "hxvault", "#32770", _VAULT_CREATE + (("press", "HexiuVaultMain", "移除"),),
        title="禾岫保险箱"),
    Win("hxvault/add-files", "hxvault", "#32770", _VAULT_CREATE + (("press", "HexiuVaultMain", "加入文件"),),
        title="选择要加入保险箱的文件"),
    Win("hxsend/pick-file", "hxsend", "#32770", (("press", "HexiuSendMain", "选择文件"),), title="选择要发送的文件"),
    Win("hxnotes/help", "hxnotes", "#32770",
        (("press", "HexiuNotesMain", "新建"), ("sleep", 1), ("press", "HexiuNotesMain", "帮助")), title="禾岫笔记"),
    Win("hx-pass/export-warning", "hx-pass", "#32770",
        _PASS_UNLOCK + (("press", "HXPASS_MAIN", "新增"), ("sleep", 1), ("keys", "HXPASS_MAIN", "text:邮箱"),
                        ("press", "HXPASS_MAIN", "保存"), ("sleep", 1), ("press", "HXPASS_MAIN", "导出 Excel")),
        title="导出 Excel"),
]
