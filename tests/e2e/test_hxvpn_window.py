"""hxvpn-client's main and settings windows under Xvfb: both audit clean with
the layout self-check on, screenshots are kept for eyes, the start button
with an empty server shows the check's message and starts nothing, and the
settings window saves the form with the password sealed; the line under the
start button and the footer tell the same system proxy state."""
import json
import re
import time

from conftest import (DIST, find_window, free_port, http, painted_texts, prefix_dirs, run_exe, screenshot,
                      start_program, typed_in, wait_until, wine_path, wininfo)

EXE = DIST / "tools" / "hxvpn-client.exe"


def audited(log, cls):
    if not log.exists():
        return None
    found = re.findall(rf"host={cls} boxes=\d+ issues=(\d+)", log.read_text(encoding="utf-8"))
    return found or None


def test_windows_audit_clean_and_settings_save(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    cfg = tmp_path / "config.json"
    ui = free_port()
    cfg.write_text(json.dumps({"uiPort": ui, "localPort": free_port(), "autoProxy": False}), encoding="utf-8")
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    win = find_window("HexiuVPNMain", "禾岫VPN", timeout=30, env=env, visible=True)
    assert win is not None and win["client_width"] == 980 and win["client_height"] == 720, win

    log = prefix_dirs(fresh_prefix)["localappdata"] / "hxui" / "layout-audit.log"
    assert wait_until(lambda: audited(log, "HexiuVPNMain"))
    assert all(n == "0" for n in audited(log, "HexiuVPNMain")), log.read_text(encoding="utf-8")

    # The start button with no server: the message in the card, nothing started.
    wininfo("click", "HexiuVPNMain", 788 + 74, 113 + 21, env=env)
    time.sleep(1.5)
    st = http("GET", ui, "/api/status").json
    assert st["running"] is False and st["conns"] == 0
    left, top = win["client_left"], win["client_top"]
    screenshot(artifacts_dir / "hxvpn_main.png", rect=(left, top, left + 980, top + 720))

    # 设置 opens the settings window; typing a server and saving writes the file.
    wininfo("click", "HexiuVPNMain", 980 - 120 + 48, 14 + 18, env=env)
    sw = find_window("HexiuVPNSettings", "VPN 设置", timeout=15, env=env, visible=True)
    assert sw is not None and sw["client_width"] == 500 and sw["client_height"] == 692, sw
    assert wait_until(lambda: audited(log, "HexiuVPNSettings"))
    assert all(n == "0" for n in audited(log, "HexiuVPNSettings")), log.read_text(encoding="utf-8")
    wininfo("keys", "HexiuVPNSettings", "text:vpn.test", env=env)
    typed_in("HexiuVPNSettings", "vpn.test", env=env)
    wininfo("click", "HexiuVPNSettings", 170 + 100, 246 + 17, env=env)
    wininfo("keys", "HexiuVPNSettings", "text:s3cret-PW", env=env)
    typed_in("HexiuVPNSettings", "s3cret-PW", env=env)
    time.sleep(0.5)
    screenshot(artifacts_dir / "hxvpn_settings.png", title="VPN 设置")
    wininfo("click", "HexiuVPNSettings", 28 + 80, 636 + 20, env=env)
    assert wait_until(lambda: "vpn.test" in cfg.read_text(encoding="utf-8"))
    text = cfg.read_text(encoding="utf-8")
    assert "s3cret-PW" not in text
    saved = json.loads(text)
    assert saved["server"] == "vpn.test" and saved["profiles"][0]["name"] == "vpn.test:443"
    got = http("GET", ui, "/api/config").json
    assert got["password"] == "********"
    assert find_window("HexiuVPNSettings", timeout=5, env=env, visible=False) is not None
    prog.stop()


def test_proxy_lines_tell_the_same_state(fresh_prefix, artifacts_dir, tmp_path):
    """The line under the start button and the footer both follow the
    registry: never "on" over "not taken"."""
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    cfg = tmp_path / "config.json"
    ui = free_port()
    cfg.write_text(json.dumps({"uiPort": ui, "localPort": free_port(), "autoProxy": True}), encoding="utf-8")
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    win = find_window("HexiuVPNMain", "禾岫VPN", timeout=30, env=env, visible=True)

    def lines():
        return [(t["text"], t["color"]) for t in painted_texts("HexiuVPNMain", env=env)
                if t["window"] == "HexiuVPNMain" and "系统代理" in t["text"]]

    muted, amber, green = "#8B90A8", "#FBBF24", "#34D399"
    # Not connected, the registry untouched: the button's line tells what a
    # connection will do; the footer that nothing is taken.
    want = [("连接后开启系统代理", muted), ("系统代理未接管", muted)]
    assert wait_until(lambda: lines() == want), lines()
    left, top = win["client_left"], win["client_top"]
    screenshot(artifacts_dir / "hxvpn_main_proxy_off.png", rect=(left, top, left + 980, top + 720))

    # Switched on from outside (the repair flag): both say so.
    assert run_exe(EXE, "-config", wine_path(cfg), "-proxy-on", env=env).rc == 0
    want = [("系统代理：已开启", muted), ("系统代理已接管", green)]
    assert wait_until(lambda: lines() == want), lines()
    assert run_exe(EXE, "-config", wine_path(cfg), "-proxy-off", env=env).rc == 0

    # Without the automatic switch nothing will take the system proxy: a warning.
    assert http("POST", ui, "/api/config", {"autoProxy": False}).json == {"ok": True}
    want = [("系统代理：未开启", amber), ("系统代理未接管", muted)]
    assert wait_until(lambda: lines() == want), lines()
    prog.stop()
