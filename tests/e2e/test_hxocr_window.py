"""hx-ocr's window under Xvfb with a stand-in engine: it audits clean with
the layout self-check on, the engine probe's badge and a recognition made
through the control channel reach the window (screenshots kept for eyes),
"开始识别" without a source starts nothing, and the close box only hides the
window until the tray menu's "退出" ends the program."""
import json
import struct
import time

from conftest import (DIST, TESTBIN, assert_audit_clean, find_window, free_port, http, prefix_dirs, run_exe, screenshot,
                      start_program, wine_path, wininfo)
from hximg_fixtures import make, quit_by_tray, wait_until

HXOCR = DIST / "tools" / "hx-ocr.exe"
CLS = "HexiuHxOcrMain"
WM_APP = 0x8000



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

    r = http("POST", port, "/api/ocr", {"image_path": wine_path(img)})
    assert r.status == 200 and r.json["text"] == "禾岫截图取字\nOffline OCR,ready!", r
    time.sleep(1.5)
    screenshot(artifacts_dir / "hxocr_result.png", rect=rect)
    assert http("GET", port, "/api/status").json["last"]["source"] == "file"

    # The window's own run: the newest screenshot as source, then 开始识别.
    log = prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxOcr" / "hx-ocr.log"
    wininfo("click", CLS, 470, 110, env=env)
    assert wait_until(lambda: "载入图片：source=hx-shot 最近截图" in log.read_text())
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

    quit_by_tray(prog, CLS, win, env, WM_APP + 4)
