// Frame codecs and payloads of the tunnel protocol, on buffers.
#include "internal/proto/proto.h"

#include <cctype>
#include <cstdio>

#include "frame/crypto.h"
#include "frame/text.h"

namespace hx::proto {

// The length check comes before the two-byte split, so a frame over the limit is never built. The
// length goes high byte first: 300 payload bytes give 0x01 0x2C after the type byte.
Result<std::string> EncodeFrame(uint8_t type, std::string_view payload) {
  if (payload.size() > kMaxPayload) return Error(Format("payload 过大: %d", int64_t(payload.size())));
  std::string frame;
  frame.reserve(kHeaderLen + payload.size());
  frame.push_back(char(type));
  frame.push_back(char(payload.size() >> 8));
  frame.push_back(char(payload.size() & 0xff));
  frame.append(payload);
  return frame;
}

Result<Header> DecodeHeader(const char hdr[kHeaderLen]) {
  Header h;
  h.type = uint8_t(hdr[0]);
  // The uint8_t casts keep bytes of 0x80 and above from being sign-extended where char is signed.
  // 0x01 0x2C gives 256 + 44 = 300.
  h.len = (size_t(uint8_t(hdr[1])) << 8) | uint8_t(hdr[2]);
  if (h.len > kMaxPayload) return Error(Format("payload 超限: %d", int64_t(h.len)));
  return h;
}

Error WriteMsg(Stream& s, uint8_t type, std::string_view payload) {
  Result<std::string> frame = EncodeFrame(type, payload);
  if (!frame.ok()) return frame.error();
  return s.WriteAll(*frame);
}

// Blocks until a whole frame is in. An error after the header leaves the stream in mid-frame, so
// the next read would not start at a header.
Result<Msg> ReadMsg(Stream& s) {
  char hdr[kHeaderLen];
  if (Error e = s.ReadFull(hdr, kHeaderLen)) return e;
  Result<Header> h = DecodeHeader(hdr);
  if (!h.ok()) return h.error();
  Msg m;
  m.type = h->type;
  // DecodeHeader has already bounded the length, so the peer cannot make this allocate more than
  // kMaxPayload bytes.
  m.payload.assign(h->len, '\0');
  if (h->len > 0) {
    if (Error e = s.ReadFull(m.payload.data(), h->len)) return e;
  }
  return m;
}

namespace {
// Appends the low `bytes` bytes of v, highest first; port 443 in two bytes becomes 0x01 0xBB.
void putBE(std::string& out, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(char((v >> (8 * i)) & 0xff));
}
// Reads big-endian bytes of any length; beyond eight, the earliest ones would be shifted out.
uint64_t getBE(std::string_view b) {
  uint64_t v = 0;
  for (unsigned char c : b) v = (v << 8) | c;
  return v;
}
}  // namespace

std::string Sign(std::string_view tag, std::string_view password, int64_t seconds) {
  std::string msg(tag);
  msg += std::to_string(seconds);
  return crypto::HmacSha256(password, msg);
}

// The time travels in clear as eight big-endian bytes, while the HMAC covers its decimal text.
// Eight bytes of time leave 32 for the SHA-256 HMAC, which makes kProofLen.
std::string AuthProof(std::string_view tag, std::string_view password, int64_t seconds) {
  std::string p;
  putBE(p, uint64_t(seconds), 8);
  p += Sign(tag, password, seconds);
  p.resize(kProofLen, '\0');
  return p;
}

// One write, then one read. err may be null and is left untouched on Ok.
AuthResult ClientAuth(Stream& s, std::string_view tag, std::string_view password, int64_t nowSeconds,
                      std::string* err) {
  if (Error e = WriteMsg(s, MsgAuth, AuthProof(tag, password, nowSeconds))) {
    if (err) *err = std::move(e).text();
    return AuthResult::Failed;
  }
  Result<Msg> answer = ReadMsg(s);
  if (!answer.ok()) {
    if (err) *err = answer.error().text();
    return AuthResult::Failed;
  }
  uint8_t type = answer->type;
  if (type == MsgAuthOK) return AuthResult::Ok;
  if (type == MsgAuthRefused) {
    if (err) *err = std::string(kErrAuthRefused);
    return AuthResult::Refused;
  }
  char buf[48];
  std::snprintf(buf, sizeof buf, "认证响应异常: 0x%02x", unsigned(type));
  if (err) *err = buf;
  return AuthResult::Failed;
}

bool ParseIPv4(std::string_view text, unsigned char out[4]) {
  int parts = 0;
  size_t i = 0;
  for (char c : text) parts += c == '.';
  if (parts != 3) return false;
  for (int k = 0; k < 4; ++k) {
    // "%d" takes an optional sign and at least one digit.
    bool neg = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
    size_t start = i;
    // Accumulation stops once v exceeds 1000, so a long digit run cannot overflow; the remaining
    // digits are skipped and the range check below rejects the value.
    long v = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && v <= 1000) v = v * 10 + (text[i++] - '0');
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) return false;
    // "-0" still passes as 0, while "-1" fails the range check.
    if (neg) v = -v;
    if (v < 0 || v > 255) return false;
    out[k] = (unsigned char)v;
    if (k < 3) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
  }
  return i == text.size();
}

namespace {
// Strict dotted quad for the tail of an IPv6 text: 0..255, no leading zeros.
bool strictV4(std::string_view t, unsigned char out[4]) {
  size_t i = 0;
  for (int k = 0; k < 4; ++k) {
    size_t start = i;
    int v = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9' && i - start < 3) v = v * 10 + (t[i++] - '0');
    // "0" passes and "01" fails. A fourth digit is left unread and fails the dot or end check
    // instead.
    if (i == start || v > 255 || (i - start > 1 && t[start] == '0')) return false;
    out[k] = (unsigned char)v;
    if (k < 3) {
      if (i >= t.size() || t[i] != '.') return false;
      ++i;
    }
  }
  return i == t.size();
}
}  // namespace

// Text without a colon is taken as strict IPv4 and returned in mapped form, ::ffff:a.b.c.d. out is
// written only on success.
bool ParseIPv6(std::string_view s, unsigned char out[16]) {
  if (s.find(':') == std::string_view::npos) {
    unsigned char v4[4];
    if (!strictV4(s, v4)) return false;
    for (int i = 0; i < 10; ++i) out[i] = 0;
    out[10] = out[11] = 0xff;
    for (int i = 0; i < 4; ++i) out[12 + i] = v4[i];
    return true;
  }
  unsigned char ip[16] = {};
  // Byte offset in ip where "::" stood, or -1 while none was seen.
  int ellipsis = -1;
  size_t i = 0;
  if (s.size() >= 2 && s[0] == ':' && s[1] == ':') {
    ellipsis = 0;
    i = 2;
    if (i == s.size()) {
      for (int k = 0; k < 16; ++k) out[k] = 0;
      return true;
    }
  }
  int n = 0;  // bytes written
  while (n < 16) {
    size_t start = i;
    unsigned v = 0;
    while (i < s.size() && i - start < 4 && std::isxdigit((unsigned char)s[i])) {
      char c = s[i++];
      // Setting bit 0x20 lower-cases a letter, so 'B' and 'b' both give 11.
      v = v * 16 + unsigned(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    if (i == start) return false;
    if (i < s.size() && s[i] == '.') {
      // Without "::", a dotted tail has to follow exactly six groups, which is 12 bytes.
      if (ellipsis < 0 && n != 12) return false;
      if (n + 4 > 16) return false;
      unsigned char v4[4];
      // Parses again from the start of the group, since the digits just read as hex are really the
      // first decimal part.
      if (!strictV4(s.substr(start), v4)) return false;
      for (int k = 0; k < 4; ++k) ip[n + k] = v4[k];
      n += 4;
      i = s.size();
      break;
    }
    // A fifth hex digit in one group.
    if (i < s.size() && std::isxdigit((unsigned char)s[i])) return false;
    ip[n] = (unsigned char)(v >> 8);
    ip[n + 1] = (unsigned char)v;
    n += 2;
    if (i == s.size()) break;
    // A single trailing colon is refused; only "::" may end the text.
    if (s[i] != ':' || i + 1 == s.size()) return false;
    ++i;
    if (s[i] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = n;
      if (++i == s.size()) break;
    }
  }
  // Text left over after 16 bytes, such as a ninth group.
  if (i != s.size()) return false;
  if (n < 16) {
    if (ellipsis < 0) return false;
    int gap = 16 - n;
    // Moves the groups after "::" to the end, last byte first because the ranges may overlap. For
    // "1::2", n is 4, ellipsis 2 and gap 12: bytes 2 and 3 move to 14 and 15, and 2 to 13 become
    // zero.
    for (int k = n - 1; k >= ellipsis; --k) ip[k + gap] = ip[k];
    for (int k = ellipsis; k < ellipsis + gap; ++k) ip[k] = 0;
  } else if (ellipsis >= 0) {
    // "::" has to stand for at least one group, so eight written groups beside it are an error.
    return false;
  }
  for (int k = 0; k < 16; ++k) out[k] = ip[k];
  return true;
}

// Layout: kind byte, address, two-byte big-endian port. Literals are tried first; whatever parses
// as neither is sent as a name with a one-byte length before it.
std::string EncodeTarget(std::string_view host, uint16_t port) {
  std::string b;
  unsigned char a4[4], a6[16];
  if (ParseIPv4(host, a4)) {
    b.push_back(1);
    b.append(reinterpret_cast<char*>(a4), 4);
  } else if (host.find(':') != std::string_view::npos && ParseIPv6(host, a6)) {
    b.push_back(4);
    b.append(reinterpret_cast<char*>(a6), 16);
  } else {
    b.push_back(3);
    b.push_back(char(host.size()));
    b.append(host);
  }
  putBE(b, port, 2);
  return b;
}

Result<Accept> DecodeAccept(std::string_view p) {
  // Eight bytes of id and two of port come before the target text.
  if (p.size() < 10) return Error("Accept 载荷过短");
  Accept a;
  a.id = getBE(p.substr(0, 8));
  a.remotePort = uint16_t(getBE(p.substr(8, 2)));
  a.target = std::string(TrimSpace(p.substr(10)));
  if (a.target.empty()) return Error("本地目标为空");
  return a;
}

std::string Fingerprint(std::string_view der) {
  std::string d = crypto::Sha256(der);
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (size_t i = 0; i < d.size(); ++i) {
    if (i) s.push_back(':');
    s.push_back(hex[uint8_t(d[i]) >> 4]);
    s.push_back(hex[uint8_t(d[i]) & 15]);
  }
  return s;
}

std::string NormalizeFP(std::string_view fp) {
  std::string s;
  for (char c : fp) {
    if (c == ':' || c == '-') continue;
    s.push_back((c >= 'a' && c <= 'z') ? char(c - 32) : c);
  }
  return s;
}

// Both sides are normalized, so case, ":" and "-" do not matter. An empty pin never matches, so
// callers have to handle "no pin" before calling.
Error CheckPin(std::string_view configured, std::string_view leafDer) {
  std::string got = NormalizeFP(Fingerprint(leafDer));
  if (NormalizeFP(configured) == got) return "";
  return "证书指纹不匹配\n  期望: " + std::string(configured) + "\n  实际: " + got +
         "\n请核对服务端输出的指纹，或清空客户端指纹字段";
}

}  // namespace hx::proto
