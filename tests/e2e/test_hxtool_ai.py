"""hx-tool's `ai` machine commands: every action with its exact output and
errors, the console form (two-space indent, <, > and & as they are, CR LF at
the end) and the exit codes. Oracles are Python's own hashlib, base64 and
json."""
import base64
import hashlib
import json
import re

import pytest

from conftest import DIST, run_ai, wine_path

HXTOOL = DIST / "tools" / "hx-tool.exe"
UTC = {"TZ": "UTC"}

CODES = ("ts_sec | ts_ms | ts_utc | from_ts_local | from_ts_utc | base_10 | base_16 | base_2 | base_8 | b64_enc | "
         "b64_dec | url_enc | url_dec | html_enc | html_dec | camel | snake | kebab | pascal | upper | dedupe | "
         "sort_lines | line_count | json_min | json_pretty")
UUID_RE = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


def digests(data):
    return {"md5": hashlib.md5(data).hexdigest(), "sha1": hashlib.sha1(data).hexdigest(),
            "sha256": hashlib.sha256(data).hexdigest()}


def fail(msg):
    return {"error": msg, "ok": False}


# (arguments, exit code, the whole printed object)
CASES = [
    # words before the action
    ([], 1, fail("缺少子命令：json | time | codec | regex | uuid | hash | convert | schema")),
    (["frob"], 1, fail("未知子命令: frob（可用：json time codec regex uuid hash convert schema）")),
    (["time", "--bogus", "1"], 1, fail("参数错误: flag provided but not defined: -bogus")),
    (["uuid", "-h"], 1, fail("参数错误: flag: help requested")),
    (["uuid", "--count", "abc"], 1, fail('参数错误: invalid value "abc" for flag -count: parse error')),
    # json
    (["json", "--text", '{"a":1}'], 0, {"action": "validate", "message": "JSON 合法", "ok": True, "valid": True}),
    (["json", "--action", "validate", "--text", '{"a":1,}'], 1,
     {"action": "validate", "error": "JSON 非法：第 1 行第 8 列附近，字符「}」处应为对象键名（用双引号括起来的字符串）",
      "ok": False, "valid": False}),
    (["json", "--action", "format", "--indent", "3", "--text", '{"b":1,"a":[]}'], 0,
     {"action": "format", "indent": 3, "ok": True, "result": '{\n  "b": 1,\n  "a": []\n}'}),
    (["json", "--action=format", "-indent=4", "--text", '{"名":[1]}'], 0,
     {"action": "format", "indent": 4, "ok": True, "result": '{\n    "名": [\n        1\n    ]\n}'}),
    (["json", "--action", "minify", "--text", '{ "a" : [ 1, "x y" ] }'], 0,
     {"action": "minify", "ok": True, "result": '{"a":[1,"x y"]}'}),
    (["json", "--action", "format", "--text", "   "], 1, fail("输入为空")),
    (["json", "--action", "pretty", "--text", "{}"], 1, fail('--action 仅支持 validate | format | minify，收到 "pretty"')),
    # time (the zone pinned to UTC)
    (["time", "--action", "from_ts", "--value", "1700000000123"], 0,
     {"action": "from_ts", "ok": True, "time": "2023-11-14 22:13:20", "ts": 1700000000, "tsms": 1700000000123}),
    (["time", "--action", "to_ts", "--value", " 2026-10-28 15:30:00 "], 0,
     {"action": "to_ts", "ok": True, "time": "2026-10-28 15:30:00", "ts": 1793201400, "tsms": 1793201400000}),
    (["time", "--action", "from_ts", "--value", "1.5"], 1, fail('时间戳必须是整数，收到 "1.5"')),
    (["time", "--action", "to_ts"], 1, fail("缺少时间字符串（--value）")),
    (["time", "--action", "later"], 1, fail('action 仅支持 to_ts | from_ts | now，收到 "later"')),
    # codec
    (["codec", "--text", "禾岫"], 0,
     {"action": "b64enc", "ok": True, "result": base64.b64encode("禾岫".encode()).decode()}),
    (["codec", "--action", "b64dec", "--text", base64.b64encode(b"<a&b>").decode()], 0,
     {"action": "b64dec", "ok": True, "result": "<a&b>"}),
    (["codec", "--action", "urlenc", "--text", "a b&c/禾"], 0,
     {"action": "urlenc", "ok": True, "result": "a+b%26c%2F%E7%A6%BE"}),
    (["codec", "--action", "b64dec", "--text", "@@"], 1, fail("Base64 解码失败：不是合法的 Base64 字符串")),
    (["codec", "--action", "rot13", "--text", "x"], 1,
     fail('action 仅支持 b64enc | b64dec | urlenc | urldec，收到 "rot13"')),
    # regex
    (["regex", "--pattern", r"(?P<y>\d{4})-(\d{2})", "--text", "2026-10 abc 12 1999-01"], 0,
     {"count": 2, "matched": True, "matches": [
         {"text": "2026-10", "index": 0, "groups": ["2026", "10"], "named": {"y": "2026"}},
         {"text": "1999-01", "index": 15, "groups": ["1999", "01"], "named": {"y": "1999"}}], "ok": True}),
    (["regex", "--pattern", "z", "--text", "abc"], 0, {"count": 0, "matched": False, "matches": [], "ok": True}),
    (["regex", "--pattern", "  ", "--text", "abc"], 1, fail("正则表达式为空")),
    # uuid
    (["uuid", "--count", "0"], 1, fail("数量需在 1-100 之间")),
    (["uuid", "--count", "101"], 1, fail("数量需在 1-100 之间")),
    # hash
    (["hash", "--text", "abc"], 0,
     {"algos": ["md5", "sha1", "sha256"], "hashes": digests(b"abc"), "ok": True, "source": "text"}),
    (["hash", "--text", "abc", "--algos", " SHA256, md5,sha256"], 0,
     {"algos": ["sha256", "md5"], "hashes": {k: v for k, v in digests(b"abc").items() if k != "sha1"}, "ok": True,
      "source": "text"}),
    (["hash", "--text", "abc", "--algos", "crc32"], 1, fail('不支持的哈希算法 "crc32"（可选 md5 / sha1 / sha256）')),
    (["hash"], 1, fail("缺少输入：text 或 file")),
    # convert
    (["convert", "--type", "base_10", "--text", "0x10\n0b1010\n12_345"], 0,
     {"error": "", "fail_count": 0, "label": "进制 / 自动识别 → 十进制", "ok": True, "ok_count": 3,
      "results": [{"line": 1, "ok": True, "output": "16", "error": ""},
                  {"line": 2, "ok": True, "output": "10", "error": ""},
                  {"line": 3, "ok": True, "output": "12345", "error": ""}],
      "text": "16\r\n10\r\n12345", "type": "base_10"}),
    (["convert", "--type", " snake ", "--text", "UserProfile\n\nparseJSON"], 1,
     {"error": "第 2 行：内容为空", "fail_count": 1, "label": "命名 / snake_case", "ok": False, "ok_count": 2,
      "results": [{"line": 1, "ok": True, "output": "user_profile", "error": ""},
                  {"line": 2, "ok": False, "output": "", "error": "第 2 行：内容为空"},
                  {"line": 3, "ok": True, "output": "parse_json", "error": ""}],
      "text": "user_profile\r\n✗ 第 2 行：内容为空\r\nparse_json", "type": "snake"}),
    (["convert", "--text", "1"], 1, fail(f"缺少 --type（可用：{CODES}）")),
    (["convert", "--type", "<x>", "--text", "1"], 1, fail(f'未知转换类型 "<x>"（可用：{CODES}）')),
    (["convert", "--type", "upper", "--text", "  "], 1, fail("input 为空")),
]


@pytest.mark.parametrize("args,rc,want", CASES, ids=lambda v: None)
def test_action_output(args, rc, want):
    r = run_ai(HXTOOL, *args, env=UTC)
    assert r.rc == rc, r
    assert r.json == want
    # Keys sorted except inside match and line records, which keep their own order.
    assert json.dumps(r.json, ensure_ascii=False) == json.dumps(want, ensure_ascii=False)


def test_console_form():
    r = run_ai(HXTOOL, "uuid", "--count", "3")
    assert r.rc == 0, r
    doc = r.json
    assert list(doc) == ["count", "ok", "uuids"] and doc["count"] == 3 and doc["ok"] is True
    assert all(UUID_RE.match(u) for u in doc["uuids"]) and len(set(doc["uuids"])) == 3
    assert r.out == json.dumps(doc, ensure_ascii=False, indent=2) + "\r\n"
    # <, > and & stay as they are on the console, in results and in failures.
    assert '"<a&b>"' in run_ai(HXTOOL, "codec", "--action", "b64dec", "--text", "PGEmYj4=").out
    assert '<x>' in run_ai(HXTOOL, "convert", "--type", "<x>", "--text", "1").out


def test_flag_parse_errors_go_to_stderr_with_the_flag_list():
    r = run_ai(HXTOOL, "time", "--bogus", "1")
    assert "flag provided but not defined: -bogus" in r.err
    assert "Usage of hx-tool ai time:" in r.err and "-value string" in r.err


def test_file_inputs(tmp_path):
    doc = tmp_path / "a.json"
    doc.write_bytes('{"k":"禾岫"}\r\n'.encode())
    r = run_ai(HXTOOL, "json", "--action", "minify", "--text", "ignored", "--file", wine_path(doc))
    assert (r.rc, r.json["result"]) == (0, '{"k":"禾岫"}')

    lines = tmp_path / "lines.txt"
    lines.write_bytes(b"b\r\na\r\nb\r\n")
    r = run_ai(HXTOOL, "convert", "--type", "dedupe", "--file", wine_path(lines))
    assert (r.rc, r.json["text"]) == (0, "b\r\na")

    blob = tmp_path / "blob.bin"
    data = bytes(range(256)) * 4099  # not a multiple of any block size
    blob.write_bytes(data)
    r = run_ai(HXTOOL, "hash", "--file", f"  {wine_path(blob)} ", "--text", "ignored")
    assert r.json == {"algos": ["md5", "sha1", "sha256"], "hashes": digests(data), "ok": True,
                      "source": wine_path(blob)}

    missing = wine_path(tmp_path / "missing.txt")
    for args in (["json", "--file", missing], ["convert", "--type", "upper", "--file", missing]):
        r = run_ai(HXTOOL, *args)
        assert r.rc == 1 and r.json["error"].startswith("无法读取文件: "), r
    r = run_ai(HXTOOL, "hash", "--file", missing)
    assert r.rc == 1 and r.json["error"].startswith("无法读取文件："), r


def test_schema_describes_the_default_port_whatever_the_environment():
    r = run_ai(HXTOOL, "schema", env={"HX_TOOL_PORT": "9999"})
    assert r.rc == 0, r
    doc = r.json
    assert r.out == json.dumps(doc, ensure_ascii=False, indent=2, sort_keys=True) + "\r\n"
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫工具箱", "hx-tool", 9790, "1.1.0")
    assert " | ".join(doc["convert_types"]) == CODES
    assert [c["cmd"] for c in doc["cli"]][-1] == "ai schema" and len(doc["cli"]) == 8
    for ep in doc["endpoints"]:
        assert "http://127.0.0.1:9790" + ep["path"] in ep["example"]
        assert "9999" not in ep["example"]
