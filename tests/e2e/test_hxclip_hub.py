"""The hub and the real clipboard history: its catalogue row `clip` finds
hxclip.exe in the tools root, autostarts it hidden, and summons its window."""
import json
import shutil

from conftest import DIST, find_window, free_port, http, run_ai, start_program, wait_until, wine_path

HXBOX = DIST / "hxbox.exe"


def test_hub_starts_and_summons_the_clipboard_history(fresh_prefix, tmp_path):
    root = tmp_path / "tools"
    root.mkdir()
    shutil.copy(DIST / "tools" / "hxclip.exe", root / "hxclip.exe")
    data = tmp_path / "data"
    data.mkdir()
    (data / "settings.json").write_text(json.dumps({"tools_root": wine_path(root), "tool_salary": False}))
    port = free_port()
    start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)

    assert find_window("HexiuClipMain", "禾岫剪贴板 · 0 条", env=fresh_prefix, visible=False, timeout=20)
    assert wait_until(lambda: http("GET", port, "/api/status").json["tools"]["clip"]["running"], 10)
    # It serves its own channel on its default port and logs beside itself.
    assert wait_until(lambda: (root / "hx-clip.log").exists(), 10)
    assert "AI 控制通道: http://127.0.0.1:9200" in (root / "hx-clip.log").read_text(encoding="utf-8")
    assert http("GET", 9200, "/api/entries").json == []

    out = run_ai(HXBOX, "tools", "--open", "clip", env={**fresh_prefix, "HX_REMIND_PORT": port})
    assert json.loads(out.out)["open_result"] == "剪贴板历史 已唤起", out
    assert find_window("HexiuClipMain", env=fresh_prefix, visible=True, timeout=10)
