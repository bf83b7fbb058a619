"""hx-ocr's headless run against the real program with a stand-in engine
(Wine has no Windows Runtime OCR; HX_OCR_FAKE_ENGINE names it): the plain,
JSON and file outputs, the failure forms, the saved screenshot folder and
the real engine's failure under Wine."""
import json

import pytest

from conftest import DIST, prefix_dirs, run_exe, wine_path
from hximg_fixtures import make

HXOCR = DIST / "tools" / "hx-ocr.exe"
MISSING = "缺少 -image 参数：请传入要识别的图片路径"


@pytest.fixture(scope="module")
def engine(tmp_path_factory):
    d = tmp_path_factory.mktemp("ocr")
    fake = d / "fake.json"
    fake.write_text(json.dumps({"max_dimension": 4000, "lines": [
        {"text": "Hello ，world ！", "words": [{"text": "Hello", "x": 3.7, "y": 0.5, "width": 10.9, "height": 4.2}]},
        {"text": "中 文 1 2"}]}, ensure_ascii=False))
    img = make(d / "pic.png", "-size", "40x20", "xc:white")
    return {"fake": fake, "img": img, "dir": d}


def run(env, engine, *args):
    return run_exe(HXOCR, *args, env={**env, "HX_OCR_FAKE_ENGINE": wine_path(engine["fake"])})


def test_outputs(fresh_prefix, engine):
    img = wine_path(engine["img"])
    r = run(fresh_prefix, engine, "-headless", img)
    assert (r.rc, r.out) == (0, "Hello,world!\n中文12\n"), r

    r = run(fresh_prefix, engine, "-headless", "-json", "-image", img, "-lang", "en-US", "ignored.png")
    assert r.rc == 0, r
    doc = json.loads(r.out)
    assert list(doc) == ["elapsed_ms", "image", "language", "lines", "ok", "text"]
    assert doc["image"] == {"height": 20, "path": img, "width": 40}
    assert (doc["language"], doc["ok"], doc["text"]) == ("en-US", True, "Hello,world!\n中文12")
    assert doc["lines"] == [{"text": "Hello,world!"}, {"text": "中文12"}]

    r = run(fresh_prefix, engine, "-headless", "-json", "-blocks", img)
    lines = json.loads(r.out)["lines"]
    assert lines[0]["words"] == [{"text": "Hello", "x": 3, "y": 0, "width": 10, "height": 4}]
    assert "words" not in lines[1]

    # A -json after the positional path is not a flag.
    assert run(fresh_prefix, engine, "-headless", img, "-json").out == "Hello,world!\n中文12\n"

    out = engine["dir"] / "o.txt"
    r = run(fresh_prefix, engine, "-headless", "-out", wine_path(out), img)
    assert (r.rc, r.out) == (0, "已写入：%s\n" % wine_path(out))
    assert out.read_bytes() == "Hello,world!\n中文12".encode()
    r = run(fresh_prefix, engine, "-headless", "-json", "-out", wine_path(out), img)
    doc = json.loads(r.out)
    assert list(doc) == ["chars", "elapsed_ms", "language", "lines", "ok", "out"]
    assert (doc["chars"], doc["lines"], doc["out"]) == (17, 2, wine_path(out))


@pytest.mark.parametrize("args,msg", [
    ((), MISSING),
    (("-image", "  "), MISSING),
    (("Z:\\no\\such.png",), "图片不存在或无法访问：Z:\\no\\such.png"),
])
def test_failures(fresh_prefix, engine, args, msg):
    r = run(fresh_prefix, engine, "-headless", *args)
    assert (r.rc, r.out) == (2, "错误：" + msg + "\n"), r
    r = run(fresh_prefix, engine, "-headless", "-json", *args)
    assert r.rc == 2 and r.out == json.dumps({"error": msg, "ok": False}, ensure_ascii=False,
                                              separators=(",", ":")) + "\n"


def test_engine_failure_and_saved_shot_dir(fresh_prefix, engine):
    fake = engine["dir"] / "broken.json"
    fake.write_text(json.dumps({"error": "识别失败：引擎返回错误"}, ensure_ascii=False))
    r = run_exe(HXOCR, "-headless", "-shot-dir", "D:\\shots", wine_path(engine["img"]),
                env={**fresh_prefix, "HX_OCR_FAKE_ENGINE": wine_path(fake)})
    assert (r.rc, r.out) == (2, "错误：识别失败：引擎返回错误\n"), r
    cfg = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxOcr" / "config.json"
    assert cfg.read_bytes() == b'{\n  "language": "auto",\n  "with_blocks": true,\n  "shot_dir": "D:\\\\shots"\n}'
    log = prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxOcr" / "hx-ocr.log"
    assert "无头识别失败：path=%s err=识别失败：引擎返回错误" % wine_path(engine["img"]) in log.read_text()
    # Without a stand-in, Wine's missing Windows Runtime OCR is a message, not a crash.
    r = run_exe(HXOCR, "-headless", wine_path(engine["img"]), env=fresh_prefix)
    assert r.rc == 2 and r.out.startswith("错误："), r
