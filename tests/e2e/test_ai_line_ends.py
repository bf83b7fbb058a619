"""How each program ends its machine output on a pipe: one JSON document, then
the program's own line end. The hub, the standalone reminder program, the
downloader, the developer toolbox and the to-do list end it with CR LF; every
other program with a bare line feed. Programs without an `ai` word are driven
through their headless mode; those with neither are listed with the reason."""
import json
import subprocess

import pytest

from conftest import DIST, _env, wine_path

CRLF, LF = "\r\n", "\n"
TOOLS = DIST / "tools"


def _tree(tmp):
    (tmp / "d").mkdir()
    (tmp / "d" / "f.txt").write_text("hi")
    return ["-headless", "-path", wine_path(tmp / "d")]


def _md(tmp):
    (tmp / "a.md").write_text("# 标题 <x>\n", encoding="utf-8")
    return ["ai", "html", "--in", wine_path(tmp / "a.md"), "--out", wine_path(tmp / "a.html")]


# exe, arguments (a function of a scratch folder where it needs one), exit code, line end
ROWS = [
    ("hxbox.exe", ["ai", "schema"], 0, CRLF),
    ("tools/hx-remind.exe", ["ai", "schema"], 0, CRLF),
    ("tools/hx-dl.exe", ["ai", "schema"], 0, CRLF),
    ("tools/hx-tool.exe", ["ai", "schema"], 0, CRLF),
    ("tools/hx-todo.exe", ["ai", "schema"], 0, CRLF),
    ("tools/hxclip.exe", ["ai", "stats"], 0, LF),  # no schema word: the cheapest local ones
    ("tools/hx-pass.exe", ["ai", "schema"], 0, LF),
    ("tools/hxvault.exe", ["ai", "strength", "--pwd", "abc"], 0, LF),
    ("tools/hxnotes.exe", ["ai"], 1, LF),
    ("tools/hxvpn-client.exe", ["ai", "status"], 0, LF),
    ("tools/hxsend.exe", ["ai", "status"], 0, LF),
    ("tools/hx-pdf.exe", ["ai", "schema"], 0, LF),
    ("tools/hx-pdf.exe", ["ai", "split"], 1, LF),
    ("tools/hxexport.exe", _md, 0, LF),  # it has no schema word
    ("tools/hxexport.exe", ["ai"], 1, LF),
    ("tools/hx-diff.exe", ["ai", "schema"], 0, LF),
    ("tools/hx-disk.exe", ["ai", "schema"], 0, LF),
    ("tools/hx-disk.exe", _tree, 0, LF),
    ("tools/hx-disk.exe", ["-headless", "-path", "Q:\\no\\such"], 1, LF),
    ("tools/hx-dup.exe", ["ai", "schema"], 0, LF),
    ("tools/hxrename.exe", ["ai", "history"], 0, LF),
    ("tools/hx-shred.exe", ["ai", "schema"], 0, LF),
    ("tools/hx-zip.exe", ["ai", "schema"], 0, LF),
    ("tools/hx-img.exe", ["ai", "schema"], 0, LF),
    ("tools/hx-img.exe", ["ai"], 1, LF),
    ("tools/hx-ocr.exe", ["-headless", "-json", "-image", "Q:\\no\\such.png"], 2, LF),  # no `ai` word
    ("tools/hx-net.exe", ["-headless", "-adapters"], 0, LF),  # no `ai` word
]

SKIPPED = [
    ("tools/hxsalary.exe", "no machine commands and no headless mode"),
    ("tools/hxbeam.exe", "no machine commands and no headless mode"),
    ("tools/hxtunnel-client.exe", "no machine commands; -version prints a text line, not a document"),
]


@pytest.mark.parametrize("exe,args,rc,end", ROWS, ids=[f"{r[0].split('/')[-1]}-{n}" for n, r in enumerate(ROWS)])
def test_machine_output_ends_in_the_programs_line_end(exe, args, rc, end, tmp_path):
    argv = args(tmp_path) if callable(args) else args
    p = subprocess.run(["wine", str(DIST / exe), *argv], cwd=str(tmp_path), env=_env(), stdin=subprocess.DEVNULL,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=90)
    out = p.stdout.decode("utf-8")
    assert p.returncode == rc, (p.returncode, out, p.stderr[-500:])
    assert out.endswith("}" + end), repr(out[-40:])
    # Inside the document lines end in a bare line feed; the only CR is the
    # one of the final line end, if the program's form has one.
    assert out.count("\r") == end.count("\r"), repr(out)
    doc = json.loads(out)  # one document, nothing after it but the line end
    assert isinstance(doc, dict) and doc


@pytest.mark.parametrize("exe,reason", SKIPPED, ids=[s[0].split("/")[-1] for s in SKIPPED])
def test_programs_without_machine_output(exe, reason):
    assert (DIST / exe).exists()
    pytest.skip(reason)
