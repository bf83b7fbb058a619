"""hx-pass's control channel over real HTTP under Wine: set-up, unlock and
the token rules, the entry routes with their trash.json records, reveal,
copy, strength, generate, change_master and export; the loopback guard;
restart, pruning after seven days, logs free of secrets; the port rules, the
second start and the hub's catalogue row."""
import base64
import json
import sys
import time
import zipfile
from pathlib import Path

import pytest

import conftest
from conftest import DIST, ROOT, free_port, http, prefix_dirs, run_exe, start_program, wine_path, wininfo

sys.path.insert(0, str(ROOT / "tests"))
import hxpass_vault as hv  # noqa: E402
from cryptography.hazmat.primitives.ciphers.aead import AESGCM  # noqa: E402

HXPASS = DIST / "tools" / "hx-pass.exe"
HXBOX = DIST / "hxbox.exe"
MASTER = "主密码-1"
SECRETS = ["pw-Secret-9", "alice@example.org", "https://bank.example/login", "note: under the mat"]
SUFFIX = {"HXUI_INSTANCE_SUFFIX": "hxpass-channel"}


class Pass:
    def __init__(self, env, folder):
        self.env, self.folder = env, folder
        self.vault = folder / "vault.dat"
        self.prog = None
        self.port = None

    def start(self, extra=()):
        self.port = free_port()
        self.prog = start_program(HXPASS, ["-port", self.port, "-vault", wine_path(self.vault), *extra],
                                  env={**self.env, **SUFFIX}, port=self.port)
        conftest._started.remove(self.prog)

    def stop(self):
        if self.prog:
            self.prog.stop()
            self.prog = None

    def req(self, method, path, body=None, token=None, headers=None):
        h = dict(headers or {})
        if token:
            h["X-Auth-Token"] = token
        return http(method, self.port, path, body, headers=h)

    @property
    def appdata(self):
        return prefix_dirs(self.env)

    @property
    def trash(self):
        return self.appdata["appdata"] / "Hexiu" / "HxPass" / "trash.json"

    @property
    def trash_log(self):
        return self.appdata["localappdata"] / "Hexiu" / "HxPass" / "trash.log"

    def key(self, master):
        it, salt, _, _ = hv.parse(self.vault.read_bytes())
        return hv.derive(master, salt, it)


def open_item(key, item):
    raw = base64.b64decode(item, validate=True)
    return json.loads(AESGCM(key).decrypt(raw[:12], raw[12:], None))


def seal_item(key, entry):
    nonce = b"\x07" * 12
    return base64.b64encode(nonce + AESGCM(key).encrypt(nonce, json.dumps(entry).encode(), None)).decode()


def err(r, status, msg):
    assert r.status == status, r
    assert r.json == {"error": msg, "ok": False}, r


@pytest.fixture(scope="module")
def app(fresh_prefix, tmp_path_factory):
    p = Pass(fresh_prefix, tmp_path_factory.mktemp("hxpass"))
    p.start()
    yield p
    p.stop()


@pytest.fixture(scope="module")
def token(app):
    r = app.req("POST", "/api/setup", {"master": MASTER})
    assert r.json == {"message": "主密码设置成功，请解锁", "ok": True}, r
    r = app.req("POST", "/api/unlock", {"master": MASTER})
    assert r.status == 200 and r.json["expires_in"] == 900 and len(r.json["token"]) == 64, r
    return r.json["token"]


def test_setup_unlock_and_status(app, token):
    err(app.req("POST", "/api/setup", {"master": "x"}), 400, "库已初始化，请直接解锁")
    err(app.req("POST", "/api/setup", {"master": ""}), 400, "主密码不能为空")
    err(app.req("POST", "/api/unlock", {"master": "wrong"}), 401, "主密码错误")
    for body in ["", '{"master":"x"} trailing', "[1]", '{"master":1}']:
        err(app.req("POST", "/api/unlock", body), 400, "请求格式错误")
    r = app.req("GET", "/api/status")
    assert r.json == {"entry_count": 0, "initialized": True, "unlocked": True} and "ok" not in r.json
    assert hv.read(app.vault, MASTER)["entries"] == []
    assert app.req("GET", "/api/ai/schema").json["port"] == app.port


def test_loopback_guard_and_body_cap(app):
    for headers in [{"Host": "evil.example"}, {"Origin": "http://evil.example"}]:
        assert app.req("GET", "/api/status", headers=headers).status == 403
    big = '{"master":"' + "x" * (2 << 20) + '"}'
    try:
        assert 400 <= app.req("POST", "/api/unlock", big).status < 500
    except ConnectionError:
        pass  # the server may close before the client has sent it all
    assert app.req("GET", "/api/status").status == 200


def test_token_places_and_precedence(app, token):
    err(app.req("GET", "/api/entries"), 401, "会话无效或已过期，请重新解锁")
    assert app.req("GET", f"/api/entries?token={token}").json == {"entries": [], "ok": True}
    # A token in the body works for a GET too.
    assert app.req("GET", "/api/entries", {"token": token}).status == 200
    # The header wins: a bad header refuses even with a good body.
    err(app.req("GET", "/api/entries", {"token": token}, headers={"X-Auth-Token": "0" * 64}), 401,
        "会话无效或已过期，请重新解锁")
    # A token that is not a text counts as none; the method check comes after it.
    err(app.req("PATCH", "/api/entries", {"token": 5}), 401, "会话无效或已过期，请重新解锁")
    err(app.req("PATCH", "/api/entries", token=token), 405, "不支持的请求方法")


def test_entries_and_trash_records(app, token):
    e = app.req("POST", "/api/entries", {"title": "  Bank ", "username": SECRETS[1], "password": SECRETS[0],
                                         "url": SECRETS[2], "note": SECRETS[3], "category": "钱", "id": 99,
                                         "updated_at": "x"}, token).json["entry"]
    assert e["id"] == 1 and e["title"] == "Bank" and e["has_password"] is True and "password" not in e
    assert e["updated_at"] != "x"
    app.req("POST", "/api/entries", {"title": "Mail", "password": "m"}, token)
    app.req("POST", "/api/entries", {"title": "Empty"}, token)
    err(app.req("POST", "/api/entries", {"title": " "}, token), 400, "名称不能为空")
    err(app.req("POST", "/api/entries", {"title": "x", "id": 1.5}, token), 400, "请求格式错误")
    assert [x["title"] for x in app.req("GET", "/api/entries?q=BANK.EX", token=token).json["entries"]] == ["Bank"]

    r = app.req("PUT", "/api/entries/2", {"title": "Mail2"}, token)
    assert r.json["entry"]["has_password"] is True and r.json["entry"]["username"] == ""
    r = app.req("PUT", "/api/entries/2", {"title": "Mail2", "password": None}, token)
    assert r.json["entry"]["has_password"] is True
    err(app.req("PUT", "/api/entries/abc", {"title": "x"}, token), 400, "条目 ID 不正确")
    err(app.req("PUT", "/api/entries/9", {"title": "x"}, token), 400, "条目不存在")
    err(app.req("GET", "/api/entries/2", token=token), 405, "不支持的请求方法")
    err(app.req("DELETE", "/api/entries/9", token=token), 404, "条目不存在")

    r = app.req("DELETE", "/api/entries/1", token=token).json
    assert {k: r[k] for k in ("can_undo", "msg", "ok", "original_index", "trash_index", "trash_total")} == {
        "can_undo": True, "msg": "已删除（可在「最近删除」中恢复，保留 7 天）", "ok": True, "original_index": 0,
        "trash_index": 0, "trash_total": 1}
    assert r["entry"]["title"] == "Bank"
    doc = json.loads(app.trash.read_text())
    assert doc["version"] == 1 and len(doc["entries"]) == 1
    rec = doc["entries"][0]
    assert (rec["index"], rec["source"], rec["deleted_at"]) == (0, "api", r["deleted_at"])
    assert open_item(app.key(MASTER), rec["item"])["password"] == SECRETS[0]
    assert app.trash.read_text().startswith('{\n  "version": 1,\n  "entries": [')
    assert app.req("GET", "/api/status", token=token).json["entry_count"] == 2
    # Owner-only on disk: Wine keeps the access list as Unix permissions.
    for f in (app.vault, app.trash, app.trash_log, app.folder / "hx-pass.log"):
        assert f.stat().st_mode & 0o007 == 0, f


def test_reveal_copy_strength_generate(app, token):
    for body, status in [({"id": 2.9}, 200), ({"id": "2"}, 200), ({"id": "x"}, 404), ({}, 404)]:
        r = app.req("POST", "/api/reveal", body, token)
        assert r.status == status, (body, r)
    assert r.json == {"error": "条目不存在", "ok": False}
    assert app.req("POST", "/api/reveal", {"id": 2}, token).json == {"id": 2, "ok": True, "password": "m",
                                                                     "title": "Mail2"}
    err(app.req("POST", "/api/copy", {"id": 3}, token), 400, "该条目没有密码")
    assert app.req("POST", "/api/copy", {"id": 2}, token).json == {"clear_in": 60, "ok": True}
    clip = json.loads(wininfo("clipread", env=app.env).out)
    assert bytes.fromhex(clip["hex"]).decode() == "m" and "CanIncludeInClipboardHistory" in clip["formats"]

    r = app.req("POST", "/api/strength", {"pwd": "aaaaaaaa"}, token)
    assert list(r.json) == ["score", "level", "tips"] and r.json["score"] == 4
    err(app.req("POST", "/api/strength", "", token), 400, "请求格式错误")
    for body, alphabet, n in [({"upper": True}, "ABCDEFGHIJKLMNOPQRSTUVWXYZ", 16),
                              ({}, None, 16), ({"length": 0, "count": 3, "charset": "x", "digits": None}, None, 16),
                              ({"length": 4, "digits": True, "lower": False}, "0123456789", 4)]:
        r = app.req("POST", "/api/generate", body, token).json
        assert r["ok"] is True and r["length"] == len(r["pwd"]) == n, (body, r)
        if alphabet:
            assert set(r["pwd"]) <= set(alphabet)
    err(app.req("POST", "/api/generate", {"length": 3}, token), 400, "密码长度至少 4 位")
    err(app.req("POST", "/api/generate", {"upper": "yes"}, token), 400, "请求格式错误")
    err(app.req("POST", "/api/generate", "", token), 400, "请求格式错误")


def test_export(app, token, tmp_path):
    r = app.req("POST", "/api/export", {"dir": "  " + wine_path(tmp_path) + " "}, token).json
    assert r["ok"] is True and r["count"] == 2, r
    name = Path(r["path"].replace("\\", "/")).name
    assert name.startswith("禾岫密码库-") and name.endswith(".xlsx") and len(name) == len("禾岫密码库-20250301-093045.xlsx")
    with zipfile.ZipFile(tmp_path / name) as z:
        assert "密码" in z.read("xl/worksheets/sheet1.xml").decode()
    r = app.req("POST", "/api/export", {}, token).json
    assert r["ok"] is True and Path(r["path"].replace("\\", "/")).parent.name == app.folder.name
    err(app.req("POST", "/api/export", {"dir": 5}, token), 400, "请求格式错误")


def test_change_master_reseals_trash(app, token):
    err(app.req("POST", "/api/change_master", {"old": "wrong", "new": "n"}, token), 401, "旧主密码错误")
    err(app.req("POST", "/api/change_master", {"old": MASTER, "new": ""}, token), 400, "新主密码不能为空")
    before = json.loads(app.trash.read_text())["entries"][0]
    r = app.req("POST", "/api/change_master", {"old": MASTER, "new": "新主密码"}, token)
    assert r.json == {"message": "主密码已修改，库已重新加密", "ok": True}
    after = json.loads(app.trash.read_text())["entries"][0]
    assert after["item"] != before["item"] and after["deleted_at"] == before["deleted_at"]
    assert open_item(app.key("新主密码"), after["item"])["title"] == "Bank"
    assert len(hv.read(app.vault, "新主密码")["entries"]) == 2
    assert app.req("GET", "/api/entries", token=token).status == 200  # sessions stay


def test_lock_drops_all_tokens(app, token):
    second = app.req("POST", "/api/unlock", {"master": "新主密码"}).json["token"]
    assert app.req("POST", "/api/lock", token=second).json == {"message": "已锁定", "ok": True}
    for t in (token, second):
        err(app.req("GET", "/api/entries", token=t), 401, "会话无效或已过期，请重新解锁")
    assert app.req("GET", "/api/status").json == {"entry_count": 0, "initialized": True, "unlocked": False}


def test_restart_keeps_trash_and_prunes_after_seven_days(app):
    app.stop()
    key = app.key("新主密码")
    doc = json.loads(app.trash.read_text())
    old = {"index": 1, "item": seal_item(key, hv.entry(7, "old", password=SECRETS[0])),
           "deleted_at": "2020-01-01T00:00:00+08:00", "source": "ui"}
    doc["entries"].insert(0, old)
    app.trash.write_text(json.dumps(doc))
    app.start()
    assert app.req("POST", "/api/unlock", {"master": "新主密码"}).status == 200
    left = json.loads(app.trash.read_text())["entries"]
    assert [open_item(key, r["item"])["title"] for r in left] == ["Bank"]
    log = app.trash_log.read_text()
    assert "回收站条目超过 7 天（删除于 2020-01-01T00:00:00+08:00，原第 1 位），已清理" in log
    assert "清理过期回收站条目 1 条，剩余 1 条" in log


def test_corrupt_trash_kept_as_bad(app):
    app.trash.write_text("{broken")
    t = app.req("POST", "/api/unlock", {"master": "新主密码"}).json["token"]
    assert app.trash.read_text() == "{broken"
    assert app.req("DELETE", "/api/entries/2", token=t).status == 200
    assert (app.trash.parent / "trash.json.bad").read_text() == "{broken"
    assert len(json.loads(app.trash.read_text())["entries"]) == 1


def test_logs_hold_no_secrets(app):
    text = (app.folder / "hx-pass.log").read_text() + app.trash_log.read_text()
    assert "禾岫密码库 v1.3.2 启动  密码库文件: " in text
    assert "新增条目 #1（Bank）" in text
    for s in SECRETS + [MASTER, "新主密码"]:
        assert s not in text, s


def test_second_start_and_port_rules(app, tmp_path):
    r = run_exe(HXPASS, "-port", free_port(), "-vault", wine_path(tmp_path / "v.dat"), env={**app.env, **SUFFIX},
                timeout=30)
    assert r.rc == 0, r
    assert "已有密码库实例在运行，退出本次启动" in r.err
    for port in ["0", "abc", "65536"]:
        r = run_exe(HXPASS, "-port", port, env={**app.env, "HXUI_INSTANCE_SUFFIX": "hxpass-port-" + port})
        assert r.rc == 1 and r.err.strip() == f"端口不正确: {port}", r
    r = run_exe(HXPASS, env={**app.env, "HXUI_INSTANCE_SUFFIX": "hxpass-env", "HX_PASS_PORT": "x1"})
    assert r.rc == 1 and "端口不正确: x1" in r.err, r
    # The variable moves the port; the flag wins over it.
    port = free_port()
    p = start_program(HXPASS, ["-vault", wine_path(tmp_path / "v.dat")], port=port,
                      env={**app.env, "HXUI_INSTANCE_SUFFIX": "hxpass-env2", "HX_PASS_PORT": port})
    assert http("GET", port, "/api/status").json["initialized"] is False
    p.stop()
    port2 = free_port()
    p = start_program(HXPASS, ["-vault", wine_path(tmp_path / "v.dat"), "-port", port2], port=port2,
                      env={**app.env, "HXUI_INSTANCE_SUFFIX": "hxpass-env3", "HX_PASS_PORT": port})
    p.stop()


def test_hub_catalogue_finds_it_runnable(app, tmp_path):
    data = tmp_path / "data"
    data.mkdir()
    port = free_port()
    start_program(HXBOX, ["-data", wine_path(data), "-port", port], env=app.env, port=port)
    tools = http("GET", port, "/api/tools").json["tools"]
    assert tools["pass"]["available"] is True, tools["pass"]
    assert tools["pass"]["availability"] == "可运行"
