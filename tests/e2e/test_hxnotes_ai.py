"""hxnotes's machine commands under Wine on temporary notes folders: the
store's documents and failures, the JSON backup and Markdown archive read back
with Python's json and zipfile, the backup's round trip into an empty folder,
and a batch import of folders, nested and hostile archives, Word documents,
Evernote exports and GBK text."""
import json
import re
import sys
import zipfile

from conftest import DIST, ROOT, run_ai, wine_path

sys.path.insert(0, str(ROOT / "tests"))
import hxnotes_fixtures as fx  # noqa: E402

HXNOTES = DIST / "tools" / "hxnotes.exe"
RFC3339 = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?(Z|[+-]\d\d:\d\d)$")


def ai(*args, **kw):
    return run_ai(HXNOTES, *args, **kw)


def test_failures_and_exit_codes(tmp_path):
    missing = wine_path(tmp_path / "none")
    notes = tmp_path / "n"
    notes.mkdir()
    d = wine_path(notes)
    cases = [
        ([], "缺少子命令，可用: list / read / write / search / delete / import"),
        (["help"], "未知子命令: help（可用: list / read / write / search / delete / import / export）"),
        (["list", "--dir", missing], "笔记目录不存在或不是目录: " + missing),
        (["read", "--dir", d], "read 需要 --name 笔记名"),
        (["read", "--dir", d, "--name", "x"], "笔记不存在: x.md"),
        (["read", "--dir", d, "--name", "aux"], "笔记名不能使用 Windows 保留名: AUX"),
        (["write", "--dir", d, "--name", "a", "--content"], "write 需要 --content 文本 或 --file 文件路径"),
        (["write", "--dir", d, "--name", "a..b", "--content", "x"], "保存失败: 笔记名不能包含路径分隔符等非法字符"),
        (["search", "--dir", d, "--q", "  "], "search 需要 --q 关键词"),
        (["delete", "--dir", d, "--name", "ghost"], "笔记不存在: ghost.md"),
        (["import", "--dir", d], "import 需要 --path 源目录或文件路径"),
        (["export", "--dir", d, "--format", "pdf"], "export --format 只支持 zip / json"),
    ]
    for args, msg in cases:
        r = ai(*args)
        assert r.rc == 1, (args, r)
        assert r.json == {"ok": False, "error": msg}, (args, r)
    assert not (tmp_path / "none").exists()  # list creates nothing


def test_store_documents_are_exact(tmp_path):
    notes = tmp_path / "notes"
    d = wine_path(notes)
    content = "# 标题\r\n\r\n正文 **粗** <b>&\n"
    w = ai("write", "--dir", d, "--name", " 日记 ", "--content", content)
    assert w.rc == 0 and w.json == {"name": "日记.md", "ok": True, "size": len(content.encode())}, w
    assert w.out.startswith('{\n  "name": "日记.md",\n  "ok": true,\n  "size": ')
    assert (notes / "日记.md").read_bytes() == content.encode()  # the folder was made, the bytes kept
    (tmp_path / "in.md").write_bytes(b"from file")
    assert ai("write", "--dir", d, "--name", "b", "--file", wine_path(tmp_path / "in.md")).rc == 0
    (notes / "bad.md").write_bytes(b"\xff ok")

    lst = ai("list", "--dir", d).json
    assert lst["count"] == 3 and lst["dir"] == d
    rows = {r["name"]: r for r in lst["notes"]}
    assert rows["日记.md"]["snippet"] == "标题 正文 粗 <b>&"
    assert rows["bad.md"]["snippet"] == "" and rows["b.md"]["size"] == 9
    assert all(RFC3339.match(r["mtime"]) for r in lst["notes"])
    assert list(rows["b.md"]) == ["name", "mtime", "size", "snippet"]

    r = ai("read", "--dir", d, "--name", "bad.md").json
    assert r["content"] == "\ufffd ok" and r["name"] == "bad.md"
    s = ai("search", "--dir", d, "--q", "粗").json
    assert (s["count"], s["query"], [n["name"] for n in s["notes"]]) == (1, "粗", ["日记.md"])
    assert ai("search", "--dir", d, "--q", "MD").json["count"] == 3

    assert ai("delete", "--dir", d, "--name", " 日记 ").json == {"deleted": "日记", "ok": True}
    assert (notes / ".trash" / "日记.md").read_bytes() == content.encode()
    meta = json.loads((notes / ".meta.json").read_bytes())
    assert meta["notes"]["日记.md"]["deleted"] is True
    assert not (notes / ".meta.json").read_bytes().endswith(b"\n")


def test_backup_round_trip_archive_and_force(tmp_path):
    src = tmp_path / "src"
    d = wine_path(src)
    for name, body in [("a", "alpha & <x>"), ("a .md", "second a"), ("gone", "trashed"), ("p", "pinned")]:
        assert ai("write", "--dir", d, "--name", name, "--content", body).rc == 0
    assert ai("delete", "--dir", d, "--name", "gone").rc == 0
    meta = json.loads((src / ".meta.json").read_text())
    meta["notes"]["p.md"] = {"pinned": True, "pinnedAt": 1714527000, "tags": ["工作", "a\"b"]}
    (src / ".meta.json").write_text(json.dumps(meta, ensure_ascii=False, indent=2))

    zr = ai("export", "--dir", d, "--format", " MD ")
    assert zr.rc == 0 and zr.json["format"] == "md", zr
    zpath = src / "export" / zr.json["path"].split("\\")[-1]
    assert re.fullmatch(r"HexiuNotes-md-\d{8}-\d{6}\.zip", zpath.name)
    with zipfile.ZipFile(zpath) as z:
        names = z.namelist()
        assert sorted(names) == ["a-2.md", "a.md", "p.md"]  # trashed notes stay out
        assert all(i.date_time == (1980, 0, 0, 0, 0, 0) for i in z.infolist())
        p = z.read("p.md").decode()
    m = re.fullmatch(r'---\ntitle: "p"\ncreated: "([^"]+)"\nupdated: "([^"]+)"\n'
                     r'tags: \["工作", "a\\"b"\]\n---\n\npinned', p)
    assert m and RFC3339.match(m.group(1)) and RFC3339.match(m.group(2)), p

    (src / "a .md").unlink()  # its title sanitises to "a": a round trip would rename it
    jr = ai("export", "--dir", d, "--format", "json").json
    jpath = src / "export" / jr["path"].split("\\")[-1]
    raw = jpath.read_bytes()
    assert not raw.endswith(b"\n") and b"\\u003cx\\u003e" in raw
    doc = json.loads(raw)
    assert list(doc) == ["format", "version", "exported_at", "notes"]
    assert doc["format"] == "hexiu-notes-backup" and doc["version"] == 1
    by = {n["name"]: n for n in doc["notes"]}
    assert by["gone.md"]["deleted"] is True and by["gone.md"]["deletedAt"] > 0
    assert by["p.md"]["pinned"] is True and by["p.md"]["tags"] == ["工作", 'a"b']

    dst = tmp_path / "dst"
    first = ai("import", "--dir", wine_path(dst), "--path", wine_path(jpath))
    assert first.rc == 0 and first.json["imported"] == 3 and first.json["failed"] == 0, first
    for n in ["a.md", "p.md"]:
        assert (dst / n).read_bytes() == (src / n).read_bytes(), n
    assert (dst / ".trash" / "gone.md").read_bytes() == b"trashed"
    got = json.loads((dst / ".meta.json").read_bytes())["notes"]
    assert got["p.md"]["pinned"] is True and got["p.md"]["pinnedAt"] == 1714527000
    assert got["p.md"]["tags"] == ["工作", 'a"b'] and got["gone.md"]["deleted"] is True
    assert got["gone.md"]["deletedAt"] == by["gone.md"]["deletedAt"]
    assert "created" in got["a.md"]
    # The restored note keeps its modification time.
    assert ai("list", "--dir", wine_path(dst)).json["notes"][0]["mtime"] == \
        ai("list", "--dir", d).json["notes"][0]["mtime"]

    again = ai("import", "--dir", wine_path(dst), "--path", wine_path(jpath)).json
    assert (again["imported"], again["skipped"], again["failed"]) == (0, 3, 0)
    assert all(l.endswith("重复（标题+内容一致），跳过") for l in again["details"])
    forced = ai("import", "--dir", wine_path(dst), "--path", wine_path(jpath), "--force").json
    assert forced["imported"] == 3
    assert sorted(l.split(" → ")[-1] for l in forced["details"]) == \
        ["已导入为 a-2.md", "已导入为 gone-2.md", "已导入为 p-2.md"]
    assert (dst / ".trash" / "gone-2.md").read_bytes() == b"trashed"
    report = (dst / "export" / forced["logPath"].split("\\")[-1]).read_text(encoding="utf-8")
    assert report.startswith("批量导入报告 ") and "\n成功 3 · 跳过 0 · 失败 0\n\n" in report


def test_batch_import_of_mixed_sources(tmp_path):
    src = tmp_path / "src"
    (src / "sub").mkdir(parents=True)
    (src / "export").mkdir()
    (src / "export" / "old.md").write_text("left out")
    (src / ".hidden.md").write_text("left out")
    (src / "sub" / "n.md").write_bytes(b"---\r\ntitle: x\r\n---\r\nbody\r\n")
    (src / "gbk.txt").write_bytes(fx.gbk_text("中文笔记"))
    (src / "w.docx").write_bytes(fx.docx([["第一", "\n", "第二"], [], ["段"]]))
    (src / "e.enex").write_bytes(fx.enex([("T/1", "<div>a<br/>b</div><div><b>x</b></div>"), ("", "<p>空标题</p>")]))
    (src / "evil.enex").write_bytes(fx.ENEX_WITH_ENTITY)
    deepest = fx.zip_bytes([("d.md", "too deep")])
    nested = fx.zip_bytes([("inner.md", "inner"), ("deeper.zip", deepest)])
    (src / "pack.zip").write_bytes(fx.zip_bytes([
        ("../up.md", "x"), ("/abs.md", "x"), ("C:/drive.md", "x"), ("dir/", ""),
        ("dir/ok.md", "ok body"), ("pic.png", b"\x89PNG\r\n\x1a\n\x00\xff"), ("nested.zip", nested)]))
    (src / "bad.zip").write_bytes(b"PK not really")
    (src / "x.pdf").write_bytes(b"%PDF")

    r = ai("import", "--dir", wine_path(tmp_path / "notes"), "--path", wine_path(src))
    assert r.rc == 1, r  # something failed, the rest came in
    doc = r.json
    assert doc["ok"] is True
    det = doc["details"]
    want_contains = [
        "bad.zip → 压缩包损坏: ",
        "evil.enex → 不是有效的 enex 文件: ",
        "pack.zip → ../up.md → 已拒绝：压缩包内路径非法（疑似路径穿越）",
        "pack.zip → /abs.md → 已拒绝：压缩包内路径非法（疑似路径穿越）",
        "pack.zip → C:/drive.md → 已拒绝：压缩包内路径非法（疑似路径穿越）",
        "pack.zip → nested.zip → deeper.zip → zip 嵌套过深，已跳过",
        "x.pdf → 不支持的格式（支持 md/txt/json/zip/docx/enex）",
        "e.enex → T/1 → 已导入为 T_1.md",
        "e.enex → e → 已导入为 e.md",
        "gbk.txt → 失败: 编码不支持（疑似 GBK/GB18030），请先转码为 UTF-8 后重试",
        "pack.zip → dir/ok.md → 已导入为 ok.md",
        "pack.zip → pic.png → 失败: 编码不支持（疑似 GBK/GB18030），请先转码为 UTF-8 后重试",
        "pack.zip → nested.zip → inner.md → 已导入为 inner.md",
        "n.md → 已导入为 n.md",
        "w.docx → 已导入为 w.md",
    ]
    for w in want_contains:
        assert any(l.startswith(w) for l in det), (w, det)
    assert not any("old.md" in l or "hidden" in l or "dir/ →" in l for l in det)
    assert (doc["imported"], doc["skipped"], doc["failed"]) == (6, 0, len(det) - 6)
    notes = tmp_path / "notes"
    assert (notes / "w.md").read_text(encoding="utf-8") == "第一\n第二\n\n\n\n段"
    assert (notes / "T_1.md").read_text(encoding="utf-8") == "a\nb\n\n**x**"
    # A CR LF opening mark is no front matter: the block stays, with LF line ends.
    assert (notes / "n.md").read_bytes() == b"---\ntitle: x\n---\nbody\n"
    assert not (tmp_path / "up.md").exists() and not (notes / "up.md").exists()
    report = (notes / "export" / doc["logPath"].split("\\")[-1]).read_text(encoding="utf-8")
    assert report.split("\n")[3:] == det
