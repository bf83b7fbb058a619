"""hx-ocr's control channel over real HTTP with a stand-in engine: status
with the engine block and the last recognition, recognition by path and by
Base64 with its refusals, the settings routes and the capability document."""
import base64
import json

import pytest

import conftest
from conftest import DIST, free_port, http, start_program, wine_path
from hximg_fixtures import make

HXOCR = DIST / "tools" / "hx-ocr.exe"


@pytest.fixture(scope="module")
def ocr(fresh_prefix, tmp_path_factory):
    d = tmp_path_factory.mktemp("ocrch")
    fake = d / "fake.json"
    fake.write_text(json.dumps({"languages": ["en-US", "zh-Hans-CN"], "max_dimension": 500, "lines": [
        {"text": "第 1 行", "words": [{"text": "第", "x": 1.9, "y": 2.5, "width": 8.8, "height": 9.1}]}]},
        ensure_ascii=False))
    img = make(d / "p.png", "-size", "30x10", "xc:white")
    p = free_port()
    prog = start_program(HXOCR, ["-api-port", p], env={**fresh_prefix, "HX_OCR_FAKE_ENGINE": wine_path(fake)}, port=p)
    conftest._started.remove(prog)
    yield {"port": p, "img": img, "dir": d}
    prog.stop()


def post(o, path, body):
    return http("POST", o["port"], path, body)


def test_recognition_and_status(ocr):
    port = ocr["port"]
    st = http("GET", port, "/api/status").json
    assert list(st) == ["app", "config", "data_dir", "engine", "label", "last", "log_file", "ok", "os", "port",
                        "version"]
    assert st["last"] is None and st["port"] == port and st["label"] == "禾岫截图取字"
    assert st["engine"] == {"ready": True, "languages": ["en-US", "zh-Hans-CN"], "max_image_dimension": 500,
                            "engine": "Windows.Media.Ocr", "offline": True}
    assert list(st["config"]) == ["language", "with_blocks", "shot_dir"]
    assert http("HEAD", port, "/api/status").status == 405

    r = post(ocr, "/api/ocr", {"image_path": wine_path(ocr["img"])})
    assert r.status == 200, r
    doc = r.json
    assert list(doc) == ["ok", "text", "lines", "language", "elapsed_ms", "image"]
    assert doc["text"] == "第1行" and doc["language"] == "zh-Hans-CN"
    assert doc["lines"] == [{"text": "第1行", "words": [{"text": "第", "x": 1, "y": 2, "width": 8, "height": 9}]}]
    assert doc["image"] == {"path": wine_path(ocr["img"]), "width": 30, "height": 10, "source": "file"}

    b64 = "data:image/png;base64," + base64.b64encode(ocr["img"].read_bytes()).decode()
    r = post(ocr, "/api/ocr", {"IMAGE_PATH": "Z:\\none.png", "image_base64": b64, "language": "AUTO",
                               "with_blocks": False})
    assert r.status == 200, r
    assert r.json["image"] == {"width": 30, "height": 10, "source": "base64"}
    assert r.json["lines"] == [{"text": "第1行"}]
    last = http("GET", port, "/api/status").json["last"]
    assert list(last) == ["time", "text_len", "lines", "elapsed_ms", "language", "source", "ok"]
    assert (last["text_len"], last["lines"], last["source"]) == (3, 1, "base64")


@pytest.mark.parametrize("body,status,msg", [
    (None, 400, "请求体为空，请提供 image_path 或 image_base64"),
    ("{", 400, "请求 JSON 格式错误"),
    ('{"with_blocks": "yes"}', 400, "请求 JSON 格式错误"),
    ({}, 400, "缺少图片：请提供 image_path 或 image_base64"),
    ({"image_path": "x.png", "language": "zh_Hans"}, 400, "语言标签格式不正确，示例：auto、zh-Hans、en-US"),
    ({"image_path": "x.png", "language": "a" * 41}, 400, "语言标签格式不正确，示例：auto、zh-Hans、en-US"),
    ({"image_path": "Z:\\none.png", "language": "-"}, 400, "图片不存在或无法访问：Z:\\none.png"),
    ({"image_base64": "ab-c"}, 400, "base64 解码失败，请检查图片内容是否完整"),
])
def test_recognition_refusals(ocr, body, status, msg):
    r = post(ocr, "/api/ocr", body)
    assert r.status == status and r.json == {"ok": False, "error": msg}, r


def test_oversized_image_is_the_engines_refusal(ocr):
    big = make(ocr["dir"] / "big.png", "-size", "501x10", "xc:white")
    r = post(ocr, "/api/ocr", {"image_path": wine_path(big)})
    assert r.status == 500
    assert r.json["error"] == "图片过大（501×10 像素，引擎上限 500 像素），请先缩小后再识别"
    r = http("GET", ocr["port"], "/api/ocr")
    assert r.status == 405 and r.body == '{"ok":false,"error":"只支持 POST 请求"}\n'.encode()


def test_settings_and_schema(ocr):
    port = ocr["port"]
    r = post(ocr, "/api/config", {"language": "en-US", "shot_dir": "D:\\shots", "with_blocks": True})
    assert r.json == {"config": {"language": "en-US", "with_blocks": True, "shot_dir": "D:\\shots"}, "ok": True}
    r = post(ocr, "/api/config", {"language": "", "shot_dir": ""})
    assert r.json["config"] == {"language": "en-US", "with_blocks": False, "shot_dir": "D:\\shots"}
    assert post(ocr, "/api/config", {"language": "a b"}).status == 400
    big = post(ocr, "/api/config", '{"language":"en-US","shot_dir":"' + "x" * (1 << 20) + '"}')
    assert big.status == 400 and big.json == {"ok": False, "error": "请求 JSON 格式错误"}
    assert http("PUT", port, "/api/config").json == {"ok": False, "error": "只支持 GET / POST 请求"}
    g = http("GET", port, "/api/config").json
    assert list(g["paths"]) == ["data_dir", "export_default", "log_file", "shot_dirs"]
    assert g["paths"]["shot_dirs"][0] == "D:\\shots" or "D:\\shots" in g["paths"]["shot_dirs"]
    assert g["paths"]["shot_dirs"] == sorted(set(g["paths"]["shot_dirs"]))

    s = http("GET", port, "/api/ai/schema")
    assert s.status == 200 and b"<\xe5\x9b\xbe" in s.body  # "<图片路径>" unescaped
    doc = s.json
    assert list(doc) == ["app", "cli", "data", "endpoints", "label", "notes", "offline", "ok", "version"]
    assert [list(e) for e in doc["endpoints"]][:3] == [["example", "method", "params", "path", "summary"],
                                                        ["example", "method", "params", "path", "summary"],
                                                        ["example", "method", "path", "summary"]]
    assert doc["endpoints"][1]["example"] == (
        'curl -X POST http://127.0.0.1:28800/api/ocr -H "Content-Type: application/json" -d '
        '"{\\"image_path\\":\\"D:\\\\test.png\\",\\"language\\":\\"zh-Hans\\",\\"with_blocks\\":true}"')
    assert http("POST", port, "/api/ai/schema").status == 405
