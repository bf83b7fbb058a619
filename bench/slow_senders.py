#!/usr/bin/env python3
"""Normal requests under a slow-sender flood, ours beside nginx.

Run through bench/slow_senders.sh (a namespace, prefix and display of its own).
For each channel in turn: SENDERS connections each send a POST header and
then one body byte every 2 s (those cut off come back at once, as a flood
would); after the flood has settled, PROBES plain GETs are timed one after
another and every reply is checked (status 200 and the expected document).
nginx, serving a file, takes the same flood and probes. Medians and p99 are
printed; the bench fails when a channel leaves a probe unanswered or wrong,
or its p99 is above the goal."""
import argparse
import json
import math
import socket
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "scripts"))
import suite  # noqa: E402
GOAL_P99 = 1.0  # seconds


class Flood:
    def __init__(self, port, path, senders, every=2.0):
        self.port, self.every = port, every
        self.head = (f"POST {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: application/json\r\n"
                     f"Content-Length: 100000\r\n\r\n{{").encode()
        self.socks = [self._open() for _ in range(senders)]
        self.cut = 0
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
        while not self.done.is_set():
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


def get(port, path, timeout=10):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    try:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while True:
            b = s.recv(65536)
            if not b:
                break
            data += b
    finally:
        s.close()
    head, _, body = data.partition(b"\r\n\r\n")
    status = int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.") else 0
    return status, body


def p99(values):
    v = sorted(values)
    return v[max(0, math.ceil(0.99 * len(v)) - 1)]


def probe(port, path, check, senders, probes, flood_path):
    flood = Flood(port, flood_path, senders)
    try:
        time.sleep(3)  # every slot taken, the tricklers no longer new
        times, wrong = [], 0
        for _ in range(probes):
            t0 = time.monotonic()
            try:
                status, body = get(port, path)
                ok = status == 200 and check(body)
            except OSError:
                ok = False
            times.append(time.monotonic() - t0 if ok else math.inf)
            wrong += not ok
            time.sleep(0.1)
    finally:
        flood.close()
    return times, wrong, flood.cut


def wait_port(port, limit=30):
    deadline = time.time() + limit
    while time.time() < deadline:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.3).close()
            return True
        except OSError:
            time.sleep(0.1)
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--nginx-port", type=int, required=True)
    ap.add_argument("--nginx-file", required=True, help="the file nginx serves, checked byte for byte")
    ap.add_argument("--senders", type=int, default=200)
    ap.add_argument("--probes", type=int, default=45)
    ap.add_argument("--only", default="")
    a = ap.parse_args()
    dist = ROOT / "dist"

    def schema(body):
        try:
            return isinstance(json.loads(body), dict)
        except ValueError:
            return False

    # name, exe (where its record puts it), port, flooded route
    channels = [(name, dist / suite.program(name).path, port, route) for name, port, route in [
        ("hx-tool", 19790, "/api/codec"),
        ("hx-dup", 19740, "/api/scan"),
        ("hxrename", 19400, "/api/preview"),
        ("hxsend", 19891, "/api/recv-text"),
        ("hx-zip", 19710, "/api/list"),
        ("hxbox", 19800, "/api/pet/say"),
    ]]
    if a.only:
        keep = set(a.only.split(","))
        channels = [c for c in channels if c[0] in keep]
    expected = Path(a.nginx_file).read_bytes()
    rows, bad = [], []
    t, wrong, cut = probe(a.nginx_port, "/" + Path(a.nginx_file).name, lambda b: b == expected,
                          a.senders, a.probes, "/")
    rows.append(("nginx", t, wrong, cut))
    for name, exe, port, route in channels:
        p = subprocess.Popen(["wine", str(exe), "-port", str(port)], cwd=str(exe.parent), stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_port(port):
                bad.append(f"{name}: its channel never opened")
                continue
            t, wrong, cut = probe(port, "/api/ai/schema", schema, a.senders, a.probes, route)
            rows.append((name, t, wrong, cut))
            if wrong:
                bad.append(f"{name}: {wrong} of {a.probes} probes unanswered or wrong")
            elif p99(t) > GOAL_P99:
                bad.append(f"{name}: p99 {p99(t):.3f} s, goal {GOAL_P99} s")
        finally:
            p.kill()
            p.wait()
    print(f"\n{a.senders} slow senders (a body byte every 2 s), {a.probes} probes each")
    print(f"{'target':10} {'answered':>9} {'median s':>9} {'p99 s':>8} {'cut':>6}")
    for name, t, wrong, cut in rows:
        ok = [x for x in t if x != math.inf]
        med = statistics.median(ok) if ok else math.inf
        print(f"{name:10} {len(t) - wrong:>4}/{len(t):<4} {med:9.3f} {p99(t):8.3f} {cut:6d}")
    if bad:
        print("\nfailed:")
        for b in bad:
            print("  " + b)
        return 1
    print(f"\nevery channel answered every probe, p99 within {GOAL_P99} s")
    return 0


if __name__ == "__main__":
    raise SystemExit(main())
