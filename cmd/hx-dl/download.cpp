// The worker: one ranged GET per attempt through WinHTTP, written to the
// task's part file.
//
// A pause or a remove must end the transfer at once, but a WinHTTP read that
// waits on a silent server does not return when another thread closes its
// handle under Wine (it waits for the receive time-out). So the exchange runs
// on a reader thread of its own that hands filled buffers over a small
// queue; the worker owns the file and the outcome and stops waiting the
// moment the task is cancelled. A reader left behind closes its handles and
// ends when its read returns; it never touches the task or the file.
#include "download.h"

#include <windows.h>
#include <shellapi.h>
#include <winhttp.h>

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fsops.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/text.h"
#include "names.h"

namespace hx::dl {

namespace {

constexpr size_t kBuf = 65536;
constexpr size_t kQueued = 32;  // buffers between reader and writer
constexpr int kMaxRedirects = 10;
constexpr DWORD kSocketTimedOut = 10060;  // what Wine's WinHTTP reports for a silent peer

// The text a task's error carries: plain words for the common failures, the
// system's own text with the code for the others. The worker logs the code.
std::string winhttpMessage(DWORD code) {
  if (std::string plain = plainNetError(code); !plain.empty()) return plain;
  wchar_t* buf = nullptr;
  DWORD n = 0;
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST)
    n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  else
    n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s = n ? Narrow(std::wstring_view(buf, n)) : "";
  if (buf) LocalFree(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  if (s.empty()) s = Format("WinHTTP 错误 %d", int(code));
  else s += Format(" (%d)", int(code));
  return s;
}


std::string envVar(const wchar_t* upper, const wchar_t* lower) {
  for (const wchar_t* n : {upper, lower}) {
    wchar_t buf[2048];
    DWORD k = GetEnvironmentVariableW(n, buf, 2048);
    if (k > 0 && k < 2048) return Narrow(std::wstring_view(buf, k));
  }
  return "";
}

ProxyEnv proxyEnv() {
  return {envVar(L"HTTP_PROXY", L"http_proxy"), envVar(L"HTTPS_PROXY", L"https_proxy"),
          envVar(L"NO_PROXY", L"no_proxy")};
}

std::string queryHeader(HINTERNET req, DWORD what, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
  DWORD len = 0;
  WinHttpQueryHeaders(req, what, name, WINHTTP_NO_OUTPUT_BUFFER, &len, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || len == 0) return "";
  std::wstring w(len / sizeof(wchar_t) + 1, L'\0');
  if (!WinHttpQueryHeaders(req, what, name, w.data(), &len, WINHTTP_NO_HEADER_INDEX)) return "";
  w.resize(len / sizeof(wchar_t));
  return Narrow(w);
}

// What the reader and the worker share.
struct Exchange {
  std::mutex mu;
  std::condition_variable cv;
  // Set by the reader.
  bool headers = false, eof = false;
  std::string error;  // transport error of the request or the body
  DWORD errorCode = 0;
  bool requestFailed = false;
  int status = 0;
  std::map<std::string, std::string> h;  // lower-case names
  int64_t contentLength = -1;
  std::deque<std::vector<char>> chunks;
  // Set by the worker.
  bool abandoned = false;
  HINTERNET session = nullptr, connect = nullptr, request = nullptr;

  // Closes the handles once, whoever comes first.
  void closeHandles() {
    HINTERNET r, c, s;
    {
      std::lock_guard<std::mutex> l(mu);
      r = request, c = connect, s = session;
      request = connect = session = nullptr;
    }
    if (r) WinHttpCloseHandle(r);
    if (c) WinHttpCloseHandle(c);
    if (s) WinHttpCloseHandle(s);
  }
};

struct RequestPlan {
  std::string url;
  int64_t offset = 0;
  std::string ifRange;
};

void readerRun(std::shared_ptr<Exchange> x, RequestPlan plan) {
  auto fail = [&](const std::string& e, DWORD code = 0) {
    std::lock_guard<std::mutex> l(x->mu);
    x->error = e;
    x->errorCode = code;
    x->requestFailed = !x->headers;
    x->cv.notify_all();
  };
  auto gone = [&] {
    std::lock_guard<std::mutex> l(x->mu);
    return x->abandoned;
  };
  ProxyEnv env = proxyEnv();
  auto u = parseUrl(plan.url);
  if (!u) return fail("无效的链接");
  HINTERNET req = nullptr;
  for (int hop = 0;; hop++) {
    if (gone()) return x->closeHandles();
    if (u->scheme != "http" && u->scheme != "https") return fail("不支持的协议: " + u->scheme);
    bool tls = u->scheme == "https";
    // Each hop gets its own session with its own proxy decision, so a
    // redirect to loopback never goes through a proxy and one away from it
    // does when the environment says so.
    std::string proxy = proxyFor(env, *u);
    std::wstring wproxy = Widen(proxy);
    HINTERNET session =
        proxy.empty() ? WinHttpOpen(Widen(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, 0)
                      : WinHttpOpen(Widen(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NAMED_PROXY, wproxy.c_str(),
                                    WINHTTP_NO_PROXY_BYPASS, 0);
    if (!session) {
      DWORD code = GetLastError();
      return fail(winhttpMessage(code), code);
    }
    // Connection and TLS handshake within 15 s, the answer's headers within
    // 30 s.
    WinHttpSetTimeouts(session, 0, 15000, 30000, 30000);
    HINTERNET conn = WinHttpConnect(session, Widen(u->Hostname()).c_str(),
                                    INTERNET_PORT(u->PortOr(tls ? 443 : 80)), 0);
    if (!conn) {
      DWORD code = GetLastError();  // before the close sets its own
      WinHttpCloseHandle(session);
      return fail(winhttpMessage(code), code);
    }
    std::string target = (u->rawPath.empty() ? "/" : u->rawPath) + (u->hasQuery ? "?" + u->rawQuery : "");
    req = WinHttpOpenRequest(conn, L"GET", Widen(target).c_str(), nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES, tls ? WINHTTP_FLAG_SECURE : 0);
    DWORD reqCode = req ? 0 : GetLastError();
    HINTERNET oldReq, oldConn, oldSession;
    bool abandoned;
    {
      std::lock_guard<std::mutex> l(x->mu);
      oldReq = x->request, oldConn = x->connect, oldSession = x->session;
      x->request = req, x->connect = conn, x->session = session;
      abandoned = x->abandoned;
    }
    for (HINTERNET h : {oldReq, oldConn, oldSession})
      if (h) WinHttpCloseHandle(h);
    if (abandoned) return x->closeHandles();
    if (!req) return fail(winhttpMessage(reqCode), reqCode);
    // Redirects are followed here, hop by hop, so that each hop gets its own
    // proxy decision (loopback never goes through one) and the limit holds.
    DWORD opt = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(req, WINHTTP_OPTION_DISABLE_FEATURE, &opt, sizeof opt);
    std::wstring hdr = Widen(Format("Range: bytes=%d-\r\n", plan.offset));
    if (!plan.ifRange.empty()) hdr += Widen("If-Range: " + plan.ifRange + "\r\n");
    if (!WinHttpSendRequest(req, hdr.c_str(), DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(req, nullptr)) {
      DWORD code = GetLastError();
      return fail(winhttpMessage(code), code);
    }
    DWORD status = 0, sz = sizeof status;
    WinHttpQueryHeaders(req, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                        &status, &sz, WINHTTP_NO_HEADER_INDEX);
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      std::string loc = queryHeader(req, WINHTTP_QUERY_LOCATION);
      if (!loc.empty()) {
        if (hop + 1 > kMaxRedirects) return fail(Format("重定向超过 %d 次", kMaxRedirects));
        auto next = resolveRef(*u, loc);
        if (!next) return fail("重定向地址无效: " + loc);
        u = next;
        continue;
      }
    }
    std::lock_guard<std::mutex> l(x->mu);
    x->status = int(status);
    for (const char* name : {"content-range", "content-disposition", "etag", "last-modified", "content-length"})
      x->h[name] = queryHeader(req, WINHTTP_QUERY_CUSTOM, Widen(name).c_str());
    std::string cl(TrimSpace(x->h["content-length"]));
    if (!cl.empty() && AllDigits(cl)) x->contentLength = std::stoll(cl);
    x->headers = true;
    x->cv.notify_all();
    break;
  }
  // The body may take as long as it takes, but a silent peer is given up on
  // after a minute so that no connection hangs forever.
  DWORD bodyTimeout = 60000;
  WinHttpSetOption(req, WINHTTP_OPTION_RECEIVE_TIMEOUT, &bodyTimeout, sizeof bodyTimeout);
  // Asking what has arrived first hands a slow body on as it comes (a plain
  // read waits to fill its whole buffer). Wine's WinHTTP hands its socket on
  // in 8 KiB pieces, so a fast body is gathered into one buffer and passed
  // on when it is full or when a piece came short (the peer has paused).
  constexpr DWORD kPiece = 8192;
  std::vector<char> buf;
  buf.reserve(kBuf);
  for (;;) {
    DWORD avail = 0, n = 0;
    BOOL ok = WinHttpQueryDataAvailable(req, &avail);
    if (ok && avail > 0) {
      size_t at = buf.size();
      buf.resize(at + std::min<size_t>(avail, kBuf - at));
      ok = WinHttpReadData(req, buf.data() + at, DWORD(buf.size() - at), &n);
      buf.resize(at + n);
    }
    DWORD code = ok ? 0 : GetLastError();
    bool last = !ok || avail == 0 || n == 0;
    if (!last && buf.size() < kBuf && n >= kPiece) continue;
    std::unique_lock<std::mutex> l(x->mu);
    if (x->abandoned) break;
    if (!buf.empty()) {
      x->chunks.push_back(std::move(buf));
      buf = {};
      buf.reserve(kBuf);
    }
    if (!ok) {
      x->error = winhttpMessage(code);
      x->errorCode = code;
      x->cv.notify_all();
      break;
    }
    if (last) {
      x->eof = true;
      x->cv.notify_all();
      break;
    }
    x->cv.notify_all();
    x->cv.wait(l, [&] { return x->chunks.size() < kQueued || x->abandoned; });
    if (x->abandoned) break;
  }
  x->closeHandles();
}

class PartFile {
 public:
  ~PartFile() { close(); }
  std::string open(const std::string& path, bool append) {
    h_ = CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h_ == INVALID_HANDLE_VALUE) return "open " + path + ": " + SysMessage(GetLastError());
    LARGE_INTEGER zero{};
    if (append) {
      SetFilePointerEx(h_, zero, nullptr, FILE_END);
    } else if (!SetEndOfFile(h_)) {
      std::string e = "truncate " + path + ": " + SysMessage(GetLastError());
      close();
      return e;
    }
    return "";
  }
  std::string write(const std::vector<char>& b) {
    if (DWORD code = WriteAllInPieces(h_, std::string_view(b.data(), b.size()))) return "write: " + SysMessage(code);
    return "";
  }
  void close() {
    if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace

bool applyContentDisposition(Task& t, const std::string& value) {
  std::string name = cdFileName(value);
  if (name.empty() || name == t.Name) return false;
  std::string save = joinPath(t.Dir, name);
  std::string oldPart = t.SavePath + ".part", newPart = save + ".part";
  if (oldPart != newPart && pathExists(oldPart) && !pathExists(newPart)) moveNoReplace(oldPart, newPart);
  t.Name = name;
  t.SavePath = save;
  return true;
}

void runDownload(Manager& m, std::shared_ptr<Task> task, std::shared_ptr<Cancel> cancel) {
  const int64_t id = task->ID;
  std::string partPath;
  std::string url;
  int64_t offset = 0;
  {
    std::optional<Task> snap;
    // The part path is read under the manager's mutex with everything else.
    m.withTask(id, [&](Task& t) { partPath = t.SavePath + ".part"; });
    offset = std::max<int64_t>(0, sizeOf(partPath));
    snap = m.workerBegin(id, offset);
    if (!snap) return;
    url = snap->URL;
    if (snap->Total > 0 && offset >= snap->Total) return m.finish(id, partPath);
  }
  // The task's error carries the words a person reads; the log keeps the
  // failure's code for whoever has to find out more.
  auto settleFailed = [&](const std::string& msg, DWORD code) {
    if (code && !cancel->cancelled()) logInfo("任务 %d %s（WinHTTP 错误 %d）", id, msg, int64_t(code));
    m.settle(id, *cancel, msg);
  };
  for (int attempt = 0;; attempt++) {
    RequestPlan plan{url, offset, ""};
    m.withTask(id, [&](Task& t) {
      if (offset > 0) plan.ifRange = !t.etag.empty() ? t.etag : t.lastModified;
    });
    auto x = std::make_shared<Exchange>();
    auto abandon = [x] {
      {
        std::lock_guard<std::mutex> l(x->mu);
        x->abandoned = true;
        x->cv.notify_all();
      }
      x->closeHandles();
    };
    cancel->onCancel([x] {
      std::lock_guard<std::mutex> l(x->mu);
      x->cv.notify_all();
    });
    std::thread(readerRun, x, plan).detach();
    {
      std::unique_lock<std::mutex> l(x->mu);
      x->cv.wait(l, [&] { return x->headers || x->requestFailed || cancel->cancelled(); });
    }
    if (cancel->cancelled()) {
      abandon();
      return m.settle(id, *cancel, "请求失败: 已取消");
    }
    if (!x->headers) {
      abandon();
      return settleFailed("请求失败: " + x->error, x->errorCode);
    }
    int status = x->status;
    if (status == 416) {
      abandon();
      return m.settle(id, *cancel, "服务器返回 416（Range 越界），本地 .part 与远端不匹配");
    }
    if (status != 200 && status != 206) {
      abandon();
      return m.settle(id, *cancel, Format("服务器返回 HTTP %d", status));
    }
    bool append = status == 206 && offset > 0;
    if (append) {
      // The part file must continue the very file it came from: a range
      // that starts elsewhere, or an answer for another version, means the
      // remote file changed, and the download starts again from zero.
      int64_t start = parseContentRangeStart(x->h["content-range"]);
      std::string etag = x->h["etag"];
      bool changed = start != offset;
      m.withTask(id, [&](Task& t) {
        if (!t.etag.empty() && !etag.empty() && etag != t.etag) changed = true;
      });
      if (changed && attempt == 0) {
        abandon();
        offset = 0;
        m.withTask(id, [&](Task& t) {
          t.etag.clear();
          t.lastModified.clear();
          t.Done = t.lastDone = 0;
        });
        continue;
      }
      if (changed) {
        abandon();
        return m.settle(id, *cancel, "下载中断: 远端文件在续传时发生变化");
      }
    }
    bool listed = m.withTask(id, [&](Task& t) {
      if (status == 206) {
        if (int64_t tot = parseContentRangeTotal(x->h["content-range"]); tot > 0) t.Total = tot;
      } else {
        t.RangeOK = false;
        if (x->contentLength >= 0) t.Total = x->contentLength;
        if (offset > 0) t.Done = t.lastDone = 0;
      }
      t.etag = x->h["etag"];
      t.lastModified = x->h["last-modified"];
      if (!x->h["content-disposition"].empty() && !t.nameFromCD && applyContentDisposition(t, x->h["content-disposition"])) {
        partPath = t.SavePath + ".part";
        t.nameFromCD = true;
      }
    });
    if (!listed) return abandon();
    PartFile f;
    if (std::string e = f.open(partPath, append); !e.empty()) {
      abandon();
      return m.settle(id, *cancel, "无法写入临时文件: " + e);
    }
    int64_t received = 0;
    for (;;) {
      std::deque<std::vector<char>> got;
      bool eof = false;
      std::string err;
      DWORD errCode = 0;
      {
        std::unique_lock<std::mutex> l(x->mu);
        x->cv.wait(l, [&] { return !x->chunks.empty() || x->eof || !x->error.empty() || cancel->cancelled(); });
        got.swap(x->chunks);
        eof = x->eof;
        err = x->error;
        errCode = x->errorCode;
        x->cv.notify_all();
      }
      for (auto& b : got) {
        if (std::string e = f.write(b); !e.empty()) {
          f.close();
          abandon();
          return m.settle(id, *cancel, "写入磁盘失败: " + e);
        }
        received += int64_t(b.size());
        m.addDone(id, int64_t(b.size()));
      }
      // A body that stops before its announced length because the peer
      // closed is an early close; one that stops because nothing came in
      // time is an interrupted download.
      bool timedOut = errCode == ERROR_WINHTTP_TIMEOUT || errCode == kSocketTimedOut;
      bool shortBody = x->contentLength >= 0 && received < x->contentLength && !timedOut;
      if (eof || !err.empty()) {
        f.close();
        abandon();
        if (cancel->cancelled()) return m.settle(id, *cancel, "");
        if (shortBody) return settleFailed("连接中断（服务端提前关闭）: " + (err.empty() ? "unexpected EOF" : err), errCode);
        if (!err.empty()) return settleFailed("下载中断: " + err, errCode);
        return m.finish(id, partPath);
      }
      if (cancel->cancelled()) {
        f.close();
        abandon();
        return m.settle(id, *cancel, "");
      }
    }
  }
}

std::optional<recycleError> recycleSupported(const std::string& path) {
  if (path.rfind("\\\\", 0) == 0) return recycleError(Format("网络路径不支持系统回收站，已保留文件：%s", path));
  if (path.size() < 2 || path[1] != ':' || !std::isalpha(static_cast<unsigned char>(path[0])))
    return recycleError(Format("无法识别文件所在磁盘，已保留：%s", path));
  std::wstring root = Widen(path.substr(0, 2) + "\\");
  UINT type = GetDriveTypeW(root.c_str());
  if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
    return recycleError(Format("文件所在磁盘（类型 %d）不支持系统回收站，已保留文件：%s", int(type), path));
  return std::nullopt;
}

std::optional<recycleError> moveToRecycleBin(const std::string& path) {
  // A network path is refused before it is looked up: asking a server that
  // is gone can hang for a long time, and the answer would not change.
  if (path.rfind("\\\\", 0) == 0) return recycleSupported(path);
  std::wstring w = Widen(path);
  if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) {
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return std::nullopt;
    return recycleError(Format("无法访问文件（%s），已保留：%s", SysMessage(e), path));
  }
  if (auto r = recycleSupported(path)) return r;
  if (w.find(L'\0') != std::wstring::npos) return recycleError(Format("文件路径无法转换为 UTF-16，已保留：%s", path));
  w.push_back(L'\0');
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = w.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  int rc = SHFileOperationW(&op);
  if (op.fAnyOperationsAborted) return recycleError(Format("移入回收站被取消，已保留文件：%s", path));
  if (rc != 0) return recycleError(Format("移入回收站失败（错误码 0x%X），已保留文件：%s", rc, path));
  if (GetFileAttributesW(w.c_str()) == INVALID_FILE_ATTRIBUTES) return std::nullopt;
  return recycleError(Format("文件仍在原位置（回收站可能不可用），已保留：%s", path));
}

}  // namespace hx::dl
