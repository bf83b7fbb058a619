#pragma once
// The system's HTTP client (WinHTTP) for the programs that reach the outside
// world: proxies, certificates and name lookups as the platform does them.
// One set of steps for every such program: split the address, open the
// session, connection and request, set the waits, send and take the answer's
// status and headers, read the body as it arrives, and say what a failure
// code means. Threads, limits and the words a person reads stay with each
// program. (frame/http's client is the loopback one, for machine commands.)
#include <windows.h>
#include <winhttp.h>

#include <string>

namespace hx::winhttp {

// A handle that closes itself.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HINTERNET h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.release()) {}
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HINTERNET release() {
    HINTERNET h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HINTERNET h = nullptr) {
    if (h_) WinHttpCloseHandle(h_);
    h_ = h;
  }

 private:
  HINTERNET h_ = nullptr;
};

// An absolute http or https address, split for WinHttpConnect and
// WinHttpOpenRequest; the query stays part of the path ("/" when empty).
struct Url {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;
  bool secure = false;
};
// False (with GetLastError set) when the system cannot split it.
[[nodiscard]] bool SplitUrl(const std::wstring& url, Url* out);

// How a session reaches the server.
enum class Proxy { System, None, Named };
// Null on failure (GetLastError set). proxy names the server for Named.
[[nodiscard]] HINTERNET OpenSession(const std::wstring& userAgent, Proxy how, const std::wstring& proxy = L"");

struct RequestOptions {
  const wchar_t* method = L"GET";
  bool secure = false;
  bool noCookies = false;    // never send or keep cookies
  bool noRedirects = false;  // the caller follows them itself
  bool noKeepAlive = false;  // the connection ends with the answer
  int maxRedirects = -1;     // the platform's own limit unless >= 0
  std::wstring headers;      // added to the request, "Name: value" lines
};
// Connects and opens the request: *conn and *req are set (and owned by the
// caller) as far as they got; false on failure with GetLastError set.
[[nodiscard]] bool OpenRequest(HINTERNET session, const std::wstring& host, INTERNET_PORT port,
                               const std::wstring& path, const RequestOptions& o, HINTERNET* conn, HINTERNET* req);

// All four waits of the handle (lookup, connect, send, receive) at once, in
// milliseconds; with response, also the wait for the answer's headers, which
// some WinHTTP builds otherwise leave unbounded.
void SetTimeouts(HINTERNET h, int ms, bool response = false);
// Each of the four on its own (0: no limit).
void SetTimeouts(HINTERNET h, int resolveMs, int connectMs, int sendMs, int receiveMs);
// The receive wait alone.
void SetReceiveTimeout(HINTERNET h, int ms);

// Sends the request (with extra header lines, may be empty); then waits for
// the answer's status line and headers. False with GetLastError set.
[[nodiscard]] bool Send(HINTERNET req, const std::wstring& extraHeaders = L"");
[[nodiscard]] bool Receive(HINTERNET req);
// Both, for a caller with nothing to do between them.
[[nodiscard]] bool Exchange(HINTERNET req, const std::wstring& extraHeaders = L"");
// The answer's status code (0 when it has none).
int Status(HINTERNET req);
// A header's value by WINHTTP_QUERY_* (WINHTTP_QUERY_CUSTOM with a name), in
// UTF-8; "" when absent.
std::string Header(HINTERNET req, DWORD what, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX);

// How much of the body has arrived and can be read without a wait: 0 at the
// end of the body, -1 on failure with GetLastError set.
[[nodiscard]] long Available(HINTERNET req);
// One read of at most n bytes: the bytes read, 0 at the end, -1 on failure.
[[nodiscard]] long ReadSome(HINTERNET req, char* buf, size_t n);
// What has arrived (at most n bytes): a read that does not wait to fill the
// whole buffer, so a slow body is handed on as it comes. 0 at the end, -1 on
// failure.
[[nodiscard]] long ReadArrived(HINTERNET req, char* buf, size_t n);

// The platform's text for a WinHTTP or system error code, trimmed; "" when
// it has none.
std::string ErrorText(DWORD code);

}  // namespace hx::winhttp
