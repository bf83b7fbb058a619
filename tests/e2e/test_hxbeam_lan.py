"""hxbeam with a phone on the LAN: the PC and the "phone" live in two network
namespaces joined by a veth pair. The phone (Debian's Chromium through
Playwright) opens the address read from the QR code in the window's
screenshot and uploads through the page's own inputs; the files land
byte-exact in the day's folder; the PC-only routes refuse the phone; after
"刷新二维码" the old address fails until the new code is scanned."""
import contextlib
import json
import os
import random
import re
import shutil
import subprocess
import time
from datetime import date
from pathlib import Path

import pytest

import conftest as cf
from lan import lan, require_netns
from test_hxbeam import CLS, HXBEAM, REFRESH, TITLE, data_dir, wait_qr_change, window_qr

NODE_MODULES = Path(os.environ.get("HX_CACHE", Path.home() / ".cache" / "hexiu")) / "node" / "node_modules"
CHROMIUM = shutil.which("chromium")
PORT = 9630


@contextlib.contextmanager
def pc_display(pc):
    """An X display and a Wine prefix of the PC's own. Displays of test workers
    in other namespaces may share a number (their abstract sockets are per
    namespace), so the PC's window goes to a server under a number no one
    holds, reached by its socket file from every namespace."""
    while True:
        n = random.randrange(2000, 30000)
        if not Path(f"/tmp/.X{n}-lock").exists() and not Path(f"/tmp/.X11-unix/X{n}").exists():
            break
    xvfb = pc.popen(["Xvfb", f":{n}", "-screen", "0", "1280x900x24", "-nolisten", "tcp"],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 20
        while not Path(f"/tmp/.X11-unix/X{n}").exists():
            assert time.time() < deadline and xvfb.poll() is None, "the PC's Xvfb did not start"
            time.sleep(0.1)
        prefix = pc.base / "prefix"
        subprocess.run(["cp", "-a", str(cf.TEMPLATE), str(prefix)], check=True)
        pc.env = {"WINEPREFIX": str(prefix), "DISPLAY": f":{n}"}
        with pc.entered():
            subprocess.run(["wineserver", "-p"], env=cf._env(pc.env), check=True)
            cf.start_desktop(pc.env)
        yield f":{n}"
    finally:
        pc.stop_all()
        if pc.env:
            subprocess.run(["wineserver", "-k"], env=cf._env(pc.env), stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        xvfb.terminate()
        with contextlib.suppress(subprocess.TimeoutExpired):
            xvfb.wait(timeout=10)


@pytest.mark.skipif(not CHROMIUM or not (NODE_MODULES / "playwright-core").is_dir(),
                    reason="Chromium or playwright-core missing: run scripts/setup")
def test_phone_uploads_across_the_lan(tmp_path, artifacts_dir):
    require_netns()
    phone_dir = tmp_path / "phone"
    (phone_dir / "DCIM").mkdir(parents=True)
    picks = {
        phone_dir / "photo.jpg": os.urandom(700_000),
        phone_dir / "DCIM" / "photo.jpg": os.urandom(300_000),
        phone_dir / "video.mp4": os.urandom(5 * 1024 * 1024 + 3),  # a large request: the big buffers
        phone_dir / "empty.txt": b"",
        phone_dir / "<img src=x onerror=window.__owned=1>.txt": b"markup in a name",
    }
    for p, data in picks.items():
        p.write_bytes(data)
    bad_name = "blocked.txt"
    root = tmp_path / "recv"
    day = root / date.today().isoformat()

    with lan(tmp_path / "net", 2, wine=False) as net, pc_display(net.nodes[0]):
        pc, phone = net.nodes
        prog = pc.start(HXBEAM, ["-dir", cf.wine_path(root), "-port", PORT], port=PORT)
        addr = window_qr(pc.env, artifacts_dir / "hxbeam_lan_qr.png")
        m = re.fullmatch(rf"http://{re.escape(pc.ip)}:{PORT}/\?t=([0-9a-f]{{8}})", addr or "")
        assert m, addr
        token = m.group(1)

        # The phone reaches the page routes only, and only with the token.
        refusal = phone.http("GET", PORT, "/", host=pc.ip)
        assert refusal.status == 403 and "访问受限" in refusal.text
        assert phone.http("GET", PORT, "/api/ping", host=pc.ip).body == b"pong"
        for path, method in [("/api/status", "GET"), ("/api/config", "POST")]:
            r = phone.http(method, PORT, path, body={"backupDir": "C:\\x"}, host=pc.ip)
            assert (r.status, r.json) == (403, {"error": "该接口只允许本机调用", "ok": False}), path

        js = phone.popen(["node", str(Path(__file__).with_name("hxbeam_phone.js")), addr,
                          json.dumps([str(p) for p in picks]), bad_name],
                         env={"NODE_PATH": str(NODE_MODULES)}, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
        try:
            line = js.stdout.readline().strip()
            assert line == "five", line + js.stderr.read()
            stored = {p.name: p.read_bytes() for p in day.iterdir()}
            assert sorted(stored) == sorted(["photo.jpg", "photo(1).jpg", "video.mp4", "empty.txt",
                                             "_img src=x onerror=window.__owned=1_.txt"])
            assert {stored["photo.jpg"], stored["photo(1).jpg"]} == {picks[phone_dir / "photo.jpg"],
                                                                      picks[phone_dir / "DCIM" / "photo.jpg"]}
            for name in ["video.mp4", "empty.txt"]:
                assert stored[name] == picks[phone_dir / name]
            assert stored["_img src=x onerror=window.__owned=1_.txt"] == b"markup in a name"

            files = phone.http("GET", PORT, f"/api/files?t={token}", host=pc.ip).json
            assert sorted(f["name"] for f in files) == sorted(["photo.jpg", "photo.jpg", "video.mp4", "empty.txt",
                                                                  "_img src=x onerror=window.__owned=1_.txt"])
            assert all(f["done"] and f["size"] == f["total"] == len(stored["video.mp4"]) for f in files
                       if f["name"] == "video.mp4")
            window_qr(pc.env, artifacts_dir / "hxbeam_lan_window.png")

            # The day's folder now refuses new files (even to root).
            subprocess.run(["chattr", "+i", str(day)], check=True)
            js.stdin.write("go\n")
            js.stdin.flush()
            line = js.stdout.readline().strip()
            assert line == "rotate", line + js.stderr.read()
            files = phone.http("GET", PORT, f"/api/files?t={token}", host=pc.ip).json
            assert [(f["name"], f["failed"]) for f in files[:2]] == [(bad_name, True)] * 2
            assert not (day / bad_name).exists()

            cf.wininfo("click", CLS, *REFRESH, env=pc.env)
            fresh = wait_qr_change(pc.env, artifacts_dir / "hxbeam_lan_qr2.png", addr)
            assert fresh and fresh != addr and fresh.startswith(f"http://{pc.ip}:{PORT}/?t="), fresh
            js.stdin.write(fresh + "\n")
            js.stdin.flush()
            out, err = js.communicate(timeout=120)
            assert js.returncode == 0 and out.strip() == "ok", out + err
        finally:
            subprocess.run(["chattr", "-i", str(day)], stderr=subprocess.DEVNULL)
            if js.poll() is None:
                js.kill()
        assert phone.http("GET", PORT, f"/api/files?t={token}", host=pc.ip).status == 403

        log = (data_dir(pc.env) / "dudu.log").read_text(encoding="utf-8")
        assert f"地址: http://{pc.ip}:{PORT}/  日志:" in log
        assert token not in log and fresh.rsplit("=", 1)[1] not in log
        assert prog.running()
