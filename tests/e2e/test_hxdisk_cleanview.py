"""hx-disk's clean view driven from the window, inside a prefix and folders
the test made: candidate rows by tier with their checks, the evidence dialog
against the channel's own candidate record, a preview declined (nothing
moves) then confirmed (only the checked candidates' files go, as the journal
and the disk show), the result dialog, and the restore of that batch from a
recycle bin folder the test builds, checked with hashlib. Every dialog writes
its rows to the program's log when it opens; the test reads them there.
Screenshots of the view and the dialogs are kept for eyes, and the layout
self-audit of both window classes must stay clean."""
import hashlib
import json
import os
import re
import time

import pytest

import conftest
from conftest import (DIST, assert_audit_clean, client_shot, find_window, free_port, http, prefix_dirs, screenshot,
                      start_program, wait_for, wine_path, wininfo)
from test_hxdisk_clean import info_record, own_user_folders
from test_hxdisk_main import x_resize

HXDISK = DIST / "tools" / "hx-disk.exe"
MAIN = "HexiuDiskMainWnd"
DIALOG = "HexiuDiskDialog"
DAY = 86400
ROW_H, SEP_H = 68, 30


class Window:
    def __init__(self, env, logs):
        self.env = env
        self.logs = logs

    def log(self):
        return "".join(p.read_text("utf-8") for p in sorted(self.logs.glob("hx-disk-*.log")))

    def children(self, cls):
        r = wininfo("children", cls, env=self.env)
        return [json.loads(line) for line in r.out.splitlines() if line.strip()]

    def control(self, cls, text=None, klass=None):
        for c in self.children(cls):
            if c["visible"] and (text is None or c["text"] == text) and (klass is None or c["class"] == klass):
                return c
        raise AssertionError(f"no visible control {text or klass} in {cls}: {self.children(cls)}")

    def press(self, cls, text):
        c = self.control(cls, text)
        assert c["enabled"], f"{text} is disabled"
        wininfo("click", cls, c["x"] + c["w"] // 2, c["y"] + c["h"] // 2, env=self.env)

    def click_row(self, kinds, index):
        """A click on row `index` of the clean view's list; kinds holds "sep"
        or "row" for each row, whose heights tell where it is."""
        lst = self.control(MAIN, klass="HXUI_LIST")
        top = sum(SEP_H if k == "sep" else ROW_H for k in kinds[:index])
        h = SEP_H if kinds[index] == "sep" else ROW_H
        assert top + h <= lst["h"], "row below the list's fold"
        wininfo("click", MAIN, lst["x"] + lst["w"] // 2, lst["y"] + top + h // 2, env=self.env)
        time.sleep(0.3)

    def dialog(self, title, since, hint=None):
        """Waits for the dialog to show, then its rows as logged when it
        opened; with `hint`, that must be the hint."""
        wait_for(lambda: find_window(DIALOG, title, timeout=0.5, env=self.env, visible=True), what=title)
        m = wait_for(lambda: re.search(rf"对话窗打开：{re.escape(title)}（(\d+) 项）｜(.*)\n", self.log()[since:]),
                       what=f"log of {title}")
        if hint is not None:
            assert m.group(2) == hint
        # The rows are the indented lines after the opening line; another
        # thread's line may fall between them.
        row = re.compile(r"^\[[^\]]*\] {3}")
        n = min(int(m.group(1)), 60)
        lines = wait_for(lambda: (rows := [line for line in self.log()[since:][m.end():].splitlines() if row.match(line)])
                         and len(rows) >= n and rows[:n], what=f"rows of {title}") if n else []
        return [tuple(row.sub("", line).split("｜")) for line in lines]

    def closed(self, title, primary, since):
        wait_for(lambda: f"对话窗关闭：{title}（primary={primary}）" in self.log()[since:], what=f"{title} closed")


@pytest.fixture(scope="module")
def world(fresh_prefix, tmp_path_factory):
    d = own_user_folders(fresh_prefix)
    local = d["localappdata"]
    files = {local / "CrashDumps" / "a.dmp": os.urandom(100), local / "CrashDumps" / "sub" / "b.dmp": os.urandom(50),
             d["home"] / "Downloads" / "setup.msi": b"m" * 300}
    for p, data in files.items():
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(data)
    t = time.time() - 100 * DAY
    os.utime(d["home"] / "Downloads" / "setup.msi", (t, t))
    keep = {d["home"] / "Documents" / "keep.txt": b"k" * 7, d["home"] / "Downloads" / "fresh.exe": b"f" * 10}
    for p, data in keep.items():
        p.write_bytes(data)
    tmp = tmp_path_factory.mktemp("diskview")
    binf = tmp / "bin" / "S-1-5-21"
    binf.mkdir(parents=True)
    port = free_port()
    env = dict(fresh_prefix, HX_DISK_RECYCLE_ROOT=wine_path(tmp / "bin"), XDG_DATA_HOME=str(tmp / "xdg"),
               HXUI_LAYOUT_DEBUG="1")
    prog = start_program(HXDISK, ["-api-port", port], port=port, env=env)
    conftest._started.remove(prog)  # serves the whole module
    win = find_window(MAIN, "禾岫空间管家", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    # Tall enough that every candidate row shows without scrolling.
    x_resize("禾岫空间管家", win["client_width"], 960)
    win = wait_for(lambda: (w := find_window(MAIN, env=env)) and w["client_height"] == 960 and w, what="resize")
    yield {"port": port, "env": env, "files": files, "keep": keep, "bin": binf, "win": win,
           "w": Window(env, local / "Hexiu" / "HxDisk" / "logs"), "appdata": d["appdata"]}
    prog.stop()


def test_clean_view_evidence_preview_clean_restore(world, artifacts_dir):
    w, port = world["w"], world["port"]
    cands = http("GET", port, "/api/candidates").json["candidates"]
    by_id = {c["id"]: c for c in cands}
    # The rows as the view lays them out: a header before each tier.
    kinds, at, tier = [], {}, None
    for c in cands:
        if c["tier"] != tier:
            kinds.append("sep")
            tier = c["tier"]
        at[c["id"]] = len(kinds)
        kinds.append("row")
    dumps, inst = by_id["crashdumps"], by_id["downloads-installer"]
    assert (dumps["tier"], inst["tier"], by_id["user-documents"]["tier"]) == ("A", "B", "C")
    # Only our own crash dumps may be cleaned by default: every other tier A
    # candidate of the prefix is empty.
    assert all(c["files"] == 0 for c in cands if c["tier"] == "A" and c["id"] != "crashdumps"), cands

    # No batch yet: there is nothing to restore, and the button says so.
    journal = world["appdata"] / "Hexiu" / "HxDisk" / "clean-log.jsonl"
    assert not journal.exists()
    assert not w.control(MAIN, "还原上次清理")["enabled"], "a restore offered with no batch"

    w.press(MAIN, "清理候选")
    # The crash dumps are checked by default.
    wait_for(lambda: w.control(MAIN, "预览所选清理")["enabled"], what="preview enabled")
    time.sleep(0.5)
    client_shot(world["win"], artifacts_dir / "hxdisk_cleanview.png")

    # A click on the tier A row unchecks it; its double click notice opens
    # its evidence, row for row what the channel reports.
    w.click_row(kinds, at["crashdumps"])
    mark = len(w.log())
    wininfo("post", MAIN, 0x0111, (2 << 16) | 7003, 0, env=world["env"])
    rows = w.dialog("证据明细 · " + dumps["name"], mark)
    want = [("路径", dumps["path"], dumps["tier_label"])]
    for line in dumps["evidence"]:
        k = line.find("：")
        want.append((line[:k], line[k + 1:], "") if k > 0 else (line, "", ""))
    if dumps["note"]:
        want.append(("说明", dumps["note"], ""))
    assert rows == want
    screenshot(artifacts_dir / "hxdisk_evidence.png", title="证据明细 · " + dumps["name"])
    assert not w.control(MAIN, "预览所选清理")["enabled"]  # nothing is checked now
    wininfo("close", DIALOG, env=world["env"])  # the title bar's close box
    w.closed("证据明细 · " + dumps["name"], "false", mark)
    # The unchecked tier A row stays unchecked when the view comes back.
    w.press(MAIN, "大小排行")
    w.press(MAIN, "清理候选")
    time.sleep(2)
    assert not w.control(MAIN, "预览所选清理")["enabled"]

    # Check the tier B installer and the crash dumps again; a click on a
    # report-only row changes nothing.
    for cid in ("downloads-installer", "user-documents", "crashdumps"):
        w.click_row(kinds, at[cid])
    wait_for(lambda: w.control(MAIN, "预览所选清理")["enabled"], what="preview enabled")

    def preview(hint=None):
        mark = len(w.log())
        w.press(MAIN, "预览所选清理")
        return mark, w.dialog("清理预演（确认后才会删除）", mark, hint)

    mark, rows = preview("预演：可清理 3 个文件，共 450 B；没有条目被剔除。删除一律送系统回收站，可用「还原上次清理」恢复")
    assert rows == [("✓ " + dumps["name"], "可清理 2 个文件，预计释放 150 B", "可清理"),
                    ("✓ " + inst["name"], "可清理 1 个文件，预计释放 300 B", "可清理")]
    screenshot(artifacts_dir / "hxdisk_preview.png", title="清理预演（确认后才会删除）")
    w.press(DIALOG, "关闭")
    w.closed("清理预演（确认后才会删除）", "false", mark)
    assert all(p.read_bytes() == data for p, data in world["files"].items())

    mark, rows = preview()
    w.press(DIALOG, "确认清理")
    rows = w.dialog("清理结果", mark)
    assert rows == [("✓ " + dumps["name"], "实际释放 150 B；移入回收站 2 项", "成功"),
                    ("✓ " + inst["name"], "实际释放 300 B；移入回收站 1 项", "成功")]
    screenshot(artifacts_dir / "hxdisk_clean_result.png", title="清理结果")
    w.press(DIALOG, "关闭")
    assert not any(p.exists() for p in world["files"])
    assert all(p.read_bytes() == data for p, data in world["keep"].items())
    batch = json.loads(journal.read_text("utf-8").splitlines()[-1])
    drive_c = prefix_dirs(world["env"])["home"].parents[1]

    def win_c(p):
        return "c:\\" + str(p.relative_to(drive_c)).replace("/", "\\").lower()

    digests = {win_c(p): hashlib.sha256(data).hexdigest() for p, data in world["files"].items()}
    assert {r["path"].lower(): r["sha256"] for r in batch["records"]} == digests
    assert batch["requested_ids"] == ["crashdumps", "downloads-installer"]

    # Wine sends recycled files elsewhere: put them into our own bin as the
    # system would, then restore the batch from the window.
    for i, rec in enumerate(batch["records"]):
        data = next(d for p, d in world["files"].items() if win_c(p) == rec["path"].lower())
        (world["bin"] / f"$IV{i}.bin").write_bytes(info_record(rec["path"], len(data), time.time() - 60))
        (world["bin"] / f"$RV{i}.bin").write_bytes(data)
    wait_for(lambda: w.control(MAIN, "还原上次清理")["enabled"], what="restore enabled")
    mark = len(w.log())
    w.press(MAIN, "还原上次清理")
    rows = w.dialog("本次清理记录（可还原）", mark)
    assert [(r[0], r[2]) for r in rows] == [(rec["path"], "已移入回收站") for rec in batch["records"]]
    assert all(r[1].endswith(" · SHA-256 " + rec["sha256"][:12] + "…") for r, rec in zip(rows, batch["records"]))
    screenshot(artifacts_dir / "hxdisk_restore_record.png", title="本次清理记录（可还原）")
    w.press(DIALOG, "一键还原本次清理")
    rows = w.dialog("本次清理还原结果", mark)
    assert sorted(rows) == sorted((rec["path"], f"{rec['size']} B · 哈希 一致", "已还原") for rec in batch["records"])
    w.press(DIALOG, "关闭")
    assert all(p.read_bytes() == data for p, data in world["files"].items())
    assert_audit_clean(world["env"], MAIN)
    assert_audit_clean(world["env"], DIALOG)


def test_counting_is_never_shown_as_nothing_to_clean(tmp_path):
    """While the candidates are still being counted the list says so, never
    "没有清理候选" beside the counting line; once counted the line gives way.
    On a fresh install there is no batch: 还原上次清理 stays greyed."""
    env = conftest.new_prefix(tmp_path / "p")
    try:
        d = own_user_folders(env)
        dumps = d["localappdata"] / "CrashDumps"
        dumps.mkdir(parents=True)
        for i in range(40):  # enough files that counting them takes a moment
            sub = dumps / f"d{i}"
            sub.mkdir()
            for j in range(500):
                (sub / f"{j}.dmp").write_bytes(b"x")
        env = {**env, "HXUI_LAYOUT_DEBUG": "1", "XDG_DATA_HOME": str(tmp_path / "xdg")}
        start_program(HXDISK, ["-no-http"], env=env)
        assert find_window(MAIN, "禾岫空间管家", timeout=30, env=env, visible=True)
        w = Window(env, d["localappdata"] / "Hexiu" / "HxDisk" / "logs")
        time.sleep(2)  # the journal's read at the start has come back
        assert not w.control(MAIN, "还原上次清理")["enabled"], "a restore offered with no batch"
        w.press(MAIN, "清理候选")

        def texts():
            return [t["text"] for t in conftest.painted_texts(MAIN, env=env)]

        seen_counting = False
        deadline = time.time() + 120
        while time.time() < deadline:
            shown = texts()
            counting = "正在统计清理候选体积…" in shown
            assert not (counting and "没有清理候选" in shown), shown
            if counting:
                seen_counting = True
            elif any(t.startswith("已选 ") for t in shown):
                break
            time.sleep(0.3)
        else:
            raise AssertionError(f"the counting did not end: {texts()}")
        assert seen_counting, "the count ended before it could be seen"
        assert "正在统计清理候选体积…" not in texts()
        assert not w.control(MAIN, "还原上次清理")["enabled"], "a restore offered with no batch"
    finally:
        for p in list(conftest._started):
            if p.env.get("WINEPREFIX") == env["WINEPREFIX"]:
                p.stop()
        conftest.end_prefix(env)
