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
  ("wait", CLASS)               until that window is shown
  ("sleep", SECONDS)
"""
from dataclasses import dataclass, field

WM_COMMAND = 0x0111
WM_USER = 0x0400
WM_LBUTTONUP = 0x0202


@dataclass(frozen=True)
class Win:
    name: str
    prog: str
    cls: str
    opens: tuple = ()
    # Buttons (by label) that act on something the opened state does not have.
    off: tuple = ()
    # The label of the button Enter must press, and how the test sees that
    # it ran: ("closed",) the window went; ("shown", CLASS) that window opened.
    enter: tuple = ()
    # A window drawn once per frame onto a layered surface (the pets, the
    # mini panel): X holds no picture of it to judge.
    layered: bool = False
    # Which field, in reading order, takes the focus when the window opens
    # (a form below a search box starts at its own first field).
    first: int = 0
    note: str = ""


PASS_MASTER = "窗口主密码-7"
_PASS_UNLOCK = (("keys", "HXPASS_MAIN", f"text:{PASS_MASTER}"), ("press", "HXPASS_MAIN", "设置主密码(首次)"),
                ("sleep", 1.5))

WINDOWS = [
    # The hub and its secondary windows.
    Win("hub", "hub", "HexiuBoxMain"),
    Win("hub/settings", "hub", "HexiuBoxSettings", (("post", "HexiuBoxMain", WM_COMMAND, 4008, 0),)),
    Win("hub/tools-admin", "hub", "HexiuBoxToolsAdmin", (("post", "HexiuBoxMain", WM_COMMAND, 4012, 0),)),
    Win("hub/ai-help", "hub", "HexiuBoxAIHelp", (("press", "HexiuBoxMain", "AI 说明"),)),
    Win("hub/weather", "hub", "HexiuBoxWeather", (("post", "HexiuBoxMain", WM_COMMAND, 4013, 0),)),
    Win("hub/remind", "hub", "HexiuRemindTool", (("post", "HexiuBoxMain", WM_COMMAND, 4011, 0),),
        off=("暂停", "重置", "跳过")),
    Win("hub/repeat", "hub", "HexiuRemindRepeat",
        (("post", "HexiuBoxMain", WM_COMMAND, 4011, 0), ("wait", "HexiuRemindTool"),
         ("press", "HexiuRemindTool", "重复：每天"))),
    Win("hub/trash", "hub", "HexiuBoxTrash",
        (("post", "HexiuBoxMain", WM_COMMAND, 4011, 0), ("wait", "HexiuRemindTool"),
         ("press", "HexiuRemindTool", "最近删除"))),
    Win("hub/alert", "hub", "HexiuBoxAlert",
        (("http", "POST", "/api/reminders", {"title": "交周报", "time": "09:30"}),
         ("http", "POST", "/api/reminders/1/test", None))),
    # The tools' main windows.
    Win("hx-diff", "hx-diff", "HexiuDiffMainWnd"),
    Win("hx-disk", "hx-disk", "HexiuDiskMainWnd"),
    Win("hx-dl", "hx-dl", "HexiuDlMain", off=("暂停", "继续")),
    Win("hx-dup", "hx-dup", "HexiuDupMainWnd", off=("清理（回收站）",)),
    Win("hx-img", "hx-img", "HexiuImgMainWnd"),
    Win("hx-net", "hx-net", "HxNetMainWnd", off=("结束进程", "复制结果", "导出 JSON")),
    Win("hx-ocr", "hx-ocr", "HexiuHxOcrMain", off=("开始识别", "复制", "另存为 .txt", "清空结果")),
    Win("hx-pass", "hx-pass", "HXPASS_MAIN"),
    Win("hx-pass/new-entry", "hx-pass", "HXPASS_MAIN", _PASS_UNLOCK + (("press", "HXPASS_MAIN", "新增"), ("sleep", 1)),
        first=1),
    Win("hx-pass/trash", "hx-pass", "HXPASS_TRASH", _PASS_UNLOCK + (("press", "HXPASS_MAIN", "最近删除"),),
        off=("恢复选中",)),
    Win("hx-pdf", "hx-pdf", "HexiuPdfMainWnd"),
    Win("hx-remind", "hx-remind", "HexiuRemindMain", off=("暂停", "重置", "跳过")),
    Win("hx-shred", "hx-shred", "HXSHRED_MAIN"),
    Win("hx-todo", "hx-todo", "HexiuTodoManage", off=("完成", "保存修改")),
    Win("hx-tool", "hx-tool", "HexiuToolMain"),
    Win("hx-tool/help", "hx-tool", "HexiuToolHelp", (("post", "HexiuToolMain", 0x0100, 0x70, 0),)),
    Win("hx-zip", "hx-zip", "HexiuZipMainWnd"),
    Win("hxbeam", "hxbeam", "HexiuDuduMain"),
    Win("hxclip", "hxclip", "HexiuClipMain"),
    Win("hxexport", "hxexport", "HexiuExportMain"),
    Win("hxnotes", "hxnotes", "HexiuNotesMain", off=("保存", "置顶", "导出")),
    Win("hxrename", "hxrename", "HexiuRenameMain", off=("执行重命名", "清空规则", "删除选中")),
    Win("hxsalary", "hxsalary", "HexiuBoxSalary"),
    Win("hxsend", "hxsend", "HexiuSendMain", off=("发送",)),
    Win("hxtunnel-client", "hxtunnel-client", "HexiuTunnelMain"),
    Win("hxtunnel-client/settings", "hxtunnel-client", "HexiuTunnelSettings"),
    Win("hxvault", "hxvault", "HexiuVaultMain"),
    Win("hxvpn-client", "hxvpn-client", "HexiuVPNMain"),
]
