// The transfer service: receive routes, local routes, inbox and push client.
#include "service.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "frame/errmsg.h"
#include "frame/http/api.h"
#include "frame/file.h"
#include "frame/http/file.h"
#include "frame/log.h"
#include "frame/http/multipart.h"
#include "frame/text.h"

namespace hx::send {

// ---- inbox ----

json::Value ItemJSON(const Item& it) {
  // Optional fields are left out when empty or zero, so a text item carries no "file", "path" or
  // "size" key, and a zero-byte file has no "size" either. Only id, kind, from and at are present
  // in every object.
  json::Value v = json::Value::object();
  v["id"] = it.id;
  v["kind"] = it.kind;
  v["from"] = it.from;
  if (!it.text.empty()) v["text"] = it.text;
  if (!it.file.empty()) v["file"] = it.file;
  if (it.size != 0) v["size"] = it.size;
  v["at"] = it.at;
  if (!it.path.empty()) v["path"] = it.path;
  if (!it.status.empty()) v["status"] = it.status;
  return v;
}

// Decodes all or nothing as far as the return value goes: one element of the wrong type, or one
// field json::Get refuses, gives false. By then `out` has been cleared and may hold the elements
// before the bad one, so callers must not use it after false. A JSON null counts as an empty list.
bool DecodeItems(std::string_view body, std::vector<Item>* out) {
  auto v = json::ParseFirst(body);
  if (!v || !(v->is_array() || v->is_null())) return false;
  out->clear();
  if (v->is_null()) return true;
  for (const auto& e : *v) {
    Item it;
    if (!(e.is_object() || e.is_null())) return false;
    if (!json::Get(e, "id", it.id) || !json::Get(e, "kind", it.kind) || !json::Get(e, "from", it.from) ||
        !json::Get(e, "text", it.text) || !json::Get(e, "file", it.file) || !json::Get(e, "size", it.size) ||
        !json::Get(e, "at", it.at) || !json::Get(e, "path", it.path) || !json::Get(e, "status", it.status))
      return false;
    out->push_back(std::move(it));
  }
  return true;
}

// Any id or time the caller put in the item is overwritten here. The returned id is the only
// handle for later SetStatus and Complete calls.
std::string Inbox::Add(Item it) {
  it.id = newHexID(4);
  it.at = int64_t(std::time(nullptr));
  std::string id = it.id;
  {
    std::lock_guard<std::mutex> lk(mu_);
    // Newest first, so the cut to 200 drops the oldest: adding to a full list makes 201 entries
    // and the last one goes. An item still being received can be dropped this way, and updates to
    // its id then match nothing.
    items_.insert(items_.begin(), std::move(it));
    if (items_.size() > 200) items_.resize(200);
  }
  // Called after the inner block has released mu_, so whatever reacts to the change can call
  // Snapshot without locking the same mutex twice.
  Changed();
  return id;
}

// An unknown id is no error: nothing is altered, yet Changed still runs.
void Inbox::SetStatus(const std::string& id, const std::string& status) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    for (auto& it : items_)
      if (it.id == id) {
        it.status = status;
        break;
      }
  }
  Changed();
}

// Sets name, size and path and clears the status under one lock, so a Snapshot never shows a
// finished path beside a "receiving" status. Unlike Add and SetStatus it does not call Changed;
// recvFile calls onChanged itself once it has logged the file.
void Inbox::Complete(const std::string& id, const std::string& file, int64_t size, const std::string& path) {
  std::lock_guard<std::mutex> lk(mu_);
  for (auto& it : items_)
    if (it.id == id) {
      it.file = file;
      it.size = size;
      it.path = path;
      it.status.clear();
      break;
    }
}

// Hands out a copy taken under the lock, so callers can walk it at leisure while receives go on
// changing the list.
std::vector<Item> Inbox::Snapshot() const {
  std::lock_guard<std::mutex> lk(mu_);
  return items_;
}

bool Inbox::FindText(const std::string& id, std::string* text) const {
  std::lock_guard<std::mutex> lk(mu_);
  for (const auto& it : items_)
    if (it.id == id && it.kind == "text") {
      *text = it.text;
      // A matching entry with empty text reports false, the same as no entry; apiCopy answers 404
      // for both.
      return !it.text.empty();
    }
  return false;
}

bool Inbox::FindFile(const std::string& id, std::string* file, std::string* path) const {
  std::lock_guard<std::mutex> lk(mu_);
  for (const auto& it : items_)
    if (it.id == id && it.kind == "file") {
      *file = it.file;
      *path = it.path;
      // The path stays empty until Complete sets it, so a file still arriving, or one whose
      // transfer failed, is reported as not found.
      return !it.path.empty();
    }
  return false;
}

// ---- push client ----

std::string statusLine(int code) {
  static const std::pair<int, const char*> texts[] = {{200, "OK"},
                                                      {201, "Created"},
                                                      {204, "No Content"},
                                                      {301, "Moved Permanently"},
                                                      {302, "Found"},
                                                      {304, "Not Modified"},
                                                      {400, "Bad Request"},
                                                      {401, "Unauthorized"},
                                                      {403, "Forbidden"},
                                                      {404, "Not Found"},
                                                      {405, "Method Not Allowed"},
                                                      {408, "Request Timeout"},
                                                      {411, "Length Required"},
                                                      {413, "Request Entity Too Large"},
                                                      {415, "Unsupported Media Type"},
                                                      {429, "Too Many Requests"},
                                                      {500, "Internal Server Error"},
                                                      {501, "Not Implemented"},
                                                      {502, "Bad Gateway"},
                                                      {503, "Service Unavailable"},
                                                      {504, "Gateway Timeout"},
                                                      {507, "Insufficient Storage"}};
  for (auto& [c, t] : texts)
    if (c == code) return std::to_string(code) + " " + t;
  // A code outside the table is still readable: 418 gives "418 status code 418".
  return std::to_string(code) + " status code " + std::to_string(code);
}

// Splits at the last colon, so "pc:8080" gives host "pc" and port 8080. `t` is written only after
// every check has passed; on an error it keeps its old values.
Error parseTarget(std::string_view hp, Target* t) {
  std::string s(TrimSpace(hp));
  size_t c = s.rfind(':');
  if (c == std::string::npos) return "address " + s + ": missing port in address";
  std::string host = s.substr(0, c), port = s.substr(c + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The order matters: digits only and at most five of them are established before std::stoi runs,
  // so it cannot throw on letters or overflow. "99999" gets as far as the range test and fails
  // there.
  if (!AllDigits(port) || port.size() > 5 || std::stoi(port) < 1 || std::stoi(port) > 65535)
    return "address " + s + ": invalid port";
  if (host.empty()) return "address " + s + ": missing host";
  t->host = host;
  t->port = std::stoi(port);
  return "";
}

namespace {

// How long a push may wait for the peer to make progress before it gives
// up; a peer that keeps reading is never cut off.
constexpr int kPushIdleMs = 60000;

// Runs one POST to the end and returns its result. Both push functions go through here, and the
// content type given replaces any Content-Type already in `headers`.
http::ClientResult sendPush(const Target& t, const std::string& target, const std::string& contentType,
                            std::map<std::string, std::string> headers, http::Pull source, int64_t length, int idleMs) {
  http::StreamRequest req;
  req.host = t.host;
  req.port = uint16_t(t.port);
  req.method = "POST";
  req.target = target;
  headers["Content-Type"] = contentType;
  req.headers = std::move(headers);
  req.source = std::move(source);
  req.bodyLength = length;
  req.idleTimeoutMs = idleMs;
  req.allowRemote = true;
  req.sink = [](std::string_view) { return true; };  // read the reply away
  return http::FetchStream(req);
}

// Turns the result into the error text callers test for, empty meaning delivered. Only status 200
// counts; another 2xx such as 204 is reported as a refusal.
std::string outcome(const http::ClientResult& r) {
  if (!r.ok) return "对方不可达: " + r.error;
  if (r.status != 200) return "对方拒绝: " + statusLine(r.status);
  return "";
}

}  // namespace

Error pushText(const Target& t, const std::string& from, const std::string& text, int timeoutMs) {
  json::Value v = json::Value::object();
  v["from"] = from;
  v["text"] = text;
  // Body and read position are held by shared pointers, so copies of the source function go on
  // from one common position instead of each starting over.
  auto body = std::make_shared<std::string>(json::Write(v));
  auto pos = std::make_shared<size_t>(0);
  http::Pull src = [body, pos](char* buf, size_t n, std::string*) -> ptrdiff_t {
    // Once everything is handed out, size minus position is 0, so the source returns 0 and that
    // ends the body.
    size_t k = std::min(n, body->size() - *pos);
    std::memcpy(buf, body->data() + *pos, k);
    *pos += k;
    return ptrdiff_t(k);
  };
  return outcome(sendPush(t, "/api/recv-text", "application/json; charset=utf-8", {}, src, int64_t(body->size()),
                          timeoutMs > 0 ? timeoutMs : kPushIdleMs));
}

// Sends the file as a one-part multipart body without holding it in memory: `data` is read only as
// the connection asks for more. `counted`, when set, is told of file bytes alone, not of the
// header or closing delimiter, so its sum can be set against the file's size.
Error pushFile(const Target& t, const std::string& from, const std::string& fileName, http::Pull data,
               const std::function<void(size_t)>& counted) {
  multipart::Writer mw(newHexID(30));
  std::string head = mw.FilePart("file", fileName);
  std::string tail = mw.Close();
  // Header, data, closing delimiter, each handed out as it is asked for.
  int stage = 0;
  size_t off = 0;
  // Captures locals by reference, which holds because sendPush returns before they go out of
  // scope. Stage 0 hands out the part header, 1 the data, 2 the closing delimiter. With a 100-byte
  // header and 64-byte requests, the calls return 64, then 36, then file data.
  http::Pull src = [&](char* buf, size_t n, std::string* err) -> ptrdiff_t {
    for (;;) {
      if (stage == 0 || stage == 2) {
        const std::string& s = stage == 0 ? head : tail;
        if (off < s.size()) {
          size_t k = std::min(n, s.size() - off);
          std::memcpy(buf, s.data() + off, k);
          off += k;
          return ptrdiff_t(k);
        }
        if (stage == 2) return 0;
        stage = 1;
        // Resetting `off` here also serves stage 2: stage 1 never touches it, so the closing
        // delimiter starts from its first byte.
        off = 0;
      }
      ptrdiff_t got = data(buf, n, err);
      // A read error is passed on as -1 and not treated as the end of data; otherwise the closing
      // delimiter would follow and the peer would take a cut file for a whole one.
      if (got < 0) return -1;
      if (got > 0) {
        if (counted) counted(size_t(got));
        return got;
      }
      stage = 2;
    }
  };
  std::map<std::string, std::string> h{{"X-From", from}};
  // The length is given as -1 because `data` does not say beforehand how much it will deliver.
  return outcome(sendPush(t, "/api/recv-file", mw.ContentType(), h, src, -1, kPushIdleMs));
}

// The sharing flags let other programs write, rename or delete the file while it is being sent.
// The handle stays open for the whole push, since the `data` function reads through it, and is
// closed on success and failure alike.
Error pushLocalFile(const Target& t, const std::string& from, const std::string& path,
                    const std::function<void(size_t)>& counted) {
  Utf16Ptr w(path);
  HANDLE f = w.get() ? CreateFileW(w, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr)
                     : INVALID_HANDLE_VALUE;
  if (f == INVALID_HANDLE_VALUE) return "无法打开文件: open " + path + ": " + SysErrText(GetLastError());
  std::string name = lastElement(path);
  http::Pull data = [f](char* buf, size_t n, std::string* err) -> ptrdiff_t {
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so a request is capped at 1 GiB before the cast. At the end
    // of the file it succeeds with 0 bytes, which pushFile takes as the end of the data.
    if (!ReadFile(f, buf, DWORD(std::min<size_t>(n, 1u << 30)), &got, nullptr)) {
      if (err) *err = "read: " + SysErrText(GetLastError());
      return -1;
    }
    return ptrdiff_t(got);
  };
  std::string e = pushFile(t, from, name, data, counted);
  CloseHandle(f);
  return e;
}

// ---- routes ----

namespace {

void replyJSON(http::Response& w, const json::Value& v) { http::writeJSON(w, v); }

void okReply(http::Response& w) { replyJSON(w, json::Map({{"ok", true}})); }

void methodNotAllowed(http::Response& w) {
  w.Status(405);
  w.Body("");
}

// Local routes: loopback callers only, and then the Host and Origin rules of
// every control channel.
bool refuseRemote(const http::Request& r, http::Response& w) {
  // True means the refusal has already been written to `w`, so the handler must return at once.
  // refusePush follows the same convention.
  if (!r.FromLoopback()) {
    http::writeJSON(w, json::Map({{"error", "该接口只允许本机调用"}, {"ok", false}}), {.status = 403});
    return true;
  }
  return http::RefuseForeign(r, w);
}

// The names this PC answers to: its host name, its NetBIOS name, its full
// DNS name, and localhost.
const std::vector<std::string>& ownNames() {
  // Built on first use and kept for the life of the process, so a renamed computer answers to its
  // new name only after a restart.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out{"localhost"};
    for (COMPUTER_NAME_FORMAT f : {ComputerNameDnsHostname, ComputerNameNetBIOS, ComputerNameDnsFullyQualified}) {
      wchar_t buf[256];
      DWORD n = DWORD(std::size(buf));
      // On success `n` is the length without the terminator, so the string takes exactly the name.
      // A name form Windows cannot supply is left out.
      if (GetComputerNameExW(f, buf, &n) && n > 0) out.push_back(Narrow(std::wstring(buf, n)));
    }
    return out;
  }();
  return names;
}

// Receive routes: devices on the local network only (loopback, private,
// link-local), reaching this device by its address or its own name (a page
// of a rebound name that resolves here carries that name), and no
// cross-site page posting through a browser.
bool refusePush(Service& sv, const http::Request& r, http::Response& w) {
  if (!isLocalNetAddr(hostOfAddr(r.remoteAddr))) {
    http::WriteText(w, 403, "只接受局域网设备推送");
    return true;
  }
  // The port is read from the settings on each request, so the Host check follows the current
  // setting.
  if (!pushHostAllowed(r.Header("Host"), sv.settings->Get().httpPort, ownNames())) {
    http::WriteText(w, 403, "拒绝访问：Host 不是本机地址或名称");
    return true;
  }
  std::string origin = r.Header("Origin");
  if (!origin.empty() && origin != "http://" + r.Header("Host")) {
    http::WriteText(w, 403, "跨站请求被拒绝");
    return true;
  }
  return false;
}

// Texts lose their invalid UTF-8 bytes rather than have them turned into
// replacement characters, so a text made only of such bytes counts as empty.
std::optional<json::Value> decodeCapped(const http::Request& r, size_t cap, bool dropInvalid = false) {
  std::string_view b = r.body;
  // A longer body is cut, not refused here. JSON cut in the middle normally fails to parse, so the
  // caller sees no value and answers 400.
  if (b.size() > cap) b = b.substr(0, cap);
  std::string clean;
  if (dropInvalid) {
    clean = dropInvalidUTF8(b);
    // `b` now views `clean`, so `clean` must be declared outside the if and live until parsing is
    // done.
    b = clean;
  }
  auto v = json::Parse(b);
  if (v && !(v->is_object() || v->is_null())) return std::nullopt;
  return v;
}

std::string senderOf(const http::Request& r, std::string named) { return named.empty() ? r.remoteAddr : named; }

// Reads the parts up to the one named "file"; its name is the last element
// of its filename, cleaned. peerID, when given, takes a "peerID" part seen
// before it.
bool toFilePart(multipart::Reader& rd, std::string* name, std::string* peerID) {
  multipart::Part p;
  std::string err;
  while (rd.Next(&p, &err)) {
    if (p.name == "file") {
      *name = sanitizeName(lastElement(p.fileName));
      return true;
    }
    if (peerID && p.name == "peerID") {
      char buf[256];
      size_t got = 0;
      // Takes at most 256 bytes of the value; anything beyond that is ignored. A read error ends
      // the loop as the end of the part does, and the next call to Next decides how to go on.
      while (got < sizeof buf) {
        ptrdiff_t n = rd.Read(buf + got, sizeof buf - got, &err);
        if (n <= 0) break;
        got += size_t(n);
      }
      *peerID = std::string(TrimSpace(std::string_view(buf, got)));
    }
  }
  return false;
}

bool findPeer(Service& svc, const std::string& id, Peer* out) {
  // Looks the peer up in the current list on each call, so one that has dropped out since gives
  // "not found". This device's own entry never matches.
  for (const Peer& p : svc.book->List(svc.settings->Get().deviceID))
    if (p.id == id && !p.self) {
      *out = p;
      return true;
    }
  return false;
}

std::string dialPeer(const Peer& p, Target* t) {
  if (p.port <= 0) return "对端端口无效";
  t->host = p.ip;
  t->port = p.port;
  return "";
}

void sendFailure(http::Response& w, const std::string& e) { http::WriteText(w, 502, e); }

// The multipart reader pulls the body straight from the connection: a large
// read of it lands in the caller's buffer without a stage between.
multipart::Pull bodyOf(const http::Request& r) {
  // Holds a reference to the request, so the reader built on it must not outlive the handler call.
  return [&r](char* out, size_t n, std::string* err) { return r.ReadBody(out, n, err); };
}

// Writes a received file on a thread of its own, so that reading the
// connection and writing the disk overlap. A few large buffers go round
// between the two sides: memory stays flat and nothing is copied on the way.
class FileSink {
 public:
  // Three buffers of 4 MiB each make 12 MiB per running receive, whatever the file's size.
  static constexpr size_t kBuffers = 3;
  static constexpr size_t kBufSize = size_t(4) << 20;

  FileSink(HANDLE f, std::string path) : f_(f), path_(std::move(path)) {
    for (size_t i = 0; i < kBuffers; ++i) free_.emplace_back(kBufSize);
    // Started last, when the members are constructed and the free buffers are in place, because
    // WriteLoop uses them at once.
    writer_ = std::thread([this] { WriteLoop(); });
  }
  ~FileSink() { Stop(); }

  // An empty buffer to fill; waits while all are queued for the disk.
  std::vector<char> Take() {
    std::unique_lock lk(mu_);
    // This wait ends because WriteLoop returns each buffer even after a failed write. It relies on
    // the caller returning each buffer it takes through Put or Give.
    cv_.wait(lk, [&] { return !free_.empty(); });
    std::vector<char> b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  // Hands back a buffer unwritten.
  void Give(std::vector<char> b) {
    {
      std::lock_guard lk(mu_);
      free_.push_back(std::move(b));
    }
    cv_.notify_all();
  }
  // Queues the first n bytes of b for the disk; false (with the reason) once
  // an earlier write has failed.
  bool Put(std::vector<char> b, size_t n, std::string* err) {
    {
      std::lock_guard lk(mu_);
      if (!werr_.empty()) {
        *err = werr_;
        // The refused buffer goes back to the free list, so Put has taken it over whether it
        // returns true or false.
        free_.push_back(std::move(b));
        return false;
      }
      queue_.push_back({std::move(b), n});
    }
    cv_.notify_all();
    return true;
  }
  // Waits until everything queued is on the disk (or dropped, on failure).
  bool Finish(std::string* err) {
    // Stop lets the writer empty the queue before joining it, so a failure in the very last piece
    // is seen here. After the join werr_ can be read without the lock.
    Stop();
    if (werr_.empty()) return true;
    *err = werr_;
    return false;
  }
  // Empties the queue first, so the join waits at most for the piece being written now and not for
  // data that is about to be deleted.
  void Abandon() {
    {
      std::lock_guard lk(mu_);
      for (auto& q : queue_) free_.push_back(std::move(q.buf));
      queue_.clear();
    }
    Stop();
  }

 private:
  struct Piece {
    std::vector<char> buf;
    size_t n;
  };

  void Stop() {
    {
      std::lock_guard lk(mu_);
      closing_ = true;
    }
    cv_.notify_all();
    // The joinable test makes a second call harmless: the destructor calls Stop again after Finish
    // or Abandon.
    if (writer_.joinable()) writer_.join();
  }

  void WriteLoop() {
    for (;;) {
      Piece p;
      {
        std::unique_lock lk(mu_);
        cv_.wait(lk, [&] { return closing_ || !queue_.empty(); });
        // Tests the queue and not closing_: pieces queued before Stop are still written, and the
        // thread leaves only when none remain.
        if (queue_.empty()) return;
        p = std::move(queue_.front());
        queue_.pop_front();
      }
      std::string e;
      // After the first failure later pieces are skipped, but their buffers still return to the
      // free list so that Take cannot hang. The disk write itself runs without the lock, which is
      // what lets the receiving side fill the next buffer meanwhile.
      if (werr_.empty()) {
        if (DWORD code = WriteAllInPieces(f_, std::string_view(p.buf.data(), p.n)))
          e = "保存失败: write " + path_ + ": " + SysErrText(code);
      }
      {
        std::lock_guard lk(mu_);
        if (!e.empty() && werr_.empty()) werr_ = std::move(e);
        free_.push_back(std::move(p.buf));
      }
      cv_.notify_all();
    }
  }

  HANDLE f_;
  std::string path_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Piece> queue_;
  std::vector<std::vector<char>> free_;
  std::string werr_;  // set once, by the writer; read by others after a lock or the join
  bool closing_ = false;
  std::thread writer_;
};

// Streams the upload to disk while the inbox shows it as "receiving". The entry is added before
// the file is created; from then on each way out must either call Complete or clear the status, or
// the entry would stay "receiving".
void recvFile(Service& svc, const http::Request& r, http::Response& w) {
  std::string from = senderOf(r, r.Header("X-From"));
  std::string boundary = multipart::BoundaryOf(r.Header("Content-Type"));
  if (boundary.empty()) return http::WriteText(w, 400, "需要 multipart 上传");
  multipart::Reader rd(boundary, bodyOf(r));
  std::string name;
  if (!toFilePart(rd, &name, nullptr)) return http::WriteText(w, 400, "缺少文件");
  Item it;
  it.kind = "file";
  it.from = from;
  it.file = name;
  it.status = "receiving";
  std::string id = svc.inbox->Add(it);
  std::string dir = svc.settings->Get().saveDir;
  std::string used, err;
  void* fh = nullptr;
  if (!claimFile(dir, name, &fh, &used, &err)) {
    svc.inbox->SetStatus(id, "");
    return http::WriteText(w, 500, "保存失败: " + err);
  }
  HANDLE f = fh;
  std::string full = joinPath(dir, used);
  int64_t total = 0, sinceCheck = 0;
  std::string failure;  // the reply's whole text
  int64_t announced = r.ContentLength();
  // The announced length covers the whole multipart body, slightly more than the file. When it is
  // not positive, or free space cannot be told (negative), this early test is skipped and the
  // check during the transfer remains.
  if (announced > 0) {
    int64_t free = freeBytes(dir);
    if (free >= 0 && announced > free - svc.diskReserve) failure = "保存失败: 磁盘空间不足";
  }
  FileSink sink(f, full);
  bool end = false;
  while (failure.empty() && !end) {
    // Pieces of the part are gathered into one large write.
    std::vector<char> buf = sink.Take();
    ptrdiff_t n = 0;
    // Fills the buffer as far as possible. A last short piece leaves `end` set with n above 0, so
    // it is still queued below before the outer loop stops.
    while (size_t(n) < buf.size()) {
      ptrdiff_t k = rd.Read(buf.data() + n, buf.size() - size_t(n), &err);
      if (k == 0) {
        end = true;
        break;
      }
      if (k < 0) {
        failure = "传输中断: " + err;
        break;
      }
      n += k;
    }
    if (failure.empty() && n > 0) {
      sinceCheck += n;
      // With full 4 MiB buffers the free space is asked for at every fourth one (4, 8, 12, 16
      // MiB), which catches other programs filling the disk during a long transfer.
      if (sinceCheck >= (int64_t(16) << 20)) {
        sinceCheck = 0;
        int64_t free = freeBytes(dir);
        if (free >= 0 && free < svc.diskReserve) failure = "保存失败: 磁盘空间不足";
      }
    }
    if (!failure.empty() || n == 0) {
      sink.Give(std::move(buf));
      break;
    }
    if (!sink.Put(std::move(buf), size_t(n), &failure)) break;
    total += n;
  }
  // Both branches join the writer thread, which must happen before CloseHandle because the thread
  // writes through `f`. Finish can still turn an apparent success into a failure when a queued
  // write went wrong.
  if (failure.empty()) sink.Finish(&failure);
  else sink.Abandon();
  CloseHandle(f);
  if (!failure.empty()) {
    // Deleted after the handle is closed, so no partial file is left under the claimed name.
    DeleteFileW(Utf16Ptr(full));
    svc.inbox->SetStatus(id, "");
    return http::WriteText(w, 500, failure);
  }
  // Records `used`, the name claimFile settled on, in place of the name the sender gave.
  svc.inbox->Complete(id, used, total, full);
  logInfo("[收到文件] %s 来自 %s（%d 字节）", logSafe(used), logSafe(from), total);
  if (svc.inbox->onChanged) svc.inbox->onChanged();
  okReply(w);
}

// Relays an upload from this machine to a peer without storing it: pushFile pulls from the
// multipart reader as the peer takes data. The "peerID" part has to come before "file", since the
// body is read once in order; with the parts reversed the id is empty when the peer is looked up.
void sendFile(Service& svc, const http::Request& r, http::Response& w) {
  std::string boundary = multipart::BoundaryOf(r.Header("Content-Type"));
  if (boundary.empty()) return http::WriteText(w, 400, "需要 multipart 上传");
  multipart::Reader rd(boundary, bodyOf(r));
  std::string name, peerID;
  if (!toFilePart(rd, &name, &peerID)) return http::WriteText(w, 400, "缺少文件");
  Peer p;
  if (!findPeer(svc, peerID, &p)) return http::WriteText(w, 404, "对方已离线");
  Target t;
  if (std::string e = dialPeer(p, &t); !e.empty()) return http::WriteText(w, 400, e);
  http::Pull data = [&rd](char* b, size_t n, std::string* e) { return rd.Read(b, n, e); };
  std::string e = pushFile(t, svc.settings->Name(), name, data);
  if (!e.empty()) return sendFailure(w, e);
  okReply(w);
}

}  // namespace

Error clipboardText(const std::string& text) {
  // The clipboard needs an owner window for SetClipboardData to keep the data.
  HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  std::wstring wtext = Widen(text);
  std::string err;
  bool open = false;
  // Another program may hold the clipboard for a moment, so up to 20 attempts are made with 25 ms
  // after each failure, about half a second in all.
  for (int i = 0; i < 20 && !(open = OpenClipboard(owner)); ++i) Sleep(25);
  if (!open) {
    err = "剪贴板被占用: " + SysErrText(GetLastError());
  } else {
    EmptyClipboard();
    // One extra character for the terminator CF_UNICODETEXT requires: "ab" takes (2 + 1) * 2 = 6
    // bytes.
    size_t bytes = (wtext.size() + 1) * sizeof(wchar_t);
    HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, bytes);
    void* p = g ? GlobalLock(g) : nullptr;
    if (!p) {
      err = "剪贴板写入失败: " + SysErrText(GetLastError());
      if (g) GlobalFree(g);
    } else {
      std::memcpy(p, wtext.c_str(), bytes);
      GlobalUnlock(g);
      // On success the system owns the memory and it must not be freed here; only on failure does
      // it still belong to this function.
      if (!SetClipboardData(CF_UNICODETEXT, g)) {
        err = "剪贴板写入失败: " + SysErrText(GetLastError());
        GlobalFree(g);
      }
    }
    CloseClipboard();
  }
  if (owner) DestroyWindow(owner);
  return err;
}

// ---- routes ----
// Every route but the two that other devices push to answers this machine
// only.

void apiRoot(Service&, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  // Only the exact path "/" gets the greeting; any other path that arrives here is answered with
  // 404.
  if (r.path != "/") return http::WriteText(w, 404, "404 page not found");
  replyJSON(w, json::Map({{"app", "禾岫互传"},
                          {"hint", "HTTP 为收发服务与 AI 通道，能力清单见 /api/ai/schema"},
                          {"ui", "desktop（Win32 原生窗口）"},
                          {"version", kVersion}}));
}

void apiSelf(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  Config c = sv.settings->Get();
  json::Value ips = json::Value::array();
  for (auto& ip : localIPs()) ips.push_back(ip);
  replyJSON(w, json::Map({{"id", c.deviceID},
                          {"ips", ips},
                          {"name", c.deviceName},
                          {"port", c.httpPort},
                          {"saveDir", c.saveDir},
                          {"version", kVersion}}));
}

void apiPeers(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  json::Value a = json::Value::array();
  for (const Peer& p : sv.book->List(sv.settings->Get().deviceID)) a.push_back(PeerJSON(p));
  replyJSON(w, a);
}

void apiConfig(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  if (r.method != "POST") return methodNotAllowed(w);
  auto v = decodeCapped(r, 1 << 20);
  std::string name;
  if (!v || !json::Get(*v, "deviceName", name)) return http::WriteText(w, 400, "参数错误");
  name = std::string(TrimSpace(name));
  // Counted in characters after trimming, not in bytes, so 32 Chinese characters (96 bytes of
  // UTF-8) fit, while a name of spaces alone counts 0 and is refused.
  size_t n = runeCount(name);
  if (n < 1 || n > 32) return http::WriteText(w, 400, "设备名需为 1-32 个字符");
  sv.settings->SetName(name);
  okReply(w);
}

void apiSendText(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  if (r.method != "POST") return methodNotAllowed(w);
  auto v = decodeCapped(r, 8 << 20, true);
  std::string peerID, text;
  if (!v || !json::Get(*v, "peerID", peerID) || !json::Get(*v, "text", text))
    return http::WriteText(w, 400, "参数错误");
  text = dropInvalidUTF8(text);
  if (text.empty()) return http::WriteText(w, 400, "内容为空");
  Peer p;
  if (!findPeer(sv, peerID, &p)) return http::WriteText(w, 404, "对方已离线");
  Target t;
  if (std::string e = dialPeer(p, &t); !e.empty()) return http::WriteText(w, 400, e);
  // The 0 selects the default idle limit, kPushIdleMs. The reply waits for the push to end, so ok
  // means that the peer answered 200; a failure comes back as 502 with its reason.
  if (std::string e = pushText(t, sv.settings->Name(), text, 0); !e.empty()) return sendFailure(w, e);
  okReply(w);
}

void apiSendFile(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  if (r.method != "POST") return methodNotAllowed(w);
  sendFile(sv, r, w);
}

void apiRecvText(Service& sv, const http::Request& r, http::Response& w) {
  if (r.method != "POST") return methodNotAllowed(w);
  if (refusePush(sv, r, w)) return;
  auto v = decodeCapped(r, 8 << 20, true);
  std::string text, from;
  if (!v || !json::Get(*v, "text", text) || !json::Get(*v, "from", from)) return http::WriteText(w, 400, "参数错误");
  text = dropInvalidUTF8(text);
  if (text.empty()) return http::WriteText(w, 400, "内容为空");
  // The name is trimmed first, so one made of spaces falls back to the remote address as an empty
  // one does.
  std::string sender = senderOf(r, std::string(TrimSpace(from)));
  Item it;
  it.kind = "text";
  it.from = sender;
  it.text = text;
  sv.inbox->Add(it);
  logInfo("[收到文本] 来自 %s（%d 字符）", logSafe(sender), int64_t(runeCount(text)));
  okReply(w);
}

void apiRecvFile(Service& sv, const http::Request& r, http::Response& w) {
  if (r.method != "POST") return methodNotAllowed(w);
  if (refusePush(sv, r, w)) return;
  recvFile(sv, r, w);
}

void apiInbox(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  json::Value a = json::Value::array();
  for (const Item& it : sv.inbox->Snapshot()) a.push_back(ItemJSON(it));
  replyJSON(w, a);
}

void apiCopy(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  if (r.method != "POST") return methodNotAllowed(w);
  std::string id, text;
  if (auto v = decodeCapped(r, 4096)) (void)json::Get(*v, "id", id);  // an id of the wrong kind finds no text
  if (!sv.inbox->FindText(id, &text)) return http::WriteText(w, 404, "未找到该文本");
  // A clipboard function set on the service takes the place of the Win32 one; either way an error
  // becomes a 500 with its text.
  Error e = sv.clipboard ? sv.clipboard(text) : clipboardText(text);
  if (e) return http::WriteText(w, 500, e.text());
  okReply(w);
}

void apiFile(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  std::string file, path;
  // The request names an inbox id, and the path comes from that entry. A file still being received
  // has no path yet and gives 404.
  if (!sv.inbox->FindFile(r.QueryParam("id"), &file, &path)) return http::WriteText(w, 404, "404 page not found");
  w.Header("Content-Disposition", "attachment; filename*=UTF-8''" + rfc5987(file));
  http::ServeFile(r, w, path);
}

void apiSchema(Service& sv, const http::Request& r, http::Response& w) {
  if (refuseRemote(r, w)) return;
  replyJSON(w, aiSchema(sv.settings->Get().httpPort));
}

}  // namespace hx::send
