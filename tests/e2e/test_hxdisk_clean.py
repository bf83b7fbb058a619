"""hx-disk's cleanup from outside, all inside a prefix and folders the test
made: candidates by the rule table, the dry run, the clean with its journal
and digests (checked with hashlib), the journal as JSON and CSV, the purge of
old recycle-bin entries and the restore from a recycle bin folder the test
builds with "$I"/"$R" pairs (Wine has no real one)."""
import csv
import hashlib
import io
import json
import os
import struct
import time

import pytest

import conftest
from conftest import DIST, free_port, http, prefix_dirs, run_exe, start_program, wine_path

HXDISK = DIST / "tools" / "hx-disk.exe"
DAY = 86400
WIN_LOCAL = "C:\\users\\{user}\\AppData\\Local"


def err(msg):
    return {"error": msg, "ok": False}


def info_record(path, size, deleted_unix):
    """A version-2 "$I" record."""
    units = path.encode("utf-16-le") + b"\0\0"
    ft = int((deleted_unix + 11644473600) * 10_000_000)
    return struct.pack("<qqqI", 2, size, ft, len(units) // 2) + units


def age(p, days):
    t = time.time() - days * DAY
    os.utime(p, (t, t))


def own_user_folders(prefix):
    """The prefix's folders; Wine links the profile's user folders to the
    Unix home: they become folders of this prefix so that no walk leaves the
    test's own files."""
    d = prefix_dirs(prefix)
    for name in ("Desktop", "Documents", "Downloads", "Music", "Pictures", "Videos"):
        link = d["home"] / name
        if link.is_symlink():
            link.unlink()
        link.mkdir(exist_ok=True)
    return d


@pytest.fixture(scope="module")
def world(fresh_prefix, tmp_path_factory):
    d = own_user_folders(fresh_prefix)
    user = d["home"].name
    local = d["localappdata"]
    tmp = tmp_path_factory.mktemp("disk")
    files = {"CrashDumps/a.dmp": os.urandom(100), "CrashDumps/sub/b.dmp": os.urandom(50)}
    for rel, data in files.items():
        (local / rel).parent.mkdir(parents=True, exist_ok=True)
        (local / rel).write_bytes(data)
    (local / "CrashDumps" / "emptydir").mkdir()
    (local / "CrashDumps" / "sub" / "deepempty").mkdir()
    dl = d["home"] / "Downloads"
    dl.mkdir(parents=True, exist_ok=True)
    (dl / "setup.msi").write_bytes(b"m" * 300)
    age(dl / "setup.msi", 100)
    (dl / "fresh.exe").write_bytes(b"f" * 10)
    docs = d["home"] / "Documents"
    docs.mkdir(parents=True, exist_ok=True)
    (docs / "keep.txt").write_bytes(b"k" * 7)
    # A recycle bin folder of our own: one entry 40 days old, one 10 days.
    binf = tmp / "bin" / "S-1-5-21"
    binf.mkdir(parents=True)
    (binf / "$IOLD.bin").write_bytes(info_record("C:\\gone\\old.bin", 4096, time.time() - 40 * DAY))
    (binf / "$ROLD.bin").write_bytes(b"o" * 4096)
    (binf / "$INEW.bin").write_bytes(info_record("C:\\gone\\new.bin", 9, time.time() - 10 * DAY))
    (binf / "$RNEW.bin").write_bytes(b"n" * 9)
    port = free_port()
    env = dict(fresh_prefix, HX_DISK_RECYCLE_ROOT=wine_path(tmp / "bin"), XDG_DATA_HOME=str(tmp / "xdg"))
    prog = start_program(HXDISK, ["-api-port", port, "-hidden"], port=port, env=env)
    conftest._started.remove(prog)  # serves the whole module
    yield {"port": port, "local": local, "win_local": WIN_LOCAL.format(user=user), "files": files, "bin": binf,
           "env": env, "appdata": d["appdata"], "docs": docs}
    prog.stop()


def by_id(cands):
    return {c["id"]: c for c in cands}


def test_candidates_by_the_rule_table(world):
    r = http("GET", world["port"], "/api/candidates")
    assert r.status == 200
    d = r.json
    assert list(d) == ["candidates", "hard_zones", "include_system", "note", "ok", "tiers", "total_size"]
    assert d["tiers"]["A"] == {"cleanable": True, "count": d["tiers"]["A"]["count"], "default_checked": True,
                               "label": "A 放心清"}
    c = by_id(d["candidates"])
    assert "temp-windows" not in c and "wu-download" not in c  # include_system is off
    dumps = c["crashdumps"]
    assert (dumps["tier"], dumps["size"], dumps["files"], dumps["kind"], dumps["selectable"]) == \
        ("A", 150, 2, "contents", True)
    assert dumps["path"] == world["win_local"] + "\\CrashDumps"
    assert dumps["evidence"][:2] == ["归属：崩溃转储 / CrashDumps", "大小：150 B，共 2 个文件"]
    assert dumps["evidence"][3] == "占用：未检测到（0/2 抽样）"
    inst = c["downloads-installer"]
    assert (inst["tier"], inst["files"], inst["size"], inst["default_checked"]) == ("B", 1, 300, False)
    docs = c["user-documents"]
    assert (docs["tier"], docs["kind"], docs["selectable"], docs["size"]) == ("C", "report", False, 7)
    old = c["recycle-old"]
    assert (old["files"], old["size"], old["path"]) == (1, 4096, "$Recycle.Bin")
    assert list(dumps) == ["id", "name", "path", "tier", "tier_label", "tier_hint", "category", "component", "size",
                           "files", "last_write", "last_access", "in_use", "in_use_detail", "rebuildable",
                           "rebuild_detail", "restorable", "restore_detail", "selectable", "default_checked", "kind",
                           "note", "evidence"]
    tiers = [x["tier"] for x in d["candidates"]]
    assert tiers == sorted(tiers)
    assert d["total_size"] == sum(x["size"] for x in d["candidates"])


def test_dry_run_and_refusals(world):
    port = world["port"]
    r = http("POST", port, "/api/clean", {"ids": ["crashdumps", "nope", "user-documents"], "dry_run": True})
    assert r.status == 200, r
    d = r.json
    items = d["items"]
    assert (items[0]["files"], items[0]["bytes"], items[0]["skipped"]) == (2, 150, None)
    assert items[1]["skipped"] == [{"path": "nope", "reason": "未知候选 id", "kind": "missing"}]
    assert items[2]["skipped"][0]["kind"] == "hardzone"
    assert d["summary"]["skipped"] == 2 and d["note"] == "预演未删除任何文件"
    for body, msg in (({"ids": [], "id": "  "}, "缺少 ids 参数：请先用 GET /api/candidates 获取候选 id"),
                      ({"id": "crashdumps"}, "必须显式传 confirm:true 才能执行清理（缺少确认，已拒绝，未删除任何文件）")):
        r = http("POST", port, "/api/clean", body)
        assert (r.status, r.json) == (400, err(msg))
    assert all((world["local"] / rel).exists() for rel in world["files"])
    assert http("GET", port, "/api/clean").json == err("该接口仅支持 POST 请求")


def test_clean_journal_and_restore(world):
    port = world["port"]
    r = http("POST", port, "/api/clean", {"ids": ["crashdumps", "user-documents"], "confirm": True})
    assert r.status == 200, r
    d = r.json
    assert (d["requested"], d["succeeded"], d["failed"], d["freed_bytes"], d["ok"]) == (2, 1, 0, 150, True)
    assert d["items"][0]["method"] == "recycle" and d["items"][0]["moved"] == 2
    assert d["items"][1]["error"].startswith("C 档为只报告项")
    assert not any((world["local"] / rel).exists() for rel in world["files"])
    assert not (world["local"] / "CrashDumps" / "emptydir").exists()       # empty folder under the row's path
    assert (world["local"] / "CrashDumps" / "sub" / "deepempty").exists()  # two levels down stays
    assert (world["docs"] / "keep.txt").exists()
    assert http("GET", port, "/api/status").json["last_clean"]["batch_id"] == d["batch_id"]

    journal = world["appdata"] / "Hexiu" / "HxDisk" / "clean-log.jsonl"
    lines = journal.read_text("utf-8").splitlines()
    assert len(lines) == 1
    batch = json.loads(lines[0])
    assert list(batch) == ["id", "started_at", "finished_at", "requested_ids", "dry_run", "records"]
    digests = {world["win_local"] + "\\" + rel.replace("/", "\\"): hashlib.sha256(data).hexdigest()
               for rel, data in world["files"].items()}
    assert {rec["path"]: rec["sha256"] for rec in batch["records"]} == digests
    assert all(rec["result"] == "recycled" for rec in batch["records"])

    log = http("GET", port, "/api/clean-log?limit=0").json
    assert log["count"] == 1 and log["batches"][0]["id"] == d["batch_id"]
    assert http("GET", port, "/api/clean-log?format=CSV").headers["content-type"].startswith("application/json")
    r = http("GET", port, "/api/clean-log?format=csv")
    assert r.headers["content-type"] == "text/csv; charset=utf-8"
    assert r.headers["content-disposition"] == 'attachment; filename="hxdisk-clean-log.csv"'
    assert r.body.startswith(b"\xef\xbb\xbf")
    rows = list(csv.reader(io.StringIO(r.body[3:].decode("utf-8"))))
    assert rows[0] == ["批次", "时间", "路径", "大小(字节)", "结果", "原因", "哈希SHA256"]
    assert {row[2]: row[6] for row in rows[1:]} == digests
    out = world["bin"].parent.parent / "export.csv"
    res = run_exe(HXDISK, "-export-clean-log", wine_path(out), env=world["env"])
    assert res.rc == 0 and res.out.startswith("清理记录已导出：") and res.out.endswith("\n") and "\r" not in res.out
    assert out.read_bytes() == r.body

    # Wine sends recycled files elsewhere: put them into our own bin as the
    # system would, one of them with changed content.
    for i, (path, _) in enumerate(sorted(digests.items())):
        rel = path[len(world["win_local"]) + 1:].replace("\\", "/")
        data = world["files"][rel] if i == 0 else b"changed"
        (world["bin"] / f"$ICL{i}.dmp").write_bytes(info_record(path.upper(), len(data), time.time() - 60))
        (world["bin"] / f"$RCL{i}.dmp").write_bytes(data)
    assert http("POST", port, "/api/restore", {}).json == err("必须显式传 confirm:true 才能还原（未做任何改动）")
    r = http("POST", port, "/api/restore", {"batch_id": "clr-none", "confirm": True})
    assert (r.status, r.json) == (404, err("找不到清理批次：clr-none（可能还没有清理记录）"))
    r = http("POST", port, "/api/restore", {"batch_id": d["batch_id"], "confirm": True})
    rd = r.json
    assert (rd["requested"], rd["restored"], rd["failed"], rd["hash_match"], rd["hash_diff"], rd["ok"]) == \
        (2, 2, 0, 1, 1, True)
    assert all((world["local"] / rel).exists() for rel in world["files"])
    again = http("POST", port, "/api/restore", {"confirm": True}).json
    assert again["failed"] == 2 and {i["error"] for i in again["items"]} == {"目标已存在，未覆盖"}


def test_purge_old_recycle_entries(world):
    port = world["port"]
    r = http("POST", port, "/api/clean", {"ids": ["recycle-old"], "confirm": True})
    d = r.json
    assert d["items"][0]["method"] == "purge-recycle-old" and d["freed_bytes"] == 4096, d
    assert not (world["bin"] / "$ROLD.bin").exists() and not (world["bin"] / "$IOLD.bin").exists()
    assert (world["bin"] / "$RNEW.bin").exists()
    log = http("GET", port, "/api/clean-log?limit=1").json
    rec = log["batches"][0]["records"][0]
    assert (rec["path"], rec["result"], rec["size"]) == ("C:\\gone\\old.bin", "purged", 4096)
    # Nothing left to clean for the unknown: 200 with no success and no failure.
    r = http("POST", port, "/api/clean", {"id": "nope", "confirm": True})
    assert r.status == 200 and r.json["items"][0]["error"] == "未知候选 id（只能清理 /api/candidates 返回的条目）"


def test_candidate_listing_flag(world, tmp_path):
    out = tmp_path / "c.json"
    r = run_exe(HXDISK, "-clean-candidates", "-out", wine_path(out), env=world["env"])
    assert r.rc == 0, r
    d = json.loads(out.read_text("utf-8"))
    assert d["ok"] is True and d["include_system"] is False
    assert d["note"] == "仅列举，未删除任何文件；清理请走窗口或 POST /api/clean（需 confirm:true）"
    assert "user-documents" in by_id(d["candidates"])
