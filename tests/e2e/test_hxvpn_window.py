"""hxvpn-client's main and settings windows under Xvfb: both audit clean with
the layout self-check on, screenshots are kept for eyes, the start button
with an empty server shows the check's message and starts nothing, and the
settings window saves the form with the password sealed; the line under the
start button and the footer tell the same system proxy state; the saved
profiles are made, chosen and deleted in the settings window."""
import json
import re
import sys
import time

from conftest import (DIST, ROOT, find_window, free_port, http, painted_texts, prefix_dirs, run_exe, screenshot,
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
    # No profile saved yet: 删除 has nothing to act on.
    kids = [json.loads(line) for line in wininfo("children", "HexiuVPNSettings", env=env).out.splitlines()]
    assert not next(k for k in kids if k["text"] == "删除")["enabled"]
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


def test_profiles_and_saving_while_connected(fresh_prefix, tmp_path):
    """存为方案 names repeats "(2)" and "(3)", the drop-down loads the one
    chosen, 删除 drops it and loads the next, and saving while connected
    says the running connection keeps the old settings."""
    sys.path.insert(0, str(ROOT / "tests"))
    import hxvpn_server as hs
    srv = hs.ProxyServer(tmp_path, "pw-Profile-3")
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    cfg = tmp_path / "config.json"
    ui = free_port()
    base = f"127.0.0.1:{srv.port}"
    cfg.write_text(json.dumps({"server": "127.0.0.1", "port": srv.port, "password": "pw-Profile-3",
                               "fingerprint": srv.fingerprint, "uiPort": ui, "localPort": free_port(),
                               "autoProxy": False, "activeProfile": 0,
                               "profiles": [{"name": base, "server": "127.0.0.1", "port": srv.port}]}),
                   encoding="utf-8")
    prog = start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    try:
        assert find_window("HexiuVPNMain", "禾岫VPN", timeout=30, env=env, visible=True)
        assert http("POST", ui, "/api/connect", timeout=40).json == {"ok": True}
        wininfo("click", "HexiuVPNMain", 980 - 120 + 48, 14 + 18, env=env)
        assert find_window("HexiuVPNSettings", "VPN 设置", timeout=15, env=env, visible=True)

        def names():
            return [p["name"] for p in json.loads(cfg.read_text(encoding="utf-8")).get("profiles", [])]

        def kids():
            return [json.loads(line) for line in wininfo("children", "HexiuVPNSettings", env=env).out.splitlines()]

        def shown():
            return next(k["text"] for k in kids() if k["text"].endswith("▾"))

        def logs():
            return http("GET", ui, "/api/logs").json

        # The settings hold one profile named after the server: the next two
        # made from the same form are told apart by "(2)" and "(3)".
        for n in (2, 3):
            time.sleep(0.6)  # apart, so no two presses make a double click
            wininfo("click", "HexiuVPNSettings", 262 + 54, 82 + 18, env=env)  # 存为方案
            assert wait_until(lambda: len(names()) == n), names()
        assert names() == [base, f"{base} (2)", f"{base} (3)"]
        assert json.loads(cfg.read_text(encoding="utf-8"))["activeProfile"] == 2
        assert wait_until(lambda: shown() == f"{base} (3)  ▾"), shown()

        # The drop-down lists the three; choosing the first loads it into the form.
        wininfo("click", "HexiuVPNSettings", 44 + 100, 82 + 18, env=env)
        assert wait_until(lambda: any(k["class"] == "HXUI_LIST" and k["visible"] for k in kids()))
        wininfo("click", "HexiuVPNSettings", 44 + 100, 132 + 6 + 28, env=env)  # the first row
        assert wait_until(lambda: shown() == f"{base}  ▾"), shown()
        assert wait_until(lambda: any(t["text"] == f"已载入「{base}」，点保存生效"
                                      for t in painted_texts("HexiuVPNSettings", env=env)))

        # 删除 drops the chosen profile; the one after it takes its place.
        wininfo("click", "HexiuVPNSettings", 378 + 35, 82 + 18, env=env)
        assert wait_until(lambda: names() == [f"{base} (2)", f"{base} (3)"]), names()
        assert wait_until(lambda: shown() == f"{base} (2)  ▾"), shown()
        assert wait_until(lambda: f"连接方案已删除：{base}" in " ".join(logs())), logs()

        # Enter in a box saves (the mode button in use looks primary too, above
        # 保存并关闭); saving while connected: the running connection keeps the
        # old settings.
        wininfo("click", "HexiuVPNSettings", 44 + 200, 178 + 17, env=env)
        wininfo("keys", "HexiuVPNSettings", "enter", env=env)
        assert find_window("HexiuVPNSettings", timeout=10, env=env, visible=False) is not None
        assert wait_until(lambda: "运行中的连接仍为旧配置，断开后重新连接即生效" in " ".join(logs())), logs()
        assert any(f"配置已保存：127.0.0.1:{srv.port} · 全局代理" in line for line in logs())
    finally:
        http("POST", ui, "/api/disconnect", timeout=20)
        prog.stop()
        srv.close()
