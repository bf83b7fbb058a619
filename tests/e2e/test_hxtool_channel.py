"""hx-tool's control channel driven with real HTTP requests: every route's
replies and errors, bad bodies, the 4 MiB body limit, wrong methods, unknown
routes, the loopback guard, and the start-up's port and log choices. One
program serves the route tests of the whole module."""
import base64
import hashlib
import json
import time

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wait_port, wine_path

HXTOOL = DIST / "tools" / "hx-tool.exe"
BAD_BODY = {"error": "参数错误：请求体应为 JSON", "ok": False}
MIB = 1 << 20


@pytest.fixture(scope="module")
def port():
    p = free_port()
    prog = start_program(HXTOOL, ["-port", p], env={"TZ": "UTC"}, port=p)
    conftest._started.remove(prog)  # serves the whole module
    yield p
    prog.stop()


def post(port, path, body, **kw):
    return http("POST", port, path, body, **kw)


def sorted_compact(doc):
    return json.dumps(doc, ensure_ascii=False, separators=(",", ":"), sort_keys=True) + "\n"


def test_status_and_schema(port):
    r = http("GET", port, "/api/status")
    assert r.status == 200 and r.headers["content-type"] == "application/json; charset=utf-8"
    doc = r.json
    assert r.text == sorted_compact(doc)
    assert doc["endpoints"] == ["/api/status", "/api/ai/schema", "/api/convert", "/api/json", "/api/time",
                                "/api/codec", "/api/regex", "/api/uuid", "/api/hash"]
    assert doc["tools"] == ["JSON 工具", "时间戳", "Base64-URL", "正则", "UUID", "哈希", "转换"]
    assert (doc["app"], doc["exe"], doc["ok"], doc["port"], doc["version"]) == ("禾岫工具箱", "hx-tool", True, port,
                                                                                "1.1.0")
    assert len(doc["convert_types"]) == 25
    assert doc["convert_categories"][1] == {"label": "进制", "ops": ["自动识别 → 十进制", "自动识别 → 十六进制",
                                            "自动识别 → 二进制", "自动识别 → 八进制"],
                                            "types": ["base_10", "base_16", "base_2", "base_8"]}
    assert sum((c["types"] for c in doc["convert_categories"]), []) == doc["convert_types"]

    # GET routes answer any method.
    s = http("POST", port, "/api/ai/schema", "ignored")
    assert s.status == 200 and s.text == sorted_compact(s.json)
    eps = {e["path"]: e for e in s.json["endpoints"]}
    assert [e["path"] for e in s.json["endpoints"]][:3] == ["/api/ai/schema", "/api/status", "/api/convert"]
    assert "params" not in eps["/api/status"]
    assert eps["/api/status"]["example"] == f"curl.exe http://127.0.0.1:{port}/api/status"
    assert eps["/api/convert"]["example"] == (
        'curl.exe -X POST -d "{\\"type\\":\\"base_10\\",\\"input\\":[\\"0x10\\",\\"0b1010\\"]}" '
        f"http://127.0.0.1:{port}/api/convert")
    # Every POST example carries a body the route accepts.
    for path, e in eps.items():
        if e["method"] == "POST":
            body = e["example"].split('-d "', 1)[1].rsplit('" ', 1)[0].replace('\\"', '"')
            assert set(json.loads(body)) <= set(e["params"]), path


# (route, body, status, the whole reply)
CASES = [
    ("/api/json", {}, 200, {"action": "validate", "error": "输入为空", "ok": True, "valid": False}),
    ("/api/json", {"text": '{"a":1'}, 200,
     {"action": "validate", "error": "JSON 非法：第 1 行第 6 列附近，JSON 在这里意外结束（内容不完整，引号或括号没有闭合）",
      "ok": True, "valid": False}),
    ("/api/json", {"TEXT": "[1]"}, 200, {"action": "validate", "ok": True, "valid": True}),
    ("/api/json", {"action": "format", "text": '{"b":1,"a":[]}\n'}, 200,
     {"action": "format", "indent": 0, "ok": True, "result": '{\n  "b": 1,\n  "a": []\n}\n'}),
    ("/api/json", {"action": "minify", "text": "[ 1 , 2 ]"}, 200, {"action": "minify", "ok": True, "result": "[1,2]"}),
    ("/api/json", {"action": "minify", "text": "[1 2]"}, 400,
     {"error": "JSON 非法：第 1 行第 4 列附近，字符「2」处数组元素之间缺少逗号（,）", "ok": False}),
    ("/api/json", {"action": "tidy"}, 400, {"error": 'action 仅支持 format | minify | validate，收到 "tidy"', "ok": False}),
    ("/api/time", {"action": "from_ts", "value": "100000000000"}, 200,
     {"action": "from_ts", "ok": True, "time": "1973-03-03 09:46:40", "ts": 100000000, "tsms": 100000000000}),
    ("/api/time", {"action": "from_ts", "value": "x"}, 400, {"error": '时间戳必须是整数，收到 "x"', "ok": False}),
    ("/api/codec", {"text": "禾岫"}, 200, {"action": "b64enc", "ok": True, "result": "56a+5bKr"}),
    ("/api/codec", {"action": "urldec", "text": "%zz"}, 400,
     {"error": 'URL 解码失败：invalid URL escape "%zz"', "ok": False}),
    ("/api/regex", {"pattern": "a(b)?", "text": "禾a"}, 200,
     {"count": 1, "matched": True, "matches": [{"text": "a", "index": 1, "groups": [""]}], "ok": True}),
    ("/api/regex", {"pattern": "a", "text": "aaa"}, 200,
     {"count": 3, "matched": True, "matches": [{"text": "a", "index": i, "groups": None} for i in range(3)],
      "ok": True}),
    ("/api/uuid", {"count": 101}, 400, {"error": "数量需在 1-100 之间", "ok": False}),
    ("/api/hash", {"text": "abc", "algos": ["md5"]}, 200,
     {"algos": ["md5"], "hashes": {"md5": hashlib.md5(b"abc").hexdigest()}, "ok": True, "source": "text"}),
    ("/api/hash", {"algos": ["md5"]}, 400, {"error": "缺少输入：text 或 file", "ok": False}),
    ("/api/convert", {"type": "base_10", "input": ["0x10", 5]}, 400, {"error": "input 第 2 项不是字符串", "ok": False}),
    ("/api/convert", {"type": "base_10", "input": 42}, 400, {"error": "input 应为字符串或字符串数组", "ok": False}),
    ("/api/convert", {"type": "base_10"}, 400, {"error": "缺少 input", "ok": False}),
    ("/api/convert", {"type": "kebab", "input": "HelloWorld\n!!"}, 200,
     {"error": "第 2 行：没有可转换的字母/数字", "fail_count": 1, "label": "命名 / kebab-case", "ok": False,
      "ok_count": 1, "results": [{"line": 1, "ok": True, "output": "hello-world", "error": ""},
                                 {"line": 2, "ok": False, "output": "", "error": "第 2 行：没有可转换的字母/数字"}],
      "text": "hello-world\r\n✗ 第 2 行：没有可转换的字母/数字", "type": "kebab"}),
    # request records: a value of the wrong kind, not an object, not JSON
    ("/api/uuid", {"count": "5"}, 400, BAD_BODY),
    ("/api/json", {"indent": 2.5}, 400, BAD_BODY),
    ("/api/hash", {"algos": "md5"}, 400, BAD_BODY),
    ("/api/codec", [1], 400, BAD_BODY),
    ("/api/codec", '{"text":', 400, BAD_BODY),
    ("/api/codec", "", 400, BAD_BODY),
]


@pytest.mark.parametrize("path,body,status,want", CASES, ids=lambda v: None)
def test_route_replies(port, path, body, status, want):
    r = post(port, path, body)
    assert (r.status, r.json) == (status, want), r
    assert json.dumps(r.json, ensure_ascii=False) == json.dumps(want, ensure_ascii=False)  # key order
    assert r.headers["content-type"] == "application/json; charset=utf-8"


def test_convert_without_type_lists_every_code(port):
    r = post(port, "/api/convert", {"type": "  ", "input": "1"})
    codes = http("GET", port, "/api/status").json["convert_types"]
    assert (r.status, r.json["error"]) == (400, "缺少 type（可用：" + " | ".join(codes) + "）")


def test_defaults_of_time_codec_and_uuid(port):
    before = int(time.time())
    r = post(port, "/api/time", {}).json
    assert r["action"] == "now" and before - 2 <= r["ts"] <= int(time.time()) + 2 and r["tsms"] // 1000 == r["ts"]
    r = post(port, "/api/uuid", {"count": 0}).json
    assert r["count"] == 5 and len(set(r["uuids"])) == 5
    r = post(port, "/api/uuid", None)  # an empty body is no JSON value
    assert (r.status, r.json) == (400, BAD_BODY)
    r = post(port, "/api/uuid", "null")  # null decodes to nothing: five UUIDs
    assert r.json["count"] == 5


def test_hash_of_a_file_streams_it(port, tmp_path):
    blob = tmp_path / "big.bin"
    data = hashlib.sha256(b"seed").digest() * (3 * MIB // 32 + 7)
    blob.write_bytes(data)
    r = post(port, "/api/hash", {"file": f" {wine_path(blob)} ", "algos": ["sha256", "SHA1"]})
    assert r.json == {"algos": ["sha256", "sha1"], "ok": True, "source": wine_path(blob),
                      "hashes": {"sha1": hashlib.sha1(data).hexdigest(), "sha256": hashlib.sha256(data).hexdigest()}}


def test_html_characters_escaped_only_in_errors(port):
    ok = post(port, "/api/codec", {"action": "b64dec", "text": base64.b64encode(b"<a&b>").decode()})
    assert '"result":"<a&b>"' in ok.text
    bad = post(port, "/api/convert", {"type": "<x>", "input": "1"})
    assert bad.status == 400 and "\\u003cx\\u003e" in bad.text and "<x>" not in bad.text


def test_methods_and_unknown_routes(port):
    for method in ("GET", "PUT", "DELETE"):
        r = http(method, port, "/api/convert")
        assert (r.status, r.json) == (405, {"error": "仅支持 POST", "ok": False}), method
    r = http("GET", port, "/api/nope")
    assert r.status == 404 and r.headers["content-type"].startswith("text/plain")
    assert http("GET", port, "/api/status/").status == 404


def test_body_limit_of_four_mib(port):
    # The value ends inside the first 4 MiB: what follows is never looked at.
    padded = '{"text":"abc"}' + " " * (4 * MIB + 100)
    r = post(port, "/api/codec", padded)
    assert (r.status, r.json["result"]) == (200, "YWJj")
    # A text just under the limit is taken whole.
    big = "a" * (4 * MIB - 100)
    r = post(port, "/api/hash", {"text": big, "algos": ["sha256"]})
    assert r.json["hashes"]["sha256"] == hashlib.sha256(big.encode()).hexdigest()
    # A value that does not end within 4 MiB is a bad body.
    r = post(port, "/api/codec", {"text": "a" * (4 * MIB + 10)})
    assert (r.status, r.json) == (400, BAD_BODY)


def test_loopback_guard(port):
    assert http("GET", port, "/api/status", headers={"Host": f"evil.example:{port}"}).status == 403
    assert http("GET", port, "/api/status", headers={"Host": f"localhost:{port}"}).status == 200
    assert http("POST", port, "/api/uuid", {"count": 1}, headers={"Origin": "http://evil.example"}).status == 403


def wait_log(path, text, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if path.exists() and text in path.read_text(encoding="utf-8", errors="replace"):
            return path.read_text(encoding="utf-8")
        time.sleep(0.1)
    raise AssertionError(f"{text!r} not in {path}: {path.read_text() if path.exists() else 'missing'}")


def test_port_from_the_variable_and_log_from_the_flag(tmp_path):
    p = free_port()
    flag_log, env_log = tmp_path / "flag.log", tmp_path / "env.log"
    prog = start_program(HXTOOL, ["--log", wine_path(flag_log)],
                         env={"HX_TOOL_PORT": f" {p} ", "HX_TOOL_LOG": wine_path(env_log)}, port=p)
    assert http("GET", p, "/api/status").json["port"] == p
    log = wait_log(flag_log, "UI 就绪")
    assert f"HTTP 控制通道: http://127.0.0.1:{p}" in log
    assert "禾岫工具箱 v1.1.0  目录: " in log
    assert not env_log.exists()
    prog.stop()


@pytest.mark.parametrize("value", ["0", "70000", "abc", "-5"])
def test_bad_port_variable_gives_the_default(tmp_path, value):
    # Only the log line is checked: whether 9790 is free on this machine does not matter.
    log = tmp_path / "t.log"
    start_program(HXTOOL, [], env={"HX_TOOL_PORT": value, "HX_TOOL_LOG": wine_path(log)})
    wait_log(log, "HTTP 控制通道: http://127.0.0.1:9790")


def test_no_http_keeps_the_channel_off(tmp_path):
    log = tmp_path / "t.log"
    p = free_port()
    start_program(HXTOOL, ["-no-http", "-port", p, "-log", wine_path(log)])
    text = wait_log(log, "UI 就绪")
    assert "HTTP 控制通道已关闭（--no-http）" in text and "HTTP 控制通道: " not in text


def test_port_flag_out_of_range_is_logged_and_the_program_runs_on(tmp_path):
    log = tmp_path / "t.log"
    prog = start_program(HXTOOL, ["-port", "70000", "-log", wine_path(log)])
    text = wait_log(log, "HTTP 服务失败: ")
    assert "HTTP 控制通道: http://127.0.0.1:70000" in text
    time.sleep(0.5)
    assert prog.running()


def test_bad_flags_and_help():
    r = conftest.run_exe(HXTOOL, "-frob")
    assert r.rc == 2 and "flag provided but not defined: -frob" in r.err and "-no-http" in r.err
    r = conftest.run_exe(HXTOOL, "-h")
    assert r.rc == 0 and "Usage of hx-tool:" in r.err and "HX_TOOL_PORT" in r.err
