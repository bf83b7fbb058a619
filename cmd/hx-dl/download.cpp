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
#include "frame/http/winhttp.h"
#include "names.h"

namespace hx::dl {

namespace {

constexpr size_t kBuf = 65536;
constexpr size_t kQueued = 32;  // buffers between reader and writer
constexpr int kMaxRedirects = 10;
constexpr DWORD kSocketTimedOut = 10060;  // what Wine's WinHTTP reports for a silent peer

namespace wh = hx::winhttp;

// The text a task's error carries: plain words for the common failures, the
// system's own text with the code for the others. The worker logs the code.
std::string winhttpMessage(DWORD code) {
  if (std::string plain = plainNetError(code); !plain.empty()) return plain;
  std::string s = wh::ErrorText(code);
  if (s.empty()) return Format("WinHTTP 错误 %d", int(code));
  return s + Format(" (%d)", int(code));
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
  // The reader's failure; before the headers it fails the request.
  void fail(const std::string& e, DWORD code = 0) {
    std::lock_guard<std::mutex> l(mu);
    error = e;
    errorCode = code;
    requestFailed = !headers;
    cv.notify_all();
  }
  void failCode(DWORD code) { fail(winhttpMessage(code), code); }
  bool gone() {
    std::lock_guard<std::mutex> l(mu);
    return abandoned;
  }
  // Takes one hop's handles, closing the previous hop's. False when the
  // worker has abandoned the exchange meanwhile (everything is then closed).
  bool adopt(HINTERNET s, HINTERNET c, HINTERNET r) {
    HINTERNET old[3];
    bool gone;
    {
      std::lock_guard<std::mutex> l(mu);
      old[0] = request, old[1] = connect, old[2] = session;
      request = r, connect = c, session = s;
      gone = abandoned;
    }
    for (HINTERNET h : old)
      if (h) WinHttpCloseHandle(h);
    if (gone) closeHandles();
    return !gone;
  }
};

struct RequestPlan {
  std::string url;
  int64_t offset = 0;
  std::string ifRange;
};

// One hop's request, opened with its own session and proxy decision (a
// redirect to loopback never goes through a proxy, one away from it does
// when the environment says so) and handed to the exchange so that an
// abandon closes it. Null when it failed (reported) or was abandoned.
HINTERNET openHop(Exchange& x, const Url& u, const ProxyEnv& env) {
  const bool tls = u.scheme == "https";
  const std::string proxy = proxyFor(env, u);
  HINTERNET session =
      wh::OpenSession(Widen(kUserAgent), proxy.empty() ? wh::Proxy::None : wh::Proxy::Named, Widen(proxy));
  if (!session) {
    x.failCode(GetLastError());
    return nullptr;
  }
  // Connection and TLS handshake within 15 s, the answer's headers within
  // 30 s.
  wh::SetTimeouts(session, 0, 15000, 30000, 30000);
  wh::RequestOptions o;
  o.secure = tls;
  // Redirects are followed by the reader, hop by hop, so that each hop gets
  // its own proxy decision and the limit holds.
  o.noRedirects = true;
  const std::string target = (u.rawPath.empty() ? "/" : u.rawPath) + (u.hasQuery ? "?" + u.rawQuery : "");
  HINTERNET conn = nullptr, req = nullptr;
  const bool opened = wh::OpenRequest(session, Widen(u.Hostname()), INTERNET_PORT(u.PortOr(tls ? 443 : 80)),
                                      Widen(target), o, &conn, &req);
  const DWORD code = opened ? 0 : GetLastError();  // before a close sets its own
  if (!conn) {
    WinHttpCloseHandle(session);
    x.failCode(code);
    return nullptr;
  }
  if (!x.adopt(session, conn, req)) return nullptr;
  if (!req) x.failCode(code);
  return req;
}

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The answer's status and the headers the worker needs, for the worker.
void publishHeaders(Exchange& x, HINTERNET req, int status) {
  std::lock_guard<std::mutex> l(x.mu);
  x.status = status;
  for (const char* name : {"content-range", "content-disposition", "etag", "last-modified", "content-length"})
    x.h[name] = wh::Header(req, WINHTTP_QUERY_CUSTOM, Widen(name).c_str());
  std::string cl(TrimSpace(x.h["content-length"]));
  if (!cl.empty() && AllDigits(cl)) x.contentLength = std::stoll(cl);
  x.headers = true;
  x.cv.notify_all();
}

// The request, following redirects: the request handle of the answer to
// keep, null when it failed (reported) or was abandoned.
HINTERNET requestFollowing(Exchange& x, const RequestPlan& plan) {
  ProxyEnv env = proxyEnv();
  auto u = parseUrl(plan.url);
  if (!u) {
    x.fail("无效的链接");
    return nullptr;
  }
  std::wstring hdr = Widen(Format("Range: bytes=%d-\r\n", plan.offset));
  if (!plan.ifRange.empty()) hdr += Widen("If-Range: " + plan.ifRange + "\r\n");
  for (int hop = 0;; hop++) {
    if (x.gone()) {
      x.closeHandles();
      return nullptr;
    }
    if (u->scheme != "http" && u->scheme != "https") {
      x.fail("不支持的协议: " + u->scheme);
      return nullptr;
    }
    HINTERNET req = openHop(x, *u, env);
    if (!req) return nullptr;
    if (!wh::Exchange(req, hdr)) {
      x.failCode(GetLastError());
      return nullptr;
    }
    const int status = wh::Status(req);
    if (isRedirect(status)) {
      if (std::string loc = wh::Header(req, WINHTTP_QUERY_LOCATION); !loc.empty()) {
        if (hop + 1 > kMaxRedirects) {
          x.fail(Format("重定向超过 %d 次", kMaxRedirects));
          return nullptr;
        }
        auto next = resolveRef(*u, loc);
        if (!next) {
          x.fail("重定向地址无效: " + loc);
          return nullptr;
        }
        u = next;
        continue;
      }
    }
    publishHeaders(x, req, status);
    return req;
  }
}

// The body, handed to the worker in buffers until it ends, fails or the
// worker leaves.
void pumpBody(Exchange& x, HINTERNET req) {
  // The body may take as long as it takes, but a silent peer is given up on
  // after a minute so that no connection hangs forever.
  wh::SetReceiveTimeout(req, 60000);
  // Asking what has arrived first hands a slow body on as it comes (a plain
  // read waits to fill its whole buffer). Wine's WinHTTP hands its socket on
  // in 8 KiB pieces, so a fast body is gathered into one buffer and passed
  // on when it is full or when a piece came short (the peer has paused).
  constexpr long kPiece = 8192;
  std::vector<char> buf;
  buf.reserve(kBuf);
  for (;;) {
    long n = 0;
    const long avail = wh::Available(req);
    if (avail > 0) {
      size_t at = buf.size();
      buf.resize(at + std::min<size_t>(size_t(avail), kBuf - at));
      n = wh::ReadSome(req, buf.data() + at, buf.size() - at);
      buf.resize(at + size_t(std::max<long>(n, 0)));
    }
    const bool ok = avail >= 0 && n >= 0;
    const DWORD code = ok ? 0 : GetLastError();
    const bool last = !ok || avail == 0 || n == 0;
    if (!last && buf.size() < kBuf && n >= kPiece) continue;
    std::unique_lock<std::mutex> l(x.mu);
    if (x.abandoned) return;
    if (!buf.empty()) {
      x.chunks.push_back(std::move(buf));
      buf = {};
      buf.reserve(kBuf);
    }
    if (!ok) {
      x.error = winhttpMessage(code);
      x.errorCode = code;
      x.cv.notify_all();
      return;
    }
    if (last) {
      x.eof = true;
      x.cv.notify_all();
      return;
    }
    x.cv.notify_all();
    x.cv.wait(l, [&] { return x.chunks.size() < kQueued || x.abandoned; });
    if (x.abandoned) return;
  }
}

void readerRun(std::shared_ptr<Exchange> x, RequestPlan plan) {
  if (HINTERNET req = requestFollowing(*x, plan)) {
    pumpBody(*x, req);
    x->closeHandles();
  }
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
  if (oldPart != newPart && pathExists(oldPart) && !pathExists(newPart))
    if (Error e = moveNoReplace(oldPart, newPart)) logInfo("已下载部分未能随新文件名改名（将重新下载）: %s", e.text());
  t.Name = name;
  t.SavePath = save;
  return true;
}

namespace {

// Tells the reader to stop and closes its handles, which ends a read that
// can end so.
void abandon(Exchange& x) {
  {
    std::lock_guard<std::mutex> l(x.mu);
    x.abandoned = true;
    x.cv.notify_all();
  }
  x.closeHandles();
}

// One task's download, attempt by attempt, with its outcome reported through
// the manager.
class Download {
 public:
  Download(Manager& m, int64_t id, std::shared_ptr<Cancel> cancel) : m_(m), id_(id), cancel_(std::move(cancel)) {}

  void run() {
    if (!begin()) return;
    for (int attempt = 0;; attempt++) {
      auto x = startAttempt();
      if (!answerUsable(*x)) return;
      const bool append = x->status == 206 && offset_ > 0;
      if (append) {
        // The part file must continue the very file it came from: a range
        // that starts elsewhere, or an answer for another version, means the
        // remote file changed, and the download starts again from zero.
        if (remoteChanged(*x)) {
          abandon(*x);
          if (attempt == 0) {
            restartFromZero();
            continue;
          }
          return m_.settle(id_, *cancel_, "下载中断: 远端文件在续传时发生变化");
        }
      }
      if (!recordAnswer(*x)) return abandon(*x);
      return receiveBody(*x, append);
    }
  }

 private:
  // The part file, the address and where to resume. False when there is
  // nothing to fetch (the task is gone, or already finished here).
  bool begin() {
    // The part path is read under the manager's mutex with everything else.
    m_.withTask(id_, [&](Task& t) { partPath_ = t.SavePath + ".part"; });
    offset_ = std::max<int64_t>(0, sizeOf(partPath_));
    std::optional<Task> snap = m_.workerBegin(id_, offset_);
    if (!snap) return false;
    url_ = snap->URL;
    if (snap->Total > 0 && offset_ >= snap->Total) {
      m_.finish(id_, partPath_);
      return false;
    }
    return true;
  }

  // The task's error carries the words a person reads; the log keeps the
  // failure's code for whoever has to find out more.
  void settleFailed(const std::string& msg, DWORD code) {
    if (code && !cancel_->cancelled()) logInfo("任务 %d %s（WinHTTP 错误 %d）", id_, msg, int64_t(code));
    m_.settle(id_, *cancel_, msg);
  }

  // A reader started for this attempt, and waited for until the answer's
  // headers came, the request failed or the task was cancelled.
  std::shared_ptr<Exchange> startAttempt() {
    RequestPlan plan{url_, offset_, ""};
    m_.withTask(id_, [&](Task& t) {
      if (offset_ > 0) plan.ifRange = !t.etag.empty() ? t.etag : t.lastModified;
    });
    auto x = std::make_shared<Exchange>();
    cancel_->onCancel([x] {
      std::lock_guard<std::mutex> l(x->mu);
      x->cv.notify_all();
    });
    std::thread(readerRun, x, plan).detach();
    std::unique_lock<std::mutex> l(x->mu);
    x->cv.wait(l, [&] { return x->headers || x->requestFailed || cancel_->cancelled(); });
    return x;
  }

  // False (the task settled) when there is no answer to write down.
  bool answerUsable(Exchange& x) {
    auto stop = [&](const std::string& msg) {
      abandon(x);
      m_.settle(id_, *cancel_, msg);
      return false;
    };
    if (cancel_->cancelled()) return stop("请求失败: 已取消");
    if (!x.headers) {
      abandon(x);
      settleFailed("请求失败: " + x.error, x.errorCode);
      return false;
    }
    if (x.status == 416) return stop("服务器返回 416（Range 越界），本地 .part 与远端不匹配");
    if (x.status != 200 && x.status != 206) return stop(Format("服务器返回 HTTP %d", x.status));
    return true;
  }

  bool remoteChanged(Exchange& x) {
    const int64_t start = parseContentRangeStart(x.h["content-range"]);
    const std::string etag = x.h["etag"];
    bool changed = start != offset_;
    m_.withTask(id_, [&](Task& t) {
      if (!t.etag.empty() && !etag.empty() && etag != t.etag) changed = true;
    });
    return changed;
  }

  void restartFromZero() {
    offset_ = 0;
    m_.withTask(id_, [&](Task& t) {
      t.etag.clear();
      t.lastModified.clear();
      t.Done = t.lastDone = 0;
    });
  }

  // The answer's size, validators and file name on the task. False when the
  // task is no longer listed.
  bool recordAnswer(Exchange& x) {
    return m_.withTask(id_, [&](Task& t) {
      if (x.status == 206) {
        if (int64_t tot = parseContentRangeTotal(x.h["content-range"]); tot > 0) t.Total = tot;
      } else {
        t.RangeOK = false;
        if (x.contentLength >= 0) t.Total = x.contentLength;
        if (offset_ > 0) t.Done = t.lastDone = 0;
      }
      t.etag = x.h["etag"];
      t.lastModified = x.h["last-modified"];
      if (!x.h["content-disposition"].empty() && !t.nameFromCD &&
          applyContentDisposition(t, x.h["content-disposition"])) {
        partPath_ = t.SavePath + ".part";
        t.nameFromCD = true;
      }
    });
  }

  // The body into the part file until it ends, fails or the task is
  // cancelled; then the task is settled or finished.
  void receiveBody(Exchange& x, bool append) {
    PartFile f;
    if (std::string e = f.open(partPath_, append); !e.empty()) {
      abandon(x);
      return m_.settle(id_, *cancel_, "无法写入临时文件: " + e);
    }
    int64_t received = 0;
    for (;;) {
      std::deque<std::vector<char>> got;
      bool eof = false;
      std::string err;
      DWORD errCode = 0;
      {
        std::unique_lock<std::mutex> l(x.mu);
        x.cv.wait(l, [&] { return !x.chunks.empty() || x.eof || !x.error.empty() || cancel_->cancelled(); });
        got.swap(x.chunks);
        eof = x.eof;
        err = x.error;
        errCode = x.errorCode;
        x.cv.notify_all();
      }
      for (auto& b : got) {
        if (std::string e = f.write(b); !e.empty()) {
          f.close();
          abandon(x);
          return m_.settle(id_, *cancel_, "写入磁盘失败: " + e);
        }
        received += int64_t(b.size());
        m_.addDone(id_, int64_t(b.size()));
      }
      if (eof || !err.empty()) {
        f.close();
        abandon(x);
        return settleEnded(x, received, err, errCode);
      }
      if (cancel_->cancelled()) {
        f.close();
        abandon(x);
        return m_.settle(id_, *cancel_, "");
      }
    }
  }

  // A body that stops before its announced length because the peer closed
  // is an early close; one that stops because nothing came in time is an
  // interrupted download.
  void settleEnded(const Exchange& x, int64_t received, const std::string& err, DWORD errCode) {
    const bool timedOut = errCode == ERROR_WINHTTP_TIMEOUT || errCode == kSocketTimedOut;
    const bool shortBody = x.contentLength >= 0 && received < x.contentLength && !timedOut;
    if (cancel_->cancelled()) return m_.settle(id_, *cancel_, "");
    if (shortBody)
      return settleFailed("连接中断（服务端提前关闭）: " + (err.empty() ? "unexpected EOF" : err), errCode);
    if (!err.empty()) return settleFailed("下载中断: " + err, errCode);
    m_.finish(id_, partPath_);
  }

  Manager& m_;
  const int64_t id_;
  const std::shared_ptr<Cancel> cancel_;
  std::string partPath_, url_;
  int64_t offset_ = 0;
};

}  // namespace

void runDownload(Manager& m, std::shared_ptr<Task> task, std::shared_ptr<Cancel> cancel) {
  Download(m, task->ID, std::move(cancel)).run();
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
