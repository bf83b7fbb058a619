"""hx-diff's control channel over real HTTP: text and file mode, max_rows,
every error object, the JSON 405 and the plain 404, the port choices, the
loopback guard, and the shared GBK decoder checked pair by pair against
glibc's CP936 converter (the iconv command's)."""
import ctypes
import ctypes.util
import json
import socket
import subprocess
import time

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wait_port, wine_path

HXDIFF = DIST / "tools" / "hx-diff.exe"


@pytest.fixture(scope="module")
def channel():
    port = free_port()
    prog = start_program(HXDIFF, ["-port", port], port=port)
    conftest._started.remove(prog)  # serves the whole module
    yield port
    prog.stop()


def post(port, path, body):
    return http("POST", port, path, body)


def err(msg):
    return {"error": msg, "ok": False}


def test_text_mode_and_row_limit(channel):
    r = post(channel, "/api/diff", {"a_text": "A\nB\nC\n", "b_text": "A\r\nX\r\nY\r\nZ\r\nC", "max_rows": 2})
    assert r.status == 200 and r.headers["content-type"] == "application/json; charset=utf-8"
    assert r.body == (b'{"ok":true,"stat":{"add":2,"del":0,"mod":1,"same":2},"total_rows":5,"rows":['
                      b'{"type":"eq","l_no":1,"l_text":"A","r_no":1,"r_text":"A"},'
                      b'{"type":"mod","l_no":2,"l_text":"B","r_no":2,"r_text":"X"}],'
                      b'"truncated":true,"lines_truncated":false}\n')
    for limit, rows, truncated in [(5, 5, False), (0, 5, False), (-3, 5, False), (4, 4, True)]:
        d = post(channel, "/api/diff", {"a_text": "A\nB\nC", "b_text": "A\nX\nY\nZ\nC", "max_rows": limit}).json
        assert (len(d["rows"]), d["truncated"]) == (rows, truncated), limit
    d = post(channel, "/api/diff", {"a_text": "<a>&\n"}).json
    assert d["rows"] == [{"type": "del", "l_no": 1, "l_text": "<a>&", "r_no": 0, "r_text": ""}]
    assert post(channel, "/api/diff", {"a_text": "<"}).body.count(b"\\u003c") == 1
    d = post(channel, "/api/diff", {"a_text": "x", "b_text": "x", "ignore_blank": True, "ignore_ws": True}).json
    assert d["stat"]["same"] == 1 and "encoding_a" not in d and "encoding_b" not in d


def test_file_mode_on_both_routes(channel, tmp_path):
    a, b = tmp_path / "a.txt", tmp_path / "b.txt"
    a.write_bytes("第一行\r\n第二行\r\n".encode("gbk"))
    b.write_bytes(b"\xff\xfe" + "第一行\n第三行\n".encode("utf-16-le"))
    for route in ("/api/diff", "/api/diff/file"):
        # A file path switches to file mode; the texts are ignored.
        d = post(channel, route, {"a_file": wine_path(a), "b_file": wine_path(b), "a_text": "ignored"}).json
        assert d["encoding_a"] == "gbk" and d["encoding_b"] == "utf-16le"
        assert d["rows"][1] == {"type": "mod", "l_no": 2, "l_text": "第二行", "r_no": 2, "r_text": "第三行"}


def test_truncate_flag(channel, tmp_path):
    a = tmp_path / "long.txt"
    a.write_text("".join(f"{i}\n" for i in range(20001)))
    d = post(channel, "/api/diff", {"a_file": wine_path(a), "b_file": wine_path(a), "truncate": True, "max_rows": 1}).json
    assert d["lines_truncated"] is True and d["total_rows"] == 20000 and d["stat"]["same"] == 20000
    r = post(channel, "/api/diff", {"a_file": wine_path(a), "b_file": wine_path(a)})
    assert r.status == 400 and r.json == err("两侧各 20001 行，超过单侧 2 万行上限（内存保护），请先截短文本，"
                                             "或在 API 传 truncate=true / CLI 加 --truncate 以截断比对")


def test_error_objects(channel, tmp_path):
    missing = wine_path(tmp_path / "missing.txt")
    cases = [
        ({"a_file": "x", "a_text": "y"}, "文件模式需要同时提供 a_file 与 b_file"),
        ({}, "缺少比对内容：请提供 a_text/b_text（文本模式）或 a_file/b_file（文件模式）"),
        ({"a_text": "", "b_text": ""}, "缺少比对内容：请提供 a_text/b_text（文本模式）或 a_file/b_file（文件模式）"),
        ({"a_file": missing, "b_file": missing}, f"无法读取文件 {missing}: "),
    ]
    for body, msg in cases:
        r = post(channel, "/api/diff", body)
        assert r.status == 400 and list(r.json) == ["error", "ok"] and r.json["ok"] is False, body
        assert r.json["error"].startswith(msg), (body, r.json)
    for body in ["", "{", '{"a_text": 5}', '{"max_rows": "3"}']:
        r = post(channel, "/api/diff", body)
        assert r.status == 400 and r.json["error"].startswith("请求体不是合法 JSON: ") and len(r.json["error"]) > 14, body
    r = http("GET", channel, "/api/diff")
    assert r.status == 405 and r.json == err("仅支持 POST 请求")
    assert r.headers["content-type"] == "application/json; charset=utf-8"
    r = http("GET", channel, "/api/nope")
    assert r.status == 404 and r.headers["content-type"].startswith("text/plain")
    doc = http("GET", channel, "/api/ai/schema").json
    assert doc["port"] == 9770 and doc["app"] == "禾岫文本比对"


def test_body_cap(channel):
    # Past 64 MiB the body is cut and no longer decodes.
    big = b'{"a_text":"' + b"x" * (64 << 20) + b'"}'
    r = post(channel, "/api/diff", big)
    assert r.status == 400 and r.json["error"].startswith("请求体不是合法 JSON: ")


def test_foreign_host_and_origin_refused(channel):
    body = {"a_text": "a"}
    assert http("POST", channel, "/api/diff", body, headers={"Host": f"evil.example:{channel}"}).status == 403
    assert http("POST", channel, "/api/diff", body, headers={"Origin": "http://evil.example"}).status == 403
    assert http("POST", channel, "/api/diff", body, headers={"Host": f"localhost:{channel}"}).status == 200


def listeners():
    """Ports listening on 127.0.0.1 in this network namespace (/proc/net/tcp)."""
    ports = set()
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            local, state = line.split()[1], line.split()[3]
            addr, port = local.split(":")
            if state == "0A" and addr == "0100007F":
                ports.add(int(port, 16))
    return ports


def test_port_choices():
    # The variable sets the default; -port 0 lets the system choose; -no-http opens none.
    port = free_port()
    prog = start_program(HXDIFF, [], env={"HX_DIFF_PORT": str(port)}, port=port)
    assert http("GET", port, "/api/ai/schema").json["port"] == port
    prog.stop()

    before = listeners()
    prog = start_program(HXDIFF, ["-port", "0"])
    deadline, fresh = time.time() + 20, set()
    while time.time() < deadline and not fresh:
        fresh = listeners() - before
        time.sleep(0.2)
    assert len(fresh) == 1, fresh
    assert post(fresh.pop(), "/api/diff", {"a_text": "a", "b_text": "a"}).json["stat"]["same"] == 1
    prog.stop()

    port = free_port()
    prog = start_program(HXDIFF, ["-no-http", "-port", port])
    time.sleep(3)
    assert prog.running()
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", port), timeout=0.5).close()
    prog.stop()

    r = subprocess.run(["wine", str(HXDIFF), "-bogus"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    assert r.returncode == 2


def glibc_cp936():
    """Decodes one byte pair with glibc's CP936 converter; None where it refuses."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"))
    libc.iconv_open.restype = ctypes.c_void_p
    libc.iconv_open.argtypes = [ctypes.c_char_p, ctypes.c_char_p]
    P = ctypes.POINTER(ctypes.c_char_p)
    S = ctypes.POINTER(ctypes.c_size_t)
    libc.iconv.argtypes = [ctypes.c_void_p, P, S, P, S]
    libc.iconv.restype = ctypes.c_size_t
    cd = libc.iconv_open(b"UTF-32BE", b"CP936")
    assert cd != ctypes.c_void_p(-1).value

    def conv(pair):
        libc.iconv(cd, None, None, None, None)
        inb, outb = ctypes.create_string_buffer(pair, 2), ctypes.create_string_buffer(16)
        ip, op = ctypes.c_char_p(ctypes.addressof(inb)), ctypes.c_char_p(ctypes.addressof(outb))
        il, ol = ctypes.c_size_t(2), ctypes.c_size_t(16)
        if libc.iconv(cd, ctypes.byref(ip), ctypes.byref(il), ctypes.byref(op), ctypes.byref(ol)) == ctypes.c_size_t(-1).value:
            return None
        if il.value:
            return None
        return outb.raw[:16 - ol.value].decode("utf-32-be")
    return conv


def test_gbk_decoder_matches_iconv_on_every_pair(channel, tmp_path):
    """Every lead byte 0x81..0xFE with every second byte, one pair a line. A
    pair iconv maps must come back as iconv's one character; a pair it
    refuses must come back as U+FFFD for the lead byte and the second byte
    decoded on its own (a lone lead byte then gives one more U+FFFD)."""
    conv = glibc_cp936()
    pairs = [bytes([lead, trail]) for lead in range(0x81, 0xFF) for trail in range(0x00, 0x100)
             if trail not in (0x0A, 0x0D)]
    mapped = [p for p in pairs if conv(p) is not None]
    # The iconv command itself on every mapped pair at once gives the same text.
    cmd = subprocess.run(["iconv", "-f", "CP936", "-t", "UTF-8"], input=b"".join(mapped), stdout=subprocess.PIPE,
                         check=True).stdout.decode("utf-8")
    assert cmd == "".join(conv(p) for p in mapped)
    assert len(mapped) == 21791

    def ours(trail):  # the second byte on its own
        if trail < 0x80:
            return chr(trail)
        return "\u20ac" if trail == 0x80 else "\ufffd"

    empty = tmp_path / "empty.txt"
    empty.write_bytes(b"")
    got = []
    half = len(pairs) // 2  # a side holds at most 20,000 lines
    for part in (pairs[:half], pairs[half:]):
        f = tmp_path / "pairs.txt"
        f.write_bytes(b"\n".join(part) + b"\n")
        d = post(channel, "/api/diff", {"a_file": wine_path(f), "b_file": wine_path(empty), "max_rows": 20000}).json
        assert d["encoding_a"] == "gbk" and d["total_rows"] == len(part), d.get("error")
        got += [row["l_text"] for row in d["rows"]]
    want = [conv(p) if conv(p) is not None else "\ufffd" + ours(p[1]) for p in pairs]
    bad = [(p.hex(), g, w) for p, g, w in zip(pairs, got, want) if g != w]
    assert not bad, bad[:10]
