"""What hx-pdf does with an output that already exists, for every command that
writes one and through both doors (control channel and `ai`): a file that
is not a PDF is refused by name and kept byte for byte, with nothing written
beside it; a PDF is replaced whole by the new document."""
import pytest

import conftest
from conftest import DIST, free_port, http, run_ai, start_program, wine_path
from hxpdf_fixtures import classic_pdf, image, page_sizes, qpdf_check

HXPDF = DIST / "tools" / "hx-pdf.exe"
W = wine_path


@pytest.fixture(scope="module")
def port(fresh_prefix):
    p = free_port()
    prog = start_program(HXPDF, ["-port", p], env=fresh_prefix, port=p)
    conftest._started.remove(prog)
    yield p
    prog.stop()


def channel(port, route, body):
    r = http("POST", port, route, body)
    return r.status == 200, r.json


def ai(word, flags):
    r = run_ai(HXPDF, word, *[x for k, v in flags.items() for x in (f"--{k}", v)])
    assert r.rc == (0 if r.json.get("ok") else 1), r
    return r.rc == 0, r.json


# (command, the output it writes in folder d, how each door asks for it)
COMMANDS = {
    "merge": ("precious.txt",
              lambda s, d: ("/api/merge", {"srcs": [W(s["a"]), W(s["b"])], "out": W(d / "precious.txt")}),
              lambda s, d: ("merge", {"srcs": f"{W(s['a'])};{W(s['b'])}", "out": W(d / "precious.txt")})),
    "img2pdf": ("precious.txt",
                lambda s, d: ("/api/img2pdf", {"files": [W(s["img"])], "out": W(d / "precious.txt")}),
                lambda s, d: ("img2pdf", {"files": W(s["img"]), "out": W(d / "precious.txt")})),
    # The second of split's two outputs is the one in the way.
    "split": ("a_2.pdf",
              lambda s, d: ("/api/split", {"src": W(s["a"]), "ranges": "1,2", "out_dir": W(d)}),
              lambda s, d: ("split", {"src": W(s["a"]), "ranges": "1,2", "out-dir": W(d)})),
}


@pytest.fixture(scope="module")
def srcs(tmp_path_factory):
    d = tmp_path_factory.mktemp("src")
    return {"a": classic_pdf(d / "a.pdf", [(100, 200), (300, 400)]), "b": classic_pdf(d / "b.pdf", [(500, 600)]),
            "img": image(d / "i.png", "-size", "20x10", "xc:white")}


def ask(door, port, command, s, d):
    _, on_channel, on_ai = COMMANDS[command]
    if door == "channel":
        return channel(port, *on_channel(s, d))
    return ai(*on_ai(s, d))


@pytest.mark.parametrize("door", ["channel", "ai"])
@pytest.mark.parametrize("command", list(COMMANDS))
def test_an_existing_output_that_is_not_a_pdf_is_refused_and_kept(port, srcs, tmp_path, door, command):
    name = COMMANDS[command][0]
    target = tmp_path / name
    target.write_bytes(b"precious words, not a PDF\n")
    ok, doc = ask(door, port, command, srcs, tmp_path)
    assert not ok and doc == {"error": "输出文件已存在且不是 PDF，未覆盖: " + W(target), "ok": False}
    assert target.read_bytes() == b"precious words, not a PDF\n"
    assert sorted(p.name for p in tmp_path.iterdir()) == [name]


@pytest.mark.parametrize("door", ["channel", "ai"])
@pytest.mark.parametrize("command", list(COMMANDS))
def test_an_existing_pdf_output_is_replaced_whole(port, srcs, tmp_path, door, command):
    name = COMMANDS[command][0]
    target = classic_pdf(tmp_path / name, [(7, 7)] * 5)
    ok, doc = ask(door, port, command, srcs, tmp_path)
    assert ok and doc["ok"] is True, doc
    qpdf_check(target)
    want = {"merge": [(100, 200), (300, 400), (500, 600)], "img2pdf": [(20, 10)], "split": [(300, 400)]}[command]
    assert [s[:2] for s in page_sizes(target)] == want
    left = {"merge": [name], "img2pdf": [name], "split": ["a_1.pdf", "a_2.pdf"]}[command]
    assert sorted(p.name for p in tmp_path.iterdir()) == left
