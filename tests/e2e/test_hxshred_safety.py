"""hx-shred never reaches past what it was asked to destroy, on real files
under Wine: a name with other hard links, a link to a file or a folder (Unix
symbolic links made here, which Wine shows as plain files and folders), a
folder holding such names and a request that mixes them with plain files are
refused as a whole on the command line and over HTTP, before any file is
touched, and every file outside the request keeps its bytes. The user's own
folders are refused themselves while their contents stay shreddable, and a
run in which any target failed says so ("ok": false, exit code 1)."""
import hashlib
import os
import shutil
import socket
import time

import pytest

import conftest
from conftest import DIST, free_port, http, run_ai, start_program, wine_path

SRC_EXE = DIST / "tools" / "hx-shred.exe"
REFUSED = "以下路径无法粉碎，已全部中止（安全起见不执行任何粉碎）"


def W(p):
    """The Windows form of a path with its folders resolved; the last name is
    kept as it is, link or not."""
    return wine_path(os.path.join(os.path.realpath(os.path.dirname(p)), os.path.basename(p)))


def hard_msg(p, n):
    return f"拒绝粉碎有多个硬链接的文件: {W(p)}（共 {n} 个名字，覆写会改掉其他名字下的同一内容，已原样保留）"


def link_msg(p, target):
    return f"拒绝粉碎链接: {W(p)}（指向 {W(target)}；在本系统上删除这个名字会删掉它指向的内容，已原样保留）"


def user_msg(p):
    return f"拒绝粉碎用户个人文件夹本身: {p}（其中的文件和子目录可以粉碎）"


def snapshot(root):
    """Every entry under root: a file's bytes and SHA-256, a link's target,
    a folder's presence. Links are read, never followed."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = os.path.join(dirpath, name)
            rel = os.path.relpath(p, root)
            if os.path.islink(p):
                out[rel] = ("link", os.readlink(p))
            elif os.path.isdir(p):
                out[rel] = ("dir",)
            else:
                data = open(p, "rb").read()
                out[rel] = ("file", data, hashlib.sha256(data).hexdigest())
    return out


@pytest.fixture(scope="module")
def channel(tmp_path_factory):
    d = tmp_path_factory.mktemp("shredbin")
    shutil.copy(SRC_EXE, d / "hx-shred.exe")
    port = free_port()
    prog = start_program(d / "hx-shred.exe", ["-port", port], port=port)
    conftest._started.remove(prog)  # serves the whole module
    yield port, d / "hx-shred.exe"
    prog.stop()


def _hard(t):
    os.link(t / "outside" / "keep.txt", t / "req" / "h.txt")
    return [t / "req" / "h.txt"], [hard_msg(t / "req" / "h.txt", 2)]


def _file_link(t):
    os.symlink(t / "outside" / "keep.txt", t / "req" / "f.lnk")
    return [t / "req" / "f.lnk"], [link_msg(t / "req" / "f.lnk", t / "outside" / "keep.txt")]


def _folder_link(t):
    os.symlink(t / "outside", t / "req" / "dir.lnk")
    return [t / "req" / "dir.lnk"], [link_msg(t / "req" / "dir.lnk", t / "outside")]


def _folder_holding_links(t):
    box = t / "req" / "box"
    (box / "sub").mkdir(parents=True)
    (box / "plain.txt").write_bytes(b"plain")
    os.symlink(t / "outside", box / "d.lnk")
    os.symlink(t / "outside" / "keep.txt", box / "f.lnk")
    os.link(t / "outside" / "deep" / "more.bin", box / "sub" / "h.bin")
    return [box], [link_msg(box / "d.lnk", t / "outside"), link_msg(box / "f.lnk", t / "outside" / "keep.txt"),
                   hard_msg(box / "sub" / "h.bin", 2)]


def _mixed(t):
    (t / "req" / "plain.txt").write_bytes(b"plain")
    os.symlink(t / "outside" / "keep.txt", t / "req" / "f.lnk")
    return [t / "req" / "plain.txt", t / "req" / "f.lnk"], [link_msg(t / "req" / "f.lnk", t / "outside" / "keep.txt")]


CASES = {"hard link": _hard, "file link": _file_link, "folder link": _folder_link,
         "folder holding links": _folder_holding_links, "mixed request": _mixed}


@pytest.mark.parametrize("door", ["ai", "http"])
@pytest.mark.parametrize("case", list(CASES))
def test_links_are_refused_and_outside_keeps_its_bytes(channel, tmp_path, case, door):
    t = tmp_path
    (t / "outside" / "deep").mkdir(parents=True)
    (t / "req").mkdir()
    (t / "outside" / "keep.txt").write_bytes(os.urandom(5000))
    (t / "outside" / "deep" / "more.bin").write_bytes(os.urandom(3 << 20))
    paths, errors = CASES[case](t)
    before_out, before_req = snapshot(t / "outside"), snapshot(t / "req")
    port, exe = channel
    if door == "ai":
        r = run_ai(exe, "shred", "--yes", "--passes", "1", "--path", ";".join(W(p) for p in paths))
        assert r.rc == 1, r
        assert r.json == {"error": REFUSED, "errors": errors, "ok": False}
    else:
        r = http("POST", port, "/api/shred", {"paths": [W(p) for p in paths], "passes": 1, "confirm": True})
        assert r.status == 200
        doc = r.json
        # With nothing left to shred the note says so; with targets left it
        # says the whole request was refused.
        note = REFUSED if doc["files"] else "没有可粉碎的目标：" + "；".join(errors)
        assert (doc["ok"], doc["errors"], doc["note"]) == (False, errors, note), doc
        assert "shredded" not in doc and "confirm_required" not in doc
    assert snapshot(t / "outside") == before_out
    assert snapshot(t / "req") == before_req


def _user_dirs():
    users = os.path.join(os.environ["WINEPREFIX"], "drive_c", "users")
    me = os.environ.get("USER") or "root"
    return users, me


def test_the_users_own_folders_are_kept_their_contents_are_not(channel, tmp_path):
    _, exe = channel
    users, me = _user_dirs()
    names = ["C:\\users", f"C:\\users\\{me}", "C:\\users\\Public"] + [
        f"C:\\users\\{me}\\{k}" for k in ("Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos",
                                         "AppData", "AppData\\Roaming", "AppData\\Local")]
    # Asked through the preview, which never touches a file, so that a fault
    # here cannot reach the real folders behind Wine's links.
    for name in names:
        r = run_ai(exe, "preview", "--path", name)
        assert r.rc == 1 and r.json == {"error": "以下路径无法粉碎，已全部中止", "errors": [user_msg(name)],
                                        "ok": False}, (name, r)
    # Where Wine points the Desktop (a Unix folder) is that folder too.
    desk = os.path.realpath(os.path.join(users, me, "Desktop"))
    if desk != os.path.join(users, me, "Desktop"):
        r = run_ai(exe, "preview", "--path", wine_path(desk))
        assert r.rc == 1 and r.json["errors"] == [user_msg(wine_path(desk))], r
    # What lies inside the profile, the application-data folders and the
    # public folder is shreddable.
    for home in (me, f"{me}\\AppData", f"{me}\\AppData\\Roaming", f"{me}\\AppData\\Local", "Public"):
        parent = os.path.join(users, *home.split("\\"))
        probe = os.path.join(parent, "hx-shred-probe")
        shutil.rmtree(probe, ignore_errors=True)
        os.makedirs(probe)
        with open(os.path.join(probe, "x.txt"), "wb") as f:
            f.write(b"x" * 100)
        try:
            before = sorted(os.listdir(parent))
            r = run_ai(exe, "shred", "--yes", "--passes", "1", "--path", f"C:\\users\\{home}\\hx-shred-probe")
            assert r.rc == 0 and r.json["ok"] is True and r.json["success"] == 1, (home, r)
            assert os.listdir(probe) == [] and sorted(os.listdir(parent)) == before, home
        finally:
            shutil.rmtree(probe, ignore_errors=True)


def _folder_with_a_stuck_subfolder(t):
    """A folder whose file goes but whose subfolder cannot be removed: it holds
    a Unix socket, which Wine can neither open nor remove."""
    d = t / "d"
    (d / "sub").mkdir(parents=True)
    (d / "a.txt").write_bytes(b"a" * 10)
    s = socket.socket(socket.AF_UNIX)
    s.bind(str(d / "sub" / "sock"))
    s.close()
    return d


@pytest.mark.parametrize("door", ["ai", "http"])
def test_any_failed_target_makes_the_run_fail(channel, tmp_path, door):
    port, exe = channel
    d = _folder_with_a_stuck_subfolder(tmp_path)
    if door == "ai":
        r = run_ai(exe, "shred", "--yes", "--passes", "1", "--path", W(d))
        assert r.rc == 1, r
        doc = r.json
    else:
        doc = http("POST", port, "/api/shred", {"paths": [W(d)], "passes": 1, "confirm": True}).json
    assert (doc["ok"], doc["total"], doc["success"], doc["failed_count"]) == (False, 3, 1, 2), doc
    assert doc["shredded"] == [{"path": W(d / "a.txt"), "size": 10, "passes": 1, "ok": True}]
    assert [(f["path"], f["error"].split(":")[0]) for f in doc["failed"]] == [
        (W(d / "sub" / "sock"), "打开文件失败"), (W(d / "sub"), "删除目录失败")], doc
    assert not (d / "a.txt").exists() and (d / "sub").is_dir()


def test_a_link_put_in_place_after_planning_is_not_followed(channel, tmp_path):
    """The check is made again on each file as its turn comes: a plain file
    planned for shredding and swapped for a link while the job runs is
    refused, and the file the link points at keeps its bytes."""
    import threading
    port, _ = channel
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "keep.txt").write_bytes(os.urandom(70000))
    before = snapshot(outside)
    box = tmp_path / "box"
    box.mkdir()
    for i in range(40):
        (box / f"a{i:03}.bin").write_bytes(b"s" * (1 << 20))
    (box / "zzz.txt").write_bytes(b"planned as a plain file")
    reply = {}
    job = threading.Thread(target=lambda: reply.update(r=http(
        "POST", port, "/api/shred", {"paths": [W(box)], "passes": 7, "confirm": True}, timeout=300)))
    job.start()
    deadline = time.time() + 120
    while (box / "a000.bin").exists() and time.time() < deadline:
        time.sleep(0.005)
    (box / "zzz.txt").unlink()
    os.symlink(outside / "keep.txt", box / "zzz.txt")
    swapped_early = (box / "a039.bin").exists()
    job.join(300)
    assert swapped_early, "the job ended before the swap; the fixture needs more work for it"
    doc = reply["r"].json
    assert (doc["ok"], doc["success"], doc["failed_count"]) == (False, 40, 1), doc
    assert doc["failed"] == [{"path": W(box / "zzz.txt"), "passes": 7, "ok": False,
                              "error": link_msg(box / "zzz.txt", outside / "keep.txt")}]
    assert snapshot(outside) == before
    assert os.path.islink(box / "zzz.txt")


def moved_msg(p, now, planned):
    return f"拒绝改动: {p} 路径上的文件夹在计划粉碎之后被换成了链接或被移走（现在实际位于 {now}，计划时位于 {planned}），已原样保留"


def test_a_folder_swapped_for_a_link_after_planning_leads_nowhere_outside(channel, tmp_path):
    """A folder planned with its files is swapped for a link to a folder
    outside the request once the job has begun: none of the files behind the
    link is touched, the files of the folder that was moved away keep theirs,
    and the reply counts as shredded only what really was, inside the
    request."""
    import threading
    port, _ = channel
    outside = tmp_path / "outside"
    (outside / "zz").mkdir(parents=True)
    box = tmp_path / "box"
    (box / "zz").mkdir(parents=True)
    for i in range(5):
        (outside / "zz" / f"f{i}").write_bytes(os.urandom(4000))
        (box / "zz" / f"f{i}").write_bytes(b"planned %d" % i)
    for i in range(40):
        (box / f"a{i:03}.bin").write_bytes(b"s" * (1 << 20))
    planned = {i: W(box / "zz" / f"f{i}") for i in range(5)}
    planned_dir = W(box / "zz")
    before_out = snapshot(outside)
    reply = {}
    job = threading.Thread(target=lambda: reply.update(r=http(
        "POST", port, "/api/shred", {"paths": [W(box)], "passes": 7, "confirm": True}, timeout=300)))
    job.start()
    deadline = time.time() + 120
    while (box / "a000.bin").exists() and time.time() < deadline:
        time.sleep(0.005)
    moved = tmp_path / "moved"
    os.rename(box / "zz", moved)
    os.symlink(outside / "zz", box / "zz")
    swapped_early = (box / "a039.bin").exists()
    job.join(300)
    assert swapped_early, "the job ended before the swap; the fixture needs more work for it"
    assert snapshot(outside) == before_out
    assert sorted(os.listdir(moved)) == [f"f{i}" for i in range(5)]
    assert all((moved / f"f{i}").read_bytes() == b"planned %d" % i for i in range(5))
    doc = reply["r"].json
    assert (doc["ok"], doc["total"], doc["success"], doc["failed_count"]) == (False, 46, 40, 6), doc
    assert {s["path"] for s in doc["shredded"]} == {W(box / f"a{i:03}.bin") for i in range(40)}
    assert doc["failed"][:5] == [{"path": planned[i], "passes": 7, "ok": False,
                                  "error": moved_msg(planned[i], W(outside / "zz" / f"f{i}"), planned[i])}
                                 for i in range(5)], doc["failed"]
    last = doc["failed"][5]
    assert (last["path"], last.get("is_dir"), last["error"].startswith("删除目录失败: 拒绝改动: ")) == (
        planned_dir, True, True), last
    assert W(outside / "zz") in last["error"], last
    assert os.path.islink(box / "zz")
