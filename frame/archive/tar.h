#pragma once
// tar streams inside gzip. Written: plain ustar headers, with PAX extended
// records wherever a value does not fit ustar (a non-ASCII or too long name,
// a file of 8 GiB or more), and the two zero blocks that end the stream.
// Read: ustar, GNU long names, PAX records (path, size, mtime) and global
// headers, each header's checksum checked; an extended header's size is
// capped before it is held.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <string_view>

#include "frame/archive/gzip.h"
#include "frame/archive/stream.h"
#include "frame/text.h"

namespace hx::archive {

inline constexpr uint64_t kMaxPaxRecords = uint64_t(1) << 20;  // bytes of one tar extended header

// " key=value\n" with its own length in front.
std::string paxRecord(std::string_view key, std::string_view value);
std::string ustarBlock(std::string_view name, uint32_t mode, uint64_t size, int64_t mtime, char type);
// A numeric header field: octal, or base-256 when its first bit is set.
[[nodiscard]] bool parseNumeric(const unsigned char* f, size_t n, uint64_t* out);
std::string cstr(const unsigned char* p, size_t n);
bool hasNonASCII(std::string_view s);

// Writes a tar stream through one gzip stream into out.
class TarOut {
 public:
  TarOut(Sink& out, const std::string& gzName) : out_(out) { ok_ = def_.init(&gzName); }
  bool ok() const { return ok_; }
  // One entry's header: name without the "/" a folder gets appended.
  [[nodiscard]] bool header(const std::string& rel, bool dir, uint64_t fileSize, int64_t mtime, std::string* err) {
    std::string name = rel + (dir ? "/" : "");
    uint64_t size = dir ? 0 : fileSize;
    std::string records;
    bool nameFits = name.size() <= 100 && !hasNonASCII(name);
    if (!nameFits) records += paxRecord("path", name);
    bool sizeFits = size < (uint64_t(1) << 33);
    if (!sizeFits) records += paxRecord("size", std::to_string(size));
    if (!records.empty()) {
      std::string ascii;
      for (char c : name) ascii += (unsigned char)c < 0x80 ? c : '_';
      std::string paxName = "PaxHeaders.0/" + ascii.substr(ascii.size() > 87 ? ascii.size() - 87 : 0);
      if (!write(ustarBlock(paxName, 0644, records.size(), mtime, 'x'), err)) return false;
      if (!write(records + std::string((512 - records.size() % 512) % 512, '\0'), err)) return false;
      name = ascii.substr(0, 100);
    }
    left_ = size;
    pad_ = (512 - size % 512) % 512;
    return write(ustarBlock(name, dir ? 0755 : 0644, sizeFits ? size : 0, mtime, dir ? '5' : '0'), err);
  }
  [[nodiscard]] bool data(const char* p, size_t n, std::string* err) {
    if (n > left_) {
      *err = "archive/tar: write too long";
      return false;
    }
    left_ -= n;
    return write(std::string_view(p, n), err);
  }
  [[nodiscard]] bool endEntry(std::string* err) {
    if (left_ != 0) {
      *err = Format("archive/tar: missed writing %d bytes", int64_t(left_));
      return false;
    }
    if (pad_) return write(std::string(pad_, '\0'), err);
    return true;
  }
  [[nodiscard]] bool closeTar(std::string* err) { return write(std::string(1024, '\0'), err); }
  [[nodiscard]] bool closeGzip(std::string* err) {
    uint64_t w = 0;
    if (!def_.put(nullptr, 0, true, out_, &w)) {
      *err = out_.failure();
      return false;
    }
    return true;
  }

 private:
  [[nodiscard]] bool write(std::string_view s, std::string* err) {
    uint64_t w = 0;
    if (!def_.put(s.data(), s.size(), false, out_, &w)) {
      *err = out_.failure();
      return false;
    }
    return true;
  }
  Sink& out_;
  Deflater def_;
  bool ok_ = false;
  uint64_t left_ = 0, pad_ = 0;
};

struct TarHeader {
  std::string name;
  char type = '0';
  uint64_t size = 0;
  bool hasTime = false;
  int64_t mtime = 0;
};

// Reads a tar stream out of a gzip one.
class TarIn {
 public:
  explicit TarIn(GzIn& g) : g_(g) {}
  // false at the end (*err empty) or on failure.
  [[nodiscard]] bool next(TarHeader* h, std::string* err) {
    err->clear();
    if (pending_ && !g_.skip(pending_, err)) return false;
    pending_ = 0;
    std::map<std::string, std::string> pax;
    std::string longName;
    for (;;) {
      unsigned char b[512];
      if (!g_.read(b, 512, err)) {
        if (*err == "unexpected EOF" && !sawAny_) err->clear();
        return false;
      }
      sawAny_ = true;
      bool zero = std::all_of(b, b + 512, [](unsigned char c) { return c == 0; });
      if (zero) {
        err->clear();
        return false;  // the end blocks
      }
      uint64_t sum = 0, want = 0;
      for (int i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? ' ' : b[i];
      if (!parseNumeric(b + 148, 8, &want) || want != sum) return *err = "archive/tar: invalid tar header", false;
      TarHeader t;
      t.type = char(b[156]);
      if (!parseNumeric(b + 124, 12, &t.size)) return *err = "archive/tar: invalid tar header", false;
      uint64_t mt = 0;
      if (parseNumeric(b + 136, 12, &mt)) t.mtime = int64_t(mt), t.hasTime = true;
      t.name = cstr(b, 100);
      if (std::memcmp(b + 257, "ustar", 5) == 0) {
        std::string prefix = cstr(b + 345, 155);
        if (!prefix.empty() && std::memcmp(b + 257, "ustar\0", 6) == 0) t.name = prefix + "/" + t.name;
      }
      uint64_t padded = (t.size + 511) / 512 * 512;
      if (t.type == 'x' || t.type == 'L' || t.type == 'K') {
        if (t.size > kMaxPaxRecords) return *err = "archive/tar: header too large", false;
        std::string body(size_t(t.size), '\0');
        if (!g_.read(reinterpret_cast<unsigned char*>(body.data()), body.size(), err)) return false;
        if (!g_.skip(padded - t.size, err)) return false;
        if (t.type == 'L') longName = cstr(reinterpret_cast<const unsigned char*>(body.data()), body.size());
        if (t.type == 'x' && !parsePax(body, &pax)) return *err = "archive/tar: invalid tar header", false;
        continue;
      }
      if (t.type == 'g') {
        // A global header: its records are consumed here, it carries no data.
        if (!g_.skip(padded, err)) return false;
        t.size = 0;
        *h = t;
        return true;
      }
      if (!longName.empty()) t.name = longName;
      if (auto it = pax.find("path"); it != pax.end()) t.name = it->second;
      if (auto it = pax.find("size"); it != pax.end()) {
        if (!AllDigits(it->second) || it->second.size() > 19) return *err = "archive/tar: invalid tar header", false;
        t.size = std::stoull(it->second);
        padded = (t.size + 511) / 512 * 512;
      }
      if (auto it = pax.find("mtime"); it != pax.end()) {
        std::string s = it->second.substr(0, it->second.find('.'));
        if (!s.empty() && (AllDigits(s) || (s[0] == '-' && AllDigits(s.substr(1)))) && s.size() < 19)
          t.mtime = std::stoll(s), t.hasTime = true;
      }
      bool hasData = t.type != '1' && t.type != '2' && t.type != '3' && t.type != '4' && t.type != '5' && t.type != '6';
      if (!hasData) {
        if (!g_.skip(padded, err)) return false;  // anything recorded for these is not data
        t.size = 0;
        padded = 0;
      }
      left_ = t.size;
      pending_ = padded;
      *h = t;
      return true;
    }
  }
  // Streams the current entry's data to sink.
  template <typename Fn>
  [[nodiscard]] bool copy(Fn sink, std::string* err) {
    unsigned char buf[kBuf];
    while (left_ > 0) {
      size_t n = size_t(std::min<uint64_t>(left_, sizeof buf));
      if (!g_.read(buf, n, err)) return false;
      left_ -= n;
      pending_ -= n;
      if (!sink(reinterpret_cast<const char*>(buf), n))
        return *err = std::string("write: ") + std::strerror(errno), false;
    }
    return true;
  }

 private:
  [[nodiscard]] static bool parsePax(const std::string& body, std::map<std::string, std::string>* out) {
    size_t p = 0;
    while (p < body.size()) {
      size_t sp = body.find(' ', p);
      if (sp == std::string::npos) return false;
      std::string len = body.substr(p, sp - p);
      if (!AllDigits(len) || len.size() > 9) return false;
      size_t n = std::stoul(len);
      if (n < 5 || p + n > body.size() || body[p + n - 1] != '\n') return false;
      std::string rec = body.substr(sp + 1, p + n - 1 - (sp + 1));
      size_t eq = rec.find('=');
      if (eq == std::string::npos) return false;
      (*out)[rec.substr(0, eq)] = rec.substr(eq + 1);
      p += n;
    }
    return true;
  }
  GzIn& g_;
  uint64_t left_ = 0, pending_ = 0;
  bool sawAny_ = false;
};

}  // namespace hx::archive
