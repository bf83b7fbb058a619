"""hx-dup's `ai` machine commands on real folders, checked against Python's
own grouping by size and SHA-256: the scan summary and the saved last scan,
preview and cleanup in both modes (the recycle bin is Wine's XDG trash), the
failure texts, and the capability document's port."""
import hashlib
import json
import os
from pathlib import Path
from collections import defaultdict

import pytest

from conftest import DIST, prefix_dirs, run_ai, wine_path

HXDUP = DIST / "tools" / "hx-dup.exe"


@pytest.fixture(scope="module")
def env(fresh_prefix, tmp_path_factory):
    trash = tmp_path_factory.mktemp("xdg")
    return dict(fresh_prefix, XDG_DATA_HOME=str(trash))


def ai(env, *args):
    return run_ai(HXDUP, *args, env=env)


def oracle(root, min_size=0):
    """Groups of files with the same size and SHA-256, as sets of Windows paths."""
    by = defaultdict(set)
    for dirpath, dirs, files in os.walk(root):
        dirs[:] = [d for d in dirs if d.lower() not in ("$recycle.bin", "system volume information")]
        for f in files:
            p = os.path.join(dirpath, f)
            data = open(p, "rb").read()
            if len(data) >= min_size:
                by[(len(data), hashlib.sha256(data).hexdigest())].add(wine_path(p))
    return {(k[0], frozenset(v)) for k, v in by.items() if len(v) > 1}


def make_tree(root):
    (root / "sub" / "deep").mkdir(parents=True)
    (root / "$RECYCLE.BIN").mkdir()
    big = os.urandom(20000)
    mid = os.urandom(9000)
    files = {
        "a.bin": big, "sub/b.bin": big, "sub/deep/c.bin": big,
        "m1.dat": mid, "sub/m2.dat": mid,
        # Same size and same first and last 4 KiB, another middle: no group.
        "n1.dat": mid[:4500] + b"x" + mid[4501:],
        "$RECYCLE.BIN/d.bin": big,
        "tiny1.txt": b"", "tiny2.txt": b"",
    }
    for name, data in files.items():
        (root / name).write_bytes(data)
    for i, name in enumerate(["a.bin", "sub/b.bin", "sub/deep/c.bin"]):
        os.utime(root / name, (1700000000 + i * 100, 1700000000 + i * 100))
    return files


def test_scan_matches_python_and_is_saved(env, tmp_path):
    make_tree(tmp_path)
    r = ai(env, "scan", "--dir", f"  {wine_path(tmp_path)} ", "--min-size", "0")
    assert r.rc == 0, r
    d = r.json
    want = oracle(tmp_path)
    assert {(g["size"], frozenset(g["files"])) for g in d["dup_groups"]} == want
    assert d["files"] == 8 and d["groups"] == 3 and d["ok"] is True
    assert d["dir"] == wine_path(tmp_path)
    assert [g["group_id"] for g in d["dup_groups"]] == [1, 2, 3]
    assert [g["wasted_bytes"] for g in d["dup_groups"]] == [40000, 9000, 0]
    assert d["wasted_bytes"] == 49000
    assert d["dup_groups"][0]["count"] == 3
    assert list(d) == sorted(d) and list(d["dup_groups"][0]) == ["group_id", "count", "size", "wasted_bytes", "files"]

    saved = prefix_dirs(env)["appdata"] / "HexiuDup" / "last-scan.json"
    text = saved.read_text(encoding="utf-8")
    assert text.startswith('{\n  "dir": ') and not text.endswith("\n")
    doc = json.loads(text)
    assert list(doc) == ["dir", "scanned_at", "files", "groups", "wasted_bytes"]
    g1 = doc["groups"][0]
    assert list(g1) == ["group_id", "files", "size", "wasted_bytes", "cleaned"]
    assert list(g1["files"][0]) == ["path", "size", "mod_time", "mod_unix", "deleted"]
    assert [f["mod_unix"] for f in g1["files"]] == [1700000000, 1700000100, 1700000200]

    groups = ai(env, "groups")
    assert groups.rc == 0 and groups.json["groups"] == doc["groups"]

    # Megabytes and the extension filter.
    r = ai(env, "scan", "--dir", wine_path(tmp_path), "--min-size", "0.005", "--ext", " DAT ;; ")
    assert r.rc == 0 and r.json["files"] == 3 and r.json["groups"] == 1
    r = ai(env, "scan", "--dir", wine_path(tmp_path))  # 1 MB by default: nothing that large
    assert r.json["files"] == 0 and r.json["dup_groups"] is None


def test_preview_and_hard_cleanup(env, tmp_path):
    make_tree(tmp_path)
    assert ai(env, "scan", "--dir", wine_path(tmp_path), "--min-size", "0").rc == 0
    p = ai(env, "preview", "--group", "1")
    assert p.rc == 0, p
    newest = wine_path(tmp_path / "sub" / "deep" / "c.bin")
    assert p.json["kept"] == newest
    assert {x["path"] for x in p.json["delete"]} == {wine_path(tmp_path / "a.bin"), wine_path(tmp_path / "sub" / "b.bin")}
    assert all((tmp_path / n).exists() for n in ("a.bin", "sub/b.bin"))

    keep = wine_path(tmp_path / "SUB" / "b.bin").replace("\\", "/")
    c = ai(env, "cleanup", "--group", "1", "--keep", keep, "--mode", " hard ")
    assert c.rc == 0, c
    d = c.json
    assert d["mode"] == "hard" and d["kept"] == wine_path(tmp_path / "sub" / "b.bin") and d["failed"] is None
    assert sorted(d["deleted"]) == sorted([wine_path(tmp_path / "a.bin"), newest])
    assert not (tmp_path / "a.bin").exists() and not (tmp_path / "sub/deep/c.bin").exists()
    assert (tmp_path / "sub/b.bin").exists()
    g = ai(env, "groups").json
    g1 = g["groups"][0]
    assert g1["cleaned"] is True and g1["wasted_bytes"] == 0
    assert g["wasted_bytes"] == 49000  # the scan's total stays
    assert sorted(f["deleted"] for f in g1["files"]) == [False, True, True]
    again = ai(env, "cleanup", "--group", "1")
    assert again.rc == 1 and again.json == {"error": "组 1 已清理完成，无需重复清理", "ok": False}
    prev = ai(env, "preview", "--group", "1")
    assert prev.json["error"] == "组 1 已无可清理的冗余副本（已清理完成）"


def test_recycle_mode_moves_to_trash(env, tmp_path):
    data = os.urandom(5000)
    for n in ("x1.bin", "x2.bin"):
        (tmp_path / n).write_bytes(data)
    os.utime(tmp_path / "x1.bin", (1600000000, 1600000000))
    assert ai(env, "scan", "--dir", wine_path(tmp_path), "--min-size", "0").rc == 0
    c = ai(env, "cleanup", "--group", "1")
    assert c.rc == 0, c
    assert c.json["mode"] == "recycle" and c.json["deleted"] == [wine_path(tmp_path / "x1.bin")]
    assert not (tmp_path / "x1.bin").exists() and (tmp_path / "x2.bin").exists()
    trashed = list((Path(env["XDG_DATA_HOME"]) / "Trash" / "files").iterdir())
    assert any(p.read_bytes() == data for p in trashed)


@pytest.mark.parametrize("mode", ["hard", "recycle"])
def test_cleanup_never_follows_a_swapped_folder_out_of_the_root(env, tmp_path, mode):
    """A folder of the scan replaced by a link to a folder outside the root
    between the scan and the cleanup: the member behind it is refused with its
    own message and the file outside stays, while the member still inside is
    removed. The root itself is named through a link, which is fine."""
    real, outside = tmp_path / "real", tmp_path / "outside"
    (real / "sub").mkdir(parents=True)
    outside.mkdir()
    data = os.urandom(5000)
    for p in (real / "a.bin", real / "c.bin", real / "sub" / "b.bin", outside / "b.bin"):
        p.write_bytes(data)
    os.utime(real / "c.bin", (1600000000, 1600000000))
    os.utime(real / "sub" / "b.bin", (1600000000, 1600000000))
    root = tmp_path / "root"
    root.symlink_to(real, target_is_directory=True)
    assert ai(env, "scan", "--dir", wine_path(root), "--min-size", "0").rc == 0
    (real / "sub" / "b.bin").unlink()
    (real / "sub").rmdir()
    (real / "sub").symlink_to(outside, target_is_directory=True)

    c = ai(env, "cleanup", "--group", "1", "--mode", mode)
    assert c.rc == 0, c
    swapped = wine_path(root / "sub" / "b.bin")
    assert c.json["kept"] == wine_path(root / "a.bin")
    assert c.json["deleted"] == [wine_path(root / "c.bin")]
    assert c.json["failed"] == [{"path": swapped, "error": f"安全校验失败：路径 {swapped} 经链接实际指向 "
                                 f"{wine_path(outside / 'b.bin')}，不在扫描根目录 {wine_path(root)} 之下，拒绝删除"}]
    assert (outside / "b.bin").read_bytes() == data
    assert not (real / "c.bin").exists() and (real / "a.bin").exists()


def test_cleanup_never_removes_the_file_a_kept_link_leads_to(env, tmp_path):
    """A member that is a link to another member: keeping the link must not
    remove the file it leads to, which would leave no copy at all."""
    data = os.urandom(5000)
    (tmp_path / "x.bin").write_bytes(data)
    (tmp_path / "y.bin").symlink_to(tmp_path / "x.bin")
    assert ai(env, "scan", "--dir", wine_path(tmp_path), "--min-size", "0").json["groups"] == 1
    c = ai(env, "cleanup", "--group", "1", "--keep", wine_path(tmp_path / "y.bin"), "--mode", "hard")
    assert c.rc == 0, c
    x = wine_path(tmp_path / "x.bin")
    assert c.json["deleted"] is None
    assert c.json["failed"] == [{"path": x, "error": f"安全校验失败：路径 {x} 经链接实际指向保留的文件 "
                                 f"{wine_path(tmp_path / 'y.bin')}，拒绝删除"}]
    assert (tmp_path / "y.bin").read_bytes() == data


@pytest.mark.parametrize("args, msg", [
    ((), "缺少子命令，可用: scan / groups / preview / cleanup / schema"),
    (("nope",), "未知子命令: nope（可用: scan / groups / preview / cleanup / schema）"),
    (("scan",), "scan 需要 --dir 参数（扫描根目录，如 --dir D:\\x）"),
    (("scan", "--dir", "Z:\\no\\such\\dir"), "扫描目录不存在或不是目录: Z:\\no\\such\\dir"),
    (("scan", "--dir", "Z:\\tmp", "--min-size", "-1"), "--min-size 必须是非负数字（单位 MB）: -1"),
    (("scan", "--dir", "Z:\\tmp", "--min-size", "abc"), "--min-size 必须是非负数字（单位 MB）: abc"),
    (("preview",), "preview 需要 --group 参数（组号，见 hx-dup ai groups）"),
    (("preview", "--group", "0"), "preview 需要 --group 参数（组号，见 hx-dup ai groups）"),
    (("cleanup", "--group"), "cleanup 需要 --group 参数（组号，见 hx-dup ai groups）"),
    (("preview", "--group", "99"), "组 99 不存在，请先执行 hx-dup ai scan --dir <目录>"),
    (("cleanup", "--group", "1", "--mode", "HARD"), "无效的清理模式 \"HARD\"（可用: recycle=移入回收站 / hard=直接删除）"),
])
def test_failures(env, args, msg):
    r = ai(env, *args)
    assert r.rc == 1 and r.json == {"error": msg, "ok": False}, r


def test_groups_without_scan_and_bad_file(tmp_path, fresh_prefix):
    env = dict(fresh_prefix)
    saved = prefix_dirs(env)["appdata"] / "HexiuDup" / "last-scan.json"
    saved.parent.mkdir(parents=True, exist_ok=True)
    saved.write_text("{not json")
    r = ai(env, "groups")
    assert r.json == {"error": "尚无扫描结果，请先执行 hx-dup ai scan --dir <目录>", "ok": False}
    (tmp_path / "a").write_bytes(b"1")
    assert ai(env, "scan", "--dir", wine_path(tmp_path), "--min-size", "0").rc == 0
    # The unreadable file was kept aside, not lost.
    assert saved.with_name("last-scan.json.bad").read_text() == "{not json"


def test_schema_port_and_examples(env):
    d = ai(dict(env, HX_DUP_PORT=" 9741 "), "schema").json
    assert list(d) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (d["app"], d["exe"], d["port"], d["version"]) == ("禾岫查重", "hx-dup", 9741, "1.1.0")
    assert [(e["method"], e["path"]) for e in d["endpoints"]] == [
        ("GET", "/api/ai/schema"), ("POST", "/api/scan"), ("GET", "/api/groups"),
        ("POST", "/api/cleanup/preview"), ("POST", "/api/cleanup")]
    assert all("127.0.0.1:9740" in e["example"] for e in d["endpoints"])
    assert list(d["endpoints"][1]["params"]) == ["dir", "ext", "min_size", "recursive"]
    assert [c["cmd"].split()[2] for c in d["cli"]] == ["scan", "groups", "preview", "cleanup", "schema"]
    assert ai(dict(env, HX_DUP_PORT="abc"), "schema").json["port"] == 9740
