"""hx-diff's `ai` machine commands on real files: the encodings each file is
recognised in, rows and counts, the line limit and --truncate, the --out
result file (written whole or not at all) and the flag forms."""
import json

import pytest

from conftest import DIST, run_ai, wine_path

HXDIFF = DIST / "tools" / "hx-diff.exe"
LEFT = "甲\n乙 \n丙\n"
RIGHT = "甲\n乙\t\n丁\n戊\n"


def write(path, text, encoding):
    path.write_bytes(text.encode(encoding))
    return wine_path(path)


@pytest.mark.parametrize("encoding, bom, name", [
    ("utf-8", b"", "utf-8"),
    ("utf-8", b"\xef\xbb\xbf", "utf-8-sig"),
    ("utf-16-le", b"\xff\xfe", "utf-16le"),
    ("utf-16-be", b"\xfe\xff", "utf-16be"),
    ("gbk", b"", "gbk"),
])
def test_encodings_rows_and_counts(tmp_path, encoding, bom, name):
    a, b = tmp_path / "a.txt", tmp_path / "b.txt"
    a.write_bytes(bom + LEFT.encode(encoding))
    b.write_bytes(RIGHT.encode("utf-8"))
    stat = run_ai(HXDIFF, "stat", "--a", wine_path(a), "--b", wine_path(b))
    assert stat.rc == 0, stat
    assert stat.json == {"encoding_a": name, "encoding_b": "utf-8", "lines_truncated": False, "ok": True,
                         "stat": {"add": 1, "del": 0, "mod": 2, "same": 1}, "total_rows": 4}
    out = tmp_path / "out.json"
    r = run_ai(HXDIFF, "diff", "--a", wine_path(a), "--b", wine_path(b), "--ignore-ws", "--out", wine_path(out))
    assert r.rc == 0, r
    assert r.json["out"] == wine_path(out) and r.json["truncated"] is False
    doc = json.loads(out.read_text(encoding="utf-8"))
    assert out.read_text(encoding="utf-8").startswith('{\n  "ok": true,\n  "stat": {')
    assert doc["encoding_a"] == name and doc["encoding_b"] == "utf-8"
    assert doc["rows"] == [
        {"type": "eq", "l_no": 1, "l_text": "甲", "r_no": 1, "r_text": "甲"},
        {"type": "eq", "l_no": 2, "l_text": "乙 ", "r_no": 2, "r_text": "乙\t"},
        {"type": "mod", "l_no": 3, "l_text": "丙", "r_no": 3, "r_text": "丁"},
        {"type": "add", "l_no": 0, "l_text": "", "r_no": 4, "r_text": "戊"},
    ]
    assert doc["stat"] == {"add": 1, "del": 0, "mod": 1, "same": 2}


def lines(n, tag=""):
    return "".join(f"line {i}{tag}\n" for i in range(n))


def test_line_limit_and_truncate(tmp_path):
    big, at, small = tmp_path / "big.txt", tmp_path / "at.txt", tmp_path / "small.txt"
    big.write_text(lines(20001))
    at.write_text(lines(20000))
    small.write_text(lines(5))
    r = run_ai(HXDIFF, "stat", "--a", wine_path(big), "--b", wine_path(small))
    assert r.rc == 1
    assert r.json == {"error": "左侧 20001 行，超过单侧 2 万行上限（内存保护），请先截短文本，或在 API 传 truncate=true / "
                               "CLI 加 --truncate 以截断比对", "ok": False}
    r = run_ai(HXDIFF, "stat", "--a", wine_path(big), "--b", wine_path(at), "--truncate")
    assert r.rc == 0 and r.json["lines_truncated"] is True
    assert r.json["stat"] == {"add": 0, "del": 0, "mod": 0, "same": 20000}
    r = run_ai(HXDIFF, "stat", "--a", wine_path(at), "--b", wine_path(small), "--truncate")
    assert r.rc == 0 and r.json["lines_truncated"] is False and r.json["stat"]["del"] == 19995


def test_out_file_holds_every_row_and_failures_leave_nothing(tmp_path):
    a, b = tmp_path / "a.txt", tmp_path / "b.txt"
    a.write_text(lines(6000))
    b.write_text(lines(6000, "x"))
    out = tmp_path / "res.json"
    out.write_text("older result")
    r = run_ai(HXDIFF, "diff", "--a", wine_path(a), "--b", wine_path(b), "--out", wine_path(out))
    assert r.rc == 0, r
    assert r.json["total_rows"] == 6000 and r.json["truncated"] is False and r.json["stat"]["mod"] == 6000
    doc = json.loads(out.read_text(encoding="utf-8"))
    assert doc["truncated"] is False and doc["total_rows"] == 6000
    want_a, want_b = lines(6000).splitlines(), lines(6000, "x").splitlines()
    assert doc["rows"] == [{"type": "mod", "l_no": i + 1, "l_text": want_a[i], "r_no": i + 1, "r_text": want_b[i]}
                           for i in range(6000)]
    # The screen form stays capped.
    r = run_ai(HXDIFF, "diff", "--a", wine_path(a), "--b", wine_path(b), "--max", "9000")
    assert (r.json["shown_rows"], r.json["truncated"], r.json["total_rows"]) == (5000, True, 6000)

    # A result that cannot be written: the message, exit 1, nothing left beside it.
    bad = tmp_path / "no-such-dir" / "r.json"
    r = run_ai(HXDIFF, "diff", "--a", wine_path(a), "--b", wine_path(b), "--out", wine_path(bad))
    assert r.rc == 1 and r.json["error"].startswith(f"无法写入结果文件 {wine_path(bad)}: "), r
    # A failed comparison leaves an earlier result as it was.
    missing = tmp_path / "missing.txt"
    r = run_ai(HXDIFF, "diff", "--a", wine_path(missing), "--b", wine_path(b), "--out", wine_path(out))
    assert r.rc == 1 and r.json["error"].startswith(f"无法读取文件 {wine_path(missing)}: ")
    assert json.loads(out.read_text(encoding="utf-8"))["total_rows"] == 6000
    assert sorted(p.name for p in tmp_path.iterdir()) == ["a.txt", "b.txt", "res.json"]

    # Both sides at the line limit with lines deleted, inserted and changed
    # here and there: every line of each side stands in the file once, in
    # order, with its own text.
    left = lines(20000).splitlines()
    right = []
    for i, t in enumerate(left):
        if i % 97 == 5:
            continue
        right.append(t + " changed" if i % 101 == 7 else t)
        if i % 89 == 3:
            right.append(f"new {i}")
    right = right[:20000]
    a.write_text("\n".join(left) + "\n")
    b.write_text("\n".join(right) + "\n")
    r = run_ai(HXDIFF, "diff", "--a", wine_path(a), "--b", wine_path(b), "--out", wine_path(out))
    assert r.rc == 0 and r.json["truncated"] is False and r.json["total_rows"] > 20000, r
    doc = json.loads(out.read_text(encoding="utf-8"))
    rows = doc["rows"]
    assert len(rows) == doc["total_rows"] == r.json["total_rows"] == sum(doc["stat"].values())
    assert [(x["l_no"], x["l_text"]) for x in rows if x["type"] != "add"] == [(i + 1, t) for i, t in enumerate(left)]
    assert [(x["r_no"], x["r_text"]) for x in rows if x["type"] != "del"] == [(i + 1, t) for i, t in enumerate(right)]


def test_flag_forms_and_screen_rows(tmp_path):
    a = write(tmp_path / "a.txt", "x  \ny\nz\n", "utf-8")
    b = write(tmp_path / "b.txt", "x\ny\nq\n", "utf-8")
    cases = [
        (["--a=" + a, "--b", b], {"mod": 2, "same": 1}, 3, True),  # --a=value; default shows 20
        (["--a", a, "--b", b, "--ignore-ws=false"], {"mod": 2, "same": 1}, 3, True),
        (["--a", a, "--b", b, "--ignore_ws", "--max", "1"], {"mod": 1, "same": 2}, 1, False),
        (["--a", a, "--b", b, "--ignore-ws", "--max", "0"], {"mod": 1, "same": 2}, 0, False),
        (["--a", a, "--b", b, "--max", "-2"], {"mod": 2, "same": 1}, 3, True),  # negative: 20
        (["--a", a, "--b", b, "--out"], {"mod": 2, "same": 1}, 3, True),  # bare --out: screen form
    ]
    for args, stat, shown, complete in cases:
        r = run_ai(HXDIFF, "diff", *args)
        assert r.rc == 0, (args, r)
        doc = r.json
        assert {k: doc["stat"][k] for k in stat} == stat, args
        assert doc["shown_rows"] == shown == len(doc["rows"]), args
        assert doc["truncated"] is (not complete), args
        assert "encoding_a" not in doc and doc["hint"].startswith("stdout 仅显示前若干行"), args


@pytest.mark.parametrize("args, error", [
    ([], "缺少子命令，可用: diff / stat / schema"),
    (["merge"], "未知子命令: merge（可用: diff / stat / schema）"),
    (["diff", "--b", "x"], "缺少 --a 左侧文件路径，如 --a D:\\a.txt"),
    (["stat", "--a", " ", "--b", " "], "缺少 --a 左侧文件路径，如 --a D:\\a.txt"),
    (["diff", "--a", "x"], "缺少 --b 右侧文件路径，如 --b D:\\b.txt"),
])
def test_refusals(args, error):
    r = run_ai(HXDIFF, *args)
    assert r.rc == 1
    assert r.json == {"error": error, "ok": False}


@pytest.mark.parametrize("env, port", [({}, 9770), ({"HX_DIFF_PORT": " 9123 "}, 9123), ({"HX_DIFF_PORT": "0"}, 9770),
                                       ({"HX_DIFF_PORT": "x1"}, 9770)])
def test_schema_port(env, port):
    r = run_ai(HXDIFF, "schema", env=env)
    assert r.rc == 0
    doc = r.json
    assert doc["port"] == port and doc["exe"] == "hx-diff" and doc["version"] == "1.1.0"
    assert [e["path"] for e in doc["endpoints"]] == ["/api/diff", "/api/diff/file", "/api/ai/schema"]
    assert list(doc) == sorted(doc) and all(list(e) == sorted(e) for e in doc["endpoints"])
    assert doc["endpoints"][0]["example"] == (
        'curl.exe -X POST -H "Content-Type: application/json" -d '
        '"{\\"a_file\\":\\"D:\\\\a.txt\\",\\"b_file\\":\\"D:\\\\b.txt\\",\\"ignore_ws\\":true}" '
        f"http://127.0.0.1:{port}/api/diff")
    assert doc["endpoints"][2] == {"desc": "本能力清单（JSON）", "example": f"curl.exe http://127.0.0.1:{port}/api/ai/schema",
                                   "method": "GET", "params": {}, "path": "/api/ai/schema"}
