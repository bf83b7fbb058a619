"""A slow-sender flood against a running control channel: 200 connections
that each send a POST header and then one body byte every 2 s (more than the
channel's 128 connections) must not keep normal clients out. The tricklers
that are cut off come back at once, as a flood would. Normal requests are
timed and the p99 printed; the bound asserted is generous so a loaded machine
does not make the test flaky (the goal on an idle machine is 1 s)."""
import math
import socket
import threading
import time

import pytest

from conftest import DIST, free_port, http, start_program

HXTOOL = DIST / "tools" / "hx-tool.exe"
SENDERS = 200
PROBES = 45


class Flood:
    """SENDERS trickling connections on their own thread, bounded in time."""

    def __init__(self, port, path, senders, every=2.0, limit=120.0, ctype="application/json", first="{"):
        self.port, self.path, self.every = port, path, every
        self.head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: {ctype}\r\n"
                     f"Content-Length: 100000\r\n\r\n{first}").encode()
        self.socks = [self._open() for _ in range(senders)]
        self.cut = 0
        self.stop_at = time.monotonic() + limit
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _open(self):
        s = socket.socket()
        s.settimeout(2)
        try:
            s.connect(("127.0.0.1", self.port))
            s.sendall(self.head)
        except OSError:
            pass
        return s

    def _run(self):
        while not self.done.is_set() and time.monotonic() < self.stop_at:
            for i, s in enumerate(self.socks):
                try:
                    s.sendall(b" ")
                except OSError:
                    self.cut += 1
                    s.close()
                    self.socks[i] = self._open()
            self.done.wait(self.every)

    def close(self):
        self.done.set()
        self.thread.join(10)
        for s in self.socks:
            s.close()


def p99(values):
    v = sorted(values)
    return v[max(0, math.ceil(0.99 * len(v)) - 1)]


@pytest.fixture
def tool():
    p = free_port()
    prog = start_program(HXTOOL, ["-port", p], env={"TZ": "UTC"}, port=p)
    yield p
    prog.stop()


def test_slow_senders_do_not_keep_normal_requests_out(tool):
    port = tool
    flood = Flood(port, "/api/codec", SENDERS)
    try:
        time.sleep(3)  # every slot taken, the tricklers no longer new
        times, answered = [], 0
        for _ in range(PROBES):
            t0 = time.monotonic()
            try:
                r = http("GET", port, "/api/status", timeout=10)
                ok = r.status == 200 and r.json["ok"] is True
            except OSError:
                ok = False
            elapsed = time.monotonic() - t0
            answered += ok
            times.append(elapsed if ok else math.inf)
            time.sleep(0.1)
        # A POST with a body is served as well.
        try:
            r = http("POST", port, "/api/codec", {"text": "abc", "action": "b64enc"}, timeout=10)
            posted = r.status == 200 and r.json["result"] == "YWJj"
        except OSError:
            posted = False
    finally:
        flood.close()
    print(f"\nslow senders {SENDERS}: answered {answered}/{PROBES}, p99 {p99(times):.3f} s, "
          f"median {sorted(times)[len(times) // 2]:.3f} s, tricklers cut {flood.cut}")
    assert answered == PROBES
    assert p99(times) < 3.0
    assert posted
