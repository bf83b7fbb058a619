"""hxsend between two machines: two network namespaces on a private veth
pair, one Wine prefix each. Each instance finds the other by broadcast,
texts and files go both ways through the send routes and the `ai` pushes,
the local routes refuse the other machine, a machine without a route says
discovery is off, and a 2 GiB push arrives whole with memory flat on both
sides."""
import hashlib
import os
import select
import subprocess
import shutil
import threading
import time
from pathlib import Path

import pytest

from conftest import DIST, wait_until, wine_path
from lan import lan, require_netns

HXSEND = DIST / "tools" / "hxsend.exe"
PORT = 28891
pytestmark = pytest.mark.xdist_group("hxsend-lan")


def install(node, name):
    root = node.base / "app"
    root.mkdir()
    shutil.copy(HXSEND, root / "hxsend.exe")
    node.exe = root / "hxsend.exe"
    node.inbox_dir = node.base / "inbox"
    node.prog = node.start(node.exe, ["-name", name, "-dir", wine_path(node.inbox_dir)], port=PORT)
    return node


def rss_kib(proc):
    for line in Path(f"/proc/{proc.pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while chunk := f.read(8 << 20):
            h.update(chunk)
    return h.hexdigest()


@pytest.fixture(scope="module")
def net(tmp_path_factory):
    require_netns()
    with lan(tmp_path_factory.mktemp("lan"), 2, isolated=True) as n:
        a, b, lone = n.nodes
        install(a, "甲机")
        install(b, "乙机")
        yield n


def peers(node):
    return node.http("GET", PORT, "/api/peers").json


def test_each_finds_the_other_and_texts_and_files_go_both_ways(net, tmp_path):
    a, b, _ = net.nodes
    seen = {}
    for me, other in ((a, b), (b, a)):
        ps = wait_until(lambda: [p for p in peers(me) if p["ip"] == other.ip], timeout=15)
        assert ps, peers(me)
        p = ps[0]
        assert p["port"] == PORT and p["version"] == "2.0.0" and p["self"] is False
        seen[me.name] = p
    assert seen[a.name]["name"] == "乙机" and seen[b.name]["name"] == "甲机"

    # Through the local send routes of each side.
    for me, other in ((a, b), (b, a)):
        peer = seen[me.name]["id"]
        r = me.http("POST", PORT, "/api/send-text", {"peerID": peer, "text": f"来自 {me.ip} 的问候"})
        assert r.status == 200 and r.json == {"ok": True}, r
        got = other.http("GET", PORT, "/api/inbox").json[0]
        assert got["kind"] == "text" and got["text"] == f"来自 {me.ip} 的问候"
        assert got["from"] == ("甲机" if me is a else "乙机")

        data = os.urandom(3_000_000)
        boundary = "x" * 20
        body = (f'--{boundary}\r\nContent-Disposition: form-data; name="peerID"\r\n\r\n{peer}\r\n'
                f'--{boundary}\r\nContent-Disposition: form-data; name="file"; filename="报告.bin"\r\n\r\n').encode() \
            + data + f"\r\n--{boundary}--\r\n".encode()
        r = me.http("POST", PORT, "/api/send-file", body,
                    {"Content-Type": f"multipart/form-data; boundary={boundary}"})
        assert r.status == 200, r
        top = other.http("GET", PORT, "/api/inbox").json[0]
        assert top["file"] == "报告.bin" and top["size"] == len(data)
        assert (other.inbox_dir / "报告.bin").read_bytes() == data
        ranged = other.http("GET", PORT, f"/api/file?id={top['id']}", headers={"Range": "bytes=-100"})
        assert ranged.status == 206 and ranged.body == data[-100:]

    # Straight pushes of the machine commands, without discovery; the second
    # receipt of a name is numbered.
    src = tmp_path / "报告.bin"
    src.write_bytes(os.urandom(1_500_000))
    for me, other in ((a, b), (b, a)):
        r = me.run_ai(me.exe, "send-file", "--path", wine_path(src), "--to", f"{other.ip}:{PORT}")
        assert r.rc == 0 and r.json == {"file": "报告.bin", "ok": True, "size": 1_500_000,
                                        "to": f"{other.ip}:{PORT}"}, r
        assert (other.inbox_dir / "报告(1).bin").read_bytes() == src.read_bytes()
        r = me.run_ai(me.exe, "send-text", "--text", "  hi  ", "--to", f"{other.ip}:{PORT}")
        assert r.rc == 0 and r.json["chars"] == 6, r
        assert other.http("GET", PORT, "/api/inbox").json[0]["text"] == "  hi  "
        r = other.run_ai(other.exe, "get", "--name", "报告(1).bin")
        assert r.rc == 0 and r.json["size"] == 1_500_000 and r.json["from"] == ("甲机" if me is a else "乙机")


def test_the_other_machine_reaches_only_the_receive_routes(net):
    a, b, _ = net.nodes
    for path in ("/api/inbox", "/api/self", "/api/peers", "/", "/api/ai/schema", "/api/file?id=x"):
        r = b.http("GET", PORT, path, host=a.ip)
        assert r.status == 403 and r.json == {"error": "该接口只允许本机调用", "ok": False}, (path, r)
    r = b.http("POST", PORT, "/api/config", {"deviceName": "x"}, host=a.ip)
    assert r.status == 403
    r = b.http("POST", PORT, "/api/recv-text", {"text": "直接推送", "from": ""}, host=a.ip)
    assert r.status == 200
    assert a.http("GET", PORT, "/api/inbox").json[0]["from"].startswith(b.ip + ":")
    s = a.http("GET", PORT, "/api/self").json
    assert a.ip in s["ips"] and s["name"] == "甲机"


def test_a_machine_without_a_route_runs_without_discovery(net):
    lone = net.nodes[2]
    root = lone.base / "app"
    root.mkdir(exist_ok=True)
    shutil.copy(HXSEND, root / "hxsend.exe")
    prog = lone.start(root / "hxsend.exe", ["-dir", wine_path(lone.base / "in")], port=PORT)
    out = b""
    deadline = time.time() + 20
    while b"\n" not in out and time.time() < deadline:
        ready, _, _ = select.select([prog.proc.stdout], [], [], 0.5)
        if ready:
            out += os.read(prog.proc.stdout.fileno(), 4096)
    assert out.decode().startswith("UDP 广播不可用: ") and "（发现功能停用，可手动互传）" in out.decode()
    assert out.endswith("可手动互传）\n".encode()), out  # a line feed alone, like every other line
    assert lone.http("GET", PORT, "/api/peers").json == []
    r = lone.run_ai(root / "hxsend.exe", "status")
    assert r.json["online"] is True
    prog.stop()


def test_a_2gib_push_arrives_whole_with_memory_flat(net, tmp_path):
    a, b, _ = net.nodes
    src = tmp_path / "big.bin"
    block = os.urandom(1 << 20)
    with open(src, "wb") as f:
        for i in range(2048):
            f.write(block[i % 7:] + block[:i % 7])
    want = sha256(src)
    samples = {"a": [], "b": []}
    done = threading.Event()

    def watch():
        while not done.is_set():
            samples["b"].append(rss_kib(b.prog.proc))
            time.sleep(0.5)

    base_b = rss_kib(b.prog.proc)
    t = threading.Thread(target=watch)
    t.start()
    proc = a.popen(["wine", str(a.exe), "ai", "send-file", "--path", wine_path(src), "--to", f"{b.ip}:{PORT}"],
                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    peak_a = 0
    while proc.poll() is None:
        peak_a = max(peak_a, rss_kib(proc))
        time.sleep(0.5)
    done.set()
    t.join()
    out = proc.stdout.read().decode()
    assert proc.returncode == 0, out
    got = b.inbox_dir / "big.bin"
    assert got.stat().st_size == 2 << 30 and sha256(got) == want
    # Memory stays within copy buffers: far below the file's size on both sides.
    assert max(samples["b"]) - base_b < 200 << 10, (base_b, max(samples["b"]))
    assert peak_a < 300 << 10, peak_a
    got.unlink()
    src.unlink()
