"""hxclip's page in real Chromium (Debian's), driven by Playwright against
the program under Wine: list, search as typing stops, kind filter, copy back
read by another program, pin, delete, clear after confirming, image viewer."""
import json
import os
import shutil
import subprocess
from pathlib import Path

import pytest

import conftest
from clipfix import entry, history_text, pixels, png_bytes
from conftest import DIST, free_port, start_program, wine_path

HXCLIP = DIST / "tools" / "hxclip.exe"
NODE_MODULES = Path(os.environ.get("HX_CACHE", Path.home() / ".cache" / "hexiu")) / "node" / "node_modules"
CHROMIUM = shutil.which("chromium")


@pytest.mark.skipif(not CHROMIUM or not (NODE_MODULES / "playwright-core").is_dir(),
                    reason="Chromium or playwright-core missing: run scripts/setup")
def test_page_in_chromium(fresh_prefix, tmp_path):
    data = tmp_path / "data"
    (data / "images").mkdir(parents=True)
    png = png_bytes(pixels(7, 5))
    (data / "images" / "00c0ffee.png").write_bytes(png)
    hist = [
        entry("00000001", "text", 1700000400, text="plain xabcx", size=11),
        entry("00000002", "text", 1700000300, text='<img src=x onerror=window.__owned=1> & "q"', size=42),
        entry("00000003", "files", 1700000200, files=["C:\\Abc\\1.txt"]),
        entry("00000004", "image", 1700000100, image="00c0ffee.png", w=7, h=5, size=2150),
        entry("00000005", "text", 1700000000, True, text="pinned", size=6),
    ]
    (data / "history.json").write_text(history_text(hist), encoding="utf-8")
    exe = tmp_path / "hxclip.exe"
    shutil.copy(HXCLIP, exe)
    port = free_port()
    start_program(exe, ["-hidden", "-dir", wine_path(data), "-port", port], env=fresh_prefix, port=port)
    out = tmp_path / "clip.bin"
    env = {**conftest._env(fresh_prefix), "NODE_PATH": str(NODE_MODULES)}
    r = subprocess.run(["node", str(Path(__file__).with_name("hxclip_page.js")), f"http://127.0.0.1:{port}",
                        json.dumps(["wine", str(conftest.TESTBIN / "cliptool.exe")]),
                        json.dumps({"win": wine_path(out), "unix": str(out)})],
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=240)
    assert r.returncode == 0, r.stdout.decode() + r.stderr.decode()
