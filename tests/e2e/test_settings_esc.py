"""Esc in the settings window of the proxy client and of the tunnel client
closes it like its cancel button, also while a box has the focus: what was
typed is dropped, the file stays as it was, and the window opens again on
the saved values with the server box focused."""
import json

import pytest

from conftest import DIST, find_window, free_port, start_program, wait_until, wine_path, wininfo

# program, main window, settings window, the main window's 设置 button, the
# settings window's server box (top left).
CASES = [
    pytest.param("hxvpn-client.exe", "HexiuVPNMain", "HexiuVPNSettings", (980 - 120 + 48, 14 + 18), (44, 178),
                 id="hxvpn-client"),
    pytest.param("hxtunnel-client.exe", "HexiuTunnelMain", "HexiuTunnelSettings", (796 + 44, 14 + 16), (44, 93),
                 id="hxtunnel-client"),
]


@pytest.mark.parametrize("exe, main, settings, open_at, server", CASES)
def test_esc_cancels_the_settings(fresh_prefix, tmp_path, exe, main, settings, open_at, server):
    env = fresh_prefix
    cfg = tmp_path / "config.json"
    ui = free_port()
    cfg.write_text(json.dumps({"uiPort": ui, "localPort": free_port(), "autoProxy": False, "server": "saved.test",
                               "port": 443, "password": "pw-1"}), encoding="utf-8")
    start_program(DIST / "tools" / exe, ["-config", wine_path(cfg)], env=env, port=ui)
    assert find_window(main, timeout=30, env=env, visible=True)
    saved = cfg.read_bytes()

    def focus():
        return json.loads(wininfo("focus", settings, env=env).out)

    def in_server(text):
        f = focus()
        return f["class"] == "Edit" and (f["x"], f["y"]) == server and f["text"] == text

    def open_settings():
        if not find_window(settings, env=env, visible=True, timeout=1):
            wininfo("click", main, *open_at, env=env)
        assert find_window(settings, env=env, visible=True, timeout=15)

    open_settings()
    assert wait_until(lambda: in_server("saved.test")), focus()
    wininfo("keys", settings, "ctrl+a", "text:changed.test", env=env)
    assert wait_until(lambda: in_server("changed.test")), focus()
    wininfo("keys", settings, "esc", env=env)
    assert find_window(settings, env=env, visible=False, timeout=10), "Esc did not close the settings"
    assert cfg.read_bytes() == saved
    open_settings()
    assert wait_until(lambda: in_server("saved.test")), focus()
