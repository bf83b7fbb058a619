"""hx-ocr's window under Xvfb with a stand-in engine: it audits clean with
the layout self-check on, the engine probe's badge and a recognition made
through the control channel reach the window (screenshots kept for eyes),
the buttons are enabled only once their source or result exists (开始识别
also needs an engine), and the close box only hides the
window until the tray menu's "退出" ends the program; an engine that cannot be
made shows "引擎不可用" in the error colour."""
import json
import struct
import time

from conftest import (DIST, TESTBIN, assert_audit_clean, colours_in, find_window, free_port, http, icon_of,
                      painted_texts, prefix_dirs, run_exe, screenshot, start_program, wait_until, wine_path, wininfo)
from hximg_fixtures import make, quit_by_tray

HXOCR = DIST / "tools" / "hx-ocr.exe"
CLS = "HexiuHxOcrMain"
WM_APP = 0x8000
# Theme colours (r, g, b) the badges are made of.
CARD, RED, GREEN = (0x1A, 0x1E, 0x2E), (0xF8, 0x71, 0x71), (0x34, 0xD3, 0x99)


def near(counts, rgb, tol=3):
    return sum(n for c, n in counts.items() if all(abs(a - b) <= tol for a, b in zip(c, rgb)))


def badge_fill(colour):
    """A badge's face: the colour mixed into the card at 22 %."""
    return tuple(int(c * 0.78 + x * 0.22 + 0.5) for c, x in zip(CARD, colour))


def enabled(env):
    """The window's buttons: label -> enabled."""
    kids = [json.loads(line) for line in wininfo("children", CLS, env=env).out.splitlines() if line.strip()]
    return {k["text"]: k["enabled"] for k in kids if k["class"] == "HXUI_BUTTON"}


def shows(env, want):
    """Waits until the buttons named in want are enabled as it says."""
    return wait_until(lambda: {t: enabled(env).get(t) for t in want} == want, timeout=10)


def test_window_shows_channel_results_and_tray_quits(fresh_prefix, artifacts_dir, tmp_path):
    fake = tmp_path / "fake.json"
    fake.write_text(json.dumps({"languages": ["zh-Hans-CN", "en-US"], "lines": [
        {"text": "禾 岫 截 图 取 字"}, {"text": "Offline OCR ，ready ！"}]}, ensure_ascii=False))
    img = make(tmp_path / "shots" / "shot.png", "-size", "320x120", "gradient:#334-#99a")
    port = free_port()
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1", "HX_OCR_FAKE_ENGINE": wine_path(fake)}
    prog = start_program(HXOCR, ["-api-port", port, "-shot-dir", wine_path(tmp_path / "shots")], env=env, port=port)
    win = find_window(CLS, "禾岫截图取字", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    assert win["client_width"] >= 880 and win["client_height"] >= 640
    assert_audit_clean(fresh_prefix, CLS)
    left, top = win["client_left"], win["client_top"]
    rect = (left, top, left + win["client_width"], top + win["client_height"])
    time.sleep(1)
    screenshot(artifacts_dir / "hxocr_empty.png", rect=rect)
    # Nothing to act on yet: neither a source nor a result.
    assert shows(env, {"开始识别": False, "清空来源": False, "复制": False, "另存为 .txt": False, "清空结果": False,
                       "粘贴剪贴板图片": True, "AI 说明": True}), enabled(env)

    r = http("POST", port, "/api/ocr", {"image_path": wine_path(img)})
    assert r.status == 200 and r.json["text"] == "禾岫截图取字\nOffline OCR,ready!", r
    time.sleep(1.5)
    screenshot(artifacts_dir / "hxocr_result.png", rect=rect)
    assert http("GET", port, "/api/status").json["last"]["source"] == "file"
    # The channel's result is on show: the result's buttons act on it; still no source.
    assert shows(env, {"复制": True, "另存为 .txt": True, "清空结果": True, "开始识别": False}), enabled(env)

    # The window's own run: the newest screenshot as source, then 开始识别.
    log = prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxOcr" / "hx-ocr.log"
    wininfo("click", CLS, 470, 110, env=env)
    assert wait_until(lambda: "载入图片：source=hx-shot 最近截图" in log.read_text())
    assert shows(env, {"开始识别": True, "清空来源": True}), enabled(env)
    wininfo("click", CLS, 73, 610, env=env)
    assert wait_until(lambda: "识别完成：lang=zh-Hans-CN" in log.read_text())
    time.sleep(1)
    screenshot(artifacts_dir / "hxocr_window_run.png", rect=rect)

    # A copied bitmap as source; "复制" puts the last result on the clipboard with "\n" line ends.
    dib = tmp_path / "dib.bin"
    dib.write_bytes(struct.pack("<IiiHHIIiiII", 40, 3, -2, 1, 24, 0, 0, 0, 0, 0, 0) + bytes(12) * 2)
    assert run_exe(TESTBIN / "cliptool.exe", "put", f"8={wine_path(dib)}", env=env).rc == 0
    wininfo("click", CLS, 118, 110, env=env)
    assert wait_until(lambda: "载入图片：source=剪贴板图片 path=剪贴板图片 size=3x2" in log.read_text())
    wininfo("click", CLS, 171, 610, env=env)
    got = tmp_path / "copied.bin"

    def copied():
        run_exe(TESTBIN / "cliptool.exe", "get", "13", wine_path(got), env=env)
        return got.exists() and got.read_bytes().decode("utf-16-le").rstrip("\0") == "禾岫截图取字\nOffline OCR,ready!"
    assert wait_until(copied), got.read_bytes() if got.exists() else "nothing copied"

    # "AI 说明" opens the help page once; a second click brings it forward.
    wininfo("click", CLS, 505, 610, env=env)
    helpwin = find_window("HexiuHxOcrAIHelp", "AI 操作说明", timeout=20, env=env, visible=True)
    assert helpwin is not None and helpwin["client_width"] >= 820
    assert_audit_clean(fresh_prefix, "HexiuHxOcrAIHelp")
    wininfo("click", CLS, 505, 610, env=env)
    time.sleep(1)
    assert sum(1 for line in wininfo("list", env=env).out.splitlines() if '"HexiuHxOcrAIHelp"' in line) == 1
    hl, ht = helpwin["client_left"], helpwin["client_top"]
    screenshot(artifacts_dir / "hxocr_aihelp.png",
               rect=(hl, ht, hl + helpwin["client_width"], ht + helpwin["client_height"]))
    # It wears the program's icon, not the system's default, and Esc closes
    # it though it has no owner; the main window stays.
    main_icon = icon_of("禾岫截图取字")
    assert main_icon is not None and icon_of("AI 操作说明") == main_icon
    wininfo("keys", "HexiuHxOcrAIHelp", "esc", env=env)
    assert find_window("HexiuHxOcrAIHelp", timeout=10, env=env, visible=False), "Esc left the help open"
    assert find_window(CLS, timeout=0, env=env)["visible"]

    # 清空结果 leaves nothing for the result's buttons.
    wininfo("click", CLS, 343 + 54, 610, env=env)
    assert shows(env, {"复制": False, "另存为 .txt": False, "清空结果": False}), enabled(env)

    quit_by_tray(prog, CLS, win, env, WM_APP + 4)


def test_engine_that_cannot_be_made_is_shown_as_an_error(fresh_prefix, artifacts_dir, tmp_path):
    """Under Wine the system engine cannot be activated: its badge reads
    "引擎不可用" in the error colour, not in the colour of success."""
    port = free_port()
    env = {**fresh_prefix, "HXUI_LAYOUT_DEBUG": "1"}
    make(tmp_path / "shots" / "shot.png", "-size", "320x120", "gradient:#334-#99a")
    prog = start_program(HXOCR, ["-api-port", port, "-shot-dir", wine_path(tmp_path / "shots")], env=env, port=port)
    win = find_window(CLS, "禾岫截图取字", timeout=30, env=env, visible=True)
    assert win is not None, "main window did not appear"
    log = prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxOcr" / "hx-ocr.log"
    assert wait_until(lambda: log.exists() and "OCR 引擎探测失败：" in log.read_text())
    def badge():
        return [t["color"] for t in painted_texts(CLS, env=env) if t["text"] == "引擎不可用"]
    assert wait_until(badge), painted_texts(CLS, env=env)
    assert badge() == ["#%02X%02X%02X" % RED], badge()
    left, top, w = win["client_left"], win["client_top"], win["client_width"]
    shot = screenshot(artifacts_dir / "hxocr_engine_missing.png",
                      rect=(left, top, left + w, top + win["client_height"]))
    header = colours_in(shot, (w // 2, 16, w, 52))
    assert near(header, badge_fill(RED)) > 200, "no error-coloured badge in the header"
    assert near(header, badge_fill(GREEN)) == 0, "a success-coloured badge in the header"
    # A source without an engine: 开始识别 stays disabled.
    wininfo("click", CLS, 470, 110, env=env)
    assert wait_until(lambda: "载入图片：source=hx-shot 最近截图" in log.read_text())
    assert shows(env, {"开始识别": False, "清空来源": True}), enabled(env)
    quit_by_tray(prog, CLS, win, env, WM_APP + 4)
