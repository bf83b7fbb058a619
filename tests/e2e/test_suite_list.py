"""The one list of the suite as the build, the tests and the benches read it
(scripts/suite.py over frame/programs.def): the records' fields as the
compiler takes them, whatever the strings and comments around them hold, and
the installed form holding each program where its record says."""
import sys

import pytest

from conftest import DIST, ROOT

sys.path.insert(0, str(ROOT / "scripts"))
import suite  # noqa: E402

FIXTURE = r'''
// A comment naming HX_PROGRAM(ghost, .exe = "ghost") is no record.
HX_PROGRAM(first,
           .exe = "hx-first",
           .tool = "one",
           .windowClass = "FirstMain",  // a comment with ) and , in it
           .mutex = "Local\\FirstData",
           .defaultPort = 9123,
           .announce = "HTTP: http://%s, (ready)",
           .maxBody = std::size_t(64) << 20)  // a whole document
HX_PROGRAM(hub, .exe = "hub", .icon = "icons/hub.ico", .altClass = "HubPet")
HX_PROGRAM(bare,
           .exe = "bare",
           .readyText = "已启动：\"%s\"")
'''

# name, exe, tool, icon, window class, second class, port
WANT = [
    ("first", "hx-first", "one", "one.ico", "FirstMain", "", 9123),
    ("hub", "hub", "", "icons/hub.ico", "", "HubPet", 0),
    ("bare", "bare", "", "bare.ico", "", "", 0),
]


def test_records_read_as_the_compiler_reads_them(tmp_path):
    path = tmp_path / "programs.def"
    path.write_text(FIXTURE, encoding="utf-8")
    got = [(p.name, p.exe, p.tool, p.icon, p.windowClass, p.altClass, p.port) for p in suite.programs(path)]
    assert got == WANT
    first, hub, _ = suite.programs(path)
    assert (first.path, first.icon_path) == ("tools/hx-first.exe", "tools/one.ico")
    assert (hub.path, hub.icon_path) == ("hub.exe", "icons/hub.ico")


@pytest.mark.parametrize("p", suite.programs(), ids=lambda p: p.exe)
def test_every_record_is_installed_with_its_icon(p):
    assert (DIST / p.path).is_file()
    assert (DIST / p.icon_path).is_file()


def test_names_are_the_records_own():
    ps = suite.programs()
    for key in ("name", "exe", "icon"):
        values = [getattr(p, key) for p in ps]
        assert len(set(values)) == len(values), key
    tools = [p.tool for p in ps if p.tool]
    assert len(set(tools)) == len(tools) == len(ps) - 1  # every program but the hub has its card
    assert suite.program("hx-diff.exe").windowClass == "HexiuDiffMainWnd"
    assert suite.by_tool("dudu").exe == "hxbeam" and suite.by_tool("site") is None
    with pytest.raises(KeyError):
        suite.program("hx-nosuch")
