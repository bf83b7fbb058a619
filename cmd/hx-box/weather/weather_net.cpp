// The weather requests over WinHTTP: one session for every request, the
// platform's handling of redirects, proxies and certificates, a User-Agent
// of our own, 12 s for the whole request and at most 1 MiB of body read.
#include <chrono>
#include <mutex>

#include "cmd/hx-box/weather/weather_ui.h"
#include "frame/text.h"
#include "frame/http/winhttp.h"

namespace hx::box {

namespace {

namespace wh = hx::winhttp;

HINTERNET session() {
  static std::once_flag once;
  static HINTERNET s = nullptr;
  std::call_once(once, [] { s = wh::OpenSession(hx::Widen(kWeatherUserAgent), wh::Proxy::System); });
  return s;
}

std::string netErrText(DWORD e) {
  if (e == ERROR_WINHTTP_TIMEOUT) return "请求超时（超过 12 秒）";
  if (e == ERROR_WINHTTP_CANNOT_CONNECT) return "无法连接到服务器";
  if (e == ERROR_WINHTTP_NAME_NOT_RESOLVED) return "无法解析服务器地址";
  if (e == ERROR_WINHTTP_SECURE_FAILURE || e == ERROR_WINHTTP_SECURE_INVALID_CA ||
      e == ERROR_WINHTTP_SECURE_CERT_CN_INVALID || e == ERROR_WINHTTP_SECURE_CERT_DATE_INVALID)
    return "证书校验失败（" + std::to_string(e) + "）";
  if (e == ERROR_WINHTTP_CONNECTION_ERROR) return "连接被中断";
  return "WinHTTP 错误 " + std::to_string(e);
}

}  // namespace

WeatherGetResult weatherHTTPGet(const std::string& url) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWeatherTimeoutMs);
  auto remaining = [&]() -> int {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 1 ? 1 : int(ms);
  };
  WeatherGetResult r;
  wh::Url u;
  HINTERNET s = session();
  if (!s || !wh::SplitUrl(hx::Widen(url), &u)) {
    r.stage = WeatherGetResult::BuildFailed;
    return r;
  }
  wh::RequestOptions o;
  o.secure = u.secure;
  o.noCookies = true;
  o.headers = L"User-Agent: " + hx::Widen(kWeatherUserAgent);
  HINTERNET c = nullptr, q = nullptr;
  bool opened = wh::OpenRequest(s, u.host, u.port, u.path, o, &c, &q);
  wh::Handle conn(c), req(q);
  if (!opened) {
    r.stage = WeatherGetResult::BuildFailed;
    return r;
  }
  // Each wait gets what is left of the whole request's time.
  auto setTimeouts = [&] { wh::SetTimeouts(req.get(), remaining()); };
  setTimeouts();
  if (!wh::Send(req.get()) || (setTimeouts(), !wh::Receive(req.get()))) {
    r.stage = WeatherGetResult::SendFailed;
    r.error = netErrText(GetLastError());
    return r;
  }
  r.status = wh::Status(req.get());
  // Past the cap nothing more is read: such a body then fails to decode.
  while (r.body.size() < kWeatherBodyCap) {
    if (Clock::now() >= deadline) {
      r.stage = WeatherGetResult::ReadFailed;
      r.error = netErrText(ERROR_WINHTTP_TIMEOUT);
      return r;
    }
    setTimeouts();
    char buf[16384];
    long got = wh::ReadSome(req.get(), buf, std::min<size_t>(sizeof buf, kWeatherBodyCap - r.body.size()));
    if (got < 0) {
      r.stage = WeatherGetResult::ReadFailed;
      r.error = netErrText(GetLastError());
      return r;
    }
    if (got == 0) break;
    r.body.append(buf, size_t(got));
  }
  return r;
}

}  // namespace hx::box
