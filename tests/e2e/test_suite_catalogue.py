"""The installed form as the hub sees it: the programs built into dist/tools
are found through the hub's catalogue, reported runnable, and can be opened
and ended from the hub's control channel."""
import sys
import time

from conftest import DIST, ROOT, find_window, free_port, http, start_program, wine_path

sys.path.insert(0, str(ROOT / "scripts"))
import suite  # noqa: E402

HXBOX = DIST / "hxbox.exe"

# The catalogue ids opened and ended here; the executable and the window
# class the hub waits for come from the programs' records (the to-do list
# shows its pet first, the window of its second class).
OPENED = ["tool", "pdf", "diff", "vault", "dl", "remind-legacy", "dup", "rename", "shred", "zip", "img", "ocr", "todo"]
BUILT = [(p.tool, p.exe + ".exe", p.altClass if p.exe == "hx-todo" else p.windowClass)
         for p in map(suite.by_tool, OPENED)]


def test_built_tools_are_found_runnable_opened_and_ended(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    port = free_port()
    start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)

    tools = http("GET", port, "/api/tools").json["tools"]
    for tid, exe, cls in BUILT:
        assert (DIST / "tools" / exe).is_file()
        assert tools[tid]["available"] is True, tools[tid]
        assert tools[tid]["availability"] == "可运行"
        assert len(tools[tid]["exe_mtime"]) == 19

        opened = http("POST", port, "/api/tools", {"tool": tid, "open": True}, timeout=30).json
        assert opened["running"] is True, opened
        assert find_window(cls, env=fresh_prefix, timeout=10) is not None

        ended = http("POST", port, "/api/tools/exit", {"tool": tid}, timeout=30).json
        assert ended["ok"] is True and ended["running"] is False, ended
        deadline = time.time() + 10
        while find_window(cls, env=fresh_prefix, timeout=0) and time.time() < deadline:
            time.sleep(0.2)
        assert find_window(cls, env=fresh_prefix, timeout=0) is None
