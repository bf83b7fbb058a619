"""Every place of the suite where a file name arrives from outside and
becomes a file, fed the same hostile names: the notes' three imports (an
uploaded file, a folder's entries, a zip member through the batch import),
hx-zip's unpack, hxsend's receive, hx-dl's Content-Disposition name and
hxbeam's phone upload. Each stored file is found by its bytes anywhere
under the test's folder, so a name that led out of its folder is seen too.

Whatever a program does with such a name (cleans it or refuses it), what
lands on disk lies in the folder it was meant for and is a name the
platform keeps as written: no bidirectional control (which reorders the
name on screen: "a" U+202E "exe.md" shows as "adm.exe"), no separator, no
":" stream, no trailing dot or blank, no device name."""
import contextlib
import os
import re
import shutil
import sys
import time
import zipfile
from datetime import date
from urllib.parse import quote

import pytest

import conftest
from conftest import DIST, ROOT, free_port, http, run_ai, start_program, wait_until, wine_path
from dl_range_server import File, Server
from test_hxbeam import lan_address, upload, window_qr

sys.path.insert(0, str(ROOT / "tests"))
import hxnotes_fixtures as fx  # noqa: E402

BIDI = re.compile("[\u200e\u200f\u202a-\u202e\u2066-\u2069]")
DEVICE = re.compile(r"(?i)^(con|prn|aux|nul|com[0-9¹²³]|lpt[0-9¹²³]|conin\$|conout\$|clock\$) *(\.|$)")

# The names as sent. A folder cannot hold the first three, so the folder
# import meets the others only.
NAMES = [
    "../../up.md",
    "..\\..\\up2.md",
    "sub/inner.md",
    "a\u202eexe.md",
    "\u2066b\u2069\u200f.md",
    "CON.md",
    "nul.txt.md",
    "trail.md. ",
    "note.md:hidden.md",
]
FOLDER_NAMES = NAMES[3:]

# What each entry point stores under its folder for each name (None: refused,
# nothing written). The programs differ in how they clean a name; what they
# share is the safety rule judged for every file below.
STORED = {
    "hxnotes files": ["up.md", "up2.md", "inner.md", "a_exe.md", "_b__.md", None, None, None, "note.md_hidden.md"],
    "hxnotes folder": ["a_exe.md", "_b__.md", None, None, None, "note.md_hidden.md"],
    "hxnotes batch": [None, None, "inner.md", "a_exe.md", "_b__.md", None, None, "trail.md", "note.md_hidden.md"],
    "hx-zip unpack": [None, None, "sub/inner.md", "a_exe.md", "_b__.md", None, None, None, None],
    "hxsend receive": ["up.md", "up2.md", "inner.md", "a_exe.md", "_b__.md", "_CON.md", "_nul.txt.md", "trail.md",
                       "note.md_hidden.md"],
    "hx-dl name": [".._.._up.md", ".._.._up2.md", "sub_inner.md", "a_exe.md", "_b__.md", "_CON.md", "_nul.txt.md",
                   "trail.md", "note.md_hidden.md"],
    "hxbeam upload": ["up.md", "up2.md", "inner.md", "a_exe.md", "_b__.md", "_CON.md", "_nul.txt.md", "trail.md",
                      "note.md_hidden.md"],
}


def payload(entry, i):
    return f"{entry} #{i} {os.urandom(6).hex()}\n".encode()


def multipart(field, files, boundary="----outside-names"):
    out = b""
    for name, data in files:
        out += (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; filename=\"{name}\"\r\n"
                "Content-Type: application/octet-stream\r\n\r\n").encode() + data + b"\r\n"
    return out + f"--{boundary}--\r\n".encode(), f"multipart/form-data; boundary={boundary}"


@contextlib.contextmanager
def program(exe, args, env, port):
    prog = start_program(exe, [*args, "-port", port], env=env, port=port)
    try:
        yield
    finally:
        prog.stop()


def notes_program(env, base):
    return program(DIST / "tools" / "hxnotes.exe", ["-dir", wine_path(base / "notes")], env, free_port())


def hxnotes_files(env, base, sent):
    port = free_port()
    with program(DIST / "tools" / "hxnotes.exe", ["-dir", wine_path(base / "notes")], env, port):
        body, ctype = multipart("files", sent)
        r = http("POST", port, "/api/import/files", body, {"Content-Type": ctype})
        assert r.status == 200, r
    return base / "notes"


def hxnotes_folder(env, base, sent):
    src = base / "from"
    src.mkdir()
    for name, data in sent:
        (src / name).write_bytes(data)
    port = free_port()
    with program(DIST / "tools" / "hxnotes.exe", ["-dir", wine_path(base / "notes")], env, port):
        r = http("POST", port, "/api/import/folder", {"path": wine_path(src)})
        assert r.status == 200, r
    shutil.rmtree(src)  # its own copies would be found by their bytes
    return base / "notes"


def hxnotes_batch(env, base, sent):
    arc = base / "in.zip"
    with zipfile.ZipFile(arc, "w") as z:
        for name, data in sent:
            z.writestr(zipfile.ZipInfo(name), data)
    port = free_port()
    with program(DIST / "tools" / "hxnotes.exe", ["-dir", wine_path(base / "notes")], env, port):
        r = http("POST", port, "/api/import/batch", {"path": wine_path(arc)}, timeout=60)
        assert r.status == 200, r
    arc.unlink()
    return base / "notes"


def hxzip_unpack(env, base, sent):
    dest = base / "out"
    for i, (name, data) in enumerate(sent):
        arc = base / f"{i}.zip"
        with zipfile.ZipFile(arc, "w") as z:
            z.writestr(zipfile.ZipInfo(name), data)
        run_ai(DIST / "tools" / "hx-zip.exe", "unpack", "--src", wine_path(arc), "--dest", wine_path(dest), env=env)
        arc.unlink()
    return dest


def hxsend_receive(env, base, sent):
    (base / "app").mkdir()
    shutil.copy(DIST / "tools" / "hxsend.exe", base / "app" / "hxsend.exe")
    port = free_port()
    with program(base / "app" / "hxsend.exe", ["-name", "甲机", "-dir", wine_path(base / "inbox")], env, port):
        for name, data in sent:
            body, ctype = multipart("file", [(name, data)])
            assert http("POST", port, "/api/recv-file", body, {"Content-Type": ctype}).status == 200, name
    return base / "inbox"


def hxdl_name(env, base, sent):
    (base / "data").mkdir()
    out = base / "dl"
    out.mkdir()
    srv = Server()
    port = free_port()
    try:
        with program(DIST / "tools" / "hx-dl.exe", ["-dir", wine_path(base / "data")], env, port):
            ids = []
            for i, (name, data) in enumerate(sent):
                srv.files[f"/f{i}"] = File(data, disposition="attachment; filename*=UTF-8''" + quote(name, safe=""))
                r = run_ai(DIST / "tools" / "hx-dl.exe", "add", "--url", srv.url(f"/f{i}"), "--out", wine_path(out),
                           env={**env, "HX_DL_PORT": str(port)})
                assert r.rc == 0, r
                ids.append(r.json["id"])
            for tid in ids:
                assert run_ai(DIST / "tools" / "hx-dl.exe", "wait", "--id", tid,
                              env={**env, "HX_DL_PORT": str(port)}).rc == 0
    finally:
        srv.close()
    return out


def hxbeam_upload(env, base, sent):
    root = base / "recv"
    port = free_port()
    with lan_address(), program(DIST / "tools" / "hxbeam.exe", ["-dir", wine_path(root)], env, port):
        addr = window_qr(env, base / "qr.png")
        token = re.search(r"t=([0-9a-f]{8})", addr or "").group(1)
        st, _ = upload(port, token, [("file", name, data) for name, data in sent])
        assert st == 200
    (base / "qr.png").unlink()
    return root / date.today().isoformat()


ENTRIES = {
    "hxnotes files": (hxnotes_files, NAMES),
    "hxnotes folder": (hxnotes_folder, FOLDER_NAMES),
    "hxnotes batch": (hxnotes_batch, NAMES),
    "hx-zip unpack": (hxzip_unpack, NAMES),
    "hxsend receive": (hxsend_receive, NAMES),
    "hx-dl name": (hxdl_name, NAMES),
    "hxbeam upload": (hxbeam_upload, NAMES),
}


def safe_name(name):
    return (not BIDI.search(name) and not re.search(r'[\\/:*?"<>|\x00-\x1f]', name) and name[-1] not in ". "
            and not DEVICE.match(name) and name not in (".", ".."))


@pytest.mark.parametrize("entry", list(ENTRIES))
def test_every_outside_name_is_stored_safely_inside_its_folder(fresh_prefix, tmp_path, entry):
    deliver, names = ENTRIES[entry]
    base = tmp_path / "in" / "deep"
    base.mkdir(parents=True)
    sent = [(name, payload(entry, i)) for i, name in enumerate(names)]
    folder = deliver(fresh_prefix, base, sent)
    # Every file under the test's folder, by its bytes.
    found = {}
    for p in tmp_path.rglob("*"):
        if p.is_file():
            found.setdefault(p.read_bytes(), []).append(p)
    got = []
    for name, data in sent:
        where = found.get(data, [])
        assert len(where) <= 1, (name, where)
        if not where:
            got.append(None)
            continue
        rel = where[0].relative_to(folder) if where[0].is_relative_to(folder) else where[0]
        assert where[0].is_relative_to(folder), f"{name!r} was written outside its folder: {where[0]}"
        assert all(safe_name(part) for part in rel.parts), f"{name!r} stored as {rel}"
        got.append(rel.as_posix())
    assert dict(zip(names, got)) == dict(zip(names, STORED[entry]))
