"""A loopback stand-in for the forecast, air-quality, geocoding and
IP-location services the hub's weather asks. It checks each query exactly
(keys in alphabetical order, %2C commas, four-decimal coordinates, the
escaped city, the User-Agent) and answers from a canned reply chosen by
`mode`; every reply carries Content-Length."""
import json
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LAT, LON = 31.2304, 121.4737
UA = "hx-box-weather/1.0"

FORECAST_QUERY = (
    "current=temperature_2m%2Crelative_humidity_2m%2Capparent_temperature%2Cweather_code%2Cwind_speed_10m%2C"
    "wind_direction_10m&daily=temperature_2m_max%2Ctemperature_2m_min%2Cweather_code%2Cprecipitation_probability_max"
    "&forecast_days=2&hourly=precipitation_probability%2Ctemperature_2m%2Cwind_speed_10m%2Cweather_code"
    "&latitude=31.2304&longitude=121.4737&timezone=auto")
AIR_QUERY = ("current=us_aqi&forecast_days=2&hourly=pm2_5%2Cpm10%2Cdust&latitude=31.2304&longitude=121.4737"
             "&timezone=auto")
GEO_QUERY = "name=%E4%B8%8A%E6%B5%B7&count=1&language=zh&format=json"

HOURS = [f"2024-05-01T{h:02d}:00" for h in range(13, 24)] + ["2024-05-02T00:00"]


def forecast(pops, codes=None):
    n = len(HOURS)
    return {
        "current": {"time": "2024-05-01T14:15", "temperature_2m": 21.5, "relative_humidity_2m": 60,
                    "apparent_temperature": 22, "weather_code": 3, "wind_speed_10m": 12, "wind_direction_10m": 225},
        "hourly": {"time": HOURS, "temperature_2m": [20] * n, "precipitation_probability": pops,
                   "wind_speed_10m": [8] * n, "weather_code": codes or [3] * n},
        "daily": {"time": ["2024-05-01", "2024-05-02"], "temperature_2m_max": [26, 24],
                  "temperature_2m_min": [16, 15]},
    }


GOOD = forecast([5] * len(HOURS))
RAIN = forecast([5, 10, 20, 60, 70] + [5] * (len(HOURS) - 5))
SNOW = forecast([5] * len(HOURS), codes=[3, 3, 71] + [3] * (len(HOURS) - 3))
SHORT = forecast([5, 5])
AIR = {"current": {"us_aqi": 42}, "hourly": {"time": HOURS, "pm2_5": [12, 30.4], "pm10": [40] * 12,
                                             "dust": [2] * 12}}


class Fake:
    """mode: good, rain, snow, 503, big, notjson, short, slow."""

    def __init__(self):
        self.mode = "good"
        self.bad = []  # queries that did not match what was expected
        self.seen = []
        fake = self

        class H(BaseHTTPRequestHandler):
            def log_message(self, *a):
                pass

            def do_GET(self):
                fake._answer(self)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), H)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.base = f"http://127.0.0.1:{self.port}"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def _send(self, h, status, body):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False)
        if isinstance(body, str):
            body = body.encode()
        h.send_response(status)
        h.send_header("Content-Type", "application/json")
        h.send_header("Content-Length", str(len(body)))
        h.end_headers()
        h.wfile.write(body)

    def _answer(self, h):
        path, _, query = h.path.partition("?")
        self.seen.append(h.path)
        if h.headers.get("User-Agent") != UA:
            self.bad.append(f"user-agent {h.headers.get('User-Agent')!r}")
        want = {"/v1/forecast": FORECAST_QUERY, "/v1/air-quality": AIR_QUERY, "/v1/search": GEO_QUERY, "/": ""}
        if path not in want or query != want[path]:
            self.bad.append(h.path)
            return self._send(h, 404, {"error": "unexpected"})
        if path == "/v1/search":
            return self._send(h, 200, {"results": [{"name": "上海市", "latitude": LAT, "longitude": LON}]})
        if path == "/":
            return self._send(h, 200, {"success": True, "city": "上海", "latitude": LAT, "longitude": LON})
        if path == "/v1/air-quality":
            return self._send(h, 200, AIR)
        mode = self.mode
        if mode == "503":
            return self._send(h, 503, "busy")
        if mode == "big":
            return self._send(h, 200, '{"pad":"' + "x" * (1 << 20) + '"}')
        if mode == "notjson":
            return self._send(h, 200, "<html>busy</html>")
        if mode == "slow":
            time.sleep(14)
            return self._send(h, 200, GOOD)
        return self._send(h, 200, {"good": GOOD, "rain": RAIN, "snow": SNOW, "short": SHORT}[mode])
