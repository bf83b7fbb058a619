"""hxbox's machine-command client without a running hub: the capability
document printed offline and the failure objects, byte for byte."""
import json

import pytest

from conftest import DIST, free_port, run_ai

HXBOX = DIST / "hxbox.exe"
USAGE = "add / list / edit / del / enable / pom / salary / pet / avatar / set-name / test / schema"


def fail_bytes(msg):
    # Nested by two spaces, keys sorted, one CR LF at the end.
    return "{\n  \"error\": " + json.dumps(msg, ensure_ascii=False) + ",\n  \"ok\": false\n}\r\n"


def test_schema_is_printed_offline_nested_by_two_spaces():
    port = free_port()  # nothing listens there
    r = run_ai(HXBOX, "schema", env={"HX_REMIND_PORT": f" {port} "})
    assert r.rc == 0, r
    doc = json.loads(r.out)
    assert r.out == json.dumps(doc, ensure_ascii=False, indent=2) + "\r\n"
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli", "tools"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫提醒", "hx-remind", port, "3.7.3")
    assert len(doc["endpoints"]) == 25 and len(doc["cli"]) == 24
    assert [t["id"] for t in doc["tools"]] == ["box", "clip", "pass", "notes", "vpn", "tunnel", "salary"]
    base = f"http://127.0.0.1:{port}"
    first = doc["endpoints"][0]
    assert first == {"method": "GET", "path": "/api/ai/schema", "desc": "机器可读能力清单（本 JSON）",
                     "params": {}, "example": f"curl.exe {base}/api/ai/schema"}
    tools_post = doc["endpoints"][15]
    assert tools_post["path"] == "/api/tools" and list(tools_post["params"]) == ["enabled", "open", "tool"]
    assert tools_post["example"] == ('curl.exe -X POST -H "Content-Type: application/json" -d '
                                     '"{\\"tool\\":\\"clip\\",\\"enabled\\":true,\\"open\\":true}" '
                                     f"{base}/api/tools")
    # The box and salary rows keep the hub's default port whatever the document's.
    assert doc["tools"][0]["port"] == 9800
    assert doc["tools"][6]["schema"] == "curl.exe http://127.0.0.1:9800/api/ai/schema"


@pytest.mark.parametrize("args, msg", [
    ((), "缺少子命令，可用: " + USAGE),
    (("ADD",), "未知子命令: ADD（可用: " + USAGE + "）"),
    (("edit", "--id", "0"), 'edit 需要 --id 数字编号: 编号无效: "0"'),
    (("pom", "config", "--work", "25.3", "--break", "5"), "工作时长：时长需为 0.5 分钟的整数倍，收到: 25.3"),
    (("avatar", "--file", "a.png", "--x", "5"), "指定裁切区域时 --x --y --w --h 需同时提供（当前缺少 --y）"),
])
def test_failures_print_the_failure_object_and_exit_1(args, msg):
    r = run_ai(HXBOX, *args)
    assert r.rc == 1, r
    assert r.out == fail_bytes(msg)


def test_no_hub_on_the_port_names_the_port_used():
    port = free_port()
    for args, env in [(("list", "--port", str(port)), None), (("tools",), {"HX_REMIND_PORT": str(port)})]:
        r = run_ai(HXBOX, *args, env=env)
        assert r.rc == 1, r
        assert r.out == fail_bytes(f"无法连接禾岫提醒服务（127.0.0.1:{port}），请先启动 hx-remind")
