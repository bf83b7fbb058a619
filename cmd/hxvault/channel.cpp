/*
 * Turns a multipart upload into a sealed container, or a container back into its file, while the
 * request is still arriving. The form is read once, front to back, so the password part has to
 * come before the file part. The encrypt and decrypt handlers then join the file part, as a pull
 * function, to the response, as a push function. Until the stream starts, a failure is answered
 * with a status and a text; after that the reply can only be aborted.
 */
#include "channel.h"

#include "container.h"
#include "frame/crypto.h"
#include "frame/fsutil.h"
#include "frame/http/api.h"

namespace hx::vault {
namespace {

using http::Request;
using http::Response;
using http::WriteText;

// The length of the valid UTF-8 character at s[i], 0 when the byte does not
// start one.
size_t utf8Len(std::string_view s, size_t i) {
  unsigned char c = s[i];
  size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A character cut off by the end of the string counts as invalid too.
  if (n == 0 || i + n > s.size()) return 0;
  uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (size_t k = 1; k < n; k++) {
    unsigned char d = s[i + k];
    if ((d & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // The smallest code point for each length, indexed by n. It refuses overlong forms: C0 80
  // decodes to 0, below 0x80. The next line also refuses surrogates.
  static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Matches are taken left to right without overlap, so "..." becomes "_." when ".." is replaced by
// "_". from must not be empty, or i would never advance.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  for (size_t i = 0;;) {
    size_t j = s.find(from, i);
    out.append(s.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) return out;
    out.append(to);
    i = j + from.size();
  }
}

// The returned function keeps a reference to the request, which must outlive the reader built on
// it.
multipart::Pull bodyPull(const Request& r) {
  return [&r](char* b, size_t n, std::string* e) { return r.ReadBody(b, n, e); };
}

// On false the 400 reply is already written, so the caller just returns.
bool openUpload(const Request& r, Response& w, std::string* boundary) {
  *boundary = multipart::BoundaryOf(r.Header("Content-Type"));
  if (boundary->empty()) WriteText(w, 400, "需要 multipart 上传");
  return !boundary->empty();
}

Pull partPull(multipart::Reader& mr) {
  return [&mr](char* b, size_t n, std::string* e) { return mr.Read(b, n, e); };
}

Push replyPush(Response& w) {
  return [&w](std::string_view piece, std::string* e) {
    if (w.Write(piece)) return true;
    *e = "连接已断开";
    return false;
  };
}

void drainPart(multipart::Reader& mr) {
  std::string sink(64 << 10, '\0'), err;
  while (mr.Read(sink.data(), sink.size(), &err) > 0) {}
}

}  // namespace

bool readPassword(multipart::Reader& mr, std::string* pw, bool* longer) {
  multipart::Part p;
  std::string err;
  while (mr.Next(&p, &err)) {
    if (p.name != "password") continue;
    pw->clear();
    *longer = false;
    char buf[4096];
    for (;;) {
      ptrdiff_t n = mr.Read(buf, sizeof buf, &err);
      if (n < 0) return false;
      if (n == 0) return true;
      // Cannot underflow, since each append is capped at room. A 300-byte field read at once keeps
      // 256 bytes and sets *longer; one of exactly 256 leaves it false.
      size_t room = kMaxUploadPassword - pw->size();
      pw->append(buf, size_t(n) < room ? size_t(n) : room);
      if (size_t(n) > room) *longer = true;
    }
  }
  return false;
}

// On true the reader stands at the part's content, ready for partPull.
bool nextFilePart(multipart::Reader& mr, multipart::Part* p) {
  std::string err;
  while (mr.Next(p, &err))
    if (p->name == "file") return true;
  return false;
}

std::string sanitizeVaultName(std::string_view in) {
  std::string s;
  for (size_t i = 0; i < in.size();) {
    size_t n = utf8Len(in, i);
    if (n == 0) {
      i++;
      continue;
    }
    s.append(in.substr(i, n));
    i += n;
  }
  for (char& c : s)
    if (c == '\\' || c == '/') c = '_';
  // Runs after the separators are replaced: "../a" is ".._a" by now and ends as "__a".
  s = replaceAll(s, "..", "_");
  size_t a = s.find_first_not_of(" \t\r\n\v\f"), b = s.find_last_not_of(" \t\r\n\v\f");
  s = a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
  if (s.empty() || s == ".") return "file";
  if (s.size() > kMaxDownloadName) {
    // The end keeps the extension; the cut moves forward to a character's
    // start so the sealed name stays valid UTF-8.
    size_t cut = s.size() - kMaxDownloadName;
    while (cut < s.size() && (uint8_t(s[cut]) & 0xC0) == 0x80) cut++;
    // A 200-byte name loses its first 20 bytes, or a few more when byte 20 falls inside a
    // character.
    s = s.substr(cut);
  }
  return s;
}

std::string rfc5987(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  auto pct = [&](unsigned char c) {
    out += '%';
    out += hex[c >> 4];
    out += hex[c & 15];
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    size_t n = utf8Len(s, i);
    if (n == 0) {
      // An invalid byte becomes U+FFFD, written as %EF%BF%BD, and the scan resumes at the next
      // byte.
      for (unsigned char b : std::string_view("\xEF\xBF\xBD")) pct(b);
      i++;
      continue;
    }
    // Space and control characters fall outside the range, so "a b" gives "a%20b".
    if (n == 1 && c >= 0x21 && c <= 0x7E && c != '"' && c != '\\' && c != '\'' && c != '%') out += char(c);
    else
      for (size_t k = 0; k < n; k++) pct(uint8_t(s[i + k]));
    i += n;
  }
  return out;
}

void safeAttachment(Response& w, std::string_view fileName) {
  w.Header("Content-Type", "application/octet-stream");
  w.Header("X-Content-Type-Options", "nosniff");
  w.Header("Content-Disposition", "attachment; filename*=UTF-8''" + rfc5987(fileName));
}

void apiInfo(const Request&, Response& w) {
  http::writeJSON(w, json::Map({{"app", kTitle},
                                {"hint",
                                 "HTTP 通道仅供 AI 调用：/api/encrypt /api/decrypt /api/strength "
                                 "/api/ai/schema；桌面窗口为主要交互入口"},
                                {"version", kVersion}}));
}

void apiEncrypt(const Request& r, Response& w) {
  std::string boundary;
  if (!openUpload(r, w, &boundary)) return;
  multipart::Reader mr(boundary, bodyPull(r));
  std::string pw;
  bool longer = false;
  if (!readPassword(mr, &pw, &longer)) return WriteText(w, 400, "缺少密码字段（需位于文件之前）");
  // A cut password would seal under a key the window and `ai` cannot
  // reproduce from what the user typed.
  if (longer) return WriteText(w, 400, "密码不能超过 256 字节");
  if (pw.size() < 4) return WriteText(w, 400, "密码至少 4 位");
  multipart::Part part;
  if (!nextFilePart(mr, &part)) return WriteText(w, 400, "未选择文件");
  // At most 180 bytes come back, well within the kMaxName that Encrypt requires. The suffix is
  // added to the download name only, not to the sealed one.
  std::string name = sanitizeVaultName(baseName(part.fileName));
  safeAttachment(w, name + ".hxvault");
  w.Status(200);
  if (!w.StartStream()) return;
  SealError e = Encrypt(partPull(mr), replyPush(w), pw, name);
  crypto::Wipe(pw);
  if (e) return w.Abort();
  drainPart(mr);
}

void apiDecrypt(const Request& r, Response& w) {
  std::string boundary;
  if (!openUpload(r, w, &boundary)) return;
  multipart::Reader mr(boundary, bodyPull(r));
  std::string pw;
  bool longer = false;
  if (!readPassword(mr, &pw, &longer)) return WriteText(w, 400, "缺少密码字段（需位于文件之前）");
  // No minimum length here, unlike when sealing.
  if (pw.empty()) return WriteText(w, 400, "请输入密码");
  multipart::Part part;
  if (!nextFilePart(mr, &part)) return WriteText(w, 400, "未选择文件");
  std::string name;
  Decrypter d;
  // Opens the header and name before any reply is sent, so a wrong password can still get its own
  // status, 422.
  SealError e = DecryptOpen(partPull(mr), pw, &name, &d);
  crypto::Wipe(pw);
  if (e) return WriteText(w, e.gcm ? 422 : 400, e.msg);
  safeAttachment(w, name);
  w.Status(200);
  if (!w.StartStream()) return;
  // Chunks ahead of a damaged one have already been sent by the time this fails. The decrypter
  // still pulls through mr, which must stay alive until here.
  if (d.CopyTo(replyPush(w))) return w.Abort();
  drainPart(mr);
}

// "Abcdefg1" scores 2: one for reaching 8 bytes, one for three character classes.
void apiStrength(const Request& r, Response& w) {
  http::writeJSON(w, json::Map({{"score", Strength(r.QueryParam("pw"))}}));
}

}  // namespace hx::vault
