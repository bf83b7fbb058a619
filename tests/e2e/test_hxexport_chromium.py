"""Pages hxexport wrote, loaded by Debian's Chromium: the export page of a
Chinese document with a table, code and an image prints to a PDF that
pdfinfo accepts with the text intact, and the measuring page's script puts
the document's height into its title."""
import json
import re
import shutil
import struct
import subprocess
import zlib
from pathlib import Path

import pytest

from conftest import DIST, TESTBIN, free_port, http, prefix_dirs, run_ai, start_program, wine_path

HXEXPORT = DIST / "tools" / "hxexport.exe"
CHROMIUM = shutil.which("chromium")

DOC = """# 季度报告

这是一段**中文**正文，含 `行内代码`。

| 项目 | 数量 |
|:--|--:|
| 苹果 | 12 |
| 香蕉 | 7 |

```python
print("你好")
```

![图](pic.png)
"""

pytestmark = pytest.mark.skipif(not CHROMIUM or not shutil.which("pdfinfo"), reason="chromium and pdfinfo needed")


def png(w, h):
    raw = b"".join(b"\0" + b"\x7c\x5c\xff" * w for _ in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def chromium(tmp_path, *args):
    profile = tmp_path / "chromium-profile"
    p = subprocess.run([CHROMIUM, "--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        f"--user-data-dir={profile}", *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       timeout=120)
    return p.stdout.decode("utf-8", "replace")


def test_chromium_prints_the_export_page_and_measures_the_measuring_page(fresh_prefix, tmp_path):
    folder = tmp_path / "文档"
    folder.mkdir()
    (folder / "报告.md").write_text(DOC, encoding="utf-8")
    (folder / "pic.png").write_bytes(png(40, 300))
    r = run_ai(HXEXPORT, "html", "--in", wine_path(folder / "报告.md"), "--out", wine_path(folder / "报告.html"),
               env=fresh_prefix)
    assert r.rc == 0, r

    # The page names its image by a Windows file URL; beside the same folder
    # under a Linux path the page's relative twin is what a browser here can load.
    page = (folder / "报告.html").read_text(encoding="utf-8")
    base = "file:///" + wine_path(folder).replace("\\", "/").replace("文档", "%E6%96%87%E6%A1%A3")
    assert f'<img src="{base}/pic.png" alt="图">' in page
    local = folder / "local.html"
    local.write_text(page.replace(base + "/", ""), encoding="utf-8")

    pdf = tmp_path / "out.pdf"
    chromium(tmp_path, f"--print-to-pdf={pdf}", "--no-pdf-header-footer", local.as_uri())
    info = subprocess.run(["pdfinfo", str(pdf)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert info.returncode == 0, info.stderr
    assert int(re.search(rb"Pages:\s+(\d+)", info.stdout).group(1)) >= 1
    text = subprocess.run(["pdftotext", "-layout", str(pdf), "-"], stdout=subprocess.PIPE).stdout.decode()
    for s in ["季度报告", "中文", "行内代码", "苹果", "香蕉", 'print("你好")']:
        assert s in text, text

    # The measuring page as hxexport hands it to Edge, kept by the fake.
    edge = Path(fresh_prefix["WINEPREFIX"]) / "drive_c" / "Program Files (x86)" / "Microsoft" / "Edge" / "Application"
    edge.mkdir(parents=True, exist_ok=True)
    shutil.copy(TESTBIN / "fake-msedge.exe", edge / "msedge.exe")
    (edge / "fake-edge.env").write_text("FAKE_EDGE_HEIGHT=1500\n")
    r = run_ai(HXEXPORT, "png", "--in", wine_path(folder / "报告.md"), "--out", wine_path(folder / "报告.png"),
               env=fresh_prefix)
    assert r.rc == 0, r
    measuring = (edge / "last-measure.html").read_text(encoding="utf-8")
    assert "<title>m</title>" in measuring
    m = folder / "measure.html"
    m.write_text(measuring.replace(base + "/", ""), encoding="utf-8")
    dom = chromium(tmp_path, "--dump-dom", m.as_uri())
    height = int(re.search(r"<title>\s*(\d{2,6})\s*</title>", dom).group(1))
    # 300 pixels of image, a table, code and padding: a tall page, well above
    # the 200-pixel floor.
    assert 600 < height < 4000, dom[:300]
