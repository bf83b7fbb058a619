"""A folder of the request swapped for a link while one of its files is being
overwritten: the watcher waits for the file's first overwritten bytes, then
moves the file's folder (or the folder two levels up) aside and puts a link
to an outside folder in its place, where a file of the same name waits. The
rename and the removal that follow the overwrite must not reach that file:
every outside file keeps its name and bytes in every run, the request's file
stays overwritten under its own name in the folder moved aside, and the reply
does not count it as shredded."""
import os
import shutil
import threading
import time

import pytest

import conftest
from conftest import DIST, free_port, http, start_program
from test_hxshred_safety import W, snapshot

SRC_EXE = DIST / "tools" / "hx-shred.exe"
SIZE = 24 << 20  # long enough an overwrite for the swap to land inside it
ORIGINAL = b"\xa5"
RUNS, TRIES = 3, 8


@pytest.fixture(scope="module")
def port(tmp_path_factory):
    d = tmp_path_factory.mktemp("shredbin")
    shutil.copy(SRC_EXE, d / "hx-shred.exe")
    p = free_port()
    prog = start_program(d / "hx-shred.exe", ["-port", p], port=p)
    conftest._started.remove(prog)  # serves the whole module
    yield p
    prog.stop()


def swapped_msg(p, now, planned):
    return (f"拒绝改名和删除: {p} 路径上的文件夹在覆写期间被换成了链接或被移走（现在实际位于 {now}，"
            f"覆写时位于 {planned}），文件已覆写，未改名也未删除")


def one_run(port, root, levels):
    """One shred of root/req with the victim at req/<levels>/victim.bin; the
    folder req/<levels[0]> is swapped for a link to root/out, which holds
    <levels[1:]>/victim.bin. Whether the swap landed while the file was
    being overwritten, before its rename, and the reply."""
    req, out, aside = root / "req", root / "out", root / "aside"
    here = req.joinpath(*levels)
    here.mkdir(parents=True)
    there = out.joinpath(*levels[1:])
    there.mkdir(parents=True, exist_ok=True)
    victim = here / "victim.bin"
    victim.write_bytes(ORIGINAL * SIZE)
    (there / "victim.bin").write_bytes(os.urandom(5000))
    (there / "other.txt").write_bytes(b"kept as it is")
    named, now = W(victim), W(there / "victim.bin")
    before = snapshot(out)
    watch = os.open(victim, os.O_RDONLY)
    reply = {}
    job = threading.Thread(target=lambda: reply.update(r=http(
        "POST", port, "/api/shred", {"paths": [W(req)], "passes": 7, "confirm": True}, timeout=300)))
    try:
        job.start()
        deadline = time.time() + 60
        while os.pread(watch, 16, 0) == ORIGINAL * 16 and job.is_alive() and time.time() < deadline:
            pass
        overwriting = job.is_alive() and os.pread(watch, 16, 0) != ORIGINAL * 16
        os.rename(req / levels[0], aside)
        os.symlink(out, req / levels[0])
        moved = aside.joinpath(*levels[1:]) / "victim.bin"
        in_window = overwriting and moved.exists()
        job.join(300)
    finally:
        os.close(watch)
    assert snapshot(out) == before, "a file outside the request changed"
    doc = reply["r"].json
    shredded = {s["path"] for s in doc["shredded"] or []}
    if in_window:
        assert named not in shredded, doc
        assert moved.exists() and moved.read_bytes()[:16] != ORIGINAL * 16, "the request's file should stay, overwritten"
        mine = [f for f in doc["failed"] if f["path"] == named]
        assert mine == [{"path": named, "size": SIZE, "passes": 7, "ok": False,
                         "error": swapped_msg(named, now, named)}], doc
        assert doc["ok"] is False and doc["success"] == 0, doc
    return in_window


@pytest.mark.parametrize("levels", [("d",), ("d", "e")], ids=["parent", "two-up"])
def test_a_folder_swapped_mid_overwrite_leads_no_step_outside(port, tmp_path, levels):
    hits = 0
    for attempt in range(TRIES):
        if one_run(port, tmp_path / f"run{attempt}", levels):
            hits += 1
        if hits == RUNS:
            break
    assert hits == RUNS, f"the swap landed inside the overwrite in only {hits} of {attempt + 1} runs"
