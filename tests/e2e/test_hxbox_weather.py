"""The hub's weather against a loopback fake of its four services: the
location look-up, the fetch and its cache, each bad reply, the daily alert
through the control channel, and the weather window and panel strip."""
import contextlib
import json
import re
import sys
import time

import pytest

import conftest
from conftest import (ROOT, assert_audit_clean, find_window, free_port, http, screenshot, start_program,
                      wine_path, wininfo)
from test_hxbox_hub import DEFAULT_SETTINGS, HXBOX, quit_hub
from test_hxbox_remind_windows import Hub

sys.path.insert(0, str(ROOT / "tests"))
import weather_fake  # noqa: E402

WEATHER = "HexiuBoxWeather"


@pytest.fixture
def fake():
    f = weather_fake.Fake()
    yield f
    f.close()


def start(prefix, data, fake, **env):
    port = free_port()
    hub = start_program(HXBOX, ["-data", wine_path(data), "-port", port],
                        env={**prefix, "HX_WEATHER_BASE": fake.base, **env}, port=port)
    hub.port = port
    return hub


def weather(hub):
    r = http("GET", hub.port, "/api/weather")
    assert r.status == 200
    return r.json


def post(hub, action):
    r = http("POST", hub.port, "/api/weather", {"action": action})
    assert r.status == 200
    return r.json


def wait_weather(hub, pred, timeout=40):
    deadline = time.time() + timeout
    while True:
        w = weather(hub)
        if not w["loading"] and pred(w):
            return w
        assert time.time() < deadline, w
        time.sleep(0.3)


def wait_cache(data, pred, timeout=10):
    deadline = time.time() + timeout
    c = None
    while True:
        with contextlib.suppress(OSError, ValueError):
            c = json.loads((data / "weather_cache.json").read_text(encoding="utf-8"))
            if pred(c):
                return c
        assert time.time() < deadline, f"the cache did not follow the snapshot: {c}"
        time.sleep(0.2)


def expected_cache(updated_at):
    hours = [{"time": t, "temp": 20, "pop": p, "code": 3, "wind": 8}
             for t, p in zip(weather_fake.HOURS[1:], weather_fake.RAIN["hourly"]["precipitation_probability"][1:])]
    return json.dumps({
        "updated_at": updated_at, "last_ok": updated_at, "lat": 31.2304, "lon": 121.4737, "loc_name": "上海",
        "loc_src": "manual", "cur_time": "2024-05-01T14:15", "today": "2024-05-01", "now_temp": 21.5,
        "now_code": 3, "tmax": 26, "tmin": 16, "tomorrow_max": 24, "now_feels": 22, "humidity": 60,
        "wind_kmh": 12, "wind_dir_deg": 225, "air_aqi": 42, "hours": hours,
        "air": {"pm25": 30.4, "pm10": 40, "dust": 2}, "air_ok": True, "air_err": "", "err": ""},
        ensure_ascii=False, indent=2)


def test_city_fetch_cache_bad_replies_and_daily_alert(fresh_prefix, tmp_path, fake):
    (tmp_path / "settings.json").write_text(json.dumps({"weather_city": "上海"}, ensure_ascii=False))
    fake.mode = "rain"
    hub = start(fresh_prefix, tmp_path, fake)
    w = wait_weather(hub, lambda w: w["ok"])
    assert fake.bad == []
    assert [p.partition("?")[0] for p in fake.seen] == ["/v1/search", "/v1/forecast", "/v1/air-quality"]
    good_at = w["snap"]["updated_at"]
    wait_cache(tmp_path, lambda c: c["updated_at"] == good_at)
    assert (tmp_path / "weather_cache.json").read_text(encoding="utf-8") == expected_cache(good_at)
    # the pet saved its default place at the first start
    settings = dict(DEFAULT_SETTINGS, pet_x=1600 - 224, pet_y=1000 - 274, weather_city="上海", weather_lat=31.2304,
                    weather_lon=121.4737, weather_loc_name="上海", weather_loc_src="manual")
    assert (tmp_path / "settings.json").read_text(encoding="utf-8") == json.dumps(settings, ensure_ascii=False,
                                                                                   indent=2)
    assert (w["judge"]["Rain"], w["judge"]["RainAt"], w["judge"]["RainPop"]) == (True, "16:00", 60)

    # The day's alert comes once, however often it is asked for.
    first, second = post(hub, "judge"), post(hub, "judge")
    assert first["ok"] and second["ok"] and "loading" not in first and first["judge"] == second["judge"]
    state = json.loads((tmp_path / "weather_state.json").read_text(encoding="utf-8"))
    assert state["fired"] == ["rain", "judged"]
    assert find_window("HexiuBoxAlert", env=fresh_prefix, visible=True, timeout=10)

    # Each bad reply ends in its text; the time of the last success stays.
    # Under Wine the time-out of a silent server shows while waiting for the
    # reply or while reading it, depending on the run.
    for mode, err in [("503", r"天气接口请求失败：接口返回 HTTP 503"),
                      ("big", r"天气接口请求失败：接口返回格式异常（不是合法 JSON）"),
                      ("short", r"天气接口返回数据不完整（缺少逐时/逐日数据）"),
                      ("notjson", r"天气接口请求失败：接口返回格式异常（不是合法 JSON）"),
                      ("slow", r"天气接口请求失败：(网络请求|读取响应)失败：请求超时（超过 12 秒）")]:
        fake.mode = mode
        assert post(hub, "refresh") == {"action": "refresh", "ok": True}
        w = wait_weather(hub, lambda w, err=err: re.fullmatch(err, w["error"]) and w["snap"]["hours"] is None)
        assert not w["ok"] and "judge" not in w
        assert w["snap"]["last_ok"] == good_at and w["snap"]["loc_name"] == "上海"
        # The snapshot is published first and written to the cache right after.
        cache = wait_cache(tmp_path, lambda c, e=w["error"]: c["err"] == e)
        assert cache["last_ok"] == good_at
        fake.mode = "good"  # a refresh of the same failure would not be told apart
        post(hub, "refresh")
        good_at = wait_weather(hub, lambda w: w["ok"])["snap"]["updated_at"]
    assert fake.bad == []
    assert http("PUT", hub.port, "/api/weather").json == {"error": "仅支持 GET/POST", "ok": False}
    assert post(hub, "nope") == {"error": "未知 action，可用 refresh / judge", "ok": False}

    assert quit_hub(hub, fresh_prefix) == 0
    log = hub.proc.stderr.read().decode("utf-8", "replace")
    assert log.count("天气提醒已触发: [降雨]") == 1


def test_failing_service_gives_one_failure_alert(fresh_prefix, tmp_path, fake):
    fake.mode = "503"
    hub = start(fresh_prefix, tmp_path, fake)
    w = wait_weather(hub, lambda w: "snap" in w)
    assert w["error"] == "天气接口请求失败：接口返回 HTTP 503"
    assert (w["snap"]["loc_name"], w["snap"]["loc_src"]) == ("上海", "ip")
    assert "last_ok" not in w["snap"]
    assert post(hub, "judge") == post(hub, "judge")
    state = json.loads((tmp_path / "weather_state.json").read_text(encoding="utf-8"))
    assert state["fired"] == ["fail"]
    assert quit_hub(hub, fresh_prefix) == 0
    assert hub.proc.stderr.read().decode("utf-8", "replace").count("天气刷新失败: 天气接口请求失败：接口返回 HTTP 503") >= 1


def test_window_and_panel_strip(fresh_prefix, tmp_path, fake):
    hub = start(fresh_prefix, tmp_path, fake, HXUI_LAYOUT_DEBUG="1")
    wait_weather(hub, lambda w: w["ok"])
    panel = find_window("HexiuBoxMain", env=fresh_prefix, visible=True)
    time.sleep(1)
    screenshot(conftest.ARTIFACTS / "hxbox_weather_strip.png", title=panel["title"])
    assert post(hub, "open") == {"action": "open", "ok": True}
    win = find_window("HexiuBoxWeather", "天气", env=fresh_prefix, visible=True)
    assert win and win["client_width"] >= 760
    time.sleep(1)
    screenshot(conftest.ARTIFACTS / "hxbox_weather_window.png", title="天气")
    assert_audit_clean(fresh_prefix, "HexiuBoxWeather")
    wininfo("post", "HexiuBoxWeather", 0x0010, 0, 0, env=fresh_prefix)  # WM_CLOSE hides it
    assert find_window("HexiuBoxWeather", env=fresh_prefix, visible=False, timeout=5)
    wininfo("post", "HexiuBoxMain", 0x0111, 4013, 0, env=fresh_prefix)  # the tray's "天气"
    assert find_window("HexiuBoxWeather", env=fresh_prefix, visible=True, timeout=5)


def test_window_refuses_bad_input_and_saves_the_rest(fresh_prefix, tmp_path, fake):
    (tmp_path / "settings.json").write_text(json.dumps({"weather_city": "上海"}, ensure_ascii=False))
    h = Hub({**fresh_prefix, "HX_WEATHER_BASE": fake.base}, tmp_path)
    h.prog = start_program(HXBOX, ["-data", wine_path(tmp_path), "-port", h.port, "-log",
                                   wine_path(tmp_path / "hub.log")], env=h.env, port=h.port)
    wait_weather(h, lambda w: w["ok"])
    before = (tmp_path / "settings.json").read_text(encoding="utf-8")
    wininfo("post", "HexiuBoxMain", 0x0111, 4013, 0, env=h.env)  # the tray's "天气"
    h.win(WEATHER)
    boxes = [b["value"] for b in h.boxes(WEATHER)]
    assert boxes == ["上海", "17:30", "40", "8", "35", "39", "115"]
    for box, text, said in [(1, "24:00", "提醒时刻格式应为 HH:MM（例如 17:30）"),
                            (1, "17：30", "提醒时刻格式应为 HH:MM（例如 17:30）"),
                            (2, "0", "降水概率应为 1–100 的整数"),
                            (2, "5.5", "降水概率应为 1–100 的整数"),
                            (6, "501", "雾霾 PM2.5应为 10–500 的整数")]:
        good = ["上海", "9:30", "+50", "8", "35", "39", "115"]
        good[box] = text
        for i, v in enumerate(good):
            if h.boxes(WEATHER)[i]["value"] != v:
                h.type(WEATHER, i, v)
        h.press(WEATHER, "保存并关闭")
        h.expect("天气", said)
        assert (tmp_path / "settings.json").read_text(encoding="utf-8") == before
        h.win(WEATHER)
    h.type(WEATHER, 6, "120")
    h.press(WEATHER, "保存并关闭")
    h.win(WEATHER, visible=False)
    s = json.loads((tmp_path / "settings.json").read_text(encoding="utf-8"))
    assert (s["weather_at"], s["weather_rain"], s["weather_aqi"]) == ("9:30", 50, 120)
    assert (s["weather_loc_name"], s["weather_loc_src"]) == ("上海", "manual")  # same city: place kept

    # The switch: off hides the strip and stops requests, on judges the day afresh.
    wininfo("post", "HexiuBoxMain", 0x0111, 4013, 0, env=h.env)
    h.win(WEATHER)
    h.press(WEATHER, "天气提醒：开")
    h.expect("天气", "天气提醒已关闭：面板天气条隐藏，不再请求天气")
    assert json.loads((tmp_path / "settings.json").read_text(encoding="utf-8"))["weather_on"] is False
    assert not h.button(WEATHER, "立即刷新")["enabled"]
    assert post(h, "judge") == {"error": "天气提醒已关闭", "ok": False}
    h.press(WEATHER, "天气提醒：关")
    h.expect("天气", "天气提醒已开启：每天 9:30 自动判断，异常才提醒")
    assert h.button(WEATHER, "立即刷新")["enabled"]
