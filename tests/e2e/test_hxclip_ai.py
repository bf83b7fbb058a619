"""`hxclip ai` on fixture folders, with no instance running: the exact
documents of list, get, search and stats, the failures with exit code 1, and
copy read back from the clipboard."""
import json
import shutil

import pytest

from clipfix import CF_DIB, CF_HDROP, CF_UNICODETEXT, Clip, dib32_pixels, drop_paths, entry, history_text, pixels, \
    png_bytes, units
from conftest import DIST, run_ai, wine_path

HXCLIP = DIST / "tools" / "hxclip.exe"

LONG = "长" * 121
FIXTURE = [
    entry("00000001", "text", 1700000300, text="newest xabcx", size=12),
    entry("00000002", "files", 1700000200, files=["C:\\Abc\\1.txt", "D:\\b"]),
    entry("00000003", "image", 1700000100, image="1234abcd.png", w=2, h=3, size=99),
    entry("00000004", "text", 1700000050, True, text="pinned <old> & kept", size=19),
    entry("00000005", "image", 1700000040, image="deadbeef.png", w=4, h=1, size=80),
    entry("00000006", "text", 1700000030, text=LONG, size=121),
    entry("00000007", "image", 1700000020, image="../../x.png", w=1, h=1, size=1),
]


@pytest.fixture(scope="module")
def folder(tmp_path_factory, fresh_prefix):
    d = tmp_path_factory.mktemp("aiclip")
    shutil.copy(HXCLIP, d / "hxclip.exe")
    data = d / "data"
    (data / "images").mkdir(parents=True)
    (data / "images" / "1234abcd.png").write_bytes(png_bytes(pixels(2, 3)))
    (data / "history.json").write_text(history_text(FIXTURE), encoding="utf-8")
    return d


def ai(folder, env, *args):
    return run_ai(folder / "hxclip.exe", *args, env=env)


def test_documents(folder, fresh_prefix):
    dir_ = wine_path(folder / "data")
    r = ai(folder, fresh_prefix, "list", "--type", "image", "--limit", "2", "--dir", dir_)
    assert r.rc == 0 and r.out == json.dumps([
        {"at": 1700000100, "id": "00000003", "index": 4, "kind": "image", "pinned": False,
         "preview": "1234abcd.png (2x3)", "size": 99},
        {"at": 1700000040, "id": "00000005", "index": 5, "kind": "image", "pinned": False,
         "preview": "deadbeef.png (4x1)", "size": 80}], ensure_ascii=False, indent=2) + "\n"

    r = ai(folder, fresh_prefix, "list", f"--dir={dir_}")
    docs = r.json
    assert [d["id"] for d in docs] == ["00000004", "00000001", "00000002", "00000003", "00000005", "00000006",
                                       "00000007"]
    assert docs[0]["preview"] == "pinned <old> & kept" and "\\u003cold\\u003e \\u0026 kept" in r.out
    assert docs[2]["preview"] == "C:\\Abc\\1.txt | D:\\b"
    assert docs[5]["preview"] == "长" * 120 + "…"

    r = ai(folder, fresh_prefix, "get", "--index", "1", "--dir", dir_)
    assert r.out == '{\n  "at": 1700000050,\n  "id": "00000004",\n  "index": 1,\n  "kind": "text",\n' \
                    '  "text": "pinned \\u003cold\\u003e \\u0026 kept"\n}\n'
    assert ai(folder, fresh_prefix, "get", "-index=3", "-dir", dir_).json == {
        "at": 1700000200, "files": ["C:\\Abc\\1.txt", "D:\\b"], "id": "00000002", "index": 3, "kind": "files"}
    assert ai(folder, fresh_prefix, "get", "--index", "4", "--dir", dir_).json["png"] == \
        dir_ + "\\images\\1234abcd.png"
    # A tampered name is never joined to a path.
    assert ai(folder, fresh_prefix, "get", "--index", "7", "--dir", dir_).json["png"] == ""

    r = ai(folder, fresh_prefix, "search", "--q", "ABC", "--dir", dir_)
    assert [(d["index"], d["kind"]) for d in r.json] == [(2, "text"), (3, "files")]
    assert list(r.json[0]) == ["at", "id", "index", "kind", "preview"]
    assert ai(folder, fresh_prefix, "search", "--q", "1234abcd", "--dir", dir_).out == "[]\n"

    assert ai(folder, fresh_prefix, "stats", "--dir", dir_).out == json.dumps(
        {"byKind": {"files": 1, "image": 3, "text": 3}, "dir": dir_, "pinned": 1, "total": 7},
        ensure_ascii=False, indent=2) + "\n"

    empty = wine_path(folder / "none")
    assert ai(folder, fresh_prefix, "list", "--dir", empty).out == "[]\n"
    assert (folder / "none" / "images").is_dir()


def test_failures(folder, fresh_prefix):
    dir_ = wine_path(folder / "data")
    cases = [
        ((), "缺少子命令：list | get | copy | search | stats"),
        (("--dir", dir_, "list"), "未知子命令: --dir（可用：list get copy search stats）"),
        (("List",), "未知子命令: List（可用：list get copy search stats）"),
        (("list", "--bogus"), "参数错误: flag provided but not defined: -bogus"),
        (("get", "--index", "x", "--dir", dir_), '参数错误: invalid value "x" for flag -index: parse error'),
        (("get", "--dir", dir_), "序号无效（从 1 开始）"),
        (("copy", "--index", "-1", "--dir", dir_), "序号无效（从 1 开始）"),
        (("get", "--index", "8", "--dir", dir_), "序号 8 超出范围（共 7 条）"),
        (("get", "--index", "1", "--dir", wine_path(folder / "none")), "序号 1 超出范围（共 0 条）"),
        (("search", "--q", " ", "--dir", dir_), "缺少 --q 关键词"),
        (("copy", "--index", "5", "--dir", dir_), "写回剪贴板失败: 图片缺失"),
    ]
    for args, msg in cases:
        r = ai(folder, fresh_prefix, *args)
        assert (r.rc, r.out) == (1, json.dumps({"error": msg, "ok": False}, ensure_ascii=False, indent=2) + "\n"), args


def test_copy_reads_back(folder, fresh_prefix, tmp_path):
    dir_ = wine_path(folder / "data")
    clip = Clip(fresh_prefix, tmp_path)
    cases = [
        (2, "text", lambda: clip.get(CF_UNICODETEXT) == units("newest xabcx")),
        (3, "files", lambda: drop_paths(clip.get(CF_HDROP)) == ["C:\\Abc\\1.txt", "D:\\b"]),
        (4, "image", lambda: [[p[:3] for p in row] for row in dib32_pixels(clip.get(CF_DIB))[2]] == pixels(2, 3)),
    ]
    for index, kind, check in cases:
        r = ai(folder, fresh_prefix, "copy", "--index", str(index), "--dir", dir_)
        assert r.out == json.dumps({"index": index, "kind": kind, "ok": True}, indent=2) + "\n", r
        assert check(), kind
    assert "PNG" not in clip.formats()
