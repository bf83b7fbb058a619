"""hxrename's `ai` machine commands on real folders: listing, previews with
each rule flag, apply with its guards (no --yes, blocked rows, nothing to
do), the history file it writes, and the failure texts."""
import json
import os

import pytest

from conftest import DIST, prefix_dirs, run_ai, wine_path

HXRENAME = DIST / "tools" / "hxrename.exe"


@pytest.fixture(scope="module")
def env(fresh_prefix):
    return fresh_prefix


def ai(env, *args):
    return run_ai(HXRENAME, *args, env=env)


def names(folder):
    return sorted(p.name for p in folder.iterdir())


def test_list_sorted_without_folders(env, tmp_path):
    for n in ("b.txt", "A.md", "c.bin"):
        (tmp_path / n).write_bytes(b"12345"[: len(n)])
    (tmp_path / "zdir").mkdir()
    r = ai(env, "list", "--dir", f" {wine_path(tmp_path)} ")
    assert r.rc == 0, r
    d = r.json
    assert d["dir"] == wine_path(tmp_path) and d["ok"] is True
    assert [f["name"] for f in d["files"]] == ["A.md", "b.txt", "c.bin"]
    assert d["files"][0]["size"] == 4 and list(d["files"][0]) == ["name", "size", "mtime"]
    empty = tmp_path / "zdir"
    assert ai(env, "list", "--dir", wine_path(empty)).json["files"] is None


@pytest.mark.parametrize("flags, want", [
    (["--find", "o", "--replace", "0"], {"photo.JPG": "ph0t0.JPG", "README": "README", "a.b.c": "a.b.c"}),
    (["--suffix", "_v2"], {"photo.JPG": "photo_v2.JPG", "README": "README_v2", "a.b.c": "a.b_v2.c"}),
    (["--find", ".", "--replace", "_"], {"photo.JPG": "photo.JPG", "README": "README", "a.b.c": "a_b.c"}),
    (["--case", "Upper"], {"photo.JPG": "PHOTO.JPG", "README": "README", "a.b.c": "A.B.c"}),
    (["--number", "--start", "7", "--pad", "2", "--sep", "-"],
     {"a.b.c": "07-a.b.c", "photo.JPG": "08-photo.JPG", "README": "09-README"}),
    (["--start", "10", "--pad", "2"], {"photo.JPG": "photo.JPG", "README": "README", "a.b.c": "a.b.c"}),
    (["--regex", "--find", "(\\w)o", "--replace", "${1}0"], {"photo.JPG": "ph0t0.JPG", "README": "README", "a.b.c": "a.b.c"}),
])
def test_preview_rules(env, tmp_path, flags, want):
    for n in want:
        (tmp_path / n).write_text(n)
    r = ai(env, "preview", "--dir", wine_path(tmp_path), *flags)
    assert r.rc == 0, r
    d = r.json
    assert d["mode"] == "preview" and d["blocked"] == 0
    assert {i["from"]: i["to"] for i in d["items"]} == want
    assert names(tmp_path) == sorted(want)


def test_apply_writes_history(env, tmp_path):
    for n in ("one.txt", "two.txt"):
        (tmp_path / n).write_text(n)
    d = ai(env, "apply", "--dir", wine_path(tmp_path), "--prefix", "x_", "--yes").json
    assert d["ok"] is True and d["renamed"] == 2 and len(d["id"]) == 16 and d["mode"] == "apply"
    assert names(tmp_path) == ["x_one.txt", "x_two.txt"]
    assert (tmp_path / "x_one.txt").read_text() == "one.txt"
    hist = prefix_dirs(env)["appdata"] / "HexiuRename" / "history.json"
    text = hist.read_text(encoding="utf-8")
    assert not text.endswith("\n")
    rec = json.loads(text)[0]
    assert list(rec) == ["id", "time", "dir", "note", "items"]
    assert rec["id"] == d["id"] and rec["note"] == "重命名 " + tmp_path.name
    assert rec["items"] == [{"from": "x_one.txt", "to": "one.txt"}, {"from": "x_two.txt", "to": "two.txt"}]
    h = ai(env, "history").json
    assert h["ok"] is True and h["history"][0] == {"id": d["id"], "time": rec["time"], "dir": wine_path(tmp_path), "count": 2}
    # Nothing changes: no record.
    same = ai(env, "apply", "--dir", wine_path(tmp_path), "--find", "zzz", "--replace", "y", "--yes").json
    assert same == {"dir": wine_path(tmp_path), "mode": "apply", "note": "没有需要改名的文件", "ok": True, "renamed": 0}
    assert len(json.loads(hist.read_text(encoding="utf-8"))) == len(h["history"])


def test_apply_guards(env, tmp_path):
    for n in ("a.txt", "b.txt"):
        (tmp_path / n).write_text(n)
    root = wine_path(tmp_path)
    for yes in ([], ["--yes", "yes"]):
        r = ai(env, "apply", "--dir", root, "--find", "a", "--replace", "b", *yes)
        assert r.json == {"error": "apply 是真实执行操作，必须加 --yes 才会改名；请先用 ai preview 预览", "ok": False}
    r = ai(env, "apply", "--dir", root, "--find", "a", "--replace", "b", "--yes")
    assert r.rc == 1
    assert r.json["error"] == "有 1 行被阻止，未执行任何改名: a.txt → b.txt（目标名已存在）"
    r = ai(env, "apply", "--dir", root, "--suffix", "?", "--yes")
    assert r.json["error"].startswith("有 2 行被阻止") and "包含非法字符 \\ / : * ? \" < > |" in r.json["error"]
    assert names(tmp_path) == ["a.txt", "b.txt"]


@pytest.mark.parametrize("args, msg", [
    ((), "缺少子命令，可用: list / preview / apply / history"),
    (("undo",), "未知子命令: undo（可用: list / preview / apply / history）"),
    (("list",), "list 需要 --dir 目录路径"),
    (("preview", "--dir", " "), "preview 需要 --dir 目录路径"),
    (("apply", "--dir", "Z:\\no\\such"), "目录不存在或不是目录: Z:\\no\\such"),
    (("preview", "--dir", "Z:\\tmp", "--case", "caps"), "--case 仅支持 upper / lower / title"),
])
def test_failures(env, args, msg):
    r = ai(env, *args)
    assert r.rc == 1 and r.json == {"error": msg, "ok": False}, r
