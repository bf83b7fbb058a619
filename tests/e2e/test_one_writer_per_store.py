"""One writer per store: the programs that keep their settings in memory and
write the whole file from it (hx-disk, hxsend, the proxy and tunnel clients)
let one copy run per store. A second start on the same store, by another
name of it and on a port of its own, leaves at once and the first one's
window stays the only one; a start on another store, or a one-shot command
that writes no settings, runs beside it."""
import json
import subprocess

import pytest

from conftest import DIST, find_window, free_port, list_windows, run_exe, start_program, wait_for, wine_path


def slashes(path):
    return wine_path(path).replace("\\", "/")


def disk(tmp):
    return {"exe": DIST / "tools" / "hx-disk.exe", "cls": "HexiuDiskMainWnd",
            # Started to the tray: the second start brings the window up.
            "first": ["-no-http", "-hidden"], "second": ["-api-port", free_port()], "hidden": True,
            "once": (["-export-clean-log", wine_path(tmp / "clean.csv")], lambda: (tmp / "clean.csv").exists())}


def send(tmp):
    inbox = tmp / "inbox"
    return {"exe": DIST / "tools" / "hxsend.exe", "cls": "HexiuSendMain",
            "first": ["-port", free_port(), "-dir", wine_path(inbox)],
            "second": ["-port", free_port(), "-name", "乙机", "-dir", slashes(inbox)]}


def config(tmp, name, **extra):
    path = tmp / name
    path.write_text(json.dumps({"uiPort": free_port(), **extra}), encoding="utf-8")
    return path


def vpn(tmp):
    a, b = config(tmp, "a.json", localPort=free_port()), config(tmp, "b.json", localPort=free_port())
    return {"exe": DIST / "tools" / "hxvpn-client.exe", "cls": "HexiuVPNMain",
            "first": ["-config", wine_path(a)], "second": ["-config", slashes(a)], "other": ["-config", wine_path(b)],
            "once": (["-version"], None)}


def tunnel(tmp):
    a, b = config(tmp, "a.json"), config(tmp, "b.json")
    return {"exe": DIST / "tools" / "hxtunnel-client.exe", "cls": "HexiuTunnelMain",
            "first": ["-config", wine_path(a)], "second": ["-config", slashes(a)], "other": ["-config", wine_path(b)],
            "once": (["-version"], None)}


CASES = {"hx-disk": disk, "hxsend": send, "hxvpn-client": vpn, "hxtunnel-client": tunnel}


def windows(env, cls):
    return [w for w in list_windows(env) if w["class"] == cls]


@pytest.mark.parametrize("name", list(CASES))
def test_a_second_start_on_the_same_store_leaves(fresh_prefix, tmp_path, name):
    c, env = CASES[name](tmp_path), fresh_prefix
    start_program(c["exe"], c["first"], env=env)
    wait_for(lambda: windows(env, c["cls"]), 30, f"{name}'s window")
    if not c.get("hidden"):
        assert find_window(c["cls"], env=env, visible=True, timeout=15)
    second = start_program(c["exe"], c["second"], env=env)
    try:
        rc = second.wait(30)
    except subprocess.TimeoutExpired:
        rc = "still running"
    assert rc == 0, f"a second {name} on the same store: {rc}"
    assert len(windows(env, c["cls"])) == 1
    assert find_window(c["cls"], env=env, visible=True, timeout=15), "the first one's window is not shown"

    if "once" in c:
        args, made = c["once"]
        r = run_exe(c["exe"], *args, env=env, timeout=30)
        assert r.rc == 0 and (made is None or made()), (args, r)
    if "other" in c:
        beside = start_program(c["exe"], c["other"], env=env)
        wait_for(lambda: len(windows(env, c["cls"])) == 2, 30, f"a second {name} on another store")
        assert beside.running()


def test_the_hub_and_hx_remind_never_share_a_reminder_store(fresh_prefix, tmp_path):
    """Given one folder, the hub and hx-remind would both write reminders.json
    from what each holds: whichever starts second on it leaves, and a
    reminder added through the first is kept."""
    hub, remind = DIST / "hxbox.exe", DIST / "tools" / "hx-remind.exe"
    data = tmp_path / "store"
    data.mkdir()

    def second(exe, folder, log):
        p = start_program(exe, ["-data", folder, "-port", free_port(), "-log", wine_path(log)], env=fresh_prefix)
        try:
            rc = p.wait(30)
        except subprocess.TimeoutExpired:
            rc = "still running"
        p.stop()
        return rc, log.read_text("utf-8") if log.exists() else ""

    port = free_port()
    first = start_program(remind, ["-data", wine_path(data), "-port", port, "-log", wine_path(tmp_path / "first.log")],
                          env=fresh_prefix, port=port)
    rc, said = second(hub, slashes(data), tmp_path / "hub.log")
    assert rc == 0 and "禾岫提醒正在使用该数据目录" in said, (rc, said[-300:])
    assert run_exe(remind, "ai", "add", "--title", "一", "--time", "23:58", "--port", port, env=fresh_prefix).rc == 0
    first.stop()

    port = free_port()
    first = start_program(hub, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    rc, said = second(remind, slashes(data).upper(), tmp_path / "remind.log")
    assert rc == 0 and "禾岫工具箱正在使用该数据目录，禾岫提醒未启动" in said, (rc, said[-300:])
    first.stop()
    assert [r["title"] for r in json.loads((data / "reminders.json").read_text("utf-8"))] == ["一"]
