"""hx-img's `ai` machine commands against the real program: the exact
failure documents, a folder batch checked by ImageMagick (sizes, kinds,
first GIF frame, white behind transparency, JPEG quality and subsampling),
the skip and overwrite rules, and the schema's port choice."""
import subprocess

import pytest

from conftest import DIST, run_ai, wine_path
from hximg_fixtures import fixture_tree, ident, make, pixel, size

HXIMG = DIST / "tools" / "hx-img.exe"


def fail_doc(msg):
    return '{\n  "error": "%s",\n  "ok": false\n}\n' % msg


@pytest.mark.parametrize("args,msg", [
    ((), "缺少子命令，可用: compress / schema"),
    (("resize",), "未知子命令: resize（可用: compress / schema）"),
    (("compress", "--out", "x"), "compress 需要 --src 参数（图片文件或目录）"),
    (("compress", "--src", " C:\\ ", "--out", "  "), "compress 需要 --out 参数（输出根目录）"),
    (("compress", "--src", "C:\\", "--out", "x", "--quality"), "quality 不是有效数字: true"),
    (("compress", "--src", "C:\\", "--out", "x", "--max-width", "1.5"), "max-width 不是有效数字: 1.5"),
    (("compress", "--src", "Z:\\no\\such", "--out", "x"), "输入路径不存在: Z:\\\\no\\\\such"),
    (("compress", "--src", "C:\\windows", "--out", "C:\\windows\\x", "--format", " webp"),
     "输出格式仅支持 png 或 jpeg（收到 \\\"webp\\\"）"),
])
def test_failures_print_the_failure_document(args, msg):
    r = run_ai(HXIMG, *args)
    assert r.rc == 1, r
    assert r.out == fail_doc(msg), r


def test_folder_batch_checked_by_imagemagick(tmp_path):
    src = fixture_tree(tmp_path / "src")
    out = tmp_path / "out"
    r = run_ai(HXIMG, "compress", "--src", wine_path(src), "--out", wine_path(out), "--format", "PNG ",
               "--max-width", "100")
    assert r.rc == 0, r
    doc = r.json
    assert list(doc) == ["ok", "out", "total", "skipped", "saved_bytes", "saved_pct", "items", "skipped_list"]
    assert [i["file"] for i in doc["items"]] == ["a.png", "b.jpg", "sub/c.gif", "sub/d.bmp"]
    assert doc["skipped_list"] == [{"file": "notes.txt", "reason": "不支持的图片格式（本工具仅支持 png/jpeg/gif/bmp）"}]
    assert (doc["total"], doc["skipped"], doc["out"]) == (4, 1, wine_path(out))
    item = doc["items"][0]
    assert list(item) == ["file", "out", "old_size", "new_size", "old_w", "old_h", "new_w", "new_h", "pct"]
    assert item["out"] == wine_path(out / "a.png")
    old = new = 0
    for it, rel in zip(doc["items"], ["a.png", "b.png", "sub/c.png", "sub/d.png"]):
        f = out / rel
        assert it["new_size"] == f.stat().st_size and it["old_size"] == (src / it["file"]).stat().st_size
        assert ident(f, "%m") == "PNG"
        assert size(f) == (it["new_w"], it["new_h"])
        old, new = old + it["old_size"], new + it["new_size"]
        assert it["pct"] == round((it["old_size"] - it["new_size"]) * 100 / it["old_size"], 2)
    assert doc["saved_bytes"] == old - new
    assert doc["saved_pct"] == round((old - new) * 100 / old, 2)
    assert [(i["old_w"], i["old_h"], i["new_w"], i["new_h"]) for i in doc["items"]] == \
        [(400, 200, 100, 50), (300, 300, 100, 100), (50, 40, 50, 40), (64, 32, 64, 32)]
    # Transparency kept, the GIF's first frame, the BMP's gradient upright.
    assert pixel(out / "a.png", 10, 10) == (255, 0, 0, 255) and pixel(out / "a.png", 90, 10)[3] == 0
    assert pixel(out / "sub/c.png", 5, 5) == (0, 0, 255, 255)
    assert ident(out / "sub/c.png", "%[png:IHDR.color-type-orig]") == "3"  # paletted stays paletted
    assert pixel(out / "sub/d.png", 0, 0)[0] > 240 and pixel(out / "sub/d.png", 0, 31)[0] < 15

    # Again: every image exists; an explicit false does not overwrite.
    again = run_ai(HXIMG, "compress", "--src", wine_path(src), "--out", wine_path(out), "--format", "png",
                   "--overwrite", "false").json
    assert (again["total"], again["skipped"], again["saved_pct"], again["items"]) == (0, 5, 0, [])
    assert again["skipped_list"][1] == {"file": "a.png", "reason": "输出文件已存在（未开启覆盖同名输出）"}
    forced = run_ai(HXIMG, "compress", "--src", wine_path(src), "--out", wine_path(out), "--format", "png",
                    "--overwrite").json
    assert forced["total"] == 4
    assert not list(src.glob("*.png.*")) and sorted(p.name for p in src.iterdir()) == \
        ["a.png", "b.jpg", "notes.txt", "sub"]


def test_jpeg_output_white_background_and_quality(tmp_path):
    src = make(tmp_path / "in" / "t.png", "-size", "40x20", "xc:none", "-fill", "#00ff0080",
               "-draw", "rectangle 0,0 9,19")
    out = tmp_path / "o"
    r = run_ai(HXIMG, "compress", "--src", wine_path(src), "--out", wine_path(out), "--quality", "0")
    assert r.rc == 0, r
    assert r.json["items"][0]["file"] == "t.png" and r.json["items"][0]["out"] == wine_path(out / "t.jpeg")
    f = out / "t.jpeg"
    assert ident(f, "%m %Q %[jpeg:sampling-factor]") == "JPEG 82 2x2,1x1,1x1"
    white, half = pixel(f, 30, 10), pixel(f, 2, 10)
    assert min(white[:3]) >= 250
    assert abs(half[0] - 127) < 12 and half[1] > 245 and abs(half[2] - 127) < 12
    q = run_ai(HXIMG, "compress", "--src", wine_path(src), "--out", wine_path(tmp_path / "q"),
               "--quality", "150", "--format", "jpg")
    # 4:2:0 at every quality, the top one too.
    assert q.rc == 0 and ident(tmp_path / "q" / "t.jpeg", "%Q %[jpeg:sampling-factor]") == "100 2x2,1x1,1x1"


def test_png_of_a_photo_no_larger_than_imagemagicks_and_lossless(tmp_path):
    # A photo-like PNG as ImageMagick writes it by default (adaptive filters,
    # zlib): ours keeps every pixel and is not larger.
    src = make(tmp_path / "in" / "photo.png", "-size", "1000x750", "-seed", "3", "plasma:fractal", "-blur", "0x3",
               "-attenuate", "0.1", "+noise", "Gaussian")
    out = tmp_path / "o"
    r = run_ai(HXIMG, "compress", "--src", wine_path(src), "--out", wine_path(out), "--format", "png")
    assert r.rc == 0, r
    f = out / "photo.png"
    assert r.json["items"][0]["new_size"] == f.stat().st_size <= src.stat().st_size
    same = subprocess.run(["/usr/bin/compare", "-metric", "AE", str(src), str(f), "null:"], capture_output=True,
                          text=True)
    assert same.stderr.strip() == "0", same


@pytest.mark.parametrize("env_port,want", [("9999", 9999), ("abc", 9750), ("-1", 9750), (None, 9750)])
def test_schema_port_from_the_variable(env_port, want):
    r = run_ai(HXIMG, "schema", env={"HX_IMG_PORT": env_port} if env_port else None)
    assert r.rc == 0, r
    doc = r.json
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫图片压缩", "hx-img", want, "1.1.0")
    assert [(e["method"], e["path"]) for e in doc["endpoints"]] == \
        [("POST", "/api/compress"), ("GET", "/api/browse"), ("GET", "/api/ai/schema")]
    assert doc["endpoints"][2]["example"] == "curl.exe http://127.0.0.1:9750/api/ai/schema"
    assert [c["cmd"] for c in doc["cli"]][1] == "hx-img ai schema"
