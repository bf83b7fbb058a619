"""hx-pdf's machine commands end to end: every file it writes is judged by
qpdf --check and poppler (pdfinfo, pdfimages, pdftoppm); refusals exit 1
with their message and leave inputs and an existing output untouched."""
import hashlib
import json
import subprocess

import pytest

from conftest import DIST, run_ai, wine_path
from hxpdf_fixtures import classic_pdf, raw_pdf, encrypted, image, object_streams, page_sizes, pdfinfo, qpdf_check

HXPDF = DIST / "tools" / "hx-pdf.exe"


def ai(*args, **kw):
    return run_ai(HXPDF, *args, **kw)


def digest(p):
    return hashlib.sha256(p.read_bytes()).hexdigest()


@pytest.fixture(scope="module")
def imgs(tmp_path_factory):
    d = tmp_path_factory.mktemp("imgs")
    return {
        "rgb": image(d / "rgb.jpg", "-size", "800x600", "xc:red", "-quality", "85"),
        "gray": image(d / "gray.jpg", "-size", "100x50", "xc:gray50", "-colorspace", "Gray"),
        "cmyk": image(d / "cmyk.jpg", "-size", "40x40", "xc:cyan", "-colorspace", "CMYK"),
        # Left half opaque blue, right half fully transparent.
        "png": image(d / "t.png", "-size", "64x48", "xc:none", "-fill", "blue", "-draw", "rectangle 0,0 31,47"),
        "bmp": image(d / "b.bmp", "-size", "40x30", "xc:green"),
        "gif": image(d / "g.gif", "-size", "30x20", "xc:yellow"),
    }


def test_img2pdf_embeds_jpegs_as_they_are_and_reencodes_the_rest(imgs, tmp_path):
    order = ["rgb", "gray", "cmyk", "png", "bmp", "gif"]
    out = tmp_path / "new" / "deep" / "o.pdf"
    r = ai("img2pdf", "--files", " ; ".join(wine_path(imgs[k]) for k in order) + ";", "--out", wine_path(out))
    assert r.rc == 0, r
    assert r.json == {"ok": True, "out": wine_path(out), "pages": 6, "size": out.stat().st_size}
    qpdf_check(out)
    info = pdfinfo(out)
    assert info["PDF version"] == "1.4" and info["Pages"] == "6"
    assert [s[:2] for s in page_sizes(out)] == [(800, 600), (100, 50), (40, 40), (64, 48), (40, 30), (30, 20)]

    got = tmp_path / "img"
    subprocess.run(["pdfimages", "-j", str(out), str(got)], check=True)
    back = sorted(tmp_path.glob("img-*"))
    assert [p.suffix for p in back] == [".jpg"] * 6
    assert back[0].read_bytes() == imgs["rgb"].read_bytes()
    assert back[1].read_bytes() == imgs["gray"].read_bytes()
    assert back[2].read_bytes() != imgs["cmyk"].read_bytes()
    listing = subprocess.run(["pdfimages", "-list", str(out)], stdout=subprocess.PIPE, text=True).stdout
    colours = [line.split()[5] for line in listing.splitlines()[2:]]
    assert colours == ["rgb", "gray", "rgb", "rgb", "rgb", "rgb"]

    # Transparency lands on black; the opaque half keeps its blue.
    ppm = subprocess.run(["pdftoppm", "-f", "4", "-l", "4", "-r", "72", str(out)], stdout=subprocess.PIPE).stdout
    magic, size, depth, pixels = ppm.split(b"\n", 3)
    w, h = map(int, size.split())
    assert (magic, w, h, depth) == (b"P6", 64, 48, b"255")

    def rgb(x, y):
        return tuple(pixels[(y * w + x) * 3:(y * w + x) * 3 + 3])
    assert max(rgb(56, 24)) < 30
    r, g, b = rgb(8, 24)
    assert b > 200 and r < 40 and g < 40


def test_img2pdf_a4_pages(imgs, tmp_path):
    out = tmp_path / "a4.pdf"
    r = ai("img2pdf", "--files", wine_path(imgs["rgb"]), "--out", wine_path(out), "--page", "a4", "--margin", "0")
    assert r.rc == 0, r
    qpdf_check(out)
    assert page_sizes(out) == [(595, 842, 0)]
    assert b"595 0 0 446.25 0 197.88 cm" in out.read_bytes()


def test_refusals_exit_1_and_change_nothing(imgs, tmp_path):
    good = classic_pdf(tmp_path / "good.pdf", [(200, 300)] * 3)
    enc = encrypted(good, tmp_path / "enc.pdf")
    ostm = object_streams(good, tmp_path / "os.pdf")
    notpdf = tmp_path / "note.pdf"
    notpdf.write_text("hello")
    # Nesting far past any stack, and a page tree whose node is its own kid.
    hostile = raw_pdf(tmp_path / "hostile.pdf", {1: "<< /Type /Catalog /Pages 2 0 R /X " + "[" * 300000 + " >>",
                                                 2: "<< /Type /Pages /Kids [2 0 R 2 0 R] /Count 1 >>"})
    out = tmp_path / "existing.pdf"
    out.write_bytes(b"keep")
    d = tmp_path / "split-out"
    before = {p: digest(p) for p in (good, enc, ostm, notpdf, hostile, *imgs.values())}
    W = wine_path
    cases = [
        (["nope"], "未知子命令: nope（可用: img2pdf / info / merge / split / schema）"),
        (["Info"], "未知子命令: Info（可用: img2pdf / info / merge / split / schema）"),
        (["img2pdf", "--out", W(out)], "img2pdf 需要 --files 参数（图片路径，多个以英文分号分隔）"),
        (["img2pdf", "--files", W(imgs["rgb"])], "img2pdf 需要 --out 参数（输出 PDF 路径）"),
        (["img2pdf", "--files", W(imgs["rgb"]), "--out", W(out), "--margin"], "margin 无效: true（应为非负数字，单位 pt）"),
        (["img2pdf", "--files", W(imgs["rgb"]), "--out", W(out), "--margin", "-1"], "margin 无效: -1（应为非负数字，单位 pt）"),
        (["img2pdf", "--files", W(imgs["rgb"]), "--out", W(out), "--page", "A4"], "页面模式无效: A4（可用 auto / a4）"),
        (["img2pdf", "--files", W(imgs["rgb"]), "--out", W(out), "--page", "a4", "--margin", "297.5"],
         "边距 298pt 过大，A4 页面放不下内容（可用边距上限约 297pt）"),
        (["img2pdf", "--files", W(notpdf), "--out", W(out)], "note.pdf: "),
        (["info"], "info 需要 --src 参数（PDF 文件路径）"),
        (["info", "--src", W(tmp_path / "none.pdf")], "文件不存在: " + W(tmp_path / "none.pdf")),
        (["info", "--src", W(notpdf)], "不是有效的 PDF 文件（缺少 %PDF 头）"),
        (["merge", "--srcs", W(good), "--out", W(out)], "merge 需要 --srcs 参数（至少两个 PDF 路径，英文分号分隔）"),
        (["merge", "--srcs", f"{W(good)};{W(good)}"], "merge 需要 --out 参数（输出 PDF 路径）"),
        (["merge", "--srcs", f"{W(good)};{W(enc)}", "--out", W(out)],
         "enc.pdf 是加密 PDF，合并 暂不支持加密文件（本工具不破解加密）"),
        (["merge", "--srcs", f"{W(ostm)};{W(good)}", "--out", W(out)], "os.pdf "),
        (["merge", "--srcs", f"{W(good)};{W(hostile)}", "--out", W(out)], "hostile.pdf 页树解析失败: 页树过大"),
        (["merge", "--srcs", f"{W(good)};{W(good)}", "--out", W(good).upper()], "输出文件不能是输入文件之一: " + W(good)),
        (["split", "--out-dir", W(d)], "split 需要 --src 参数（PDF 文件路径）"),
        (["split", "--src", W(good)], "split 需要 --out-dir 参数（输出目录）"),
        (["split", "--src", W(good), "--ranges", "3-1", "--out-dir", W(d)], "页范围无效: 3-1（起始页大于结束页）"),
        (["split", "--src", W(good), "--ranges", "4", "--out-dir", W(d)], "页码 4 超出范围（文档共 3 页）"),
        (["split", "--src", W(enc), "--out-dir", W(d)], "enc.pdf 是加密 PDF，拆分 暂不支持加密文件（本工具不破解加密）"),
    ]
    for args, msg in cases:
        r = ai(*args)
        assert r.rc == 1, (args, r)
        doc = r.json
        assert list(doc) == ["error", "ok"] and doc["ok"] is False, r
        assert doc["error"].startswith(msg), (args, doc["error"])
    r = ai()
    assert r.rc == 1 and r.json["error"] == "缺少子命令，可用: img2pdf / info / merge / split / schema"
    assert out.read_bytes() == b"keep"
    assert not d.exists() or not any(d.iterdir())
    assert {p: digest(p) for p in before} == before


def test_info_reports_version_pages_and_estimates(tmp_path):
    good = classic_pdf(tmp_path / "g.pdf", [None, (612, 792)], version="1.6", inherit="/MediaBox [0 0 595 842]")
    r = ai("info", "--src", " " + wine_path(good) + " ")
    assert r.rc == 0, r
    assert r.out.startswith('{\n  "ok": true,\n  "version": "1.6",\n  "pages": 2,')
    assert r.json == {"ok": True, "version": "1.6", "pages": 2, "encrypted": False, "size": good.stat().st_size,
                      "page_size": [0, 0, 595, 842], "mediaboxes": [[0, 0, 595, 842], [0, 0, 612, 792]]}
    ostm = ai("info", "--src", wine_path(object_streams(good, tmp_path / "os.pdf"))).json
    assert ostm["maybe_estimated"] is True and ostm["pages"] == 2 and "page_size" not in ostm
    assert ostm["note"] in ("该文件使用了对象流（ObjStm），页数为正则估算值", "该文件使用对象流/交叉引用流或页树异常，页数为正则估算值")
    enc = ai("info", "--src", wine_path(encrypted(good, tmp_path / "e.pdf"))).json
    assert enc["encrypted"] is True


def test_merge_and_split_keep_pages_and_sizes(tmp_path):
    a = classic_pdf(tmp_path / "a.pdf", [None, None, (200, 300)], version="1.3",
                    inherit="/MediaBox [0 0 300 400] /Rotate 90")
    # The box on the root node reaches the first page only by inheritance.
    b = classic_pdf(tmp_path / "b.pdf", [None, (612, 792)], version="1.6", root_extra="/MediaBox [0 0 500 500] ")
    before = digest(a), digest(b)
    out = tmp_path / "m.pdf"
    r = ai("merge", "--srcs", f"{wine_path(b)};;{wine_path(b)}", "--out", wine_path(out))
    assert r.rc == 0, r
    assert r.json == {"ok": True, "out": wine_path(out), "pages": 4}
    qpdf_check(out)
    assert pdfinfo(out)["PDF version"] == "1.6"
    assert [s[:2] for s in page_sizes(out)] == [(500, 500), (612, 792)] * 2
    r = ai("merge", "--srcs", f"{wine_path(a)};{wine_path(a)}", "--out", wine_path(out))
    assert r.rc == 0 and r.json["pages"] == 6
    qpdf_check(out)
    assert pdfinfo(out)["PDF version"] == "1.4"

    split_dir = tmp_path / "parts"
    r = ai("split", "--src", wine_path(a), "--ranges", "1-2,3", "--dir", wine_path(split_dir))
    assert r.rc == 0, r
    files = r.json["files"]
    assert list(r.json) == ["files", "ok"] and len(files) == 2
    assert files[0].endswith("a_1.pdf") and files[1].endswith("a_2.pdf")
    first, second = split_dir / "a_1.pdf", split_dir / "a_2.pdf"
    for f in (first, second):
        qpdf_check(f)
        assert pdfinfo(f)["PDF version"] == "1.3"
    # The inherited box and rotation travel with the split pages.
    assert page_sizes(first) == [(300, 400, 90), (300, 400, 90)]
    assert page_sizes(second) == [(200, 300, 0)]
    assert (digest(a), digest(b)) == before


def test_schema_names_the_variable_port(tmp_path):
    for env, port in [({}, 9810), ({"HX_PDF_PORT": " 9900 "}, 9900), ({"HX_PDF_PORT": "-5"}, 9810),
                      ({"HX_PDF_PORT": "abc"}, 9810), ({"HX_PDF_PORT": "0"}, 9810)]:
        r = ai("schema", env=env)
        assert r.rc == 0
        assert r.json["port"] == port
    assert "\\u003c原名\\u003e" in r.out
    doc = r.json
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert [e["path"] for e in doc["endpoints"]] == ["/api/img2pdf", "/api/info", "/api/merge", "/api/split",
                                                    "/api/browse", "/api/ai/schema"]
    assert doc["endpoints"][1]["example"] == ('curl.exe -X POST -H "Content-Type: application/json" -d '
                                              '"{\\"src\\":\\"D:/a.pdf\\"}" http://127.0.0.1:9810/api/info')
    assert doc["endpoints"][5]["params"] == {}
