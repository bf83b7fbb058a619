"""hx-pass's machine commands under Wine through a pipe, against vault files
that Python writes and reads by the file's layout (tests/hxpass_vault.py),
the spreadsheet read back with zipfile and an XML parser, and the copy
command's clipboard wipe."""
import json
import subprocess
import sys
import tempfile
import time
import zipfile
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

from conftest import DIST, ROOT, _env, run_ai, wine_path, wininfo

sys.path.insert(0, str(ROOT / "tests"))
import hxpass_vault as hv  # noqa: E402

HXPASS = DIST / "tools" / "hx-pass.exe"
MAIN_NS = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def fail(msg):
    return {"ok": False, "error": msg}


def ai(*args, **kw):
    return run_ai(HXPASS, *args, **kw)


@pytest.fixture
def vault(tmp_path):
    """A vault Python wrote with two entries; master "主密码 1"."""
    path = tmp_path / "vault.dat"
    hv.write(path, "主密码 1", hv.document([
        hv.entry(1, "Mail", username="bob", password="p<1>&", url="https://mail.example", note="n1",
                 category="工作"),
        hv.entry(2, "Bank", password="", category="钱"),
    ]))
    return path


def test_failures_print_one_line(tmp_path):
    missing = wine_path(tmp_path / "none.dat")
    cases = [
        ([], "缺少子命令，可用: status / strength / generate / list / add / copy / export / schema"),
        (["foo"], "未知子命令: foo"),
        (["status"], "缺少 --vault 参数（库文件路径）"),
        (["list", "--vault", missing], "缺少 --master 参数（主密码）"),
        (["list", "--master", "m"], "缺少 --vault 参数（库文件路径）"),
        (["list", "--vault", missing, "--master", "m"], "库文件不存在，请先设置主密码"),
        (["export", "--out", "   "], "缺少 --out 参数（输出 xlsx 文件路径）"),
        (["strength"], "缺少 --pwd 参数"),
        (["generate", "--length", "3"], "密码长度至少 4 位"),
        (["generate", "--upper", "no", "--lower", "0", "--digits", "FALSE", "--symbols", "TRUE"], "至少选择一种字符集"),
        (["generate", "--length", "x"], "参数解析失败"),
        (["list", "--bogus"], "参数解析失败"),
    ]
    for args, msg in cases:
        r = ai(*args)
        assert r.rc == 1, (args, r)
        assert r.out == json.dumps(fail(msg), ensure_ascii=False, separators=(",", ":")) + "\n", (args, r)


def test_status_schema_strength_generate(tmp_path):
    r = ai("status", "--vault", wine_path(tmp_path / "none.dat"))
    assert r.rc == 0 and r.json == {"app": "禾岫密码库", "initialized": False, "ok": True, "unlocked": False,
                                    "vault": wine_path(tmp_path / "none.dat")}
    assert r.out.startswith('{\n  "app"')  # two-space indentation

    doc = ai("schema").json
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫密码库", "hx-pass", 9720, "1.3.2")
    assert [(e["method"], e["path"]) for e in doc["endpoints"]][:3] == [
        ("GET", "/api/ai/schema"), ("GET", "/api/status"), ("POST", "/api/setup")]
    assert len(doc["endpoints"]) == 15 and len(doc["cli"]) == 8
    assert all("127.0.0.1:9720" in e["example"] for e in doc["endpoints"])

    r = ai("strength", "--pwd", "aaaaaaaa")
    assert r.json["score"] == 4 and r.json["level"] == "极弱"
    # The secret may come from standard input instead of the command line.
    r = ai("strength", "--pwd", "-", stdin="Ab1!Cd2@Ef3#Gh4$\r\n")
    assert (r.json["score"], r.json["tips"]) == (100, ["强度不错，请妥善保管，不要在多个站点重复使用"]), r

    for args, alphabet in [
        (["--upper", "no"], "abcdefghijklmnopqrstuvwxyz0123456789!@#$%^&*()-_=+[]{};:,.<>?"),
        (["--upper", "TRUE", "--symbols", "false"], "abcdefghijklmnopqrstuvwxyz0123456789"),
        (["--lower", "false", "--digits", "0", "--symbols", "x", "--length", "128"], "ABCDEFGHIJKLMNOPQRSTUVWXYZ"),
    ]:
        r = ai("generate", *args)
        assert r.rc == 0, r
        pwd = r.json["pwd"]
        assert set(pwd) <= set(alphabet), (args, pwd)
        assert r.json["length"] == len(pwd) == (128 if "128" in args else 16)


def test_vaults_cross_open_with_python(vault, tmp_path):
    # Python's vault opens here; the search skips notes and passwords.
    r = ai("list", "--vault", wine_path(vault), "--master", "主密码 1")
    assert r.rc == 0, r
    assert r.json["count"] == 2
    assert r.json["entries"][0] == {"id": 1, "title": "Mail", "username": "bob", "url": "https://mail.example",
                                    "note": "n1", "category": "工作", "updated_at": "2025-03-01T09:30:00+08:00",
                                    "has_password": True}
    assert "\"password\"" not in r.out and "p\\u003c1" not in r.out
    assert ai("list", "--vault", wine_path(vault), "--master", "主密码 1", "--q", " MAIL.EX ").json["count"] == 1
    assert ai("list", "--vault", wine_path(vault), "--master", "主密码 1", "--q", "n1").json["count"] == 0
    assert ai("list", "--vault", wine_path(vault), "--master", "wrong").out.strip() == \
        json.dumps(fail("主密码错误"), ensure_ascii=False, separators=(",", ":"))

    # hx-pass writes; Python opens what it wrote, master read from standard input.
    r = ai("add", "--vault", wine_path(vault), "--master", "-", "--title", "  新条目 ", "--password", "s3cr3t",
           "--category", "c", stdin="主密码 1\n")
    assert r.json == {"category": "c", "id": 3, "ok": True, "title": "新条目"}, r
    doc = hv.read(vault, "主密码 1")
    assert [e["title"] for e in doc["entries"]] == ["Mail", "Bank", "新条目"]
    assert doc["entries"][2]["password"] == "s3cr3t"
    assert list(doc) == ["version", "created_at", "updated_at", "entries"]
    assert list(doc["entries"][2]) == ["id", "title", "username", "password", "url", "note", "category", "updated_at"]
    data = vault.read_bytes()
    assert data[5:9] == (150000).to_bytes(4, "big")
    assert ai("add", "--vault", wine_path(vault), "--master", "主密码 1").out.strip() == \
        json.dumps(fail("名称不能为空"), ensure_ascii=False, separators=(",", ":"))


def test_any_changed_byte_or_crafted_header_fails(vault, tmp_path):
    good = vault.read_bytes()
    bad = tmp_path / "bad.dat"
    positions = [0, 4, 5, 9, 24, 25, 36, 37, len(good) // 2, len(good) - 1]
    for i in positions:
        b = bytearray(good)
        b[i] ^= 0x01
        bad.write_bytes(bytes(b))
        r = ai("list", "--vault", wine_path(bad), "--master", "主密码 1")
        assert r.rc == 1 and "error" in r.json, (i, r)
    crafted = [
        (good[:36], "库文件损坏或格式不正确"),
        (good[:37], "主密码错误"),
        (b"HXPV2" + good[5:], "不是有效的禾岫密码库文件"),
        (b"HXPV1" + (149999).to_bytes(4, "big") + good[9:], "库文件加密参数异常"),
        # A count no writer puts would make unlock run for hours.
        (b"HXPV1" + (4000000000).to_bytes(4, "big") + good[9:], "库文件加密参数异常"),
    ]
    for data, msg in crafted:
        bad.write_bytes(data)
        start = time.time()
        r = ai("list", "--vault", wine_path(bad), "--master", "主密码 1")
        assert r.json == fail(msg), (msg, r)
        assert time.time() - start < 20
        assert bad.read_bytes() == data  # nothing written


def test_export_reads_back(vault, tmp_path):
    hv.write(vault, "m", hv.document([
        hv.entry(1, "A & <B>", username="u", password="p'1\"", note="  <b>&'x'</b>\n line two  ", url="https://a"),
        hv.entry(2, "第二", password="密码"),
    ]))
    out = tmp_path / "sub dir" / "out.xlsx"
    r = ai("export", "--vault", wine_path(vault), "--master", "m", "--out", wine_path(out))
    assert r.json == {"count": 2, "ok": True, "path": wine_path(out)}, r
    assert not list(out.parent.glob("*.tmp"))
    with zipfile.ZipFile(out) as z:
        assert z.testzip() is None
        names = set(z.namelist())
        assert names == {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml", "xl/_rels/workbook.xml.rels",
                         "xl/styles.xml", "xl/worksheets/sheet1.xml"}
        for info in z.infolist():
            assert info.compress_type == zipfile.ZIP_DEFLATED and info.date_time == (1980, 0, 0, 0, 0, 0)
            raw = z.read(info.filename)
            assert raw.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><'), raw[:80]
            ET.fromstring(raw)
        wb = ET.fromstring(z.read("xl/workbook.xml"))
        assert wb.find(f"{MAIN_NS}sheets/{MAIN_NS}sheet").get("name") == "密码条目"
        sheet = ET.fromstring(z.read("xl/worksheets/sheet1.xml"))
    rows = sheet.findall(f"{MAIN_NS}sheetData/{MAIN_NS}row")
    cells = [[c.find(f"{MAIN_NS}is/{MAIN_NS}t").text or "" for c in row] for row in rows]
    assert cells[0] == ["名称", "用户名", "密码", "网址", "备注", "分类", "更新时间"]
    assert cells[1] == ["A & <B>", "u", "p'1\"", "https://a", "  <b>&'x'</b>\n line two  ", "",
                        "2025-03-01T09:30:00+08:00"]
    assert cells[2][:3] == ["第二", "", "密码"]
    assert [c.get("r") for c in rows[1]] == ["A2", "B2", "C2", "D2", "E2", "F2", "G2"]
    assert all(c.get("s") == "1" for c in rows[0]) and all(c.get("s") is None for c in rows[1])

    # A target that cannot be written leaves nothing behind.
    taken = tmp_path / "taken.xlsx"
    taken.mkdir()
    r = ai("export", "--vault", wine_path(vault), "--master", "m", "--out", wine_path(taken))
    assert r.rc == 1 and r.json["error"].startswith("导出失败: "), r
    assert sorted(p.name for p in tmp_path.iterdir()) == ["sub dir", "taken.xlsx", "vault.dat"]


def clipboard():
    r = wininfo("clipread")
    assert r.rc == 0, r
    doc = json.loads(r.out)
    return (bytes.fromhex(doc["hex"]).decode() if doc["hex"] is not None else None), doc["formats"]


def test_copy_prints_at_once_and_wipes_only_its_own_text(tmp_path):
    path = tmp_path / "vault.dat"
    hv.write(path, "m", hv.document([hv.entry(1, "one", password="first-secret"),
                                     hv.entry(2, "two", password="second-secret"),
                                     hv.entry(3, "none")]))
    for args, msg in [(["--id", "x"], "缺少或错误的 --id 参数"), ([], "缺少或错误的 --id 参数"),
                      (["--id", "9"], "条目不存在"), (["--id", "3"], "该条目没有密码")]:
        assert ai("copy", "--vault", wine_path(path), "--master", "m", *args).json == fail(msg)

    def start(id_):
        out = tempfile.TemporaryFile()
        p = subprocess.Popen(["wine", str(HXPASS), "ai", "copy", "--vault", wine_path(path), "--master", "m",
                              "--id", str(id_)], cwd=str(HXPASS.parent), env=_env(), stdin=subprocess.DEVNULL,
                             stdout=out, stderr=subprocess.DEVNULL)
        return p, out

    def printed(out, timeout=40):
        deadline = time.time() + timeout
        while time.time() < deadline:
            out.seek(0)
            text = out.read().decode()
            if text.endswith("}\n"):
                return json.loads(text)
            time.sleep(0.1)
        raise AssertionError("copy printed nothing")

    # The first copy's password is replaced by the second's within the minute:
    # the first wipe leaves the clipboard alone, the second clears it.
    p1, out1 = start(1)
    assert printed(out1) == {"clear_in": 60, "id": 1, "ok": True, "title": "one"}
    assert p1.poll() is None  # stays for the wipe
    text, formats = clipboard()
    assert text == "first-secret"
    assert {"CanIncludeInClipboardHistory", "CanUploadToCloudClipboard",
            "ExcludeClipboardContentFromMonitorProcessing"} <= set(formats)
    time.sleep(2)
    p2, out2 = start(2)
    printed(out2)
    assert clipboard()[0] == "second-secret"
    assert p1.wait(timeout=90) == 0
    assert clipboard()[0] == "second-secret"
    assert p2.wait(timeout=30) == 0
    assert clipboard()[0] is None
