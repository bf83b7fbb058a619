/*
 * Wraps the steps of a synchronous WinHTTP exchange. A caller splits the address, opens a session,
 * then a connection and request, sets timeouts if wanted, and calls Send and Receive, or Exchange
 * for both; status, headers and body can be read only after that. The functions keep no state of
 * their own: it all lives in the handles, which the caller owns and closes. Failures come back as
 * false, null or -1 with the reason left in GetLastError, which ErrorText turns into words.
 */
#include "frame/http/winhttp.h"

#include <algorithm>

#include "frame/text.h"

namespace hx::winhttp {

bool SplitUrl(const std::wstring& url, Url* out) {
  URL_COMPONENTS uc{};
  uc.dwStructSize = sizeof uc;
  // Given buffers and their sizes, WinHttpCrackUrl copies the parts into them, and it fails when a
  // host or path does not fit.
  wchar_t host[256] = {}, path[4096] = {};
  uc.lpszHostName = host;
  uc.dwHostNameLength = DWORD(std::size(host));
  uc.lpszUrlPath = path;
  uc.dwUrlPathLength = DWORD(std::size(path));
  uc.dwExtraInfoLength = 1;  // the query is returned apart, and put back below
  if (!WinHttpCrackUrl(url.c_str(), 0, 0, &uc)) return false;
  out->host.assign(uc.lpszHostName, uc.dwHostNameLength);
  out->port = uc.nPort;
  out->path.assign(uc.lpszUrlPath, uc.dwUrlPathLength);
  if (uc.lpszExtraInfo) out->path.append(uc.lpszExtraInfo, uc.dwExtraInfoLength);
  if (out->path.empty()) out->path = L"/";
  out->secure = uc.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

HINTERNET OpenSession(const std::wstring& userAgent, Proxy how, const std::wstring& proxy) {
  switch (how) {
    case Proxy::System:
      return WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
    case Proxy::None:
      return WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                         WINHTTP_NO_PROXY_BYPASS, 0);
    case Proxy::Named:
      return WinHttpOpen(userAgent.c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxy.c_str(), WINHTTP_NO_PROXY_BYPASS, 0);
  }
  // Reached only by a value outside the enum.
  return nullptr;
}

bool OpenRequest(HINTERNET session, const std::wstring& host, INTERNET_PORT port, const std::wstring& path,
                 const RequestOptions& o, HINTERNET* conn, HINTERNET* req) {
  *conn = WinHttpConnect(session, host.c_str(), port, 0);
  // *req has not been written at this point, so a caller that closes both handles on failure must
  // set them to null beforehand.
  if (!*conn) return false;
  *req = WinHttpOpenRequest(*conn, o.method, path.c_str(), nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                            o.secure ? WINHTTP_FLAG_SECURE : 0);
  if (!*req) return false;
  // A length of -1 makes WinHTTP measure the text up to its terminator; add with replace
  // overwrites a header of the same name, or adds it if absent.
  if (!o.headers.empty())
    WinHttpAddRequestHeaders(*req, o.headers.c_str(), DWORD(-1), WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  DWORD off = (o.noCookies ? WINHTTP_DISABLE_COOKIES : 0) | (o.noRedirects ? WINHTTP_DISABLE_REDIRECTS : 0) |
              (o.noKeepAlive ? WINHTTP_DISABLE_KEEP_ALIVE : 0);
  if (off) WinHttpSetOption(*req, WINHTTP_OPTION_DISABLE_FEATURE, &off, sizeof off);
  // 0 is passed on as a real limit; only a negative value leaves the platform's default.
  if (o.maxRedirects >= 0) {
    DWORD n = DWORD(o.maxRedirects);
    WinHttpSetOption(*req, WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, &n, sizeof n);
  }
  return true;
}

void SetTimeouts(HINTERNET h, int ms, bool response) {
  WinHttpSetTimeouts(h, ms, ms, ms, ms);
  if (response) {
    DWORD v = DWORD(ms);
    WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &v, sizeof v);
  }
}

void SetTimeouts(HINTERNET h, int resolveMs, int connectMs, int sendMs, int receiveMs) {
  WinHttpSetTimeouts(h, resolveMs, connectMs, sendMs, receiveMs);
}

void SetReceiveTimeout(HINTERNET h, int ms) {
  DWORD v = DWORD(ms);
  WinHttpSetOption(h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &v, sizeof v);
}

bool Send(HINTERNET req, const std::wstring& extraHeaders) {
  const wchar_t* headers = extraHeaders.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extraHeaders.c_str();
  DWORD len = extraHeaders.empty() ? 0 : DWORD(-1);
  return WinHttpSendRequest(req, headers, len, WINHTTP_NO_REQUEST_DATA, 0, 0, 0);
}

bool Receive(HINTERNET req) { return WinHttpReceiveResponse(req, nullptr); }

bool Exchange(HINTERNET req, const std::wstring& extraHeaders) { return Send(req, extraHeaders) && Receive(req); }

int Status(HINTERNET req) {
  // Stays 0 when the query fails, which is how a missing status is reported.
  DWORD status = 0, len = sizeof status;
  WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &status,
                      &len, WINHTTP_NO_HEADER_INDEX);
  return int(status);
}

std::string Header(HINTERNET req, DWORD what, const wchar_t* name) {
  DWORD len = 0;
  // Asks for the size only, so failing with ERROR_INSUFFICIENT_BUFFER is the expected result. For
  // "gzip" len becomes 10 bytes, terminator included; the second call sets it to 8, without the
  // terminator, and the resize leaves 4 characters.
  WinHttpQueryHeaders(req, what, name, WINHTTP_NO_OUTPUT_BUFFER, &len, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || len == 0) return "";
  std::wstring w(len / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(req, what, name, w.data(), &len, WINHTTP_NO_HEADER_INDEX)) return "";
  w.resize(len / sizeof(wchar_t));
  return Narrow(w);
}

long Available(HINTERNET req) {
  DWORD avail = 0;
  if (!WinHttpQueryDataAvailable(req, &avail)) return -1;
  // long has 32 bits on Windows, so the cap keeps a large count from turning negative and passing
  // for a failure.
  return long(std::min<DWORD>(avail, 0x7fffffff));
}

long ReadSome(HINTERNET req, char* buf, size_t n) {
  DWORD got = 0;
  if (!WinHttpReadData(req, buf, DWORD(std::min<size_t>(n, 0x7fffffff)), &got)) return -1;
  return long(got);
}

long ReadArrived(HINTERNET req, char* buf, size_t n) {
  long avail = Available(req);
  if (avail <= 0) return avail;
  // Asking for no more than has arrived is what keeps the read from waiting to fill buf.
  return ReadSome(req, buf, std::min(size_t(avail), n));
}

std::string ErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = 0;
  // WinHTTP's own codes have their texts in winhttp.dll, the others in the system's table. Inserts
  // are ignored because no arguments are supplied for them.
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST)
    n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  else
    n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s = n ? Narrow(std::wstring_view(buf, n)) : "";
  // FormatMessageW allocated the text, so it is freed with LocalFree, after Narrow has made its
  // copy.
  if (buf) LocalFree(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

}  // namespace hx::winhttp
