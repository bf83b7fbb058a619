"""hx-dup's cleanup after the scanned root, or the folder above it, was
replaced by a link to a look-alike tree between the scan and the cleanup:
the files of the look-alike (same names, same sizes, other bytes, no two
alike) are never removed or recycled, and the reply names the member it
refused with the place the link leads to. Both removal modes, through the
control channel; the recycle bin is Wine's XDG trash of this test."""
import os

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wine_path

HXDUP = DIST / "tools" / "hx-dup.exe"


@pytest.fixture(scope="module")
def channel(fresh_prefix, tmp_path_factory):
    trash = tmp_path_factory.mktemp("xdg")
    port = free_port()
    prog = start_program(HXDUP, ["-port", port], port=port,
                         env=dict(fresh_prefix, XDG_DATA_HOME=str(trash)))
    conftest._started.remove(prog)  # serves the whole module
    yield port, trash
    prog.stop()


def fill(root, a, b):
    (root / "sub").mkdir(parents=True)
    (root / "a.bin").write_bytes(a)
    (root / "sub" / "b.bin").write_bytes(b)


def tree(top):
    return {str(p.relative_to(top)): p.read_bytes() for p in sorted(top.rglob("*")) if p.is_file()}


@pytest.mark.parametrize("mode", ["hard", "recycle"])
@pytest.mark.parametrize("swap", ["root", "parent"])
def test_cleanup_never_reaches_the_tree_a_swapped_root_leads_to(channel, tmp_path, swap, mode):
    port, trash = channel
    data = os.urandom(5000)
    # The scanned tree (a duplicate pair) lies at top/root; the look-alike at
    # elsewhere/root, its two files the same size as the pair but unlike it
    # and unlike each other.
    top, elsewhere = tmp_path / "top", tmp_path / "elsewhere"
    root = top / "root"
    fill(root, data, data)
    fill(elsewhere / "root", os.urandom(5000), os.urandom(5000))
    os.utime(root / "sub" / "b.bin", (1600000000, 1600000000))
    outside = tree(elsewhere)
    r = http("POST", port, "/api/scan", {"dir": wine_path(root), "min_size": 0})
    assert r.json["groups"] == 1, r

    # After the scan the root (or the folder above it) is moved aside and a
    # link to the look-alike takes its name.
    moved = tmp_path / "moved"
    if swap == "root":
        root.rename(moved)
        root.symlink_to(elsewhere / "root", target_is_directory=True)
    else:
        top.rename(moved)
        top.symlink_to(elsewhere, target_is_directory=True)
    before_trash = sorted(trash.rglob("*"))

    c = http("POST", port, "/api/cleanup", {"group_id": 1, "keep_path": wine_path(root / "a.bin"), "mode": mode})
    assert c.status == 200, c
    member = wine_path(root / "sub" / "b.bin")
    target = wine_path((elsewhere / "root" / "sub" / "b.bin").resolve())
    assert c.json == {"deleted": None, "group_id": 1, "kept": wine_path(root / "a.bin"), "mode": mode, "ok": True,
                      "failed": [{"path": member, "error": f"安全校验失败：路径 {member} 经链接实际指向 {target}，"
                                                           f"不在扫描根目录 {wine_path(root)} 之下，拒绝删除"}]}
    assert tree(elsewhere) == outside
    assert sorted(trash.rglob("*")) == before_trash
    # The scanned pair, moved aside, is whole too, and the store marks nothing.
    inner = moved if swap == "root" else moved / "root"
    assert tree(inner) == {"a.bin": data, os.path.join("sub", "b.bin"): data}
    g = http("GET", port, "/api/groups").json["groups"][0]
    assert [f["deleted"] for f in g["files"]] == [False, False] and g["cleaned"] is False
