"""hx-shred's `ai` machine commands on files in folders the test made: the
preview without --yes touches nothing, --yes destroys the content (checked
by an independent look at the folder and the bytes), a single refused path
stops the whole command, and the shred log beside the executable records
each target. Protected paths are only ever named, never reached: they are
refused on their text before any file call."""
import json
import shutil

import pytest

from conftest import DIST, run_ai, wine_path

SRC_EXE = DIST / "tools" / "hx-shred.exe"


@pytest.fixture
def exe(tmp_path):
    """A copy of the program in a folder of its own, so its shred log is this
    test's alone."""
    d = tmp_path / "bin"
    d.mkdir()
    shutil.copy(SRC_EXE, d / "hx-shred.exe")
    return d / "hx-shred.exe"


def log_lines(exe):
    f = exe.parent / "shred_log.jsonl"
    return [json.loads(l) for l in f.read_text(encoding="utf-8").splitlines()] if f.exists() else []


def err(msg):
    return {"error": msg, "ok": False}


def test_preview_without_yes_touches_nothing(exe, tmp_path):
    f = tmp_path / "a.txt"
    f.write_bytes(b"secret")
    r = run_ai(exe, "shred", "--path", wine_path(f))
    assert r.rc == 0, r
    assert r.json == {"confirm_required": True, "files": [{"path": wine_path(f), "size": 6}],
                      "note": "未加 --yes，仅预览未执行；确认无误请加 --yes 执行粉碎", "total_files": 1, "total_size": 6}
    assert r.out.startswith('{\n  "confirm_required": true,\n')
    r = run_ai(exe, "preview", "--path", f' "{wine_path(f)}" ;;')
    assert r.rc == 0 and r.json["ok"] is True and r.json["note"] == "预览完成，未执行粉碎"
    assert f.read_bytes() == b"secret" and log_lines(exe) == []


def test_shred_folder_and_file_with_yes(exe, tmp_path):
    d = tmp_path / "data"
    (d / "sub" / "deep").mkdir(parents=True)
    (d / "a.txt").write_bytes(b"A" * 3000)
    (d / "sub" / "b.bin").write_bytes(bytes(range(256)) * 4096 * 3)  # 3 MiB
    (d / "sub" / "deep" / "c.txt").write_bytes(b"")
    one = tmp_path / "one.txt"
    one.write_bytes(b"x")
    r = run_ai(exe, "shred", "--path", f"{wine_path(d)};{wine_path(one)}", "--passes", "1", "--yes")
    assert r.rc == 0, r
    doc = r.json
    assert (doc["ok"], doc["total"], doc["success"], doc["failed_count"], doc["failed"], doc["passes"]) == \
        (True, 6, 6, 0, [], 1)
    assert "errors" not in doc
    W = wine_path(d)
    assert doc["shredded"] == [
        {"path": W + "\\a.txt", "size": 3000, "passes": 1, "ok": True},
        {"path": W + "\\sub\\b.bin", "size": 3 << 20, "passes": 1, "ok": True},
        {"path": W + "\\sub\\deep\\c.txt", "passes": 1, "ok": True},
        {"path": W + "\\sub\\deep", "is_dir": True, "files": 1, "passes": 1, "ok": True},
        {"path": W + "\\sub", "is_dir": True, "files": 1, "passes": 1, "ok": True},
        {"path": wine_path(one), "size": 1, "passes": 1, "ok": True},
    ]
    # The named folder stays, empty; nothing else is left behind (no renamed
    # remains).
    assert d.is_dir() and list(d.iterdir()) == []
    assert sorted(p.name for p in tmp_path.iterdir()) == ["bin", "data"]
    lines = log_lines(exe)
    assert [l["path"] for l in lines] == [s["path"] for s in doc["shredded"]]
    assert lines[3] == {"time": lines[3]["time"], "path": W + "\\sub\\deep", "is_dir": True, "files": 1,
                        "passes": 1, "ok": True}
    assert len(lines[0]["time"]) == 19 and lines[0]["time"][10] == " "

    r = run_ai(exe, "log", "--lines", "2")
    assert r.rc == 0
    assert r.json["count"] == 2 and r.json["entries"] == lines[-2:]
    assert r.json["file"] == wine_path(exe.parent / "shred_log.jsonl") and r.json["ok"] is True


def test_one_refused_path_stops_everything(exe, tmp_path):
    f = tmp_path / "keep.txt"
    f.write_bytes(b"keep")
    # The protected path does not exist: it is refused by its text alone.
    r = run_ai(exe, "shred", "--yes", "--path", f"{wine_path(f)};C:\\Windows\\hx-no-such-file.txt;D:\\logs\\*.log")
    assert r.rc == 1
    assert r.json == {"error": "以下路径无法粉碎，已全部中止（安全起见不执行任何粉碎）", "errors": [
        "拒绝粉碎系统关键目录内的路径: C:\\Windows\\hx-no-such-file.txt（位于保护目录 C:\\Windows）",
        "路径包含通配符，拒绝粉碎: D:\\logs\\*.log"], "ok": False}
    assert f.read_bytes() == b"keep" and log_lines(exe) == []
    r = run_ai(exe, "preview", "--path", "c:\\")
    assert r.rc == 1 and r.json == {"error": "以下路径无法粉碎，已全部中止", "errors": ["拒绝粉碎磁盘根目录: c:\\"], "ok": False}


@pytest.mark.parametrize("args, msg", [
    ((), "缺少子命令：shred | preview | log | schema"),
    (("wipe",), "未知子命令: wipe（可用：shred preview log schema）"),
    (("shred", "--passes", "0", "--path", ""), "覆写遍数无效: 0（仅支持 1~7，默认 3）"),
    (("shred", "--passes", "8"), "覆写遍数无效: 8（仅支持 1~7，默认 3）"),
    (("shred", "--path", "  "), "缺少 --path 参数（文件/目录路径，多个用英文分号 ; 分隔）"),
    (("preview", "--path", ";;"), "缺少 --path 参数（文件/目录路径，多个用英文分号 ; 分隔）"),
    (("log", "--lines", "0"), "lines 无效: 0（1~10000）"),
    (("log", "--lines", "10001"), "lines 无效: 10001（1~10000）"),
    (("shred", "--bogus"), "参数错误: flag provided but not defined: -bogus"),
    (("log", "-h"), "参数错误: flag: help requested"),
])
def test_command_errors(exe, args, msg):
    r = run_ai(exe, *args)
    assert r.rc == 1 and r.json == err(msg), r


def test_nothing_to_shred_and_missing_path(exe, tmp_path):
    empty = tmp_path / "empty"
    empty.mkdir()
    r = run_ai(exe, "shred", "--path", wine_path(empty), "--yes")
    assert r.rc == 1 and r.json == err("没有可粉碎的目标")
    r = run_ai(exe, "preview", "--path", wine_path(tmp_path / "gone.txt"))
    assert r.rc == 1 and r.json["errors"] == ["路径不存在: " + wine_path(tmp_path / "gone.txt")]


def test_log_skips_bad_lines(exe):
    (exe.parent / "shred_log.jsonl").write_text(
        '{"time":"2026-01-01 00:00:00","path":"D:\\\\x","passes":3,"ok":true}\r\nnot json\n\n'
        '{"time":"t","path":"p","ok":false,"error":"删除失败: x"}\n', encoding="utf-8")
    r = run_ai(exe, "log")
    assert r.rc == 0
    assert r.json["count"] == 2
    assert r.json["entries"] == [{"time": "2026-01-01 00:00:00", "path": "D:\\x", "passes": 3, "ok": True},
                                 {"time": "t", "path": "p", "ok": False, "error": "删除失败: x"}]


def test_schema_is_for_9780(exe):
    r = run_ai(exe, "schema", env={"HX_SHRED_PORT": "9999"})
    assert r.rc == 0
    doc = r.json
    assert list(doc) == ["app", "cli", "desc", "endpoints", "exe", "port", "version"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫文件粉碎", "hx-shred.exe", 9780, "1.1.0")
    assert [e["path"] for e in doc["endpoints"]] == ["/api/ai/schema", "/api/preview", "/api/shred", "/api/log"]
    shred = doc["endpoints"][2]
    assert list(shred) == ["desc", "example", "method", "params", "path"]
    assert shred["example"] == ('curl.exe -X POST -H "Content-Type: application/json" -d '
                                '"{\\"paths\\":[\\"D:\\\\\\\\a.txt\\"],\\"passes\\":3,\\"confirm\\":true}" '
                                'http://127.0.0.1:9780/api/shred')
    assert doc["endpoints"][3]["example"] == 'curl.exe "http://127.0.0.1:9780/api/log"'
    assert doc["endpoints"][0]["params"] == {}
    assert [c["cmd"] for c in doc["cli"]] == ['ai shred --path "文件或目录[;更多路径]" [--passes 3] [--yes]',
                                              'ai preview --path "文件或目录[;更多路径]"', "ai log", "ai schema"]
