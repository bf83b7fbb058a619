"""A small private LAN for programs that find and serve each other on the
local network: named network namespaces the test makes, joined by a veth
pair with private addresses, each with a Wine prefix and wineserver of its
own (Wine creates sockets in the server's process, so the server must live in
the namespace). Broadcasts stay inside the pair; the host's interfaces are
never touched. Everything made here is removed on the way out, also when the
test fails.

    from lan import lan, require_netns

    def test_x(tmp_path):
        require_netns()
        with lan(tmp_path, 2, isolated=True) as net:
            a, b, lone = net.nodes          # lone: loopback only, no route
            p = a.start(exe, args, port=28891)   # like conftest.start_program
            r = a.run_ai(exe, "status")          # like conftest.run_ai
            a.http("GET", 28891, "/api/self")    # Python client inside a
            b.http("GET", 28891, "/api/self", host=a.ip)  # from the other side

Each node has a display of its own (`Node.display`, in `env`);
`Node.screenshot()` grabs it. `Node.entered()` runs a block with the calling thread inside the namespace:
sockets made and processes started there belong to it.
"""

import contextlib
import ctypes
import http.client as httpclient
import json
import os
import shutil
import subprocess
import time
import uuid
from pathlib import Path

import pytest

import conftest as cf

CLONE_NEWNET = 0x40000000
SUBNET = "10.77.0"
_libc = ctypes.CDLL(None, use_errno=True)


def _ip(*args, check=True):
    return subprocess.run(["ip", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=check)


def netns_reason():
    """Why named namespaces cannot be made here; "" when they can."""
    if shutil.which("ip") is None:
        return "the ip command is missing"
    name = "hxprobe-" + uuid.uuid4().hex[:8]
    p = _ip("netns", "add", name, check=False)
    if p.returncode != 0:
        return "ip netns add is not permitted: " + p.stderr.decode(errors="replace").strip()
    _ip("netns", "del", name, check=False)
    return ""


def require_netns():
    """Skips the calling test, with the reason, where no namespace can be made."""
    why = netns_reason()
    if why:
        pytest.skip(why)


def _setns(fd):
    if _libc.setns(fd, CLONE_NEWNET) != 0:
        raise OSError(ctypes.get_errno(), "setns failed")


class Node:
    """One namespace: `name`, `ip` (None for a node without a link), `env`
    (WINEPREFIX and DISPLAY for programs started in it)."""

    def __init__(self, name, ip, base):
        self.name, self.ip, self.base = name, ip, Path(base)
        self.env = {}
        self.xvfb, self.display = None, None
        self._procs = []

    @contextlib.contextmanager
    def entered(self):
        own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        target = os.open(f"/var/run/netns/{self.name}", os.O_RDONLY)
        try:
            _setns(target)
            try:
                yield self
            finally:
                _setns(own)
        finally:
            os.close(target)
            os.close(own)

    def _prefix_up(self):
        prefix = self.base / "prefix"
        subprocess.run(["cp", "-a", str(cf.TEMPLATE), str(prefix)], check=True)
        with self.entered():
            # A display of the node's own, started inside the namespace: X11's
            # abstract sockets are per namespace, and a display's filesystem
            # socket may be gone (a stale clean-up elsewhere removes it).
            self.xvfb, self.display = cf._start_xvfb()
            self.env = {"WINEPREFIX": str(prefix), "DISPLAY": self.display, "XDG_DATA_HOME": str(self.base / "xdg")}
            subprocess.run(["wineserver", "-p"], env=cf._env(self.env), check=True)
            cf.start_desktop(self.env)

    def screenshot(self, png_path, rect=None):
        """conftest.screenshot of the node's own display."""
        old = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = self.display
        try:
            with self.entered():
                return cf.screenshot(png_path, rect=rect)
        finally:
            if old is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = old

    def _env(self, extra=None):
        e = dict(self.env)
        e.update(extra or {})
        return e

    def start(self, exe, args=(), env=None, port=None, cwd=None, timeout=40):
        """Starts a program in the namespace (conftest.start_program's form).
        With `port`, waits until it listens there on the namespace's loopback."""
        with self.entered():
            prog = cf.start_program(exe, args, env=self._env(env), port=None, cwd=cwd, wait_for_port=False)
        # It lives until the LAN goes down (or the caller stops it), not only
        # until the end of the current test.
        cf._started.remove(prog)
        self._procs.append(prog)
        if port:
            self.wait_port(port, timeout, prog.proc)
            prog.port = None  # conftest's port check would look at the wrong loopback
        return prog

    def run_ai(self, exe, *args, env=None, timeout=60, stdin=None, cwd=None):
        with self.entered():
            return cf.run_ai(exe, *args, env=self._env(env), timeout=timeout, stdin=stdin, cwd=cwd)

    def run(self, argv, timeout=120, env=None, **kw):
        """Any command in the namespace, run to its end."""
        with self.entered():
            return subprocess.run(argv, env=cf._env(self._env(env)), timeout=timeout,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)

    def popen(self, argv, env=None, **kw):
        with self.entered():
            return subprocess.Popen(argv, env=cf._env(self._env(env)), **kw)

    def wait_port(self, port, timeout=30, proc=None, host="127.0.0.1"):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if proc is not None and proc.poll() is not None:
                raise AssertionError(f"program exited with {proc.returncode} before port {port} opened")
            with self.entered():
                s = __import__("socket").socket()
            s.settimeout(0.5)
            try:
                s.connect((host, port))
                return
            except OSError:
                time.sleep(0.2)
            finally:
                s.close()
        raise AssertionError(f"port {port} did not open in {self.name} within {timeout}s")

    def http(self, method, port, path, body=None, headers=None, host="127.0.0.1", timeout=30):
        """conftest.http from inside the namespace, to any host it can reach."""
        h = {"Host": f"{host}:{port}"}
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False).encode()
            h["Content-Type"] = "application/json"
        elif isinstance(body, str):
            body = body.encode()
        h.update(headers or {})
        with self.entered():
            c = httpclient.HTTPConnection(host, port, timeout=timeout)
            c.connect()
        try:
            c.request(method, path, body=body, headers=h)
            r = c.getresponse()
            return cf.Reply(r.status, {k.lower(): v for k, v in r.getheaders()}, r.read())
        finally:
            c.close()

    def stop_all(self):
        for p in self._procs:
            with contextlib.suppress(Exception):
                p.stop()
        self._procs.clear()

    def down(self):
        self.stop_all()
        if self.env:
            subprocess.run(["wineserver", "-k"], env=cf._env(self.env),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.xvfb is not None:
            cf._stop_xvfb(self.xvfb)
        _ip("netns", "del", self.name, check=False)
        shutil.rmtree(self.base, ignore_errors=True)


class Lan:
    def __init__(self, nodes):
        self.nodes = nodes


def _bring_lo_up(name):
    _ip("-n", name, "link", "set", "lo", "up")


@contextlib.contextmanager
def lan(tmp_path, count=2, isolated=False, wine=True):
    """`count` namespaces on one veth segment (count 1 or 2; addresses
    10.77.0.1, .2 /24), plus, with `isolated`, one more with only its
    loopback (no route at all). Nodes get a Wine prefix each unless
    `wine` is false."""
    assert 1 <= count <= 2
    tag = uuid.uuid4().hex[:6]
    nodes = []
    try:
        for i in range(count + (1 if isolated else 0)):
            name = f"hx{tag}{i}"
            linked = i < count
            node = Node(name, f"{SUBNET}.{i + 1}" if linked else None, Path(tmp_path) / name)
            node.base.mkdir(parents=True, exist_ok=True)
            _ip("netns", "add", name)
            nodes.append(node)
            _bring_lo_up(name)
        linked = nodes[:count]
        if count == 2:
            a, b = linked
            _ip("link", "add", f"v{tag}a", "netns", a.name, "type", "veth", "peer", "name", f"v{tag}b",
                "netns", b.name)
            for node, dev in ((a, f"v{tag}a"), (b, f"v{tag}b")):
                _ip("-n", node.name, "addr", "add", f"{node.ip}/24", "brd", f"{SUBNET}.255", "dev", dev)
                _ip("-n", node.name, "link", "set", dev, "up")
                # The limited broadcast 255.255.255.255 needs a route to leave.
                _ip("-n", node.name, "route", "add", "default", "dev", dev)
        elif count == 1:
            # A dummy link gives the lone linked node an address and a
            # broadcast route of its own.
            n = linked[0]
            _ip("-n", n.name, "link", "add", f"d{tag}", "type", "dummy")
            _ip("-n", n.name, "addr", "add", f"{n.ip}/24", "brd", f"{SUBNET}.255", "dev", f"d{tag}")
            _ip("-n", n.name, "link", "set", f"d{tag}", "up")
            _ip("-n", n.name, "route", "add", "default", "dev", f"d{tag}")
        if wine:
            for node in nodes:
                node._prefix_up()
        yield Lan(nodes)
    finally:
        for node in reversed(nodes):
            node.down()
