"""hxtunnel-client's main and settings windows under Xvfb: both audit clean
with the layout self-check on and are kept as screenshots; settings missing
at start open the settings window on the first failing field with nothing
marked, while the main window names what is missing once; a save with empty
or bad fields marks them and saves nothing, a good save writes the file; mappings
are added and deleted from the main window with their input checks (删除映射
enabled only with a mapping selected); and the
hub's catalogue row "tunnel" opens the program."""
import json
import subprocess
import shutil
import time

from conftest import (icon_of, DIST, assert_audit_clean, find_window, free_port, http, painted_texts, pixel, screenshot,
                      start_program, wait_until, wine_path, wininfo)

EXE = DIST / "tools" / "hxtunnel-client.exe"
MAIN, SETTINGS = "HexiuTunnelMain", "HexiuTunnelSettings"
RED = "#F87171"  # the theme's error colour


def focus(env):
    return json.loads(wininfo("focus", SETTINGS, env=env).out)


def logged(ui, text):
    return wait_until(lambda: any(text in l for l in http("GET", ui, "/api/logs").json))


def delete_button(env):
    kids = [json.loads(line) for line in wininfo("children", MAIN, env=env).out.splitlines() if line.strip()]
    return next(k for k in kids if k["text"] == "删除映射")


def type_into(cls, x, y, text, env):
    wininfo("click", cls, x, y, env=env)
    wininfo("keys", cls, "ctrl+a", f"text:{text}", env=env)


def test_windows_states_settings_and_mappings(fresh_prefix, artifacts_dir, tmp_path):
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    cfg = tmp_path / "config.json"
    ui = free_port()
    cfg.write_text(json.dumps({"uiPort": ui}), encoding="utf-8")
    start_program(EXE, ["-config", wine_path(cfg)], env=env, port=ui)
    win = find_window(MAIN, "禾岫穿透", timeout=30, env=env, visible=True)
    assert win and (win["client_width"], win["client_height"]) == (900, 680), win
    assert_audit_clean(env, MAIN)

    # Settings missing at start: the settings window opens on the server box
    # and shows nothing as wrong before the user has tried anything.
    sw = find_window(SETTINGS, "连接设置", timeout=15, env=env, visible=True)
    assert sw and (sw["client_width"], sw["client_height"]) == (520, 580), sw
    assert_audit_clean(env, SETTINGS)
    # It wears the program's icon, as the main window does, not the system's default.
    main_icon = icon_of("禾岫穿透")
    assert main_icon is not None and icon_of("连接设置") == main_icon
    assert wait_until(lambda: (focus(env)["x"], focus(env)["y"]) == (44, 93)), focus(env)
    time.sleep(0.5)
    shot = screenshot(artifacts_dir / "hxtunnel_settings_fresh.png", title="连接设置")
    red = lambda p: p[0] > 200 and p[1] < 150  # noqa: E731
    assert not red(pixel(shot, 42, 110)) and not red(pixel(shot, 194, 210)), "a fresh form is marked"
    assert not [t for t in painted_texts(SETTINGS, env=env) if t["color"] == RED], painted_texts(SETTINGS, env=env)

    # The main window says what is missing once, and what to do once.
    said = [t["text"] for t in painted_texts(MAIN, env=env) if t["window"] == MAIN]
    assert "未完成连接设置：缺少服务器地址、认证密码" in said, said
    assert sum("未完成连接设置" in t for t in said) == 1, said
    assert [t for t in said if "「设置」" in t] == ["点「设置」填写连接信息"], said

    # "保存并应用" with the fields still empty marks the server and password.
    wininfo("click", SETTINGS, 28 + 85, 528 + 20, env=env)
    assert logged(ui, "设置未保存：请填写服务器地址（IP 或域名）")
    time.sleep(0.5)
    shot = screenshot(artifacts_dir / "hxtunnel_settings_marks.png", title="连接设置")
    assert red(pixel(shot, 42, 110)) and red(pixel(shot, 194, 210)), "server and password are outlined"
    assert not red(pixel(shot, 42, 210)), "the port passes"

    # One character typed anywhere takes every mark away.
    type_into(SETTINGS, 44 + 200, 93 + 17, "1", env)
    time.sleep(0.5)
    shot = screenshot(tmp_path / "typed.png", title="连接设置")
    assert not red(pixel(shot, 42, 110)) and not red(pixel(shot, 194, 210))
    type_into(SETTINGS, 44 + 200, 93 + 17, "127.0.0.1", env)
    type_into(SETTINGS, 196 + 140, 193 + 17, "pw-1", env)
    type_into(SETTINGS, 44 + 60, 193 + 17, "abc", env)
    wininfo("click", SETTINGS, 28 + 85, 528 + 20, env=env)
    assert logged(ui, "设置未保存：端口需为 1-65535 的数字")
    assert wait_until(lambda: (focus(env)["x"], focus(env)["y"]) == (44, 193)), focus(env)
    assert json.loads(cfg.read_text(encoding="utf-8")).get("server", "") == ""
    type_into(SETTINGS, 44 + 60, 193 + 17, "8443", env)
    wininfo("click", SETTINGS, 28 + 85, 528 + 20, env=env)
    assert logged(ui, "连接设置已保存到 ")
    saved = json.loads(cfg.read_text(encoding="utf-8"))
    assert (saved["server"], saved["port"]) == ("127.0.0.1", 8443) and saved["password"] not in ("", "pw-1")
    assert wait_until(lambda: find_window(SETTINGS, env=env, visible=False, timeout=1))
    assert http("GET", ui, "/api/status").json["blocked"] == ""

    # Mappings from the main window: input checks, add, delete.
    remote, local = (36 + 75, 469 + 16), (216 + 165, 469 + 16)
    add, delete = (770 + 45, 469 + 18), (774 + 55, 166 + 18)
    for r, l, text in [("1023", "127.0.0.1:22", "添加失败：远程端口需为 1024-65535 的数字"),
                       ("65536", "127.0.0.1:22", "添加失败：远程端口需为 1024-65535 的数字"),
                       ("17010", " ", "添加失败：请填写本地目标"),
                       ("7000", "127.0.0.1:22", "添加失败：远程端口 7000 已存在")]:
        type_into(MAIN, *remote, r, env)
        type_into(MAIN, *local, l, env)
        wininfo("click", MAIN, *add, env=env)
        assert logged(ui, text), text
    type_into(MAIN, *remote, "65535", env)
    type_into(MAIN, *local, "127.0.0.1:22", env)
    wininfo("click", MAIN, *add, env=env)
    assert logged(ui, "已添加映射 :65535 → 127.0.0.1:22")
    remotes = lambda: [m["remote"] for m in json.loads(cfg.read_text(encoding="utf-8"))["mappings"]]  # noqa: E731
    assert remotes() == [7000, 65535]
    # 删除映射 acts on the selected mapping: with none selected it is disabled.
    assert not delete_button(env)["enabled"]
    time.sleep(0.5)
    left, top = win["client_left"], win["client_top"]
    screenshot(artifacts_dir / "hxtunnel_main.png", rect=(left, top, left + 900, top + 680))
    wininfo("click", MAIN, 22 + 200, 222 + 20, env=env)
    assert wait_until(lambda: delete_button(env)["enabled"], timeout=5)
    wininfo("click", MAIN, *delete, env=env)
    assert logged(ui, "已删除映射 :7000 → 127.0.0.1:3389")
    assert remotes() == [65535]

    # 连接 against a closed port: the window waits for the first retry.
    wininfo("click", MAIN, 620 + 55, 90 + 18, env=env)
    st = wait_until(lambda: (s := http("GET", ui, "/api/status").json)["retryNo"] == 1 and s)
    assert st and st["lastError"] == "地址不可达：127.0.0.1:8443 拒绝连接", st
    time.sleep(0.5)
    screenshot(artifacts_dir / "hxtunnel_main_retry.png", rect=(left, top, left + 900, top + 680))


def test_hub_row_opens_the_program(fresh_prefix, tmp_path):
    root = tmp_path / "tools"
    root.mkdir()
    shutil.copy(EXE, root / "hxtunnel-client.exe")
    data = tmp_path / "data"
    data.mkdir()
    (data / "settings.json").write_text(json.dumps({"tools_root": wine_path(root), "tool_salary": False,
                                                    "tool_clip": False}))
    port = free_port()
    start_program(DIST / "hxbox.exe", ["-data", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    r = http("POST", port, "/api/tools", {"tool": "tunnel", "open": True}, timeout=30).json
    assert r["open_result"] == "内网穿透 已打开" and r["running"] is True, r
    assert find_window(MAIN, "禾岫穿透", env=fresh_prefix, visible=True, timeout=15)
    wininfo("close", MAIN, env=fresh_prefix)
