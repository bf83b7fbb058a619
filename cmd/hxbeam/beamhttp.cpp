/*
 * Receives files from phones over HTTP and stores them in one folder per day. Init settles the
 * folder, port and token and then starts a thread that runs serve; each request passes tokenOK or
 * localOnly before it does any work, apart from the plain ping. onUpload reads a multipart body as
 * a stream and writes each file part through saveStream, keeping a record that the window and the
 * phone's list can show. The shared state lies under mu_, which the accessors take themselves, so
 * no caller may hold it; changed() is called only after it is released. Close stops the server and
 * joins the thread.
 */
#include "beamhttp.h"

#include <algorithm>
#include <charconv>

#include "beamsys.h"
#include "frame/crypto.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/http/multipart.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/timefmt.h"

namespace hx::beam {

namespace {

constexpr int64_t kSecond = 1000000000;
// Least number of bytes between two progress updates of a record. With 64 KiB buffers that is
// every eighth flush; a full 1 MiB buffer passes it each time.
constexpr int64_t kProgressStep = 512 * 1024;
constexpr size_t kSmallBuf = 64 * 1024, kLargeBuf = 1024 * 1024;
constexpr int64_t kLargeBody = 4 * 1024 * 1024;

// Host part of "1.2.3.4:5" or "[::1]:5"; the whole text when it does not split.
std::string hostOf(const std::string& addr) {
  if (!addr.empty() && addr[0] == '[') {
    // For "[::1]:5" the "]:" is at index 4, so substr(1, 3) gives "::1".
    size_t e = addr.find("]:");
    return e == std::string::npos ? addr : addr.substr(1, e - 1);
  }
  size_t c = addr.rfind(':');
  // More than one colon without brackets is a bare IPv6 address, where the last colon does not
  // start a port.
  if (c == std::string::npos || addr.find(':') != c) return addr;
  return addr.substr(0, c);
}

void jsonError(http::Response& w, int status, const std::string& msg) {
  http::writeJSON(w, json::Map({{"error", msg}, {"ok", false}}), {status});
}

// Process-wide: the transfer buffers every connection of the server takes
// and gives back, two sizes, under one lock.
struct BufferPools {
  std::mutex mu;
  std::vector<std::vector<char>> small, large;
} pools;

}  // namespace

// Size only picks the pool: the buffer has 64 KiB or 1 MiB whatever was asked, so callers go by
// its size(). A reused buffer still holds old bytes.
std::vector<char> takeBuffer(size_t size) {
  std::lock_guard<std::mutex> l(pools.mu);
  auto& p = size <= kSmallBuf ? pools.small : pools.large;
  if (p.empty()) return std::vector<char>(size <= kSmallBuf ? kSmallBuf : kLargeBuf);
  std::vector<char> b = std::move(p.back());
  p.pop_back();
  return b;
}

void giveBuffer(std::vector<char> b) {
  std::lock_guard<std::mutex> l(pools.mu);
  auto& p = b.size() <= kSmallBuf ? pools.small : pools.large;
  // At most 16 idle buffers are kept per size; a further one is freed when b goes out of scope.
  if (p.size() < 16) p.push_back(std::move(b));
}

json::Value recordJSON(const DuduFile& f) {
  json::Value v = json::Value::object();
  v["id"] = f.id;
  v["name"] = f.name;
  v["size"] = f.size;
  v["total"] = f.total;
  v["at"] = FormatRFC3339Nano(f.at, localTime(f.at).offsetSec);
  v["done"] = f.done;
  v["failed"] = f.failed;
  return v;
}

std::string fmtSize(int64_t n) {
  if (n >= (int64_t(1) << 30)) return Format("%.2f GB", double(n) / double(int64_t(1) << 30));
  if (n >= (int64_t(1) << 20)) return Format("%.1f MB", double(n) / double(int64_t(1) << 20));
  if (n < 1024) return Format("%d B", n);
  return Format("%.1f KB", double(n) / 1024.0);
}

// Whole units, rounded down: 3599 seconds show as 59 minutes and 7199 as 1 hour.
std::string duduDur(int64_t seconds) {
  if (seconds < 3600) return Format("%d 分钟", seconds / 60);
  return Format("%d 小时", seconds / 3600);
}

std::string lastElement(std::string_view name) {
  size_t cut = name.find_last_of("/\\");
  if (cut != std::string_view::npos) name = name.substr(cut + 1);
  // A drive prefix can remain without any slash: "C:x.txt" becomes "x.txt". OR with 0x20 folds the
  // letter to lower case, so one range test covers both cases.
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) name = name.substr(2);
  return std::string(name);
}

// Gives a usable file name for whatever the client sent and never an empty one. The length is
// counted in UTF-16 units, as Windows counts it, and the limit of 200 leaves space for the number
// uniquePath may add.
std::string sanitizeName(std::string_view in) {
  std::string s(TrimSpace(in));
  if (s.empty() || s == "." || s == "..") return "未命名";
  s = SettleName(ReplaceNameBreakers(s));
  if (s.empty()) return "未命名";
  std::wstring w = Widen(s);
  constexpr size_t kMaxUnits = 200;
  if (w.size() > kMaxUnits) {
    size_t dot = w.rfind(L'.');
    // An ending of up to 16 units, dot included, survives the cut: a 300-unit name with ".jpeg"
    // keeps 195 units of its base and the 5 of the ending. A longer tail after the dot counts as
    // part of the name.
    std::wstring ext = dot != std::wstring::npos && w.size() - dot <= 16 ? w.substr(dot) : L"";
    std::wstring base = w.substr(0, kMaxUnits - ext.size());
    // The cut may fall inside a surrogate pair; the lone first half would not convert to valid
    // text, so it is dropped.
    if (!base.empty() && base.back() >= 0xD800 && base.back() <= 0xDBFF) base.pop_back();
    s = Narrow(base + ext);
  }
  return s;
}

// Finds the first free name by counting up: "a.b.txt" gives "a.b(1).txt", then "a.b(2).txt". The
// answer holds only for the moment of asking, so whoever creates the file must still cope with it
// being taken.
std::string uniquePath(const std::string& p, const std::function<bool(const std::string&)>& exists) {
  if (!exists(p)) return p;
  size_t sep = p.find_last_of("/\\");
  size_t dot = p.rfind('.');
  std::string base = p, ext;
  // A dot before the last separator belongs to a folder name and starts no extension.
  if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) {
    base = p.substr(0, dot);
    ext = p.substr(dot);
  }
  for (int n = 1;; n++) {
    std::string c = Format("%s(%d)%s", base, n, ext);
    if (!exists(c)) return c;
  }
}

// Joins name to dir only if the result is a direct child of dir, else returns "". The text test
// comes first; the second compares the paths as the system resolves them, which catches names that
// Windows rewrites or maps elsewhere.
std::string joinInside(const std::string& dir, const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\:") != std::string::npos) return "";
  std::string d = dir;
  while (!d.empty() && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  std::string joined = d + "\\" + name;
  // An empty folder stays empty (the system would read it as the current one).
  std::string full = systemFullPath(joined), root = d.empty() ? d : systemFullPath(d);
  if (full.empty()) full = joined;
  if (root.empty()) root = d;
  while (!root.empty() && root.back() == '\\') root.pop_back();
  // For root "D:\in" and full "D:\in\a.txt" the first 5 characters match, the sixth is the
  // separator and none follows. Testing the separator keeps "D:\inbox" from passing as a child of
  // "D:\in".
  if (full.size() <= root.size() + 1 || !EqualFoldASCII(full.substr(0, root.size()), root) ||
      full[root.size()] != '\\' || full.find('\\', root.size() + 1) != std::string::npos)
    return "";
  return joined;
}

// The first private IPv4 address wins, in the order given. Without one the last address of the
// list is used, and an empty list gives "".
std::string pickLanIP(const std::vector<std::string>& addrs) {
  std::string last;
  for (const std::string& a : addrs) {
    if (a.rfind("192.168.", 0) == 0 || a.rfind("10.", 0) == 0) return a;
    if (a.rfind("172.", 0) == 0) {
      int second = -1;
      const char* b = a.data() + 4;
      auto [p, ec] = std::from_chars(b, a.data() + a.size(), second);
      if (ec == std::errc() && p < a.data() + a.size() && *p == '.' && second >= 16 && second <= 31) return a;
    }
    last = a;
  }
  return last;
}

std::string duduBindErrText(int port, std::string_view err) {
  // The cause is known only as text, so it is matched by lower-case fragments, the first match
  // deciding. An invalid port from serve matches none and gets the general message.
  std::string e = ToLowerASCII(err);
  auto has = [&](const char* s) { return e.find(s) != std::string::npos; };
  if (has("address already in use") || has("only one usage") || has("in use"))
    return Format("端口 %d 已被其他程序占用", port);
  if (has("permission denied") || has("access is denied") || has("access permissions") || has("forbidden"))
    return Format("端口 %d 被系统保留或被其他程序独占", port);
  if (has("cannot assign requested address")) return "本机没有可用的网络地址，请先连上 WiFi/网线";
  return "服务启动失败（详情见日志）";
}

bool tokenEqual(std::string_view a, std::string_view b) {
  // Empty never matches, so a request without a token cannot pass even while no token is set.
  if (a.size() != b.size() || a.empty()) return false;
  unsigned char diff = 0;
  // Goes through all bytes with no early exit, so the time taken does not tell how many leading
  // characters were right.
  for (size_t i = 0; i < a.size(); i++) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Breaks text into at most maxLines lines, preferring to end a line after a space, slash or
// Chinese comma or semicolon. With perLine 10, "D:\data\file.txt" becomes "D:\data\" and
// "file.txt".
std::vector<std::string> wrapLines(std::string_view s, int perLine, int maxLines) {
  std::u32string t;
  for (wchar_t c : Widen(s)) t.push_back(char32_t(c));  // BMP is all the card shows
  std::vector<std::string> out;
  size_t pos = 0;
  auto narrow = [](const std::u32string& u) {
    std::wstring w(u.begin(), u.end());
    return Narrow(w);
  };
  for (int i = 0; i < maxLines; i++) {
    while (pos < t.size() && (t[pos] == U' ' || t[pos] == U'\t')) pos++;
    if (pos >= t.size()) break;
    size_t left = t.size() - pos;
    size_t n = std::min(left, size_t(perLine < 1 ? 1 : perLine));
    // A rest that fits is one line; only a longer one looks for a break.
    for (size_t k = n; left > n && k >= 3; k--) {
      char32_t c = t[pos + k - 1];
      if (c == U' ' || c == U'\\' || c == U'/' || c == U'，' || c == U'；') {
        n = k;
        break;
      }
    }
    std::string line = narrow(t.substr(pos, n));
    pos += n;
    if (i == maxLines - 1 && pos < t.size()) line += "…";
    out.push_back(line);
  }
  return out;
}

// The local calendar day. It names the upload folders and decides what counts as today in stats(),
// so both change at local midnight.
std::string dayName(int64_t unixNanos) {
  LocalTime t = localTime(unixNanos);
  return Format("%04d-%02d-%02d", t.year, t.month, t.day);
}

bool Throttle::Locked(const std::string& addr, int64_t now) {
  std::lock_guard<std::mutex> l(mu_);
  auto it = m_.find(addr);
  if (it == m_.end()) return false;
  if (it->second.until > now) return true;
  // Erasing the entry also drops its failure count; otherwise the next wrong token would lock the
  // address again at once.
  if (it->second.until != 0) m_.erase(it);  // the lock has run out: a clean slate
  return false;
}

void Throttle::Fail(const std::string& addr, int64_t now) {
  std::lock_guard<std::mutex> l(mu_);
  if (m_.size() >= 4096)  // forget addresses whose window and lock are over
    for (auto it = m_.begin(); it != m_.end();)
      it = (it->second.until <= now && now - it->second.since > window_) ? m_.erase(it) : std::next(it);
  Entry& e = m_[addr];
  // The window runs from its first failure and is not extended by later ones. With a limit of 5,
  // the fifth failure inside one window sets the lock; a failure after the window starts again at
  // 1.
  if (now - e.since > window_) e = Entry{0, now, 0};
  if (++e.fails >= limit_) e.until = now + lock_;
}

// --- the service ------------------------------------------------------------

Dudu::Dudu(Options o) : o_(std::move(o)) {
  // Filled in once here, so the other methods can call both without testing them. The clock is
  // also called with mu_ held, so a replacement must not call back into this object.
  if (!o_.now) o_.now = nowNanos;
  if (!o_.interfaces) o_.interfaces = [] { return interfaceIPv4(); };
}

Dudu::~Dudu() { Close(); }

// Call it with mu_ released: the callback may ask for the new state, and the accessors lock mu_
// again.
void Dudu::changed() {
  if (o_.onChange) o_.onChange();
}

std::string Dudu::configPath() const { return o_.dataDir + "\\config.json"; }

std::string Dudu::defaultBackupDir() const {
  std::string home = envVar("USERPROFILE");
  if (!home.empty()) return home + "\\Documents\\禾岫快传备份";
  return o_.dataDir + "\\快传备份";
}

std::string Dudu::loadConfig(bool* bad) const {
  if (bad) *bad = false;
  std::string text;
  bool missing = false;
  if (!ReadFileBytes(configPath(), &text, nullptr, &missing)) return "";
  auto v = json::Parse(text);
  std::string dir;
  // An object without backupDir is valid and gives ""; bad is set for text that does not parse, is
  // no object or holds backupDir as another type.
  if (!v || !v->is_object() || (json::Member(*v, "backupDir") && !json::Get(*v, "backupDir", dir))) {
    if (bad) *bad = true;
    return "";
  }
  return dir;
}

Error Dudu::saveConfig(const std::string& dir) const {
  bool bad = false;
  // Loaded only for the bad flag. If the copy cannot be made, the return comes before the write
  // and the damaged file stays where it is.
  loadConfig(&bad);
  std::string err;
  // A file we cannot read is kept beside the new one, never silently replaced.
  if (bad && !KeepBadCopy(configPath(), &err)) return err;
  if (std::string e = mkdirAll(o_.dataDir); !e.empty()) return e;
  json::Value v = json::Value::object();
  v["backupDir"] = dir;
  if (!WriteFileAtomic(configPath(), json::Write(v, {2, true}), &err)) return err;
  return "";
}

// Order of choice: the flag, the configured folder if it exists, then the default. The flag and
// the default are also written to the config, so a configured folder that is absent at start is
// replaced there too.
std::string Dudu::resolveSaveDir(const std::string& flagDir) {
  if (!flagDir.empty()) {
    (void)saveConfig(flagDir);  // the flag's folder is used either way
    return flagDir;
  }
  std::string cfg = loadConfig();
  if (!TrimSpace(cfg).empty()) {
    if (isDir(cfg)) return cfg;
    logInfo("配置的备份目录不存在，回退默认目录: %s", cfg);
  }
  std::string def = defaultBackupDir();
  (void)saveConfig(def);  // the default is used either way
  return def;
}

Error Dudu::setBackupDir(const std::string& in) {
  std::string dir(TrimSpace(in));
  if (dir.empty()) return "备份目录不能为空";
  // Absolute means "\\server\share" or "D:\x"; "D:x" and "x" depend on a current folder and are
  // completed by the system first, so that the config does not hold a relative path.
  bool absolute = dir.rfind("\\\\", 0) == 0 || (dir.size() >= 3 && dir[1] == ':' && (dir[2] == '\\' || dir[2] == '/'));
  if (!absolute)
    if (std::string full = systemFullPath(dir); !full.empty()) dir = full;
  bool denied = false;
  if (std::string e = dirWritable(dir, &denied); !e.empty())
    return denied ? Format("目录无写入权限：%s", dir) : Format("目录不可用：%s（%s）", dir, e);
  // The folder in use changes only after the write test and the save have succeeded, so an error
  // leaves the old one working. An upload under way keeps the day folder it began with.
  if (std::string e = saveConfig(dir); !e.empty()) return "配置保存失败：" + e;
  {
    std::lock_guard<std::mutex> l(mu_);
    saveDir_ = dir;
  }
  changed();
  logInfo("备份目录已切换: %s", dir);
  return "";
}

std::string Dudu::saveRoot() const {
  std::lock_guard<std::mutex> l(mu_);
  return saveDir_;
}

std::string Dudu::serviceErr() const {
  std::lock_guard<std::mutex> l(mu_);
  return srvErr_;
}

int Dudu::port() const {
  std::lock_guard<std::mutex> l(mu_);
  return port_;
}

std::string Dudu::token() const {
  std::lock_guard<std::mutex> l(mu_);
  return token_;
}

namespace {
std::string newToken() {
  std::string b;
  // Four random bytes become eight hex digits. With no random source the program gives up instead
  // of running with a token that can be predicted.
  if (!crypto::RandomBytes(4, &b)) fatal("随机数生成失败");
  return crypto::Hex(b);
}
}  // namespace

void Dudu::rotateToken() {
  std::string t = newToken();
  {
    std::lock_guard<std::mutex> l(mu_);
    // tokenOK reads the token for each request, so addresses given out earlier stop working at
    // once; an upload that has already passed the check runs on.
    token_ = t;
  }
  changed();
}

std::string Dudu::lanIP() const { return pickLanIP(o_.interfaces()); }

std::string Dudu::url() const {
  std::string ip = lanIP();
  std::lock_guard<std::mutex> l(mu_);
  return Format("http://%s:%d/?t=%s", ip.empty() ? "127.0.0.1" : ip, port_, token_);
}

std::pair<std::string, int64_t> Dudu::client() const {
  int64_t now = o_.now();
  std::lock_guard<std::mutex> l(mu_);
  // An age of -1 marks that no client has been seen, which differs from 0, one seen within the
  // last second.
  if (clientIP_.empty()) return {"", -1};
  return {clientIP_, (now - clientAt_) / kSecond};
}

int Dudu::activeCount() const {
  std::lock_guard<std::mutex> l(mu_);
  return int(std::count_if(files_.begin(), files_.end(), [](const DuduFile& f) { return !f.done && !f.failed; }));
}

DuduStat Dudu::stats() const {
  std::string today = dayName(o_.now());
  // recent() locks by itself, so no lock is held here. The sums cover only records still in the
  // list, and a running upload counts with the bytes reported so far.
  std::vector<DuduFile> all = recent(kMaxRecords);
  DuduStat s;
  for (const DuduFile& f : all) {
    if (f.failed || dayName(f.at) != today) continue;
    s.count++;
    s.bytes += f.size;
  }
  return s;
}

std::vector<DuduFile> Dudu::recent(size_t n) const {
  std::lock_guard<std::mutex> l(mu_);
  n = std::min(n, files_.size());
  return std::vector<DuduFile>(files_.begin(), files_.begin() + ptrdiff_t(n));
}

void Dudu::hint(const std::string& text, bool failure) {
  {
    std::lock_guard<std::mutex> l(mu_);
    hint_ = text;
    hintBad_ = failure;
  }
  changed();
}

std::pair<std::string, bool> Dudu::hintNow() const {
  std::lock_guard<std::mutex> l(mu_);
  return {hint_, hintBad_};
}

int64_t Dudu::addRecord(const std::string& name, int64_t total) {
  int64_t id;
  {
    std::lock_guard<std::mutex> l(mu_);
    // Records are found by id and not by position, because each new one goes to the front and
    // shifts the rest.
    id = ++seq_;
    DuduFile f;
    f.id = id;
    f.name = name;
    f.total = total;
    f.at = o_.now();
    files_.push_front(std::move(f));
    // The oldest record falls off the end even if its upload is still running; updateRecord then
    // finds no match and changes nothing.
    if (files_.size() > kMaxRecords) files_.resize(kMaxRecords);
  }
  changed();
  return id;
}

void Dudu::updateRecord(int64_t id, const std::function<void(DuduFile&)>& change) {
  {
    std::lock_guard<std::mutex> l(mu_);
    for (DuduFile& f : files_)
      if (f.id == id) {
        // Runs with mu_ held, so the callback may only edit the record it is given and must not
        // call a method that locks.
        change(f);
        break;
      }
  }
  changed();
}

// --- serving ----------------------------------------------------------------

void Dudu::Init(const std::string& flagDir, int port) {
  std::string root = resolveSaveDir(flagDir);
  // A root that cannot be made shows as failed uploads (each makes its day's
  // folder again) and in the status route.
  (void)mkdirAll(root);
  {
    std::lock_guard<std::mutex> l(mu_);
    saveDir_ = root;
    port_ = port;
    token_ = newToken();
  }
  // Started last, because serve reads the port and the handlers need the folder and token. Init
  // may run only once: assigning over a running std::thread ends the process.
  thread_ = std::thread([this] { serve(); });
}

void Dudu::serve() {
  int port = this->port();
  http::ServerOptions so;
  so.host = "";
  so.port = uint16_t(port);
  // A limit of 1 MiB for ordinary requests; the upload route sets its own options, as its bodies
  // are streamed.
  so.maxBody = 1 << 20;
  so.headerTimeoutMs = 10000;
  so.readTimeoutMs = 30000;
  so.idleTimeoutMs = 120000;
  so.maxConnections = o_.maxConnections;
  so.loopbackOnly = false;
  so.log = [](const std::string& line) { LogLine(line); };
  auto srv = std::make_shared<http::Server>(so);
  registerRoutes(*srv);
  std::string err;
  // The narrowing to uint16_t above would turn 70000 into 4464, so a bad port must be caught here
  // before Listen binds another one.
  if (port < 1 || port > 65535) err = Format("listen tcp: invalid port %d", port);
  if (err.empty() && srv->Listen(&err)) err.clear();
  else if (err.empty()) err = "listen failed";
  {
    std::lock_guard<std::mutex> l(mu_);
    if (!err.empty()) {
      srvErr_ = duduBindErrText(port, err);
    } else if (closing_) {
      // Close came before srv_ was set, so it had no server to stop and is waiting in join; going
      // on to Serve would leave it waiting.
      return;
    } else {
      srvErr_.clear();
      srv_ = srv;
    }
  }
  if (!err.empty()) {
    logInfo("快传服务启动失败: %s", err);
    changed();
    return;
  }
  changed();
  srv->Serve();
}

void Dudu::Close() {
  std::shared_ptr<http::Server> srv;
  {
    std::lock_guard<std::mutex> l(mu_);
    closing_ = true;
    // Only the pointer is taken under the lock. Stopping and joining with mu_ held would deadlock
    // with a handler or serve, which need it to finish.
    srv = srv_;
  }
  if (srv) srv->Stop();
  if (thread_.joinable()) thread_.join();
}

bool Dudu::Serving() const {
  std::lock_guard<std::mutex> l(mu_);
  return srv_ != nullptr;
}

bool Dudu::originOK(const http::Request& r) const {
  std::string origin = r.Header("Origin");
  // Browsers name the calling page in Origin. A request without one passes, and one that has it
  // must match the host it was sent to.
  return origin.empty() || EqualFoldASCII(origin, "http://" + r.Header("Host"));
}

bool Dudu::tokenOK(const http::Request& r) {
  std::string host = hostOf(r.remoteAddr);
  int64_t now = o_.now();
  // While an address is locked even the right token is refused. A foreign origin is turned away
  // here without counting as a failed guess.
  if (throttle_.Locked(host, now) || !originOK(r)) return false;
  std::string q = r.QueryParam("t"), h = r.Header("X-Dudu-Token"), tok = token();
  bool okQ = tokenEqual(q, tok), okH = tokenEqual(h, tok);
  if (okQ || okH) return true;
  // Only a token that was sent and is wrong counts, so opening the bare address does not bring the
  // lock closer.
  if (!q.empty() || !h.empty()) throttle_.Fail(host, now);
  return false;
}

void Dudu::touchClient(const http::Request& r) {
  std::string host = hostOf(r.remoteAddr);
  if (host.empty()) return;
  {
    std::lock_guard<std::mutex> l(mu_);
    clientIP_ = host;
    clientAt_ = o_.now();
  }
  changed();
}

bool Dudu::localOnly(const http::Request& r, http::Response& w) const {
  std::string h = hostOf(r.remoteAddr);
  // An address that hostOf returns unchanged had no port to split off; its form is unexpected, so
  // it is refused whatever it says.
  bool split = h != r.remoteAddr;
  if (!split || (h != "127.0.0.1" && h != "::1" && h != "localhost")) {
    jsonError(w, 403, "该接口只允许本机调用");
    return false;
  }
  // A page elsewhere must not reach these through a rebound name or a
  // cross-site request.
  return !http::RefuseForeign(r, w);
}

void Dudu::onPage(const http::Request& r, http::Response& w) {
  w.Header("Content-Type", "text/html; charset=utf-8");
  // The address carries the token: keep it out of caches and referrers.
  w.Header("Cache-Control", "no-store");
  w.Header("Referrer-Policy", "no-referrer");
  // The headers above are set before this test so that the refusal carries them too.
  if (!tokenOK(r)) {
    w.Status(403);
    w.Body(o_.refusal);
    return;
  }
  touchClient(r);
  w.Body(o_.page);
}

void Dudu::onFiles(const http::Request& r, http::Response& w) {
  if (!tokenOK(r)) return http::WriteText(w, 403, "forbidden");
  touchClient(r);
  std::vector<DuduFile> list = recent(50);
  // With no records the answer is JSON null and not an empty array, which readers of this route
  // must accept.
  json::Value v = list.empty() ? json::Value(nullptr) : json::Value::array();
  for (const DuduFile& f : list) v.push_back(recordJSON(f));
  http::writeJSON(w, v);
}

void Dudu::onStatus(const http::Request& r, http::Response& w) {
  if (!localOnly(r, w)) return;
  std::string root = saveRoot();
  // Asked before the write test, so that `exists` tells the state before that test touched the
  // folder.
  bool existed = pathExists(root), denied = false;
  std::string werr = dirWritable(root, &denied);
  DuduStat st = stats();
  http::writeJSON(w, json::Map({{"backupDir", root},
                                {"exists", existed},
                                {"ok", true},
                                {"todayBytes", st.bytes},
                                {"todayCount", st.count},
                                {"writable", werr.empty()},
                                {"writableError", werr}}));
}

void Dudu::onConfig(const http::Request& r, http::Response& w) {
  if (!localOnly(r, w)) return;
  if (r.method != "POST") return jsonError(w, 405, "请用 POST");
  // Only the first 4096 bytes are looked at. Null or an object without backupDir passes the check
  // below with an empty dir, which setBackupDir then rejects with its own message.
  auto v = json::ParseFirst(std::string_view(r.body).substr(0, 4096));
  std::string dir;
  if (!v || !(v->is_object() || v->is_null()) ||
      (v->is_object() && json::Member(*v, "backupDir") && !json::Get(*v, "backupDir", dir)))
    return jsonError(w, 400, "请求体不是合法 JSON");
  if (std::string e = setBackupDir(dir); !e.empty()) return jsonError(w, 400, e);
  // Answers with the folder now in use, which can differ from the text sent: it was trimmed and
  // perhaps completed to a full path.
  http::writeJSON(w, json::Map({{"backupDir", saveRoot()}, {"ok", true}}));
}

// Copies a stream to a new file and returns the byte count. The read callback gives a positive
// count, 0 at the end or a negative value on error. Success is told by err alone: it is empty then
// and holds text after a failure.
int64_t Dudu::saveStream(const std::function<ptrdiff_t(char*, size_t, std::string*)>& read, const std::string& path,
                         int64_t id, size_t bufSize, std::string* err, bool* taken) {
  OutFile f;
  // Returns before the clean-up below, so a file that already stood at this path is not removed.
  if (!f.Create(path, err, taken)) return 0;
  std::vector<char> buf = takeBuffer(bufSize);
  int64_t n = 0, last = 0;
  size_t fill = 0;
  bool ok = true;
  auto flush = [&] {
    if (fill == 0) return true;
    if (!f.Write(buf.data(), fill, err)) return false;
    n += int64_t(fill);
    fill = 0;
    if (n - last >= kProgressStep) {
      last = n;
      int64_t now = n;
      updateRecord(id, [now](DuduFile& d) { d.size = now; });
    }
    return true;
  };
  for (;;) {
    // The space offered is never zero, since a full buffer is flushed at once; a zero-length read
    // would look like the end of the stream.
    ptrdiff_t k = read(buf.data() + fill, buf.size() - fill, err);
    if (k < 0) {
      // Bytes received but not yet written are counted too, so the failed record shows how much
      // arrived.
      n += int64_t(fill);
      ok = false;
      break;
    }
    if (k == 0) break;
    fill += size_t(k);
    if (fill == buf.size() && !flush()) {
      ok = false;
      break;
    }
  }
  if (ok) ok = flush();
  giveBuffer(std::move(buf));
  std::string cerr;
  // Closing can fail as well, and that makes the file a failure. If an earlier step failed
  // already, its text is kept as the cause.
  if (!f.Close(&cerr) && ok) {
    ok = false;
    *err = cerr;
  }
  if (!ok) {
    // Comes after Close, because Windows may refuse to delete a file that is still open.
    removeFile(path);
    if (err->empty()) *err = "write failed";
  } else {
    // A retry comes in with the text of the failed attempt still in err; left there, onUpload
    // would report a stored file as failed.
    err->clear();
  }
  return n;
}

void Dudu::onUpload(const http::Request& r, http::Response& w) {
  if (r.method != "POST") return http::WriteText(w, 405, "method not allowed");
  if (!tokenOK(r)) return http::WriteText(w, 403, "forbidden");
  touchClient(r);
  std::string mediaType;
  std::map<std::string, std::string> params;
  if (!multipart::ParseMediaType(r.Header("Content-Type"), &mediaType, &params) ||
      mediaType.rfind("multipart/", 0) != 0 || params["boundary"].empty())
    return http::WriteText(w, 400, "需要 multipart/form-data");
  int64_t total = 0;
  {
    std::string s = r.QueryParam("size");
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), total);
    // from_chars stops at the first wrong character, so "12x" leaves 12 behind; anything but a
    // whole non-negative number becomes 0. The value only feeds the progress display.
    if (ec != std::errc() || p != s.data() + s.size() || total < 0) total = 0;
  }
  int64_t length = r.ContentLength();
  size_t bufSize = length >= kLargeBody ? kLargeBuf : kSmallBuf;
  std::string day = saveRoot();
  while (!day.empty() && (day.back() == '\\' || day.back() == '/')) day.pop_back();
  // Fixed once per request, so files of one upload stay together even when it runs past midnight.
  day += "\\" + dayName(o_.now());
  if (std::string e = mkdirAll(day); !e.empty()) return http::WriteText(w, 500, "创建接收目录失败: " + e);

  multipart::Reader mr(params["boundary"], [&r](char* b, size_t n, std::string* err) { return r.ReadBody(b, n, err); });
  int saved = 0, failed = 0;
  std::string lastName;
  int64_t lastSize = 0;
  for (;;) {
    multipart::Part part;
    std::string err;
    if (!mr.Next(&part, &err)) {
      // A broken stream ends the whole request. Files completed before it stay on disk with their
      // records.
      if (!err.empty()) return http::WriteText(w, 400, "读取上传流失败: " + err);
      break;
    }
    if (part.fileName.empty()) continue;  // Next skips the rest of it
    // A part named "C:\pics\a.jpg" is cut to "a.jpg", made valid, joined to the day folder and, if
    // that exists, stored as "a(1).jpg".
    std::string name = sanitizeName(lastElement(part.fileName));
    std::string joined = joinInside(day, name);
    int64_t id = addRecord(name, total);
    auto read = [&mr](char* b, size_t n, std::string* e) { return mr.Read(b, n, e); };
    int64_t n = 0;
    bool taken = false;
    if (joined.empty()) {
      err = "文件名无效";
    } else {
      std::string path = uniquePath(joined, pathExists);
      n = saveStream(read, path, id, bufSize, &err, &taken);
      // Two uploads can pick the same free name, and the later Create then reports it as taken. No
      // byte of this part has been read by then, so the attempt can be repeated with a new name.
      for (int tries = 0; taken && tries < 1000; tries++) {
        path = uniquePath(joined, pathExists);
        n = saveStream(read, path, id, bufSize, &err, &taken);
      }
    }
    if (!err.empty()) {
      updateRecord(id, [n](DuduFile& d) {
        d.size = n;
        d.done = false;
        d.failed = true;
      });
      logInfo("保存 %s 失败（已收到 %s，半截文件已删除）: %s", name, fmtSize(n), err);
      failed++;
    } else {
      updateRecord(id, [n](DuduFile& d) {
        // The announced total gives way to the real size, so a missing or wrong size parameter
        // does not leave a finished file looking incomplete.
        d.size = d.total = n;
        d.done = true;
        d.failed = false;
      });
      logInfo("已接收 %s（%s）→ %s", name, fmtSize(n), day);
      lastName = name;
      lastSize = n;
      saved++;
    }
  }
  if (failed && saved) hint(Format("已接收 %d 个，%d 个失败（半截文件已清理，详情见日志）", saved, failed), true);
  else if (failed) hint("上传失败：文件没能保存（磁盘已满或目录无权限，详情见日志）", true);
  else if (saved) hint(Format("已接收 %s（%s）", lastName, fmtSize(lastSize)));
  // The status is a success even if files failed, so the page has to look at `failed`. A request
  // without file parts gives two zeros and leaves the hint as it was.
  http::writeJSON(w, json::Map({{"failed", failed}, {"saved", saved}}));
}

}  // namespace hx::beam
