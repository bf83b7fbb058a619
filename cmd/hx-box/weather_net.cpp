// The weather requests over WinHTTP: one session for every request, the
// platform's handling of redirects, proxies and certificates, a User-Agent
// of our own, 12 s for the whole request and at most 1 MiB of body read.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <mutex>

#include "cmd/hx-box/weather_ui.h"
#include "frame/text.h"

namespace hx::box {

namespace {

// Fetches one URL with a blocking GET and hands back status, body and failure stage in a single
// result. weatherHTTPGet takes the shared session, which is opened on first use and kept, then
// cracks the URL, connects, sends and reads until the body ends or the cap is reached. One
// deadline, fixed on entry, feeds the time-outs of each step. Failures in sending or reading carry
// a text from netErrText; an HTTP status such as 404 is no failure here and goes back with its
// body.
HINTERNET session() {
  static std::once_flag once;
  static HINTERNET s = nullptr;
  std::call_once(once, [] {
    s = WinHttpOpen(hx::Widen(kWeatherUserAgent).c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                    WINHTTP_NO_PROXY_BYPASS, 0);
  });
  return s;
}

// The time-out text spells out 12 seconds, so it must change together with kWeatherTimeoutMs.
// Codes without a text of their own keep their number: 12005 gives "WinHTTP 错误 12005".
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
  // Never returns 0, because WinHttpSetTimeouts takes 0 as no time limit; past the deadline the
  // next step gets 1 ms.
  auto remaining = [&]() -> int {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 1 ? 1 : int(ms);
  };
  WeatherGetResult r;
  std::wstring wurl = hx::Widen(url);
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  wchar_t host[256] = {}, path[4096] = {};
  uc.lpszHostName = host;
  uc.dwHostNameLength = DWORD(std::size(host));
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = DWORD(std::size(path));
  // With a null pointer and a non-zero length, WinHttpCrackUrl returns a pointer into wurl itself,
  // so wurl must stay alive and unchanged until target is built.
  uc.dwExtraInfoLength = 1;  // the query stays part of the path
  HINTERNET s = session();
  if (!s || !WinHttpCrackUrl(wurl.c_str(), 0, 0, &uc)) {
    r.stage = WeatherGetResult::BuildFailed;
    return r;
  }
  std::wstring target(uc.lpszUrlPath, uc.dwUrlPathLength);
  if (uc.lpszExtraInfo) target.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  HINTERNET conn = WinHttpConnect(s, host, uc.nPort, 0);
  HINTERNET req = conn ? WinHttpOpenRequest(conn, L"GET", target.c_str(), nullptr, WINHTTP_NO_REFERER,
                                            WINHTTP_DEFAULT_ACCEPT_TYPES,
                                            uc.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0)
                       : nullptr;
  // Closes the request before its connection on every return below. The error texts are built
  // before this runs, so closing cannot disturb GetLastError.
  struct Close {
    HINTERNET a, b;
    ~Close() {
      if (a) WinHttpCloseHandle(a);
      if (b) WinHttpCloseHandle(b);
    }
  } close{req, conn};
  if (!req) {
    r.stage = WeatherGetResult::BuildFailed;
    return r;
  }
  std::wstring ua = L"User-Agent: " + hx::Widen(kWeatherUserAgent);
  WinHttpAddRequestHeaders(req, ua.c_str(), DWORD(-1), WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  // The session is shared, so cookies are switched off on each request, and this has to happen
  // before it is sent.
  DWORD noCookies = WINHTTP_DISABLE_COOKIES;
  WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &noCookies, sizeof noCookies);
  auto setTimeouts = [&] {
    int t = remaining();
    WinHttpSetTimeouts(req, t, t, t, t);
  };
  setTimeouts();
  if (!WinHttpSendRequest(req, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
      (setTimeouts(), !WinHttpReceiveResponse(req, nullptr))) {
    r.stage = WeatherGetResult::SendFailed;
    r.error = netErrText(GetLastError());
    return r;
  }
  DWORD status = 0, len = sizeof status;
  WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                      &status, &len, WINHTTP_NO_HEADER_INDEX);
  r.status = int(status);
  // Past the cap nothing more is read: such a body then fails to decode.
  while (r.body.size() < kWeatherBodyCap) {
    if (Clock::now() >= deadline) {
      r.stage = WeatherGetResult::ReadFailed;
      r.error = netErrText(ERROR_WINHTTP_TIMEOUT);
      return r;
    }
    setTimeouts();
    char buf[16384];
    // The last read is cut to what the cap still allows: with 1,000 bytes left, want is 1,000 and
    // not 16,384.
    DWORD want = DWORD(std::min<size_t>(sizeof buf, kWeatherBodyCap - r.body.size())), got = 0;
    if (!WinHttpReadData(req, buf, want, &got)) {
      r.stage = WeatherGetResult::ReadFailed;
      r.error = netErrText(GetLastError());
      return r;
    }
    if (got == 0) break;
    r.body.append(buf, got);
  }
  return r;
}

}  // namespace hx::box
