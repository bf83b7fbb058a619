// Link parsing, file-name rules and header readers of the download manager.
#include "names.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <vector>

#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::dl {

namespace {

// Turns link text and response headers into the parts a download needs: a split Url, a file name
// fit for disk, a byte count, a proxy. parseUrl cuts the text up and fills both the raw and the
// decoded path; resolveRef builds on it, and proxyFor uses it to read the proxy setting. Names
// from a link or from a header both pass through sanitizeName, after percent-decoding, so a
// character brought in by an escape is checked too. The functions share no state, and malformed
// input comes back as nullopt, -1, an empty string or a fallback.
int hexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Writes r as UTF-8 in one to four bytes by its range. U+4E2D takes the three-byte form: E0|4,
// 80|38, 80|2D in hex gives E4 B8 AD.
void appendRune(std::string& out, char32_t r) {
  if (r < 0x80) {
    out += char(r);
  } else if (r < 0x800) {
    out += char(0xC0 | (r >> 6));
    out += char(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += char(0xE0 | (r >> 12));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  } else {
    out += char(0xF0 | (r >> 18));
    out += char(0x80 | ((r >> 12) & 0x3F));
    out += char(0x80 | ((r >> 6) & 0x3F));
    out += char(0x80 | (r & 0x3F));
  }
}

// Needs a letter first, then letters, digits, "+", "-" or ".". The casts to unsigned char matter
// because the ctype functions are undefined for a negative char.
bool validScheme(std::string_view s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

// Go's path.Base on a decoded path.
std::string pathBase(std::string_view p) {
  // Empty input gives ".", input of slashes alone gives "/", and trailing slashes are dropped
  // first, so "/a/b/" gives "b". inferName relies on the "/" answer to spot a link without a file
  // name.
  if (p.empty()) return ".";
  while (p.size() > 0 && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return "/";
  size_t i = p.rfind('/');
  if (i != std::string_view::npos) p = p.substr(i + 1);
  return std::string(p);
}

// "." and ".." segments removed as a browser resolves a reference.
std::string removeDots(std::string_view p) {
  // Works as a stack of segments. For "/a/b/../c" it holds "", "a", "b", drops "b" at "..", then
  // takes "c", which joins to "/a/c".
  std::vector<std::string> out;
  size_t i = 0;
  bool trailing = false;
  // The bound includes p.size() so that a path ending in "/" yields one last empty segment; that
  // segment keeps the closing slash when the parts are joined.
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view seg = p.substr(i, j - i);
    trailing = false;
    if (seg == ".") {
      trailing = true;
    } else if (seg == "..") {
      // The bottom entry is the empty segment before the leading slash. Keeping it stops ".." from
      // climbing above the root: "/../x" gives "/x".
      if (out.size() > 1) out.pop_back();
      trailing = true;
    } else {
      out.emplace_back(seg);
    }
    i = j + 1;
  }
  std::string r;
  for (size_t k = 0; k < out.size(); k++) {
    if (k) r += '/';
    r += out[k];
  }
  // A last segment of "." or ".." names a folder, so "/a/b/.." becomes "/a/" and not "/a".
  if (trailing) r += '/';
  if (r.empty() || r[0] != '/') r.insert(r.begin(), '/');
  return r;
}

}  // namespace

// Decodes byte by byte and does not check that the result is valid UTF-8; sanitizeName deals with
// broken sequences later.
std::optional<std::string> unescape(std::string_view s, bool queryForm) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (c == '%') {
      // Both hex digits must lie inside the text: "%4" fails here, while "%41" passes and gives
      // "A".
      if (i + 2 >= s.size()) return std::nullopt;
      int h = hexVal(s[i + 1]), l = hexVal(s[i + 2]);
      if (h < 0 || l < 0) return std::nullopt;
      out += char(h * 16 + l);
      i += 2;
    } else if (c == '+' && queryForm) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// Expects an absolute link, since "://" is written whatever the scheme holds. The two flags, not
// the texts, decide on "?" and "#", so a link ending in a bare "?" keeps it.
std::string Url::String() const {
  std::string s = scheme + "://";
  if (!user.empty()) s += user + "@";
  s += host;
  if (!port.empty()) s += ":" + port;
  s += rawPath;
  if (hasQuery) s += "?" + rawQuery;
  if (hasFragment) s += "#" + fragment;
  return s;
}

std::string Url::Hostname() const {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
  return host;
}

// Falls back to def for an absent port and for digits that overflow an int. parseUrl has let only
// digits into port, so from_chars does not stop halfway.
int Url::PortOr(int def) const {
  int p = 0;
  if (port.empty() || std::from_chars(port.data(), port.data() + port.size(), p).ec != std::errc()) return def;
  return p;
}

// Peels the text from the outside in: fragment, scheme, query, authority, and what is left is the
// path. The order matters, because a "?" or ":" behind "#" belongs to the fragment.
std::optional<Url> parseUrl(std::string_view text) {
  // Control characters are refused before decoding, so rawPath holds none, while path may still
  // gain one from an escape such as "%0A".
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return std::nullopt;
  Url u;
  std::string_view rest = text;
  if (size_t h = rest.find('#'); h != std::string_view::npos) {
    u.hasFragment = true;
    u.fragment = std::string(rest.substr(h + 1));
    rest = rest.substr(0, h);
  }
  if (size_t c = rest.find(':'); c != std::string_view::npos && validScheme(rest.substr(0, c)) &&
                                 rest.substr(0, c).find('/') == std::string_view::npos) {
    u.scheme = ToLowerASCII(rest.substr(0, c));
    rest = rest.substr(c + 1);
  }
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.hasQuery = true;
    u.rawQuery = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  // Only a "//" opens an authority; without it host and port stay empty, and callers that need an
  // absolute link must check host themselves.
  if (rest.substr(0, 2) == "//") {
    rest = rest.substr(2);
    size_t sl = rest.find('/');
    std::string_view auth = rest.substr(0, sl);
    rest = sl == std::string_view::npos ? std::string_view{} : rest.substr(sl);
    // The last "@" divides user from host, so an earlier "@" stays in the user part.
    if (size_t at = auth.rfind('@'); at != std::string_view::npos) {
      u.user = std::string(auth.substr(0, at));
      auth = auth.substr(at + 1);
    }
    std::string_view hostPart = auth, portPart;
    // An IPv6 host contains colons of its own, so its port is looked for only after the "]":
    // "[::1]:8080" gives host "[::1]" and port "8080". The brackets stay in host, and Hostname
    // takes them off.
    if (!auth.empty() && auth[0] == '[') {
      size_t rb = auth.find(']');
      if (rb == std::string_view::npos) return std::nullopt;
      hostPart = auth.substr(0, rb + 1);
      std::string_view after = auth.substr(rb + 1);
      if (!after.empty()) {
        if (after[0] != ':') return std::nullopt;
        portPart = after.substr(1);
      }
    } else if (size_t c = auth.rfind(':'); c != std::string_view::npos) {
      hostPart = auth.substr(0, c);
      portPart = auth.substr(c + 1);
    }
    for (char c : portPart)
      if (c < '0' || c > '9') return std::nullopt;
    for (char c : hostPart)
      if (c == ' ' || c == '%' || c == '\\') return std::nullopt;
    u.host = std::string(hostPart);
    u.port = std::string(portPart);
  } else if (!u.scheme.empty() && !rest.empty() && rest[0] != '/') {
    return std::nullopt;  // "mailto:x" and the like: not a hierarchical link
  }
  // Decoded with queryForm off, because "+" in a path is a plain plus sign. One bad escape rejects
  // the whole link.
  auto dec = unescape(rest, false);
  if (!dec) return std::nullopt;
  u.path = *dec;
  u.rawPath = std::string(rest);
  return u;
}

std::optional<Url> resolveRef(const Url& base, std::string_view ref) {
  auto r = parseUrl(ref);
  if (!r) return std::nullopt;
  // A reference with its own scheme stands alone and takes nothing from base but still has its dot
  // segments removed. path is decoded again so that it agrees with the new rawPath.
  if (!r->scheme.empty()) {
    r->rawPath = removeDots(r->rawPath);
    if (auto d = unescape(r->rawPath, false)) r->path = *d;
    return r;
  }
  // Starts from base and replaces what the reference supplies. The fragment comes from the
  // reference in any case, so base's own is dropped even when the reference has none.
  Url out = base;
  out.hasFragment = r->hasFragment;
  out.fragment = r->fragment;
  // "//host/path" names a new host and borrows only the scheme from base.
  if (ref.substr(0, 2) == "//") {
    r->scheme = base.scheme;
    return r;
  }
  // Without a path the reference stays on base's path; base's query survives unless the reference
  // brings one.
  if (r->rawPath.empty()) {
    if (r->hasQuery) {
      out.hasQuery = true;
      out.rawQuery = r->rawQuery;
    }
    return out;
  }
  std::string p = r->rawPath;
  // A relative path replaces everything after base's last slash: "c.zip" against "/a/b" becomes
  // "/a/c.zip".
  if (p[0] != '/') {
    std::string dir = base.rawPath.substr(0, base.rawPath.rfind('/') + 1);
    if (dir.empty()) dir = "/";
    p = dir + p;
  }
  out.rawPath = removeDots(p);
  auto d = unescape(out.rawPath, false);
  if (!d) return std::nullopt;
  out.path = *d;
  out.hasQuery = r->hasQuery;
  out.rawQuery = r->rawQuery;
  return out;
}

// Goes rune by rune: breakers turn into "_", blanks at the ends go, and the length is capped. The
// result can be empty, so callers test for that.
std::string sanitizeName(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size();) {
    char32_t r = 0;
    size_t n = DecodeRune(s, i, r);
    // A byte that does not decode becomes U+FFFD and the scan moves on by one, which keeps the
    // loop advancing.
    if (n == 0) {
      r = 0xFFFD;
      n = 1;
    }
    if (IsNameBreaker(r)) out += '_';
    else appendRune(out, r);
    i += n;
  }
  std::string t(TrimSpace(out));
  size_t count = 0, cut = t.size();
  for (size_t i = 0; i < t.size(); count++) {
    // The limit is 120 characters, not bytes, and the cut falls at the start of a rune, so no
    // UTF-8 sequence is split.
    if (count == 120) {
      cut = i;
      break;
    }
    char32_t r;
    size_t n = DecodeRune(t, i, r);
    i += n ? n : 1;
  }
  t.resize(cut);
  // Windows drops trailing dots and blanks and opens a device for a reserved
  // stem, so such a name would land somewhere other than where it says.
  return SettleName(std::move(t));
}

std::string inferName(const Url& u) {
  std::string base = pathBase(u.path);
  bool slashes = base == "/";
  // A name can hold a plain "%" after the path was decoded. "100%.zip" is not a valid escape, so
  // value_or keeps it as it is.
  std::string dec = unescape(base, false).value_or(base);
  std::string name = sanitizeName(dec);
  // Names that are empty or point at a folder cannot serve as a file, hence the fixed fallback.
  if (name.empty() || name == "." || name == ".." || slashes) return "download.bin";
  return name;
}

namespace {

// at is where the key starts and keyLen its length including "=", so the value begins right behind
// it.
std::string cdParam(std::string_view value, size_t at, size_t keyLen, bool extended) {
  std::string_view t = TrimSpace(value.substr(at + keyLen));
  if (size_t semi = t.find(';'); semi != std::string_view::npos) t = t.substr(0, semi);
  auto isTrim = [](char c) { return c == '"' || c == '\'' || c == ' '; };
  while (!t.empty() && isTrim(t.front())) t.remove_prefix(1);
  while (!t.empty() && isTrim(t.back())) t.remove_suffix(1);
  if (extended) {
    // The extended form puts a charset before the two quotes: "UTF-8''na%20me.zip" leaves
    // "na%20me.zip", which decodes to "na me.zip".
    if (size_t q = t.find("''"); q != std::string_view::npos) t = t.substr(q + 2);
  }
  std::string dec = unescape(t, true).value_or(std::string(t));
  std::string name = sanitizeName(dec);
  if (name.empty() || name == "." || name == "..") return "";
  return name;
}

}  // namespace

// The search runs on a lower-cased copy, but the name is cut from the original so its case
// survives. "filename*=" goes first, and the plain form is the fallback when it yields nothing
// usable.
std::string cdFileName(std::string_view value) {
  std::string low = ToLowerASCII(value);
  if (size_t i = low.find("filename*="); i != std::string::npos) {
    std::string n = cdParam(value, i, 10, true);
    if (!n.empty()) return n;
  }
  if (size_t i = low.find("filename="); i != std::string::npos) return cdParam(value, i, 9, false);
  return "";
}

// "bytes 0-499/1234" gives 1234. A total of "*", a missing number or trailing junk gives -1, the
// same value Task uses for an unknown size.
int64_t parseContentRangeTotal(std::string_view value) {
  std::string_view t = TrimSpace(value);
  size_t sl = t.rfind('/');
  if (sl == std::string_view::npos || sl + 1 == t.size()) return -1;
  std::string_view n = t.substr(sl + 1);
  if (n == "*") return -1;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), v);
  if (ec != std::errc() || p != n.data() + n.size() || v < 0) return -1;
  return v;
}

int64_t parseContentRangeStart(std::string_view value) {
  std::string_view t = TrimSpace(value);
  if (t.substr(0, 6) != "bytes ") return -1;
  t = TrimSpace(t.substr(6));
  size_t dash = t.find('-');
  // A dash in first place means there is no start value; "bytes 500-999/1000" has it behind the
  // 500 and returns that.
  if (dash == std::string_view::npos || dash == 0) return -1;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + dash, v);
  if (ec != std::errc() || p != t.data() + dash) return -1;
  return v;
}

std::string numberedName(std::string_view name, int n) {
  // Only the last extension moves behind the number: "a.tar.gz" with 1 becomes "a.tar(1).gz".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return Format("%s(%d)", name, n);
  return Format("%s(%d)%s", name.substr(0, dot), n, name.substr(dot));
}

bool isLoopbackHost(std::string_view host) {
  std::string h = ToLowerASCII(host);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  if (h == "localhost" || h == "::1" || (h.size() > 10 && h.substr(h.size() - 10) == ".localhost")) return true;
  if (h.rfind("127.", 0) == 0) {
    int dots = 0;
    // Digits and exactly three dots are required, so a name such as "127.example.com" does not
    // count as loopback.
    for (char c : h) {
      if (c == '.') dots++;
      else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
  }
  return false;
}

bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port) {
  std::string h = ToLowerASCII(host);
  size_t i = 0;
  while (i <= noProxy.size()) {
    size_t j = noProxy.find(',', i);
    if (j == std::string_view::npos) j = noProxy.size();
    std::string e = ToLowerASCII(TrimSpace(noProxy.substr(i, j - i)));
    i = j + 1;
    if (e.empty()) continue;
    if (e == "*") return true;
    std::string ePort;
    // Only a single colon marks a port. "::1" has more than one and is kept whole as an address.
    if (size_t c = e.rfind(':'); c != std::string::npos && e.find(']') == std::string::npos && e.find(':') == c) {
      ePort = e.substr(c + 1);
      e = e.substr(0, c);
    }
    if (!ePort.empty() && ePort != port) continue;
    if (e[0] == '.') e = e.substr(1);
    // The added "." makes the suffix match at a label boundary: "example.com" covers
    // "api.example.com" but not "badexample.com".
    if (h == e || (h.size() > e.size() && h.substr(h.size() - e.size() - 1) == "." + e)) return true;
  }
  return false;
}

std::string proxyFor(const ProxyEnv& env, const Url& u) {
  if (isLoopbackHost(u.Hostname())) return "";
  // The scheme's default port is filled in, so a NO_PROXY entry "host:443" also matches an https
  // link written without a port.
  std::string port = u.port.empty() ? (u.scheme == "https" ? "443" : "80") : u.port;
  if (noProxyMatches(env.noProxy, u.Hostname(), port)) return "";
  std::string p = std::string(TrimSpace(u.scheme == "https" ? env.https : env.http));
  if (p.empty()) return "";
  // Without the prefix, "proxy:3128" would parse as scheme "proxy" followed by "3128" and be
  // refused.
  auto pu = parseUrl(p.find("://") == std::string::npos ? "http://" + p : p);
  if (!pu || pu->host.empty()) return "";
  return pu->host + ":" + (pu->port.empty() ? std::string("80") : pu->port);
}

std::string plainNetError(uint32_t code) {
  struct Row {
    uint32_t code;
    const char* text;
  };
  static constexpr Row rows[] = {
      {12002, "连接超时，服务器没有响应"},            // ERROR_WINHTTP_TIMEOUT
      {12005, "下载地址无效"},                        // ERROR_WINHTTP_INVALID_URL
      {12006, "不支持这种链接"},                      // ERROR_WINHTTP_UNRECOGNIZED_SCHEME
      {12007, "找不到服务器（域名无法解析）"},        // ERROR_WINHTTP_NAME_NOT_RESOLVED
      {12015, "服务器要求登录"},                      // ERROR_WINHTTP_LOGIN_FAILURE
      {12017, "已取消"},                              // ERROR_WINHTTP_OPERATION_CANCELLED
      {12029, "无法连接服务器"},                      // ERROR_WINHTTP_CANNOT_CONNECT
      {12030, "与服务器的连接断开了"},                // ERROR_WINHTTP_CONNECTION_ERROR
      {12037, "服务器证书已过期或尚未生效"},          // ERROR_WINHTTP_SECURE_CERT_DATE_INVALID
      {12038, "服务器证书与网址不符"},                // ERROR_WINHTTP_SECURE_CERT_CN_INVALID
      {12044, "服务器要求客户端证书"},                // ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED
      {12045, "服务器证书不受信任"},                  // ERROR_WINHTTP_SECURE_INVALID_CA
      {12057, "无法确认服务器证书是否已吊销"},        // ERROR_WINHTTP_SECURE_CERT_REV_FAILED
      {12152, "服务器的回应无法识别"},                // ERROR_WINHTTP_INVALID_SERVER_RESPONSE
      {12169, "服务器证书无效"},                      // ERROR_WINHTTP_SECURE_INVALID_CERT
      {12170, "服务器证书已被吊销"},                  // ERROR_WINHTTP_SECURE_CERT_REVOKED
      {12175, "安全连接失败（证书或加密协商出错）"},  // ERROR_WINHTTP_SECURE_FAILURE
      {10051, "网络不可用"},                          // WSAENETUNREACH
      {10054, "连接被服务器断开"},                    // WSAECONNRESET
      {10060, "连接超时，服务器没有响应"},            // WSAETIMEDOUT (Wine reports it for a silent peer)
      {10061, "无法连接服务器"},                      // WSAECONNREFUSED
      {10065, "无法连接服务器（网络不可达）"},        // WSAEHOSTUNREACH
  };
  for (const Row& r : rows)
    if (r.code == code) return r.text;
  return "";
}

}  // namespace hx::dl
