// The pure parts of hxsend's engine: settings encoding, received names, the
// announcement datagram and the device book.
#include "engine.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::send {

// ---- settings ----

std::string EncodeConfig(const Config& c) {
  json::Value v = json::Value::object();
  v["deviceName"] = c.deviceName;
  v["deviceID"] = c.deviceID;
  v["httpPort"] = c.httpPort;
  v["udpPort"] = c.udpPort;
  v["saveDir"] = c.saveDir;
  json::WriteOptions o;
  o.indent = 2;
  return json::Write(v, o);
}

bool DecodeConfig(std::string_view text, Config* c) {
  auto v = json::Parse(text);
  if (!v || !v->is_object()) return false;
  // Works on a copy, so *c is untouched when the text is refused. Below, s and n are preloaded
  // with the current value and copied back only if Get succeeds, so whatever a failed Get leaves
  // in them is dropped.
  Config d = *c;
  std::string s;
  int n = 0;
  if (s = d.deviceName; json::Get(*v, "deviceName", s)) d.deviceName = s;
  if (s = d.deviceID; json::Get(*v, "deviceID", s)) d.deviceID = s;
  if (n = d.httpPort; json::Get(*v, "httpPort", n)) d.httpPort = n;
  if (n = d.udpPort; json::Get(*v, "udpPort", n)) d.udpPort = n;
  if (s = d.saveDir; json::Get(*v, "saveDir", s)) d.saveDir = s;
  *c = d;
  return true;
}

Config Settings::Get() const {
  std::lock_guard<std::mutex> lk(mu_);
  Config c = c_;
  // The run's port is laid over the copy, not stored in c_: with 28891 in the file and
  // SetHTTPPort(28892), Get gives 28892 and FileForm still 28891. A runPort_ of 0 means none was
  // set.
  if (runPort_ > 0) c.httpPort = runPort_;
  return c;
}

Config Settings::FileForm() const {
  std::lock_guard<std::mutex> lk(mu_);
  return c_;
}

std::string Settings::Name() const {
  std::lock_guard<std::mutex> lk(mu_);
  return c_.deviceName;
}

void Settings::SetName(std::string name) {
  {
    // The lock ends with this block, before Save: std::mutex is not recursive, so a Save that
    // reads the record under mu_ would otherwise deadlock.
    std::lock_guard<std::mutex> lk(mu_);
    c_.deviceName = std::move(name);
  }
  (void)Save();  // a failed save is logged there; the name holds for this run
}

void Settings::SetDir(std::string dir) {
  {
    std::lock_guard<std::mutex> lk(mu_);
    c_.saveDir = std::move(dir);
  }
  (void)Save();  // a failed save is logged there; the folder holds for this run
}

void Settings::SetHTTPPort(int port) {
  std::lock_guard<std::mutex> lk(mu_);
  runPort_ = port;
}

// ---- names ----

std::string dropInvalidUTF8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    // 0 marks a bad sequence; skipping a single byte lets decoding resume at the next one, so
    // "a\xFFb" becomes "ab".
    if (n == 0) {
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

size_t runeCount(std::string_view s) {
  size_t c = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    // An invalid byte counts as one, so the loop moves on and "a\xFFb" gives 3.
    i += n ? n : 1;
    ++c;
  }
  return c;
}

std::string logSafe(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    if (n == 0) {
      out += '?';
      ++i;
      continue;
    }
    // Besides the control ranges, U+2028 and U+2029 break lines in some viewers. Each such
    // character becomes one blank, however many bytes it took, so a name cannot start a new log
    // line.
    if (r < 0x20 || r == 0x7F || (r >= 0x80 && r < 0xA0) || r == 0x2028 || r == 0x2029) out += ' ';
    else out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

std::string lastElement(std::string_view name) {
  std::string s(name);
  while (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  if (s.empty()) return name.empty() ? "" : "\\";
  // Setting bit 0x20 folds an ASCII letter to lower case. "C:a.txt" gives "a.txt"; "C:\" has
  // already lost its separator, so it ends up empty.
  if (s.size() >= 2 && s[1] == ':' && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z')) s.erase(0, 2);
  size_t p = s.find_last_of("\\/");
  if (p != std::string::npos) s.erase(0, p + 1);
  return s;
}

namespace {

// Scans once from the left and does not look at replaced text again: "..." with ".." to "_" gives
// "_.". from must not be empty, or i would never advance.
std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t p = s.find(from, i);
    if (p == std::string::npos) break;
    out.append(s, i, p - i);
    out.append(to);
    i = p + from.size();
  }
  out.append(s, i, std::string::npos);
  return out;
}

}  // namespace

std::string sanitizeName(std::string_view name) {
  // Bad bytes go first: dropped later, the one in ".\xFF." would leave a fresh ".." behind. For
  // "..\..\a.txt" the three replacements give "____a.txt".
  std::string s = dropInvalidUTF8(name);
  s = replaceAll(std::move(s), "\\", "_");
  s = replaceAll(std::move(s), "/", "_");
  s = replaceAll(std::move(s), "..", "_");
  s = std::string(TrimSpace(s));
  s = SettleName(ReplaceNameBreakers(s));
  if (s.empty()) s = "unnamed";
  if (s.size() > 180) {
    // Cuts at the front so the extension survives, then moves past UTF-8 continuation bytes
    // (10xxxxxx). With 200 bytes cut is 20; if a three-byte character starts at 19, cut moves to
    // 22 and 178 bytes remain.
    size_t cut = s.size() - 180;
    while (cut < s.size() && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) ++cut;
    s.erase(0, cut);
  }
  return s;
}

std::string numberedName(std::string_view name, int n) {
  if (n <= 0) return std::string(name);
  // The last dot splits the name: "a.tar.gz" with 2 gives "a.tar(2).gz", and ".profile" with 1
  // gives "(1).profile".
  size_t dot = name.rfind('.');
  std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  return std::string(stem) + "(" + std::to_string(n) + ")" + std::string(ext);
}

std::string rfc5987(std::string_view name) {
  static const char* keep = "!#$&+-.^_|~`";
  std::string out;
  for (unsigned char c : name) {
    // strchr also finds the terminating zero, so the c test keeps a NUL byte from passing as
    // allowed. Other bytes are escaped one by one: "é" becomes "%C3%A9".
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || (c && std::strchr(keep, c))) {
      out += char(c);
    } else {
      out += Format("%%%02X", int(c));
    }
  }
  return out;
}

// ---- book ----

json::Value PeerJSON(const Peer& p) {
  json::Value v = json::Value::object();
  v["id"] = p.id;
  v["name"] = p.name;
  v["ip"] = p.ip;
  v["port"] = p.port;
  if (!p.version.empty()) v["version"] = p.version;
  v["self"] = p.self;
  return v;
}

std::string EncodeAnnounce(const Announce& a) {
  json::Value v = json::Value::object();
  v["app"] = a.app;
  v["id"] = a.id;
  v["name"] = a.name;
  v["port"] = a.port;
  if (!a.v.empty()) v["v"] = a.v;
  return json::Write(v);
}

std::optional<Announce> DecodeAnnounce(std::string_view bytes) {
  auto v = json::Parse(bytes);
  if (!v || !(v->is_object() || v->is_null())) return std::nullopt;
  Announce a;
  if (!json::Get(*v, "app", a.app) || !json::Get(*v, "id", a.id) || !json::Get(*v, "name", a.name) ||
      !json::Get(*v, "port", a.port) || !json::Get(*v, "v", a.v))
    return std::nullopt;
  // Keeps a port such as 3000000000 from changing value when narrowed to an int like Peer::port;
  // it is no check for a usable port number.
  if (a.port < INT32_MIN || a.port > INT32_MAX) return std::nullopt;
  return a;
}

Book::Book(Clock now) : now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {}

void Book::Upsert(const Peer& p) {
  {
    // Both maps change under one lock, so they hold the same ids.
    std::lock_guard<std::mutex> lk(mu_);
    peers_[p.id] = p;
    seen_[p.id] = now_();
  }
  // Runs after the lock is released, so the callback may call List, which takes mu_. onChanged
  // itself is read without the lock: set it before other threads call Upsert.
  if (onChanged) onChanged();
}

std::vector<Peer> Book::List(const std::string& ownID) {
  std::lock_guard<std::mutex> lk(mu_);
  auto now = now_();
  std::vector<Peer> out;
  for (auto it = seen_.begin(); it != seen_.end();) {
    // A row exactly 15 s old still stays. Expiry happens here alone and does not fire onChanged,
    // so a silent device disappears only when List is called again.
    if (now - it->second <= std::chrono::seconds(15)) {
      Peer& p = peers_[it->first];
      p.self = p.id == ownID;
      out.push_back(p);
      ++it;
    } else {
      // peers_ goes first, because erasing from seen_ destroys the key that it->first refers to.
      peers_.erase(it->first);
      it = seen_.erase(it);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const Peer& a, const Peer& b) {
    if (a.self != b.self) return a.self;
    return a.name < b.name;
  });
  return out;
}

// ---- addresses ----

std::string hostOfAddr(std::string_view addr) {
  if (!addr.empty() && addr[0] == '[') {
    size_t e = addr.find(']');
    return std::string(addr.substr(1, e == std::string_view::npos ? std::string_view::npos : e - 1));
  }
  // Expects an IPv6 address in brackets; a bare "::1" would lose its last group as if that were
  // the port.
  size_t c = addr.rfind(':');
  return std::string(c == std::string_view::npos ? addr : addr.substr(0, c));
}

bool isLocalNetAddr(std::string_view ip) {
  unsigned a, b, c, d;
  char tail;
  std::string s(ip);
  // The trailing %c makes the count 5 when text follows the fourth number, so exactly 4 means
  // nothing was left over.
  if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4) {
    if (a > 255 || b > 255 || c > 255 || d > 255) return false;
    return a == 127 || a == 10 || (a == 172 && b >= 16 && b <= 31) || (a == 192 && b == 168) || (a == 169 && b == 254);
  }
  std::string l = ToLowerASCII(s);
  if (l == "::1") return true;
  if (l.rfind("::ffff:", 0) == 0) return isLocalNetAddr(l.substr(7));
  if (l.size() >= 4) {
    unsigned first = 0;
    // A colon at index 4 or lower limits the first group to four digits. The masks then compare
    // its leading 7 and 10 bits: 0xFD12 & 0xFE00 is 0xFC00, so "fd12::1" is local.
    if (std::sscanf(l.c_str(), "%x", &first) == 1 && l.find(':') != std::string::npos && l.find(':') <= 4) {
      if ((first & 0xFE00) == 0xFC00) return true;  // unique local
      if ((first & 0xFFC0) == 0xFE80) return true;  // link-local
    }
  }
  return false;
}

namespace {

bool isIPv4(std::string_view s) {
  int parts = 0;
  while (true) {
    size_t n = 0;
    unsigned v = 0;
    while (n < s.size() && n < 4 && s[n] >= '0' && s[n] <= '9') v = v * 10 + unsigned(s[n++] - '0');
    if (n == 0 || n > 3 || v > 255) return false;
    ++parts;
    s.remove_prefix(n);
    if (s.empty()) return parts == 4;
    if (s[0] != '.' || parts == 4) return false;
    s.remove_prefix(1);
  }
}

bool isHexGroup(std::string_view g) {
  if (g.empty() || g.size() > 4) return false;
  for (char c : g)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool isIPv6(std::string_view s) {
  size_t gap = s.find("::");
  // Searching from gap + 1 also catches ":::", where the two pairs overlap.
  if (gap != std::string_view::npos && s.find("::", gap + 1) != std::string_view::npos) return false;
  // The groups on each side of "::" (or all of them), an IPv4 tail last.
  int groups = 0;
  auto side = [&](std::string_view part, bool last) {
    if (part.empty()) return true;
    for (;;) {
      size_t c = part.find(':');
      std::string_view g = part.substr(0, c);
      if (c == std::string_view::npos) {
        if (last && g.find('.') != std::string_view::npos) {
          groups += 2;
          return isIPv4(g);
        }
        ++groups;
        return isHexGroup(g);
      }
      if (!isHexGroup(g)) return false;
      ++groups;
      part.remove_prefix(c + 1);
    }
  };
  if (gap == std::string_view::npos) return side(s, true) && groups == 8;
  // "::" stands for at least one group, hence at most 7 written ones.
  return side(s.substr(0, gap), false) && side(s.substr(gap + 2), true) && groups <= 7;
}

}  // namespace

bool isIPLiteral(std::string_view s) { return isIPv4(s) || (s.find(':') != std::string_view::npos && isIPv6(s)); }

bool pushHostAllowed(std::string_view host, int port, const std::vector<std::string>& ownNames) {
  std::string_view name = host, portText;
  if (!host.empty() && host[0] == '[') {
    size_t e = host.find(']');
    if (e == std::string_view::npos) return false;
    name = host.substr(1, e - 1);
    std::string_view rest = host.substr(e + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    portText = rest.empty() ? rest : rest.substr(1);
    if (!isIPv6(name)) return false;
  } else {
    size_t c = host.rfind(':');
    if (c != std::string_view::npos) {
      name = host.substr(0, c);
      portText = host.substr(c + 1);
    }
    bool known = isIPv4(name);
    // Empty own names are skipped; otherwise a Host of ":28891" would match one. An empty Host
    // also fails here, so host.back() below has a character to read.
    for (const std::string& own : ownNames) known = known || (!own.empty() && EqualFoldASCII(name, own));
    if (!known) return false;
  }
  // A browser leaves the port out only where it is the scheme's own.
  if (portText.empty()) return port == 80 && (host.back() != ':');
  // Digits and length are tested before stoi, which would throw on other text or on overflow; five
  // digits reach 99999 at most.
  return AllDigits(portText) && portText.size() <= 5 && std::stoi(std::string(portText)) == port;
}

}  // namespace hx::send
