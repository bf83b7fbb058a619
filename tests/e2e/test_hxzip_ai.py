"""hx-zip's `ai` machine commands on real files, each archive checked by an
independent reader (Python's zipfile and tarfile, unzip -l, tar tzf): what a
pack writes, how GBK names of old Chinese archives come out of a listing and
an unpack, and that an archive with one unsafe entry writes nothing."""
import gzip
import hashlib
import io
import os
import struct
import subprocess
import tarfile
import zipfile

import pytest

from conftest import DIST, TESTBIN, _env, run_ai, wine_path

HXZIP = DIST / "tools" / "hx-zip.exe"


def tree(root):
    out = {}
    for dirpath, dirs, files in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirs:
            out[os.path.normpath(os.path.join(rel, d)) + "/"] = None
        for f in files:
            out[os.path.normpath(os.path.join(rel, f))] = open(os.path.join(dirpath, f), "rb").read()
    return out


@pytest.fixture
def src(tmp_path):
    s = tmp_path / "项目"
    (s / "子目录").mkdir(parents=True)
    (s / "empty").mkdir()
    (s / "a.txt").write_bytes(b"alpha\n" * 1000)
    (s / "子目录" / "数据.bin").write_bytes(os.urandom(200000))
    (s / ("long" * 30 + ".txt")).write_bytes(b"long name")
    return s


def test_pack_zip_read_by_zipfile_and_unzip(src, tmp_path):
    out = tmp_path / "out" / "a.zip"
    extra = tmp_path / "b.txt"
    extra.write_bytes(b"bee")
    r = run_ai(HXZIP, "pack", "--src", f" {wine_path(src)} ; ;{wine_path(extra)} ", "--out", wine_path(out))
    assert r.rc == 0, r
    names = ["项目/", "项目/a.txt", "项目/empty/", f"项目/{'long' * 30}.txt", "项目/子目录/", "项目/子目录/数据.bin", "b.txt"]
    assert r.json == {"count": 7, "ok": True, "orig": 6000 + 200000 + 9 + 3, "out": wine_path(out),
                      "size": out.stat().st_size}
    with zipfile.ZipFile(out) as z:
        assert z.testzip() is None
        assert z.namelist() == names
        for info in z.infolist():
            assert bool(info.flag_bits & 0x800) == (not info.filename.isascii()), info.filename
            assert info.compress_type == (zipfile.ZIP_STORED if info.is_dir() else zipfile.ZIP_DEFLATED)
            # The extended timestamp holds the file's own Unix time.
            tag, size, flags, mtime = struct.unpack("<HHBI", info.extra[:9])
            assert (tag, size, flags) == (0x5455, 5, 1)
            if info.filename == "b.txt":
                assert mtime == int(extra.stat().st_mtime)
        assert z.read("项目/子目录/数据.bin") == (src / "子目录" / "数据.bin").read_bytes()
    listing = subprocess.run(["unzip", "-l", str(out)], capture_output=True, check=True).stdout
    assert b"b.txt" in listing and b"7 files" in listing

    # Unpacked again by the program itself: the same tree.
    dest = tmp_path / "x"
    r = run_ai(HXZIP, "unpack", "--src", wine_path(out), "--dest", wine_path(dest))
    assert r.rc == 0 and r.json == {"count": 7, "dir": wine_path(dest), "ok": True}
    assert tree(dest / "项目") == tree(src) and (dest / "b.txt").read_bytes() == b"bee"
    assert int((dest / "b.txt").stat().st_mtime) == int(extra.stat().st_mtime)


def test_pack_targz_read_by_tarfile_and_tar(src, tmp_path):
    out = tmp_path / "a.tgz"
    r = run_ai(HXZIP, "pack", "--src", wine_path(src / "子目录") + ";" + wine_path(src / "a.txt"),
               "--out", wine_path(out), "--format", " TarGz ", "--base", wine_path(src))
    assert r.rc == 0, r
    with tarfile.open(out, "r:gz") as t:
        members = t.getmembers()
        assert [m.name for m in members] == ["子目录", "子目录/数据.bin", "a.txt"]
        assert [m.type for m in members] == [tarfile.DIRTYPE, tarfile.REGTYPE, tarfile.REGTYPE]
        assert [oct(m.mode) for m in members] == ["0o755", "0o644", "0o644"]
        assert members[1].pax_headers.get("path") == "子目录/数据.bin"
        assert t.extractfile("a.txt").read() == b"alpha\n" * 1000
        assert members[2].mtime == int((src / "a.txt").stat().st_mtime)
    assert gzip.open(out).read()[-1024:] == b"\0" * 1024
    raw = out.read_bytes()
    assert raw[3] & 0x08 and raw[10:16] == b"a.tgz\0"  # the gzip header names the archive
    listing = subprocess.run(["tar", "tzf", str(out)], capture_output=True, check=True).stdout.decode()
    assert listing.split() == ["子目录/", "子目录/数据.bin", "a.txt"]
    # Without --format the archive is a zip whatever the name says.
    out2 = tmp_path / "b.tar.gz"
    assert run_ai(HXZIP, "pack", "--src", wine_path(src / "a.txt"), "--out", wine_path(out2)).rc == 0
    assert zipfile.is_zipfile(out2)


def stream(seed, n):
    """n bytes that deflate poorly, the same on every machine."""
    out = bytearray()
    i = 0
    while len(out) < n:
        out += hashlib.sha256(f"{seed}/{i}".encode()).digest()
        i += 1
    return bytes(out[:n])


def text(seed, n):
    """n bytes of source-like text, drawn from the same stream."""
    words = [b"int ", b"return ", b"struct ", b"value", b";\n", b"(void)", b"  ", b"0x1F", b"#include "]
    out = bytearray()
    for b in stream(seed, n // 3 + 16):
        out += words[b % len(words)]
        if len(out) >= n:
            break
    return bytes(out[:n])


def mixed_tree(root):
    """Files of every kind a pack meets: text and random bytes of many sizes
    (some at the edges of the pieces files are read in, two of several
    megabytes), empty files, an empty folder, Chinese names, deep folders;
    every byte and every time fixed."""
    files = {"空.txt": b"", "名字/说明.txt": "你好，世界\n".encode() * 50}
    for i in range(120):
        size = (i * 7919) % 60000
        files[f"src/m{i // 20}/f{i:03}.{'bin' if i % 4 == 0 else 'txt'}"] = (stream if i % 4 == 0 else text)(i, size)
    for n in (262143, 262144, 262145):
        files[f"edge/{n}.txt"] = text(n, n)
    files["big/text.txt"] = text("big", 5 << 20)
    files["big/random.bin"] = stream("big", 3 << 20)
    (root / "empty" / "deeper").mkdir(parents=True)
    for rel, data in files.items():
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_bytes(data)
    t = 1700000000
    for i, path in enumerate(sorted(root.rglob("*"), key=lambda p: (-len(p.parts), str(p)))):
        os.utime(path, (t + i, t + i))
    os.utime(root, (t, t))
    return files


# The archive hx-zip wrote for this tree when it packed on one thread. Its
# workers may interleave however they like: the bytes stay these.
MIXED_SHA256 = "3b38c9d38dfab6ed872a20cd4d3b0b7e8dba39dc15bcdde196ef93561cfaa9ed"


def test_pack_of_mixed_files_keeps_its_bytes(tmp_path):
    src = tmp_path / "mixed"
    files = mixed_tree(src)
    out = tmp_path / "m.zip"
    r = run_ai(HXZIP, "pack", "--src", wine_path(src), "--out", wine_path(out), env={"TZ": "UTC"}, timeout=120)
    assert r.rc == 0, r
    folders = 1 + sum(p.is_dir() for p in src.rglob("*"))
    assert r.json["count"] == len(files) + folders and r.json["orig"] == sum(map(len, files.values())), r
    with zipfile.ZipFile(out) as z:
        assert z.testzip() is None
        assert {n[len("mixed/"):]: z.read(n) for n in z.namelist() if not n.endswith("/")} == files
    assert hashlib.sha256(out.read_bytes()).hexdigest() == MIXED_SHA256


def gbk_zip(path, entries):
    """A zip whose names are stored as the given bytes without the UTF-8 flag
    (or with it, for str names), as old Chinese archivers wrote them."""
    buf = io.BytesIO()
    placeholders = []
    with zipfile.ZipFile(buf, "w") as z:
        for i, (name, data) in enumerate(entries):
            if isinstance(name, bytes):
                ph = (f"~{i}~" + "x" * len(name))[:len(name)]
                placeholders.append((ph.encode(), name))
                z.writestr(ph, data)
            else:
                z.writestr(name, data)
    raw = buf.getvalue()
    for ph, name in placeholders:
        assert raw.count(ph) == 2
        raw = raw.replace(ph, name)
    path.write_bytes(raw)


def test_gbk_names_listed_and_unpacked(tmp_path):
    arc = tmp_path / "old.zip"
    gbk_zip(arc, [("中文目录/说明.txt".encode("gbk"), b"gbk"), ("caf\u00e9.txt".encode("utf-8"), b"latin"),
                  ("plain.txt", b"p"), ("新.txt", b"u")])
    r = run_ai(HXZIP, "list", "--src", wine_path(arc))
    assert r.rc == 0, r
    doc = r.json
    assert doc["encoding_hint"] == "mixed"
    got = [(e["name"], e["encoding"], e["is_dir"], e["size"]) for e in doc["entries"]]
    assert got == [("中文目录/说明.txt", "gbk", False, 3), ("caf" + "é.txt".encode("utf-8").decode("gbk"), "gbk", False, 5),
                   ("plain.txt", "ascii", False, 1), ("新.txt", "utf8", False, 1)]
    assert "\ufffd" in doc["entries"][0]["raw"]  # the GBK bytes are not UTF-8
    e = doc["entries"][2]
    assert list(e) == ["name", "raw", "size", "compressed", "modified", "encoding", "is_dir"]
    # Without an extended timestamp the listing shows the stored MS-DOS time.
    assert e["modified"] == "%04d-%02d-%02d %02d:%02d:%02d" % zipfile.ZipFile(arc).infolist()[2].date_time
    dest = tmp_path / "out"
    r = run_ai(HXZIP, "unpack", "--src", wine_path(arc), "--dest", wine_path(dest))
    assert r.rc == 0 and r.json["count"] == 4
    assert (dest / "中文目录" / "说明.txt").read_bytes() == b"gbk"


@pytest.mark.parametrize("bad, msg", [
    ("../evil.txt", '不安全的压缩包条目路径（包含 ..）: "../evil.txt"'),
    ("C:/x.txt", '不安全的压缩包条目路径（绝对路径）: "C:/x.txt"'),
    ("/etc/x", '不安全的压缩包条目路径: "/etc/x"'),
    ("ok/../../x", '不安全的压缩包条目路径（包含 ..）: "ok/../../x"'),
    ("aux.txt", '不安全的压缩包条目路径: "aux.txt"'),
])
def test_unsafe_zip_entry_writes_nothing(tmp_path, bad, msg):
    arc = tmp_path / "evil.zip"
    with zipfile.ZipFile(arc, "w") as z:
        z.writestr("good.txt", b"g")
        z.writestr(zipfile.ZipInfo(bad), b"evil")
        z.writestr("later.txt", b"l")
    dest = tmp_path / "d" / "out"
    r = run_ai(HXZIP, "unpack", "--src", wine_path(arc), "--dest", wine_path(dest))
    assert r.rc == 1 and r.json == {"error": msg, "ok": False}
    assert not (tmp_path / "d").exists() and sorted(p.name for p in tmp_path.iterdir()) == ["evil.zip"]


def patched_zip(path, members, patch):
    """A zip made by zipfile whose central directory record of the last
    member is then rewritten by patch(record bytes) -> new record bytes."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            z.writestr(name, data)
    b = path.read_bytes()
    eocd = b.rindex(b"PK\x05\x06")
    cd_size, cd_at = struct.unpack("<II", b[eocd + 12:eocd + 20])
    last = b.rindex(b"PK\x01\x02", cd_at, eocd)
    rec = patch(b[last:eocd])
    cd_size += len(rec) - (eocd - last)
    tail = b[eocd:eocd + 12] + struct.pack("<II", cd_size, cd_at) + b[eocd + 20:]
    path.write_bytes(b[:last] + rec + tail)


def test_unpack_stops_a_member_inflating_past_its_stated_size(tmp_path):
    """64 MiB of zeros (64 KiB packed) declaring 1000 bytes: the unpack stops
    at the declared size with its own message and no part of the member
    stays, also where it was replacing a file of its name."""
    arc = tmp_path / "bomb.zip"
    patched_zip(arc, [("ok.txt", b"fine"), ("bomb.bin", bytes(64 << 20))],
                lambda r: r[:24] + struct.pack("<I", 1000) + r[28:])
    assert arc.stat().st_size < 200000
    msg = "解压文件失败 bomb.bin: 条目解压后超过其声明的大小（1000 字节），疑似压缩炸弹，已停止"
    fresh, old = tmp_path / "fresh", tmp_path / "old"
    old.mkdir()
    (old / "bomb.bin").write_bytes(b"the old bytes")
    for dest in (fresh, old):
        r = run_ai(HXZIP, "unpack", "--src", wine_path(arc), "--dest", wine_path(dest))
        assert r.rc == 1 and r.json == {"error": msg, "ok": False}, r
    for dest in (fresh, old):
        assert sorted(p.name for p in dest.iterdir()) == ["ok.txt"]


def test_unpack_refuses_stated_sizes_beyond_the_free_space(tmp_path):
    """A member declaring 1 PiB (a Zip64 size) is refused before the
    destination is made; the listing shows the stated size."""
    arc = tmp_path / "huge.zip"
    pib = 1 << 50

    def zip64(r):
        nl, xl = struct.unpack("<HH", r[28:32])
        extra = struct.pack("<HHQ", 1, 8, pib)
        return r[:24] + b"\xff\xff\xff\xff" + r[28:30] + struct.pack("<H", xl + len(extra)) + r[32:46 + nl] + \
            extra + r[46 + nl:]
    patched_zip(arc, [("a.txt", b"small"), ("huge.bin", b"x" * 1000)], zip64)
    listed = run_ai(HXZIP, "list", "--src", wine_path(arc))
    assert listed.rc == 0 and [e["size"] for e in listed.json["entries"]] == [5, pib], listed
    dest = tmp_path / "d" / "out"
    r = run_ai(HXZIP, "unpack", "--src", wine_path(arc), "--dest", wine_path(dest))
    assert r.rc == 1, r
    err = r.json["error"]
    assert err.startswith("目标磁盘空间不足：解压约需 1048576.00 GB，目标磁盘可用 ") and \
        err.endswith(" 空闲，已停止（未写入任何文件）"), err
    assert not (tmp_path / "d").exists()


def test_failed_pack_leaves_the_old_archive_as_it_was(tmp_path):
    """A source file held open without sharing by another process fails the
    pack in its turn; the archive already at --out stays byte for byte and no
    temporary file is left beside it. Once the file is free the pack replaces
    the archive."""
    src = tmp_path / "src"
    src.mkdir()
    (src / "a.txt").write_bytes(os.urandom(300000))
    (src / "b.txt").write_bytes(b"held")
    out = tmp_path / "out" / "a.zip"
    out.parent.mkdir()
    old = os.urandom(5000)
    for fmt in ("zip", "targz"):
        out.write_bytes(old)
        holder = subprocess.Popen(["wine", str(TESTBIN / "holdfile.exe"), wine_path(src / "b.txt")], env=_env(),
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        try:
            assert holder.stdout.readline() == b"held\n"
            r = run_ai(HXZIP, "pack", "--src", wine_path(src), "--out", wine_path(out), "--format", fmt)
        finally:
            holder.stdin.close()
            holder.wait(timeout=30)
        assert r.rc == 1 and r.json["error"].startswith(f"读取文件失败 {wine_path(src / 'b.txt')}: open "), r
        assert out.read_bytes() == old
        assert [p.name for p in out.parent.iterdir()] == ["a.zip"]
    r = run_ai(HXZIP, "pack", "--src", wine_path(src), "--out", wine_path(out))
    assert r.rc == 0 and r.json["size"] == out.stat().st_size, r
    with zipfile.ZipFile(out) as z:
        assert z.namelist() == ["src/", "src/a.txt", "src/b.txt"] and z.read("src/b.txt") == b"held"
    assert [p.name for p in out.parent.iterdir()] == ["a.zip"]


# Wine shows a Unix link to a folder as a reparse point, as Windows shows a
# junction. The check of each entry's way remembers folders found plain or
# missing; these orders would pass a link if it remembered too much.
@pytest.mark.parametrize("fmt", ["zip", "targz"])
@pytest.mark.parametrize("members", [
    ["d/ok.txt", "d/sub/ok.txt", "d/lnk/x.txt"],  # a link below a folder already found plain
    ["l/x.txt", "lnk/x.txt"],                      # a missing folder whose name begins the link's
])
def test_unpack_never_writes_through_a_link_in_the_destination(tmp_path, fmt, members):
    outside, dest = tmp_path / "outside", tmp_path / "dest"
    outside.mkdir()
    (dest / "d").mkdir(parents=True)
    (dest / "lnk").symlink_to(outside, target_is_directory=True)
    (dest / "d" / "lnk").symlink_to(outside, target_is_directory=True)
    arc = tmp_path / ("a.zip" if fmt == "zip" else "a.tgz")
    if fmt == "zip":
        with zipfile.ZipFile(arc, "w") as z:
            for m in members:
                z.writestr(m, b"x")
    else:
        with tarfile.open(arc, "w:gz") as t:
            for m in members:
                info = tarfile.TarInfo(m)
                info.size = 1
                t.addfile(info, io.BytesIO(b"x"))
    r = run_ai(HXZIP, "unpack", "--src", wine_path(arc), "--dest", wine_path(dest))
    assert r.rc == 1 and r.json["error"] == '不安全的压缩包条目路径（越界）: "%s"' % members[-1], r
    assert list(outside.iterdir()) == []
    assert sorted(p.name for p in dest.rglob("*")) == ["d", "lnk", "lnk"]  # nothing written


def test_pack_does_not_walk_into_a_link(tmp_path):
    outside, s = tmp_path / "outside", tmp_path / "s"
    outside.mkdir()
    (outside / "secret.txt").write_bytes(b"s")
    (s / "sub").mkdir(parents=True)
    (s / "sub" / "a.txt").write_bytes(b"a")
    (s / "lnk").symlink_to(outside, target_is_directory=True)
    arc = tmp_path / "p.zip"
    r = run_ai(HXZIP, "pack", "--src", wine_path(s), "--out", wine_path(arc))
    assert r.rc == 0, r
    assert zipfile.ZipFile(arc).namelist() == ["s/", "s/sub/", "s/sub/a.txt"]


def test_tar_links_become_plain_files_and_traversal_is_refused(tmp_path):
    arc = tmp_path / "links.tar.gz"
    with tarfile.open(arc, "w:gz", format=tarfile.PAX_FORMAT) as t:
        for name, kind, target in [("./", tarfile.DIRTYPE, ""), ("d", tarfile.DIRTYPE, ""),
                                   ("d/link", tarfile.SYMTYPE, "/etc/passwd"), ("d/hard", tarfile.LNKTYPE, "d/link")]:
            info = tarfile.TarInfo(name)
            info.type, info.linkname = kind, target
            t.addfile(info)
        data = b"payload"
        info = tarfile.TarInfo("d/f.txt")
        info.size, info.mtime = len(data), 1700000000
        t.addfile(info, io.BytesIO(data))
    dest = tmp_path / "out"
    r = run_ai(HXZIP, "unpack", "--src", wine_path(arc), "--dest", wine_path(dest))
    assert r.rc == 0 and r.json["count"] == 5, r
    for n in ("link", "hard"):
        p = dest / "d" / n
        assert p.is_file() and not p.is_symlink() and p.read_bytes() == b""
    assert (dest / "d" / "f.txt").read_bytes() == b"payload"
    assert int((dest / "d" / "f.txt").stat().st_mtime) == 1700000000

    evil = tmp_path / "evil.tgz"
    with tarfile.open(evil, "w:gz") as t:
        info = tarfile.TarInfo("../../escape.txt")
        info.size = 1
        t.addfile(info, io.BytesIO(b"e"))
    r = run_ai(HXZIP, "unpack", "--src", wine_path(evil), "--dest", wine_path(tmp_path / "e"))
    assert r.rc == 1 and r.json["error"] == '不安全的压缩包条目路径（包含 ..）: "../../escape.txt"'
    assert not (tmp_path / "e").exists()


def test_sniffing_by_content_then_name(tmp_path):
    arc = tmp_path / "really.zip"  # a tar.gz with a zip name
    with tarfile.open(arc, "w:gz") as t:
        info = tarfile.TarInfo("x.txt")
        t.addfile(info, io.BytesIO(b""))
    r = run_ai(HXZIP, "list", "--src", wine_path(arc))
    assert r.rc == 0 and [e["name"] for e in r.json["entries"]] == ["x.txt"] and r.json["encoding_hint"] == "ascii"
    rar = tmp_path / "a.rar"
    rar.write_bytes(b"Rar!\x1a\x07")
    r = run_ai(HXZIP, "list", "--src", wine_path(rar))
    assert r.rc == 1 and r.json == {"error": "无法识别的压缩包格式（仅支持 zip 与 tar.gz/tgz）", "ok": False}


@pytest.mark.parametrize("args, msg", [
    ((), "缺少子命令，可用: pack / unpack / list / schema"),
    (("zip",), "未知子命令: zip（可用: pack / unpack / list / schema）"),
    (("list",), "list 需要 --src 压缩包路径"),
    (("list", "--src"), None),  # "--src" alone is the value "true": a file that does not exist
    (("pack", "--out", "x.zip"), 'pack 需要 --src 参数（多个路径用分号分隔，如 --src "D:\\a;D:\\b.txt"）'),
    (("pack", "--src", "a"), "pack 需要 --out 输出文件路径"),
    (("unpack", "--src", "a.zip"), "unpack 需要 --src 压缩包路径与 --dest 目标目录"),
    (("unpack", "--src", "Z:\\no\\such.zip", "--dest", "Z:\\tmp\\x"), "压缩包不存在: Z:\\no\\such.zip"),
    (("pack", "--src", "Z:\\no\\such", "--out", "Z:\\tmp\\x.zip"), "路径不存在: Z:\\no\\such"),
    (("pack", "--src", "Z:\\tmp", "--out", "Z:\\tmp\\x.zip", "--format", "tar"),
     '不支持的打包格式 "tar"（仅支持 zip / targz）'),
])
def test_command_errors(args, msg):
    r = run_ai(HXZIP, *args)
    assert r.rc == 1, r
    if msg is None:
        assert r.json["ok"] is False and r.json["error"]
    else:
        assert r.json == {"error": msg, "ok": False}


def test_schema_port_from_variable():
    r = run_ai(HXZIP, "schema", env={"HX_ZIP_PORT": "9999"})
    assert r.rc == 0
    doc = r.json
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫压缩", "hx-zip", 9999, "1.1.0")
    assert [(e["method"], e["path"]) for e in doc["endpoints"]] == [
        ("POST", "/api/pack"), ("POST", "/api/unpack"), ("POST", "/api/list"), ("GET", "/api/browse"),
        ("GET", "/api/ai/schema")]
    assert list(doc["endpoints"][0]) == ["method", "path", "desc", "params", "example"]
    assert list(doc["endpoints"][0]["params"]) == ["base", "format", "out", "paths"]
    assert doc["endpoints"][1]["example"] == ('curl.exe -X POST -H "Content-Type: application/json" -d '
                                              '"{\\"src\\":\\"D:/x.zip\\",\\"dest\\":\\"D:/out\\"}" '
                                              'http://127.0.0.1:9710/api/unpack')
    assert doc["endpoints"][3]["example"] == 'curl.exe "http://127.0.0.1:9710/api/browse?path=D:/"'
    assert doc["endpoints"][4]["params"] == {}
    assert run_ai(HXZIP, "schema", env={"HX_ZIP_PORT": "-3"}).json["port"] == 9710
