"""hx-disk from outside: `ai schema`, the headless scan with its exit codes,
and the control channel (scan tasks, the tree and large-file list checked
against Python's own walk, settings, errors and the port rules)."""
import json
import os
import time

import pytest

import conftest
from conftest import DIST, free_port, http, prefix_dirs, run_ai, run_exe, start_program, wine_path

HXDISK = DIST / "tools" / "hx-disk.exe"


def err(msg):
    return {"error": msg, "ok": False}


def make_tree(root):
    """A small tree with known sizes; returns {relative folder: (bytes, files)}
    for every folder, totals of everything below it included."""
    files = {"top.bin": 10, "big/b.bin": 3000, "big/deep/c.bin": 5000, "big/deep/x/d.bin": 7,
             "small/a.bin": 100, "small/e.bin": 1}
    for rel, n in files.items():
        p = root / rel
        p.parent.mkdir(parents=True, exist_ok=True)
        p.write_bytes(os.urandom(n))
    (root / "empty").mkdir()
    totals = {}
    for dirpath, _, names in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        size = sum(os.path.getsize(os.path.join(d, n)) for d, _, ns in os.walk(dirpath) for n in ns)
        count = sum(len(ns) for _, _, ns in os.walk(dirpath))
        totals[rel] = (size, count)
    return totals


def check_tree(node, root, totals, depth, max_depth):
    rel = os.path.relpath(node["path"].replace("\\", "/").replace("Z:", "", 1), root)
    assert (node["size"], node["files"]) == totals[rel], rel
    kids = node.get("children", [])
    if depth >= max_depth:
        assert not kids
        return
    expect = sorted(d for d in totals if os.path.dirname(d) == ("" if rel == "." else rel) and d != ".")
    assert sorted(os.path.relpath(k["path"].replace("\\", "/").replace("Z:", "", 1), root) for k in kids) == expect
    sizes = [k["size"] for k in kids]
    assert sizes == sorted(sizes, reverse=True)
    for k in kids:
        check_tree(k, root, totals, depth + 1, max_depth)


def test_ai_schema_and_other_actions(fresh_prefix):
    r = run_ai(HXDISK, "schema", env=fresh_prefix)
    assert r.rc == 0, r
    d = r.json
    assert list(d) == ["app", "exe", "port", "version", "desc", "endpoints", "cli", "example_questions"]
    assert (d["app"], d["exe"], d["port"], d["version"]) == ("禾岫空间管家", "hx-disk", 28810, "1.0.0")
    assert [e["path"] for e in d["endpoints"]] == ["/api/status", "/api/scan", "/api/scan/{id}", "/api/candidates",
                                                   "/api/clean", "/api/clean-log", "/api/restore", "/api/config",
                                                   "/api/ai/schema"]
    scan = d["endpoints"][1]
    assert list(scan["params"]) == ["depth", "include_system", "path"]
    assert scan["example"] == ('curl.exe -X POST -H "Content-Type: application/json" -d '
                               '"{\\"path\\":\\"C:/Windows\\",\\"depth\\":0}" http://127.0.0.1:28810/api/scan')
    assert d["endpoints"][5]["example"] == 'curl.exe "http://127.0.0.1:28810/api/clean-log?limit=3"'
    assert d["endpoints"][0]["params"] == {}
    assert len(d["cli"]) == 5 and len(d["example_questions"]) == 7
    for env_port, port in (("9x", 9), ("0", 28810), ("abc", 28810), ("70000", 28810), (" 4321 ", 4321)):
        got = run_ai(HXDISK, "schema", env=dict(fresh_prefix, HX_DISK_PORT=env_port))
        assert got.json["port"] == port, env_port
        assert got.json["endpoints"][0]["example"] == f"curl.exe http://127.0.0.1:{port}/api/status"
    fail = {"error": "可用子命令：ai schema（其余能力请用 -headless / -clean-candidates）", "ok": False}
    for args in ((), ("list",)):
        r = run_ai(HXDISK, *args, env=fresh_prefix)
        assert r.rc == 2 and json.loads(r.out) == fail, r


def test_headless_scan_matches_the_walk(fresh_prefix, tmp_path):
    root = tmp_path / "data"
    totals = make_tree(root)
    out = tmp_path / "scan.json"
    r = run_exe(HXDISK, "-headless", "-path", wine_path(root), "-out", wine_path(out), env=fresh_prefix)
    assert r.rc == 0, r
    raw = out.read_bytes()
    assert raw.endswith(b"}\n") and raw.startswith(b'{\n  "bytes": ')
    d = json.loads(raw)
    assert (d["ok"], d["id"], d["state"], d["error"]) == (True, "headless", "done", "")
    assert (d["bytes"], d["files"], d["dirs"], d["denied"]) == (totals["."][0], totals["."][1], len(totals) - 1, 0)
    assert d["root"]["name"] == "data"
    check_tree(d["root"], root, totals, 0, 2)
    assert [f["size"] for f in d["top_files"]] == [5000, 3000, 100, 10, 7, 1]
    assert d["top_files"][0]["path"] == wine_path(root / "big" / "deep" / "c.bin")
    assert d["volume"]["root"] == "Z:\\"
    time.strptime(d["completed_at"], "%Y-%m-%d %H:%M:%S")
    # The log names the scan.
    logs = list((prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxDisk" / "logs").glob("hx-disk-*.log"))
    assert len(logs) == 1 and "无头扫描完成：" + wine_path(root) in logs[0].read_text("utf-8")

    # -scan stands for -path; depth 1 counts only the top two levels.
    r = run_exe(HXDISK, "-headless", "-scan", wine_path(root), "-depth", "1", env=fresh_prefix)
    assert r.rc == 0, r
    d = json.loads(r.out)
    assert d["bytes"] == 10 + 3000 + 100 + 1 and d["dirs"] == 3
    assert all("children" not in k for k in d["root"]["children"])


@pytest.mark.parametrize("args, rc, check", [
    (["-depth", "-1"], 2, lambda d, p: d == err("depth 不能为负数（0 表示不限制层数）")),
    (["-path", "  "], 2, lambda d, p: d["error"].startswith("缺少 path 参数")),
    (["-path", "MISSING"], 1, lambda d, p: d["ok"] is False and d["state"] == "failed" and "root" not in d
     and d["error"] == "目录不存在或无法访问：" + p),
])
def test_headless_refusals(fresh_prefix, tmp_path, args, rc, check):
    missing = wine_path(tmp_path / "nope")
    args = [missing if a == "MISSING" else a for a in args]
    if "-path" not in args:
        args += ["-path", wine_path(tmp_path)]
    r = run_exe(HXDISK, "-headless", *args, env=fresh_prefix)
    assert r.rc == rc, r
    assert check(json.loads(r.out), missing), r.out


@pytest.mark.parametrize("path, rc", [("  ", 2), ("MISSING", 1)])
def test_headless_refusal_whose_report_cannot_be_written_says_why(fresh_prefix, tmp_path, path, rc):
    # The refusal's own exit code stays; the failed write is said on standard error.
    path = wine_path(tmp_path / "nope") if path == "MISSING" else path
    (tmp_path / "a-file").write_bytes(b"")
    out = wine_path(tmp_path / "a-file" / "r.json")
    r = run_exe(HXDISK, "-headless", "-path", path, "-out", out, env=fresh_prefix)
    assert r.rc == rc, r
    assert r.out == "", r
    assert "写入结果文件失败：" in r.err, r


def test_bad_flag_exits_2(fresh_prefix):
    r = run_exe(HXDISK, "-nope", env=fresh_prefix)
    assert r.rc == 2 and "-nope" in r.err


@pytest.fixture(scope="module")
def channel(fresh_prefix):
    port = free_port()
    prog = start_program(HXDISK, ["-api-port", port, "-hidden"], port=port, env=fresh_prefix)
    conftest._started.remove(prog)  # serves the whole module
    yield port
    prog.stop()


def wait_task(port, tid, depth=3):
    for _ in range(300):
        d = http("GET", port, f"/api/scan/{tid}?depth={depth}").json
        if d["state"] != "running":
            return d
        time.sleep(0.1)
    raise AssertionError("scan did not end")


def test_status_before_any_scan(channel):
    r = http("GET", channel, "/api/status")
    assert r.status == 200 and r.headers["content-type"] == "application/json; charset=utf-8"
    assert r.json == {"api_port": channel, "app": "禾岫空间管家", "last_scan": None, "ok": True, "scanning": False,
                      "version": "1.0.0"}
    assert http("POST", channel, "/api/status").json == err("该接口仅支持 GET 请求")


def test_scan_task_over_the_channel(channel, tmp_path, fresh_prefix):
    root = tmp_path / "tree"
    totals = make_tree(root)
    r = http("POST", channel, "/api/scan", {"path": " " + wine_path(root) + " ", "depth": 0})
    assert r.status == 200, r
    d = r.json
    assert list(d) == ["id", "ok", "path", "state"] and d["state"] == "running" and len(d["id"]) == 16
    assert d["path"] == wine_path(root)
    res = wait_task(channel, d["id"], depth=8)
    assert res["state"] == "done" and res["ok"] and res["progress"]["done"]
    check_tree(res["root"], root, totals, 0, 8)
    assert len(res["top_files"]) == 6
    assert "children" not in wait_task(channel, d["id"], depth=0)["root"]
    status = http("GET", channel, "/api/status").json
    assert status["scanning"] is False and status["last_scan"]["id"] == d["id"]
    assert all("children" not in k for k in status["last_scan"]["root"]["children"])
    # The scanned folder becomes the remembered path.
    cfg = json.loads((prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxDisk" / "config.json").read_text("utf-8"))
    assert cfg["default_path"] == wine_path(root)

    for q in ("9", "-1", "two", "1.5"):
        assert http("GET", channel, f"/api/scan/{d['id']}?depth={q}").json == err("depth 参数必须是 0~8 的整数"), q
    for path in ("/api/scan/", "/api/scan/a/b"):
        r = http("GET", channel, path)
        assert (r.status, r.json) == (400, err("缺少任务 id：GET /api/scan/{id}")), path
    r = http("GET", channel, "/api/scan/0000000000000000")
    assert (r.status, r.json) == (404, err("任务不存在或已过期：0000000000000000"))


@pytest.mark.parametrize("body, status, msg", [
    ({"path": "  "}, 400, "缺少 path 参数：请给出要扫描的盘符或目录，如 \"C:\\\\\" 或 \"D:\\\\data\""),
    ({"path": "C:\\", "depth": -2}, 400, "depth 不能为负数（0 表示不限制层数）"),
    ({"path": "Z:\\nowhere\\at\\all"}, 400, "路径不存在或无法访问：Z:\\nowhere\\at\\all"),
    ({"path": "C:\\windows\\win.ini"}, 400, "不是目录：C:\\windows\\win.ini"),
    ({"path": 5}, 400, None),
    ("", 400, None),
    ("{bad", 400, None),
])
def test_scan_refusals(channel, body, status, msg):
    r = http("POST", channel, "/api/scan", body)
    assert r.status == status, r
    if msg:
        assert r.json == err(msg)
    else:
        assert r.json["error"].startswith("请求体不是合法 JSON：")
    assert http("GET", channel, "/api/scan").json == err("该接口仅支持 POST 请求")


def test_config_round_trip(channel, fresh_prefix):
    path = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxDisk" / "config.json"
    r = http("POST", channel, "/api/config", {"default_path": "D:\\x", "default_depth": 2, "include_system": True})
    assert r.status == 200 and r.json["config"] == {"api_port": channel, "default_path": "D:\\x",
                                                      "default_depth": 2, "include_system": True}
    # A body naming one member clears the others; the file gets the running port.
    r = http("POST", channel, "/api/config", {"default_depth": 4})
    want = {"api_port": channel, "default_path": "", "default_depth": 4, "include_system": False}
    assert r.json == {"config": want, "ok": True}
    assert json.loads(path.read_text("utf-8")) == want
    assert path.read_text("utf-8").startswith('{\n  "api_port"')
    g = http("GET", channel, "/api/config").json
    assert g["config"] == want and g["config_file"].endswith("\\Hexiu\\HxDisk\\config.json")
    assert http("DELETE", channel, "/api/config").json == err("该接口仅支持 GET / POST")
    assert http("POST", channel, "/api/config", {"default_depth": "x"}).status == 400


def test_stored_port_serves_when_the_flag_is_out_of_range(tmp_path):
    # A prefix of its own: the module's copy holds this prefix's settings
    # folder, and one copy runs per settings folder.
    env = conftest.new_prefix(tmp_path / "p")
    path = prefix_dirs(env)["appdata"] / "Hexiu" / "HxDisk" / "config.json"
    port = free_port()
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(b"\xef\xbb\xbf" + json.dumps({"api_port": port}).encode())
    try:
        for flag in ("0", "70000"):
            prog = start_program(HXDISK, ["-api-port", flag, "-hidden"], port=port, env=env)
            assert http("GET", port, "/api/status").json["api_port"] == port
            prog.stop()
    finally:
        conftest.end_prefix(env)


def test_foreign_host_refused(channel):
    r = http("GET", channel, "/api/status", headers={"Host": "evil.example:80"})
    assert r.status == 403
