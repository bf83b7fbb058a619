"""hx-todo under Wine: the control channel on loopback and the `ai` machine
commands against the running program, with the data files read back by
Python as the oracle; the start-up's port, log and data-folder choices."""
import datetime
import json
import re
import shutil
import socket
import subprocess

import pytest

import conftest
from conftest import DIST, free_port, http, prefix_dirs, run_ai, start_program, wait_until, wine_path

HXTODO = DIST / "tools" / "hx-todo.exe"
TODO_KEYS = ["id", "title", "note", "priority", "due", "today", "done", "done_at", "created_at", "tags"]


@pytest.fixture(scope="module")
def todo(fresh_prefix, tmp_path_factory):
    data = tmp_path_factory.mktemp("todo-data")
    port = free_port()
    log = data.parent / "todo.log"
    prog = start_program(HXTODO, ["-data", wine_path(data), "-port", port, "-log", wine_path(log)],
                         env=fresh_prefix, port=port)
    conftest._started.remove(prog)
    # The channel listens before the window thread has shown the pet and asked
    # whether the store is empty; a to-do added in between rightly takes the
    # first-run tip away. The tests add to-dos at once, so they start after it.
    assert wait_until(lambda: log.exists() and "UI: 首屏引导气泡已显示" in log.read_text(encoding="utf-8"), 30), \
        "the first-run tip of an empty store did not show"
    yield prog, port, data, log
    prog.stop()


def ai(todo, *args):
    prog, port, _, _ = todo
    return run_ai(HXTODO, *args, "--port", port, env=prog.env)


def today(offset=0):
    return (datetime.date.today() + datetime.timedelta(days=offset)).isoformat()


def test_no_instance_schema_and_connection(fresh_prefix, tmp_path):
    port = free_port()
    r = run_ai(HXTODO, "schema", "--port", port, env=fresh_prefix)
    assert r.rc == 0, r
    doc = r.json
    assert list(doc) == ["app", "exe", "port", "version", "desc", "endpoints", "cli"]
    assert (doc["app"], doc["exe"], doc["port"], doc["version"]) == ("禾岫宠物待办", "hx-todo", port, "1.1.0")
    assert [e["method"] + " " + e["path"] for e in doc["endpoints"]] == [
        "GET /api/ai/schema", "GET /api/todos", "POST /api/todos", "PUT /api/todos/{id}", "DELETE /api/todos/{id}",
        "POST /api/toggle/{id}", "GET /api/stats", "GET /api/pet", "POST /api/pet/feed", "POST /api/pet/show",
        "POST /api/pet/hide", "POST /api/remind/test"]
    assert list(doc["endpoints"][0]) == ["method", "path", "desc", "params", "example"]
    assert len(doc["cli"]) == 13 and doc["cli"][-1]["cmd"] == "（通用）--port 9730 或环境变量 HX_TODO_PORT"

    r = run_ai(HXTODO, "stats", env={**fresh_prefix, "HX_TODO_PORT": port})
    assert r.rc == 1
    assert r.json == {"error": f"无法连接禾岫宠物待办服务（127.0.0.1:{port}），请先启动 hx-todo", "ok": False}
    # A machine command opens no log.
    assert not (prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxTodo").exists()


def test_channel_todos(todo):
    _, port, data, _ = todo
    r = http("POST", port, "/api/todos", {"title": " 写周报 ", "priority": "high", "due": today(-1),
                                          "tags": ["工作", " 工作 ", "", "紧急"], "note": "<b>"})
    assert r.status == 200, r
    assert r.headers["content-type"] == "application/json; charset=utf-8"
    assert list(r.json) == ["msg", "ok", "todo"] and r.json["msg"] == "已添加待办"
    t = r.json["todo"]
    assert list(t) == TODO_KEYS
    assert (t["title"], t["tags"], t["done"], t["done_at"]) == ("写周报", ["工作", "紧急"], False, "")
    assert "\\u003cb\\u003e" in r.text
    first = t["id"]
    second = http("POST", port, "/api/todos", {"title": "买菜", "today": True}).json["todo"]["id"]
    stored = json.loads((data / "todos.json").read_text(encoding="utf-8"))
    assert [x["title"] for x in stored] == ["写周报", "买菜"] and stored[1]["priority"] == "none"
    assert (data / "todos.json").read_text(encoding="utf-8").startswith('[\n  {\n    "id": ')

    r = http("GET", port, "/api/todos?view=today")
    assert (r.json["view"], r.json["count"], [x["title"] for x in r.json["todos"]]) == ("today", 2, ["写周报", "买菜"])
    assert http("GET", port, "/api/todos?view=").json["view"] == "inbox"
    assert http("GET", port, "/api/todos?q=%E5%91%A8").json["count"] == 1
    assert http("GET", port, "/api/todos?view=done").json == {"count": 0, "ok": True, "todos": [], "view": "done"}

    r = http("PUT", port, f"/api/todos/{second}", {"done": True, "due": ""})
    assert r.status == 200 and r.json["msg"] == "已更新待办" and r.json["todo"]["done_at"].startswith(today())
    r = http("POST", port, f"/api/toggle/{second}")
    assert (r.json["msg"], r.json["todo"]["done"]) == ("已恢复待办", False)

    r = http("DELETE", port, f"/api/todos/{first}")
    assert r.status == 200
    assert list(r.json) == ["can_undo", "deleted_at", "msg", "ok", "original_index", "todo", "trash_index", "trash_total"]
    assert (r.json["original_index"], r.json["trash_index"], r.json["trash_total"]) == (0, 0, 1)
    trash = json.loads((data / "trash.json").read_text(encoding="utf-8"))
    assert [(e["index"], e["item"]["title"], e["source"]) for e in trash] == [(0, "写周报", "todos.json")]
    assert list(trash[0]) == ["index", "item", "deleted_at", "source"]

    stats = http("GET", port, "/api/stats").json
    assert stats == {"done_today": 0, "done_total": 0, "open": 1, "overdue": 0, "today": 1, "total": 1}


def test_channel_refusals(todo):
    _, port, _, _ = todo
    cases = [
        ("GET", "/api/todos?view=Today", None, 400, "view 仅支持 inbox / today / done"),
        ("PATCH", "/api/todos", None, 405, "仅支持 GET/POST"),
        ("POST", "/api/todos", {"title": " "}, 400, "标题不能为空"),
        ("POST", "/api/todos", {"title": "a", "priority": "High"}, 400, '优先级仅支持 high / mid / low / none，收到: "High"'),
        ("POST", "/api/todos", {"title": "a", "due": "2026-2-3"}, 400, '到期日格式应为 YYYY-MM-DD，收到: "2026-2-3"'),
        ("POST", "/api/todos", "[1,", 400, "参数错误：请求体应为 JSON"),
        ("POST", "/api/todos", {"title": 5}, 400, "参数错误：请求体应为 JSON"),
        ("PUT", "/api/todos/999", {"title": "x"}, 404, "待办不存在: id=999"),
        ("DELETE", "/api/todos/abc", None, 400, '待办编号无效: "abc"'),
        ("GET", "/api/todos/abc", None, 400, '待办编号无效: "abc"'),
        ("GET", "/api/todos/1", None, 405, "仅支持 PUT/DELETE"),
        ("POST", "/api/toggle/777", None, 404, "待办不存在: id=777"),
        ("GET", "/api/toggle/x", None, 405, "仅支持 POST"),
        ("POST", "/api/stats", None, 405, "仅支持 GET"),
        ("POST", "/api/pet", None, 405, "仅支持 GET"),
        ("GET", "/api/pet/feed", None, 405, "仅支持 POST"),
        ("POST", "/api/pet/feed", {"food": "cake"}, 400, '食物仅支持 fish(小鱼干) / cookie(小饼干) / milk(牛奶)，收到: "cake"'),
        ("POST", "/api/pet/dance", None, 404, "未知宠物接口（可用 feed / show / hide）"),
        ("GET", "/api/remind/test", None, 405, "仅支持 POST"),
    ]
    for method, path, body, status, text in cases:
        r = http(method, port, path, body)
        assert (r.status, r.text) == (status, text + "\n"), (method, path)
        assert r.headers["content-type"].startswith("text/plain")
    # Blanks-only title on an existing item: 404, not 400.
    tid = http("POST", port, "/api/todos", {"title": "留着"}).json["todo"]["id"]
    r = http("PUT", port, f"/api/todos/{tid}", {"title": "   "})
    assert (r.status, r.text) == (404, "标题不能为空\n")
    # Pages of other sites and rebound names do not reach the channel.
    assert http("GET", port, "/api/stats", headers={"Host": f"evil.example:{port}"}).status == 403
    assert http("POST", port, "/api/todos", {"title": "x"}, headers={"Origin": "http://evil.example"}).status == 403


def test_pet_routes(todo):
    _, port, data, _ = todo
    pet = http("GET", port, "/api/pet").json
    assert list(pet) == ["docked", "hunger", "mood", "state", "state_text", "visible"]
    r = http("POST", port, "/api/pet/feed", "")
    assert r.status == 200 and list(r.json) == ["food", "hunger", "mood", "msg", "ok", "state", "state_text"]
    assert (r.json["food"], r.json["msg"]) == ("fish", "宠物吃掉了小鱼干")
    assert r.json["hunger"] == 100
    saved = json.loads((data / "pet.json").read_text(encoding="utf-8"))
    assert list(saved) == ["hunger", "mood", "last_seen", "reminders"] and saved["hunger"] == 100
    assert http("POST", port, "/api/pet/feed", {"food": "milk"}).json["msg"] == "宠物吃掉了牛奶"
    assert http("POST", port, "/api/pet/hide").json == {"msg": "宠物已隐藏（托盘仍在）", "ok": True, "visible": False}
    assert http("GET", port, "/api/pet").json["visible"] is False
    assert http("POST", port, "/api/pet/show").json == {"msg": "宠物已显示", "ok": True, "visible": True}
    assert http("POST", port, "/api/remind/test").json == {"msg": "已触发演示提醒窗", "ok": True}
    schema = http("GET", port, "/api/ai/schema").json
    assert schema["port"] == port and schema["endpoints"][1]["example"] == \
        f'curl.exe "http://127.0.0.1:{port}/api/todos?view=today"'


def test_ai_commands(todo):
    _, port, data, _ = todo
    r = ai(todo, "add", "--title", "季度 总结", "--today", "yes", "--priority", "mid", "--tags", "工作,紧急")
    assert r.rc == 0, r
    added = json.loads(r.out)["todo"]
    assert (added["today"], added["tags"], added["priority"]) == (False, ["工作", "紧急"], "mid")
    tid = added["id"]
    assert json.loads(ai(todo, "add", "--title", "标记今天", "--today").out)["todo"]["today"] is True

    r = ai(todo, "list", "--q", "季度 总")
    assert r.rc == 0 and [t["title"] for t in r.json["todos"]] == ["季度 总结"]
    assert ai(todo, "edit", "--id", tid, "--due", today(1)).json["todo"]["due"] == today(1)
    assert ai(todo, "edit", "--id", tid, "--due", "CLEAR").json["todo"]["due"] == ""
    assert ai(todo, "done", "--id", tid).json["todo"]["done"] is True
    assert ai(todo, "undone", "--id", tid).json["todo"]["done"] is False
    assert ai(todo, "feed", "--food", "cookie").json["msg"] == "宠物吃掉了小饼干"
    assert ai(todo, "pet").json["visible"] is True
    assert ai(todo, "del", "--id", tid).json["original_index"] >= 0
    stored = json.loads((data / "todos.json").read_text(encoding="utf-8"))
    assert tid not in [t["id"] for t in stored]

    refusals = [
        (("done", "--id", "0"), 'done 需要 --id 数字编号: 编号无效: "0"'),
        (("edit", "--id", "3"), "edit 需要至少一个修改字段: --title / --priority / --due / --note"),
        (("add",), "add 需要 --title 标题"),
        (("fly",), "未知子命令: fly（可用: add / list / done / undone / edit / del / stats / pet / feed / show / hide / schema）"),
        (("done", "--id", "99999"), "待办不存在: id=99999"),
        (("feed", "--food", "Fish"), '食物仅支持 fish(小鱼干) / cookie(小饼干) / milk(牛奶)，收到: "Fish"'),
    ]
    for args, msg in refusals:
        r = ai(todo, *args)
        assert (r.rc, r.json) == (1, {"error": msg, "ok": False}), args
    r = run_ai(HXTODO, env=todo[0].env)
    assert r.rc == 1 and r.json["error"].startswith("缺少子命令")


def test_port_variable_data_folder_and_migration(fresh_prefix, tmp_path):
    """Without -data the data folder is %APPDATA%\\Hexiu\\HxTodo and the
    executable's folder's files are copied once (never over existing ones);
    the port comes from HX_TODO_PORT when -port is 0."""
    folder = tmp_path / "app"
    folder.mkdir()
    exe = folder / "hx-todo.exe"
    shutil.copy(HXTODO, exe)
    old = '[{"id": 7, "title": "旧的", "done": true}]'
    (folder / "todos.json").write_text(old, encoding="utf-8")
    (folder / "pet.json").write_text('{"hunger": 55}', encoding="utf-8")
    target = prefix_dirs(fresh_prefix)["appdata"] / "Hexiu" / "HxTodo"
    target.mkdir(parents=True)
    (target / "pet.json").write_text('{"hunger": 44}', encoding="utf-8")
    port = free_port()
    prog = start_program(exe, ["-port", "0"], env={**fresh_prefix, "HX_TODO_PORT": f" {port} "}, port=port)
    r = http("GET", port, "/api/todos?view=done")
    assert [t["title"] for t in r.json["todos"]] == ["旧的"]
    assert http("POST", port, "/api/todos", {"title": "新"}).json["todo"]["id"] == 8
    assert json.loads((target / "pet.json").read_text(encoding="utf-8")).get("hunger", 0) < 45
    assert (folder / "todos.json").read_text(encoding="utf-8") == old
    logs = prefix_dirs(fresh_prefix)["localappdata"] / "Hexiu" / "HxTodo"
    assert "已迁移" in (logs / "migrate.log").read_text(encoding="utf-8")
    log = logs / "hx-todo.log"
    assert wait_until(lambda: "UI: 宠物窗已显示" in log.read_text(encoding="utf-8"))
    text = log.read_text(encoding="utf-8")
    assert "禾岫宠物待办 v1.1.0  数据目录: " in text
    # A store holding one completed to-do is not empty: no first-run tip.
    assert "首屏引导气泡已显示" not in text
    prog.stop()

    # With -data nothing is copied even though the executable's folder has files.
    other = tmp_path / "other"
    port = free_port()
    prog = start_program(exe, ["-data", wine_path(other), "-port", port], env=fresh_prefix, port=port)
    assert http("GET", port, "/api/todos").json["count"] == 0
    assert not (other / "todos.json").exists()
    prog.stop()


def test_corrupt_store_stops_the_start(fresh_prefix, tmp_path):
    data = tmp_path / "d"
    data.mkdir()
    (data / "todos.json").write_text("{oops", encoding="utf-8")
    log = tmp_path / "t.log"
    r = conftest.run_exe(HXTODO, "-data", wine_path(data), "-no-http", "-log", wine_path(log), env=fresh_prefix,
                         timeout=60)
    assert r.rc == 1
    assert "初始化待办数据失败: 数据文件不是合法 JSON: " in log.read_text(encoding="utf-8")
    assert (data / "todos.json").read_text(encoding="utf-8") == "{oops"
    r = conftest.run_exe(HXTODO, "-bogus", env=fresh_prefix, timeout=60)
    assert r.rc == 2 and "-debug-fast" in r.err


def test_start_failures_say_why(fresh_prefix, tmp_path):
    """A start that cannot go on ends with 1 and says why in its log and on
    standard error (where a starter that reads only the output sees it); a
    log file that cannot be opened is named on standard error, where the log
    then goes."""
    afile = tmp_path / "a-file"
    afile.write_text("x", encoding="utf-8")
    log = tmp_path / "t.log"
    no_store = "初始化待办数据失败: 创建数据目录失败: mkdir " + wine_path(afile) + ": not a directory"
    no_log = "打开日志文件失败，日志写到标准错误: cannot open log file "
    cases = [  # data folder, log file, the log file can be written
        (afile, log, True),
        (afile / "sub", tmp_path / "missing" / "t.log", False),
        (afile, tmp_path, False),  # the log names a folder
    ]
    for data, logfile, writable in cases:
        r = conftest.run_exe(HXTODO, "-data", wine_path(data), "-port", free_port(), "-log", wine_path(logfile),
                             env=fresh_prefix, timeout=60)
        assert r.rc == 1 and no_store in r.err, (data, logfile, r)
        if writable:
            assert no_store in logfile.read_text(encoding="utf-8") and no_log not in r.err
        else:
            assert no_log + wine_path(logfile) in r.err, r
            assert not (tmp_path / "missing").exists()


def test_taken_port_is_logged_and_the_pet_runs_on(fresh_prefix, tmp_path):
    """The control channel's port held by another socket: the failed bind is
    logged and the program runs on (a second pet starts the same way)."""
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen(1)
        port = holder.getsockname()[1]
        log = tmp_path / "t.log"
        prog = start_program(HXTODO, ["-data", wine_path(tmp_path / "d" / "e"), "-port", port, "-log", wine_path(log)],
                             env=fresh_prefix)
        assert wait_until(lambda: log.exists() and "UI: 宠物窗已显示" in log.read_text(encoding="utf-8"), 30)
        text = log.read_text(encoding="utf-8")
        assert f"HTTP 控制通道: http://127.0.0.1:{port}" in text and "HTTP 服务失败: " in text, text
        assert prog.running()
        prog.stop()


def test_first_run_tip_hides_itself(todo):
    _, _, _, log = todo
    assert wait_until(lambda: "UI: 首屏引导气泡已隐藏" in log.read_text(encoding="utf-8"), timeout=40)
    text = log.read_text(encoding="utf-8")
    shown = re.search(r"(\d\d:\d\d:\d\d) UI: 首屏引导气泡已显示", text).group(1)
    hidden = re.search(r"(\d\d:\d\d:\d\d) UI: 首屏引导气泡已隐藏", text).group(1)
    secs = [int(x[:2]) * 3600 + int(x[3:5]) * 60 + int(x[6:]) for x in (shown, hidden)]
    assert 19 <= secs[1] - secs[0] <= 30, (shown, hidden)  # a timer of 20 s on a busy machine


def test_second_start_on_one_store_shows_the_first_manager(fresh_prefix, tmp_path):
    """Two copies on one data folder would each write the whole store from
    what they hold, losing what the other added: a second start on the same
    folder, however it is named, shows the first one's manager and leaves,
    and the store stays the first one's."""
    drive_c = prefix_dirs(fresh_prefix)["home"].parents[1]
    data = drive_c / "todo-one"
    port = free_port()
    log = tmp_path / "first.log"
    prog = start_program(HXTODO, ["-data", "C:\\todo-one", "-port", port, "-log", wine_path(log)],
                         env=fresh_prefix, port=port)
    assert wait_until(lambda: log.exists() and "UI: 宠物窗已显示" in log.read_text(encoding="utf-8"), 30)
    assert http("POST", port, "/api/todos", {"title": "第一份"}).status in (200, 201)
    manager = conftest.find_window("HexiuTodoManage", env=fresh_prefix)
    assert manager and not manager["visible"]
    pets = sorted(w["hwnd"] for w in conftest.list_windows(fresh_prefix) if w["class"] == "HexiuTodoPet")
    (tmp_path / "link").symlink_to(data, target_is_directory=True)
    spellings = {
        "plain": "C:\\todo-one",
        "another case": "c:\\TODO-ONE",
        "forward slashes": "C:/todo-one",
        "the Z: form of its Unix path": wine_path(data),
        "a \\\\?\\ prefix": "\\\\?\\C:\\todo-one",
        "a link to it": wine_path(tmp_path / "link"),
    }
    missed = []
    for i, (name, spelling) in enumerate(spellings.items()):
        conftest.wininfo("post", "HexiuTodoManage", 0x0010, 0, 0, env=fresh_prefix)  # WM_CLOSE hides it
        assert conftest.find_window("HexiuTodoManage", env=fresh_prefix, visible=False, timeout=10)
        second_log = tmp_path / f"second-{i}.log"
        second = start_program(HXTODO, ["-data", spelling, "-port", free_port(), "-log", wine_path(second_log)],
                               env=fresh_prefix)
        try:
            rc = second.wait(30)
        except subprocess.TimeoutExpired:
            rc = "still running"
        said = second_log.read_text(encoding="utf-8") if second_log.exists() else ""
        shown = conftest.find_window("HexiuTodoManage", env=fresh_prefix, visible=True, timeout=10)
        second.stop()
        if rc != 0 or "已有一个禾岫宠物待办在使用该数据目录，已打开它的管理窗口" not in said or not shown:
            missed.append(f"{name} ({spelling}): exit {rc}, manager shown {bool(shown)}, log {said[-200:]!r}")
    assert not missed, "a second copy ran on the folder named by " + "; ".join(missed)
    assert sorted(w["hwnd"] for w in conftest.list_windows(fresh_prefix) if w["class"] == "HexiuTodoPet") == pets
    assert http("POST", port, "/api/todos", {"title": "第二份"}).status in (200, 201)
    titles = [t["title"] for t in json.loads((data / "todos.json").read_text(encoding="utf-8"))]
    assert titles == ["第一份", "第二份"], titles
    assert prog.running()
    prog.stop()
