// The archive engine. Zip is written with data descriptors (sizes follow the
// data, so a file is streamed once) and Zip64 records where a size or offset
// passes 4 GiB; tar.gz is ustar with PAX records for what ustar cannot hold.
// Reading trusts nothing the archive says: directory sizes and entry counts
// are capped before anything is allocated, a member inflates to exactly its
// declared size and CRC, and every entry name passes safeJoin before the
// first byte of an unpack is written.
#include "archive.h"

#include <io.h>
#include <sys/stat.h>
#include <sys/utime.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <condition_variable>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "frame/file.h"
#include "frame/gbk.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::arch {
namespace fs = std::filesystem;

namespace {

constexpr size_t kBuf = 64 * 1024;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

// ---- small helpers ----

std::string sysErr(int e) { return std::strerror(e); }

std::string fold(std::string_view s) {
  std::wstring w = Widen(s);
  for (wchar_t& c : w) c = wchar_t(std::towlower(c));
  return Narrow(w);
}

bool absPath(const std::string& in, std::string* out, std::string* err) {
  std::error_code ec;
  fs::path p = fs::absolute(fs::path(Widen(in)), ec);
  if (ec) {
    *err = ec.message();
    return false;
  }
  std::wstring w = p.lexically_normal().wstring();
  std::replace(w.begin(), w.end(), L'/', L'\\');
  while (w.size() > 3 && w.back() == L'\\') w.pop_back();
  *out = Narrow(w);
  return true;
}

struct File {
  FILE* f = nullptr;
  File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File() { close(); }
  bool open(const std::string& path, const wchar_t* mode, std::string* err, const char* op = "open") {
    f = _wfopen(Widen(path).c_str(), mode);
    if (!f) {
      *err = Format("%s %s: %s", op, path, sysErr(errno));
      return false;
    }
    return true;
  }
  int close() {
    int rc = 0;
    if (f) rc = fclose(f);
    f = nullptr;
    return rc;
  }
};

bool statPath(const std::string& path, struct _stat64* st) { return _wstat64(Widen(path).c_str(), st) == 0; }

void le16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void le32(std::string& s, uint32_t v) {
  le16(s, v & 0xFFFF);
  le16(s, v >> 16);
}
void le64(std::string& s, uint64_t v) {
  le32(s, uint32_t(v));
  le32(s, uint32_t(v >> 32));
}
uint16_t rd16(const unsigned char* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const unsigned char* p) { return uint32_t(rd16(p)) | (uint32_t(rd16(p + 2)) << 16); }
uint64_t rd64(const unsigned char* p) { return uint64_t(rd32(p)) | (uint64_t(rd32(p + 4)) << 32); }

bool hasNonASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

struct Civil {
  int y, mo, d, h, mi, s;
};
Civil localOf(int64_t unix) {
  __time64_t t = unix;
  struct tm tmv {};
  if (_localtime64_s(&tmv, &t) != 0) return {1970, 1, 1, 0, 0, 0};
  return {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
}
Civil utcOf(int64_t unix) {
  __time64_t t = unix;
  struct tm tmv {};
  if (_gmtime64_s(&tmv, &t) != 0) return {1970, 1, 1, 0, 0, 0};
  return {tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
}
// Days from 1970-01-01 of a proleptic Gregorian date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + int64_t(doe) - 719468;
}
int64_t unixOfUTC(const Civil& c) {
  return daysFromCivil(c.y, unsigned(c.mo), unsigned(c.d)) * 86400 + c.h * 3600 + c.mi * 60 + c.s;
}
std::string stamp(const Civil& c) {
  return Format("%04d-%02d-%02d %02d:%02d:%02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
}

void setTimes(const std::string& path, int64_t unix) {
  struct __utimbuf64 ut {};
  ut.actime = unix;
  ut.modtime = unix;
  _wutime64(Widen(path).c_str(), &ut);  // a failure here is not reported
}

bool makeDirs(const std::string& path, std::string* err) {
  std::error_code ec;
  fs::create_directories(fs::path(Widen(path)), ec);
  if (ec) {
    *err = "mkdir " + path + ": " + ec.message();
    return false;
  }
  return true;
}

std::string parentDir(const std::string& p) {
  size_t i = p.find_last_of('\\');
  return i == std::string::npos ? std::string() : p.substr(0, i);
}

// ---- compression streams ----

class Deflater {
 public:
  // gzipName: nullptr for raw Deflate, else a gzip stream whose header holds
  // the name (ISO 8859-1 bytes, "" for none).
  bool init(const std::string* gzipName) {
    int bits = gzipName ? 15 + 16 : -15;
    if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    live_ = true;
    if (gzipName) {
      name_ = *gzipName;
      hdr_ = gz_header{};
      hdr_.os = 255;
      if (!name_.empty()) hdr_.name = reinterpret_cast<Bytef*>(name_.data());
      deflateSetHeader(&z_, &hdr_);
    }
    return true;
  }
  ~Deflater() {
    if (live_) deflateEnd(&z_);
  }
  // Starts a new stream with the same settings, keeping the memory.
  bool reset() { return deflateReset(&z_) == Z_OK; }
  // Feeds bytes; out receives compressed bytes. finish ends the stream.
  bool put(const char* p, size_t n, bool finish, FILE* out, uint64_t* wrote) {
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
    z_.avail_in = uInt(n);
    unsigned char buf[kBuf];
    int rc;
    do {
      z_.next_out = buf;
      z_.avail_out = sizeof buf;
      rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
      if (rc == Z_STREAM_ERROR) return false;
      size_t got = sizeof buf - z_.avail_out;
      if (got && fwrite(buf, 1, got, out) != got) return false;
      *wrote += got;
    } while (z_.avail_out == 0 || (finish && rc != Z_STREAM_END));
    return true;
  }

 private:
  z_stream z_{};
  gz_header hdr_{};
  std::string name_;
  bool live_ = false;
};

// ---- zip writing ----

struct CDRec {
  std::string name;
  bool dir = false;
  uint16_t flags = 0, method = 0, dosTime = 0, dosDate = 0;
  uint32_t crc = 0, mtime = 0;
  uint64_t csize = 0, usize = 0, offset = 0;
};

void dosStamp(int64_t unix, uint16_t* t, uint16_t* d) {
  Civil c = localOf(unix);
  if (c.y < 1980) c = {1980, 1, 1, 0, 0, 0};
  *d = uint16_t(((c.y - 1980) << 9) | (c.mo << 5) | c.d);
  *t = uint16_t((c.h << 11) | (c.mi << 5) | (c.s / 2));
}

std::string extTime(uint32_t mtime) {
  std::string e;
  le16(e, 0x5455);
  le16(e, 5);
  e.push_back(1);
  le32(e, mtime);
  return e;
}

class ZipOut {
 public:
  explicit ZipOut(FILE* f) : f_(f) {}
  bool begin(const archItem& it, std::string* err) {
    CDRec r;
    r.name = it.rel + (it.dir ? "/" : "");
    r.dir = it.dir;
    if (r.name.size() > 0xFFFF) return fail(err, "zip: FileHeader.Name too long");
    r.flags = hasNonASCII(r.name) ? 0x0800 : 0;
    if (!it.dir) r.flags |= 0x8, r.method = 8;
    dosStamp(it.mtime, &r.dosTime, &r.dosDate);
    r.mtime = uint32_t(it.mtime);
    r.offset = off_;
    std::string h;
    le32(h, 0x04034b50);
    le16(h, 20);
    le16(h, r.flags);
    le16(h, r.method);
    le16(h, r.dosTime);
    le16(h, r.dosDate);
    le32(h, 0);
    le32(h, 0);
    le32(h, 0);
    le16(h, uint16_t(r.name.size()));
    std::string ext = extTime(r.mtime);
    le16(h, uint16_t(ext.size()));
    h += r.name;
    h += ext;
    if (!put(h, err)) return false;
    cd_.push_back(std::move(r));
    if (!it.dir) {
      // One compressor for all members: a fresh one per file would gather
      // and clear a quarter megabyte of tables for every small file.
      bool ready = def_ ? def_->reset() : (def_ = std::make_unique<Deflater>())->init(nullptr);
      if (!ready) return fail(err, "zip: deflate init failed");
    }
    return true;
  }
  bool data(const char* p, size_t n, std::string* err) {
    CDRec& r = cd_.back();
    r.crc = uint32_t(crc32(r.crc, reinterpret_cast<const Bytef*>(p), uInt(n)));
    r.usize += n;
    uint64_t w = 0;
    if (!def_->put(p, n, false, f_, &w)) return fail(err, "write: " + sysErr(errno));
    r.csize += w;
    off_ += w;
    return true;
  }
  bool end(std::string* err) {
    CDRec& r = cd_.back();
    if (r.dir) return true;
    uint64_t w = 0;
    if (!def_->put(nullptr, 0, true, f_, &w)) return fail(err, "write: " + sysErr(errno));
    r.csize += w;
    off_ += w;
    std::string d;
    le32(d, 0x08074b50);
    le32(d, r.crc);
    if (r.csize >= kMax32 || r.usize >= kMax32) {
      le64(d, r.csize);
      le64(d, r.usize);
    } else {
      le32(d, uint32_t(r.csize));
      le32(d, uint32_t(r.usize));
    }
    return put(d, err);
  }
  bool finish(std::string* err) {
    uint64_t start = off_;
    for (const CDRec& r : cd_) {
      bool z64 = r.csize >= kMax32 || r.usize >= kMax32 || r.offset >= kMax32;
      std::string extra = extTime(r.mtime);
      if (z64) {
        le16(extra, 0x0001);
        le16(extra, 24);
        le64(extra, r.usize);
        le64(extra, r.csize);
        le64(extra, r.offset);
      }
      std::string h;
      le32(h, 0x02014b50);
      le16(h, z64 ? 45 : 20);
      le16(h, z64 ? 45 : 20);
      le16(h, r.flags);
      le16(h, r.method);
      le16(h, r.dosTime);
      le16(h, r.dosDate);
      le32(h, r.crc);
      le32(h, z64 ? uint32_t(kMax32) : uint32_t(r.csize));
      le32(h, z64 ? uint32_t(kMax32) : uint32_t(r.usize));
      le16(h, uint16_t(r.name.size()));
      le16(h, uint16_t(extra.size()));
      le16(h, 0);
      le16(h, 0);
      le16(h, 0);
      le32(h, 0);
      le32(h, z64 ? uint32_t(kMax32) : uint32_t(r.offset));
      h += r.name;
      h += extra;
      if (!put(h, err)) return false;
    }
    uint64_t size = off_ - start, count = cd_.size();
    std::string e;
    if (count >= 0xFFFF || size >= kMax32 || start >= kMax32) {
      uint64_t at = off_;
      le32(e, 0x06064b50);
      le64(e, 44);
      le16(e, 45);
      le16(e, 45);
      le32(e, 0);
      le32(e, 0);
      le64(e, count);
      le64(e, count);
      le64(e, size);
      le64(e, start);
      le32(e, 0x07064b50);
      le32(e, 0);
      le64(e, at);
      le32(e, 1);
      count = std::min<uint64_t>(count, 0xFFFF);
      size = std::min<uint64_t>(size, kMax32);
      start = std::min<uint64_t>(start, kMax32);
    }
    le32(e, 0x06054b50);
    le16(e, 0);
    le16(e, 0);
    le16(e, uint16_t(count));
    le16(e, uint16_t(count));
    le32(e, uint32_t(size));
    le32(e, uint32_t(start));
    le16(e, 0);
    if (!put(e, err)) return false;
    if (fflush(f_) != 0) return fail(err, "write: " + sysErr(errno));
    return true;
  }

 private:
  bool put(const std::string& s, std::string* err) {
    if (fwrite(s.data(), 1, s.size(), f_) != s.size()) return fail(err, "write: " + sysErr(errno));
    off_ += s.size();
    return true;
  }
  static bool fail(std::string* err, std::string m) {
    *err = std::move(m);
    return false;
  }
  FILE* f_;
  uint64_t off_ = 0;
  std::vector<CDRec> cd_;
  std::unique_ptr<Deflater> def_;
};

// Reads the small files of a pack ahead, on a thread of its own and in the
// order they are packed, while the caller compresses: each open and close
// waits on the system (a round trip to Wine's server there), and that
// waiting then overlaps the compression instead of adding to it. A larger
// file is left to the caller, read in pieces. At most kSlots files or kHeld
// bytes wait at once.
class readAhead {
 public:
  struct slot {
    bool whole = false;  // bytes holds the whole file; else the caller reads it
    std::string bytes, err;
  };
  explicit readAhead(const std::vector<archItem>& items) : items_(items), t_([this] { run(); }) {}
  ~readAhead() {
    {
      std::lock_guard<std::mutex> l(m_);
      stop_ = true;
    }
    cv_.notify_all();
    t_.join();
  }
  // The next file's slot (folders have none).
  slot next() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [&] { return !q_.empty(); });
    slot s = std::move(q_.front());
    q_.pop_front();
    held_ -= s.bytes.size();
    cv_.notify_all();
    return s;
  }

 private:
  static constexpr size_t kWhole = 256u << 10, kSlots = 256, kHeld = 32u << 20;
  void run() {
    std::vector<char> buf(kWhole + 1);
    for (const archItem& it : items_) {
      if (it.dir) continue;
      slot s;
      if (it.size <= int64_t(kWhole)) {
        File in;
        std::string e;
        if (!in.open(it.local, L"rb", &e)) {
          s.err = Format("读取文件失败 %s: %v", it.local, e);
        } else {
          size_t n = fread(buf.data(), 1, buf.size(), in.f);
          if (ferror(in.f)) {
            s.err = Format("压缩文件失败 %s: %v", it.local, "read " + it.local + ": " + sysErr(errno));
          } else if (n <= kWhole) {  // a file grown since it was listed is read by the caller
            s.whole = true;
            s.bytes.assign(buf.data(), n);
          }
        }
      }
      std::unique_lock<std::mutex> l(m_);
      cv_.wait(l, [&] { return stop_ || (q_.size() < kSlots && held_ < kHeld); });
      if (stop_) return;
      held_ += s.bytes.size();
      q_.push_back(std::move(s));
      cv_.notify_all();
    }
  }
  const std::vector<archItem>& items_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<slot> q_;
  size_t held_ = 0;
  bool stop_ = false;
  std::thread t_;  // last: starts once everything above is ready
};

// ---- tar writing ----

void octal(char* field, size_t width, uint64_t v) {
  // width - 1 digits and a NUL
  std::string s(width - 1, '0');
  for (size_t i = width - 1; i-- > 0 && v;) {
    s[i] = char('0' + (v & 7));
    v >>= 3;
  }
  std::memcpy(field, s.data(), width - 1);
  field[width - 1] = 0;
}

void checksum(char* blk) {
  std::memset(blk + 148, ' ', 8);
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += (unsigned char)blk[i];
  octal(blk + 148, 7, sum);
  blk[155] = ' ';
}

std::string paxRecord(std::string_view key, std::string_view value) {
  size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
  size_t n = body + 1;
  while (std::to_string(n).size() + body != n) n = std::to_string(n).size() + body;
  return std::to_string(n) + " " + std::string(key) + "=" + std::string(value) + "\n";
}

std::string ustarBlock(std::string_view name, uint32_t mode, uint64_t size, int64_t mtime, char type) {
  std::string blk(512, '\0');
  std::memcpy(blk.data(), name.data(), std::min<size_t>(name.size(), 100));
  octal(blk.data() + 100, 8, mode);
  octal(blk.data() + 108, 8, 0);
  octal(blk.data() + 116, 8, 0);
  octal(blk.data() + 124, 12, size);
  octal(blk.data() + 136, 12, uint64_t(std::max<int64_t>(mtime, 0)));
  blk[156] = type;
  std::memcpy(blk.data() + 257, "ustar\0" "00", 8);
  checksum(blk.data());
  return blk;
}

class TarOut {
 public:
  TarOut(FILE* f, const std::string& gzName) : f_(f) { ok_ = def_.init(&gzName); }
  bool ok() const { return ok_; }
  bool header(const archItem& it, std::string* err) {
    std::string name = it.rel + (it.dir ? "/" : "");
    uint64_t size = it.dir ? 0 : uint64_t(it.size);
    std::string records;
    bool nameFits = name.size() <= 100 && !hasNonASCII(name);
    if (!nameFits) records += paxRecord("path", name);
    bool sizeFits = size < (uint64_t(1) << 33);
    if (!sizeFits) records += paxRecord("size", std::to_string(size));
    if (!records.empty()) {
      std::string ascii;
      for (char c : name) ascii += (unsigned char)c < 0x80 ? c : '_';
      std::string paxName = "PaxHeaders.0/" + ascii.substr(ascii.size() > 87 ? ascii.size() - 87 : 0);
      if (!write(ustarBlock(paxName, 0644, records.size(), it.mtime, 'x'), err)) return false;
      if (!write(records + std::string((512 - records.size() % 512) % 512, '\0'), err)) return false;
      name = ascii.substr(0, 100);
    }
    left_ = size;
    pad_ = (512 - size % 512) % 512;
    return write(ustarBlock(name, it.dir ? 0755 : 0644, sizeFits ? size : 0, it.mtime, it.dir ? '5' : '0'), err);
  }
  bool data(const char* p, size_t n, std::string* err) {
    if (n > left_) {
      *err = "archive/tar: write too long";
      return false;
    }
    left_ -= n;
    return write(std::string_view(p, n), err);
  }
  bool endEntry(std::string* err) {
    if (left_ != 0) {
      *err = Format("archive/tar: missed writing %d bytes", int64_t(left_));
      return false;
    }
    if (pad_) return write(std::string(pad_, '\0'), err);
    return true;
  }
  bool closeTar(std::string* err) { return write(std::string(1024, '\0'), err); }
  bool closeGzip(std::string* err) {
    uint64_t w = 0;
    if (!def_.put(nullptr, 0, true, f_, &w) || fflush(f_) != 0) {
      *err = "write: " + sysErr(errno);
      return false;
    }
    return true;
  }

 private:
  bool write(std::string_view s, std::string* err) {
    uint64_t w = 0;
    if (!def_.put(s.data(), s.size(), false, f_, &w)) {
      *err = "write: " + sysErr(errno);
      return false;
    }
    return true;
  }
  FILE* f_;
  Deflater def_;
  bool ok_ = false;
  uint64_t left_ = 0, pad_ = 0;
};

// The gzip header's name field holds ISO 8859-1 only: a name with other
// characters is left out of it.
std::string latin1Name(const std::string& path) {
  size_t i = path.find_last_of("\\/");
  std::string base = i == std::string::npos ? path : path.substr(i + 1);
  std::string out;
  for (size_t k = 0; k < base.size();) {
    char32_t r;
    size_t n = DecodeRune(base, k, r);
    if (n == 0 || r > 0xFF || r == 0) return "";
    out += char(r);
    k += n;
  }
  return out;
}

// ---- zip reading ----

struct ZipEntry {
  std::string raw;
  uint16_t flags = 0, method = 0, dosTime = 0, dosDate = 0, creator = 0;
  uint32_t crc = 0, extAttrs = 0;
  uint64_t csize = 0, usize = 0, offset = 0;
  bool hasExtTime = false;
  int64_t extTime = 0;
  bool isDir() const {
    if (!raw.empty() && raw.back() == '/') return true;
    int sys = creator >> 8;
    if (sys == 3 || sys == 19) return ((extAttrs >> 16) & 0xF000) == 0x4000;
    if (sys == 0 || sys == 11 || sys == 14) return extAttrs & 0x10;
    return false;
  }
  bool hasDos() const { return dosDate != 0 || dosTime != 0; }
  Civil dosCivil() const {
    return {1980 + (dosDate >> 9), (dosDate >> 5) & 0xF, dosDate & 0x1F, dosTime >> 11, (dosTime >> 5) & 0x3F,
            (dosTime & 0x1F) * 2};
  }
  // The time the entry carries, as Unix seconds: the extended timestamp,
  // else the MS-DOS date and time read as UTC.
  bool unixTime(int64_t* t) const {
    if (hasExtTime) return *t = extTime, true;
    if (!hasDos()) return false;
    *t = unixOfUTC(dosCivil());
    return true;
  }
  // The listing's text: the packer's local time.
  std::string modified() const {
    if (!hasDos() && !hasExtTime) return "";
    if (!hasExtTime) return stamp(dosCivil());
    if (!hasDos()) return stamp(utcOf(extTime));
    int64_t offset = unixOfUTC(dosCivil()) - extTime;
    offset = (offset >= 0 ? (offset + 30) / 60 : -((-offset + 30) / 60)) * 60;
    return stamp(utcOf(extTime + offset));
  }
};

const char kBadZip[] = "zip: not a valid zip file";

bool seekRead(FILE* f, uint64_t at, void* buf, size_t n) {
  if (_fseeki64(f, int64_t(at), SEEK_SET) != 0) return false;
  return fread(buf, 1, n, f) == n;
}

bool readCentral(FILE* f, std::vector<ZipEntry>* out, std::string* err) {
  *err = kBadZip;
  if (_fseeki64(f, 0, SEEK_END) != 0) return false;
  int64_t fsize = _ftelli64(f);
  if (fsize < 22) return false;
  size_t tail = size_t(std::min<int64_t>(fsize, 65535 + 22));
  std::vector<unsigned char> t(tail);
  if (!seekRead(f, uint64_t(fsize) - tail, t.data(), tail)) return false;
  int64_t pos = -1;
  for (int64_t i = int64_t(tail) - 22; i >= 0; --i)
    if (rd32(&t[size_t(i)]) == 0x06054b50 && size_t(i) + 22 + rd16(&t[size_t(i) + 20]) <= tail) {
      pos = i;
      break;
    }
  if (pos < 0) return false;
  uint64_t eocdAt = uint64_t(fsize) - tail + uint64_t(pos);
  const unsigned char* e = &t[size_t(pos)];
  uint64_t count = rd16(e + 10), size = rd32(e + 12), start = rd32(e + 16);
  if (eocdAt >= 20) {
    unsigned char loc[20];
    if (seekRead(f, eocdAt - 20, loc, 20) && rd32(loc) == 0x07064b50) {
      unsigned char e64[56];
      uint64_t at = rd64(loc + 8);
      if (!seekRead(f, at, e64, 56) || rd32(e64) != 0x06064b50) return false;
      count = rd64(e64 + 32);
      size = rd64(e64 + 40);
      start = rd64(e64 + 48);
    }
  }
  if (size > kMaxCentralDir || count > kMaxEntries || start > uint64_t(fsize) || size > uint64_t(fsize) - start) {
    *err = size > kMaxCentralDir || count > kMaxEntries ? "zip: central directory too large" : kBadZip;
    return false;
  }
  std::vector<unsigned char> cd(static_cast<size_t>(size));
  if (size && !seekRead(f, start, cd.data(), cd.size())) return false;
  size_t p = 0;
  out->clear();
  out->reserve(size_t(std::min<uint64_t>(count, size / 46 + 1)));
  for (uint64_t i = 0; i < count; ++i) {
    if (p + 46 > cd.size() || rd32(&cd[p]) != 0x02014b50) return false;
    const unsigned char* h = &cd[p];
    ZipEntry z;
    z.creator = rd16(h + 4);
    z.flags = rd16(h + 8);
    z.method = rd16(h + 10);
    z.dosTime = rd16(h + 12);
    z.dosDate = rd16(h + 14);
    z.crc = rd32(h + 16);
    z.csize = rd32(h + 20);
    z.usize = rd32(h + 24);
    size_t nl = rd16(h + 28), xl = rd16(h + 30), cl = rd16(h + 32);
    z.extAttrs = rd32(h + 38);
    z.offset = rd32(h + 42);
    if (p + 46 + nl + xl + cl > cd.size()) return false;
    z.raw.assign(reinterpret_cast<const char*>(h + 46), nl);
    const unsigned char* x = h + 46 + nl;
    for (size_t k = 0; k + 4 <= xl;) {
      uint16_t tag = rd16(x + k), len = rd16(x + k + 2);
      if (k + 4 + len > xl) break;
      const unsigned char* v = x + k + 4;
      if (tag == 0x0001) {
        size_t q = 0;
        auto take = [&](uint64_t* field) {
          if (*field == kMax32 && q + 8 <= len) *field = rd64(v + q), q += 8;
        };
        take(&z.usize);
        take(&z.csize);
        take(&z.offset);
      } else if (tag == 0x5455 && len >= 5 && (v[0] & 1)) {
        z.hasExtTime = true;
        z.extTime = int64_t(int32_t(rd32(v + 1)));
      }
      k += 4 + len;
    }
    out->push_back(std::move(z));
    p += 46 + nl + xl + cl;
  }
  err->clear();
  return true;
}

// Streams members' bytes to a sink; each must inflate to exactly its
// declared size and CRC. One reader serves a whole unpack, so its buffers and
// inflate state are gathered once, not for each of thousands of files; and
// as members mostly follow one another, the few bytes between two (a data
// descriptor, a local header's name) are read past in the C runtime's
// buffer rather than sought, which would drop that buffer each time.
class memberReader {
 public:
  memberReader() : in_(kBuf), out_(kBuf) {}
  ~memberReader() {
    if (live_) inflateEnd(&s_);
  }
  template <typename Sink>
  bool read(FILE* f, const ZipEntry& z, Sink sink, std::string* err);

 private:
  bool take(FILE* f, void* p, size_t n) {
    size_t got = fread(p, 1, n, f);
    pos_ += got;
    if (got != n) known_ = false;
    return got == n;
  }
  bool moveTo(FILE* f, uint64_t at) {
    if (known_ && at >= pos_ && at - pos_ <= sizeof skip_) return take(f, skip_, size_t(at - pos_));
    known_ = _fseeki64(f, int64_t(at), SEEK_SET) == 0;
    pos_ = at;
    return known_;
  }
  std::vector<unsigned char> in_, out_;
  unsigned char skip_[1024];
  uint64_t pos_ = 0;
  bool known_ = false;  // pos_ is where f reads next
  z_stream s_{};
  bool live_ = false;
};

template <typename Sink>
bool memberReader::read(FILE* f, const ZipEntry& z, Sink sink, std::string* err) {
  unsigned char lh[30];
  if (!moveTo(f, z.offset) || !take(f, lh, 30) || rd32(lh) != 0x04034b50) return *err = kBadZip, false;
  uint64_t dataAt = z.offset + 30 + rd16(lh + 26) + rd16(lh + 28);
  if (!moveTo(f, dataAt)) return *err = kBadZip, false;
  if (z.method != 0 && z.method != 8) return *err = "zip: unsupported compression algorithm", false;
  uint64_t left = z.csize, made = 0;
  uint32_t crc = 0;
  bool over = false;
  // Nothing past the size the central directory states reaches the sink: a
  // member that inflates beyond it (a bomb declaring a small size) stops here.
  auto emit = [&](const unsigned char* p, size_t n) {
    made += n;
    if (made > z.usize) return over = true, false;
    crc = uint32_t(crc32(crc, p, uInt(n)));
    return sink(reinterpret_cast<const char*>(p), n);
  };
  auto failed = [&](const char* why) {
    *err = over ? Format("条目解压后超过其声明的大小（%d 字节），疑似压缩炸弹，已停止", z.usize) : std::string(why);
    return false;
  };
  if (z.method == 0) {
    if (z.csize != z.usize) return *err = kBadZip, false;
    while (left > 0) {
      size_t n = size_t(std::min<uint64_t>(left, in_.size()));
      if (!take(f, in_.data(), n)) return *err = "unexpected EOF", false;
      left -= n;
      if (!emit(in_.data(), n)) return failed("zip: checksum error");
    }
  } else {
    z_stream& s = s_;
    if (live_ ? inflateReset(&s) != Z_OK : inflateInit2(&s, -15) != Z_OK)
      return *err = "zip: inflate init failed", false;
    live_ = true;
    s.avail_in = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (s.avail_in == 0) {
        if (left == 0) return *err = "unexpected EOF", false;
        size_t n = size_t(std::min<uint64_t>(left, in_.size()));
        if (!take(f, in_.data(), n)) return *err = "unexpected EOF", false;
        left -= n;
        s.next_in = in_.data();
        s.avail_in = uInt(n);
      }
      s.next_out = out_.data();
      s.avail_out = uInt(out_.size());
      rc = inflate(&s, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return *err = "flate: corrupt input", false;
      if (!emit(out_.data(), out_.size() - s.avail_out)) return failed("zip: checksum error");
    }
  }
  if (made != z.usize || crc != z.crc) return *err = "zip: checksum error", false;
  return true;
}

// ---- gzip + tar reading ----

class GzIn {
 public:
  explicit GzIn(FILE* f) : f_(f) {}
  ~GzIn() {
    if (live_) inflateEnd(&z_);
  }
  // The gzip header is checked at once.
  bool init(std::string* err) {
    if (inflateInit2(&z_, 15 + 16) != Z_OK) return *err = "gzip: init failed", false;
    live_ = true;
    unsigned char m[2];
    if (fread(m, 1, 2, f_) != 2) return *err = "EOF", false;
    if (m[0] != 0x1F || m[1] != 0x8B) return *err = "gzip: invalid header", false;
    in_[0] = m[0];
    in_[1] = m[1];
    z_.next_in = in_;
    z_.avail_in = 2;
    return true;
  }
  // Exactly n bytes, or false with *err.
  bool read(unsigned char* p, size_t n, std::string* err) {
    z_.next_out = p;
    z_.avail_out = uInt(n);
    while (z_.avail_out > 0) {
      if (done_) return *err = "unexpected EOF", false;
      if (z_.avail_in == 0) {
        size_t got = fread(in_, 1, sizeof in_, f_);
        if (got == 0) return *err = "unexpected EOF", false;
        z_.next_in = in_;
        z_.avail_in = uInt(got);
      }
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) {
        // Another member may follow (a multistream file).
        if (z_.avail_in == 0) {
          size_t got = fread(in_, 1, sizeof in_, f_);
          z_.next_in = in_;
          z_.avail_in = uInt(got);
        }
        if (z_.avail_in == 0) done_ = true;
        else inflateReset(&z_);
        continue;
      }
      if (rc != Z_OK) return *err = rc == Z_DATA_ERROR ? "gzip: invalid checksum or data" : "flate: corrupt input", false;
    }
    return true;
  }
  bool skip(uint64_t n, std::string* err) {
    unsigned char buf[kBuf];
    while (n > 0) {
      size_t k = size_t(std::min<uint64_t>(n, sizeof buf));
      if (!read(buf, k, err)) return false;
      n -= k;
    }
    return true;
  }

 private:
  FILE* f_;
  z_stream z_{};
  unsigned char in_[kBuf];
  bool live_ = false, done_ = false;
};

struct TarHeader {
  std::string name;
  char type = '0';
  uint64_t size = 0;
  bool hasTime = false;
  int64_t mtime = 0;
};

bool parseNumeric(const unsigned char* f, size_t n, uint64_t* out) {
  if (n && (f[0] & 0x80)) {  // base-256
    uint64_t v = f[0] & 0x7F;
    for (size_t i = 1; i < n; ++i) {
      if (v >> 55) return false;
      v = (v << 8) | f[i];
    }
    *out = v;
    return true;
  }
  uint64_t v = 0;
  size_t i = 0;
  while (i < n && (f[i] == ' ' || f[i] == 0)) ++i;
  bool any = false;
  for (; i < n && f[i] >= '0' && f[i] <= '7'; ++i) {
    if (v >> 60) return false;
    v = v * 8 + (f[i] - '0');
    any = true;
  }
  for (; i < n; ++i)
    if (f[i] != ' ' && f[i] != 0) return false;
  *out = any ? v : 0;
  return true;
}

std::string cstr(const unsigned char* p, size_t n) {
  size_t k = 0;
  while (k < n && p[k]) ++k;
  return std::string(reinterpret_cast<const char*>(p), k);
}

class TarIn {
 public:
  explicit TarIn(GzIn& g) : g_(g) {}
  // false at the end (*err empty) or on failure.
  bool next(TarHeader* h, std::string* err) {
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
  template <typename Sink>
  bool copy(Sink sink, std::string* err) {
    unsigned char buf[kBuf];
    while (left_ > 0) {
      size_t n = size_t(std::min<uint64_t>(left_, sizeof buf));
      if (!g_.read(buf, n, err)) return false;
      left_ -= n;
      pending_ -= n;
      if (!sink(reinterpret_cast<const char*>(buf), n)) return *err = "write: " + sysErr(errno), false;
    }
    return true;
  }

 private:
  static bool parsePax(const std::string& body, std::map<std::string, std::string>* out) {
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

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// A link already lying in the destination on the way to a target (a
// junction to another folder, say) would carry the write outside it. Every
// entry's way is checked before anything is written; as nothing changes on
// disk meanwhile, a folder once found not to be a link is not asked again,
// and below a missing one nothing can lie at all.
class linkCheck {
 public:
  explicit linkCheck(const std::string& destAbs) : dest_(destAbs) {}
  std::string way(const std::string& target, std::string_view name) {
    for (size_t i = dest_.size() + 1; i <= target.size(); ++i) {
      if (i < target.size() && target[i] != '\\') continue;
      std::string step = target.substr(0, i);
      if (missing_.count(step)) return "";
      if (plain_.count(step)) continue;
      switch (kindOf(step)) {
        case pathKind::link: return Format("不安全的压缩包条目路径（越界）: %q", name);
        case pathKind::missing: missing_.insert(std::move(step)); return "";
        case pathKind::other: plain_.insert(std::move(step)); break;
      }
    }
    return "";
  }

 private:
  const std::string& dest_;
  std::unordered_set<std::string> plain_, missing_;
};

// A size for the room messages: gigabytes where they help.
std::string roomText(uint64_t n) {
  if (n >= (uint64_t(1) << 30)) return Format("%.2f GB", double(n) / double(uint64_t(1) << 30));
  return humanSizeMB(int64_t(n));
}

}  // namespace

uint64_t unpackMargin(uint64_t volumeTotal) {
  constexpr uint64_t kMiB = uint64_t(1) << 20;
  uint64_t m = std::clamp<uint64_t>(volumeTotal / 100, 256 * kMiB, 2048 * kMiB);
  return std::min(m, volumeTotal / 10);
}

uint64_t roomFor(uint64_t statedSize, uint64_t sofar) {
  constexpr uint64_t kCluster = 4096;
  uint64_t clusters = statedSize / kCluster + (statedSize % kCluster != 0);
  uint64_t bytes = clusters > (UINT64_MAX - kCluster) / kCluster ? UINT64_MAX : (clusters + 1) * kCluster;
  return bytes > UINT64_MAX - sofar ? UINT64_MAX : sofar + bytes;
}

std::string checkRoom(uint64_t need, const volumeRoom& room) {
  uint64_t margin = unpackMargin(room.total);
  if (room.avail >= margin && need <= room.avail - margin) return "";
  return Format("目标磁盘空间不足：解压约需 %s，目标磁盘可用 %s，且须保留 %s 空闲，已停止（未写入任何文件）",
                roomText(need), roomText(room.avail), roomText(margin));
}

json::Value entryJSON(const archEntry& e) {
  json::Value v = json::Value::object();
  v["name"] = e.Name;
  v["raw"] = e.Raw;
  v["size"] = e.Size;
  v["compressed"] = e.Compressed;
  v["modified"] = e.Modified;
  v["encoding"] = e.Encoding;
  v["is_dir"] = e.IsDir;
  return v;
}

std::string sniffFormat(const std::string& path, std::string* format) {
  File f;
  std::string err;
  if (!f.open(path, L"rb", &err)) return err;
  unsigned char b[4];
  size_t n = fread(b, 1, 4, f.f);
  if (n >= 2 && b[0] == 'P' && b[1] == 'K') return *format = "zip", "";
  if (n >= 2 && b[0] == 0x1F && b[1] == 0x8B) return *format = "targz", "";
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.find_last_of('.');
  std::string ext = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? ToLowerASCII(path.substr(dot)) : "";
  if (ext == ".gz" || ext == ".tgz") return *format = "targz", "";
  if (ext == ".zip") return *format = "zip", "";
  return "无法识别的压缩包格式（仅支持 zip 与 tar.gz/tgz）";
}

bool containsCJK(std::string_view b) {
  for (size_t i = 0; i < b.size();) {
    char32_t r;
    size_t n = DecodeRune(b, i, r);
    if (n == 0) r = 0xFFFD, n = 1;  // a broken sequence reads as U+FFFD
    if (r >= 0x2E80) return true;
    i += n;
  }
  return false;
}

std::pair<std::string, std::string> decodeEntryName(std::string_view raw, bool utf8Flag) {
  if (!hasNonASCII(raw)) return {std::string(raw), "ascii"};
  if (utf8Flag) return {std::string(raw), "utf8"};
  if (validUTF8(raw) && containsCJK(raw)) return {std::string(raw), "utf8"};
  return {decodeGBKFull(raw), "gbk"};
}

std::string safeJoin(const std::string& dest, std::string_view name, std::string* target) {
  switch (JoinInside(dest, name, target)) {
    case PathFault::None: return "";
    case PathFault::Drive: return Format("不安全的压缩包条目路径（绝对路径）: %q", name);
    case PathFault::DotDot: return Format("不安全的压缩包条目路径（包含 ..）: %q", name);
    case PathFault::Escapes: return Format("不安全的压缩包条目路径（越界）: %q", name);
    default: return Format("不安全的压缩包条目路径: %q", name);
  }
}

std::string slashJoin(const std::vector<std::string>& parts) {
  std::string out;
  for (std::string p : parts) {
    std::replace(p.begin(), p.end(), '\\', '/');
    size_t a = p.find_first_not_of('/');
    if (a == std::string::npos) continue;
    size_t b = p.find_last_not_of('/');
    p = p.substr(a, b - a + 1);
    if (p.empty() || p == ".") continue;
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

std::string PackArchive(const std::vector<std::string>& paths, const std::string& out, const std::string& formatIn,
                        const std::string& baseIn, packResult* res) {
  if (paths.empty()) return "未提供要打包的路径";
  std::string format = ToLowerASCII(TrimSpace(formatIn));
  if (format.empty()) format = "zip";
  if (format != "zip" && format != "targz") return Format("不支持的打包格式 %q（仅支持 zip / targz）", format);
  if (TrimSpace(out).empty()) return "未提供输出文件路径";
  std::string outAbs, err;
  if (!absPath(out, &outAbs, &err)) return Format("输出路径无效: %s", err);
  std::string base(TrimSpace(baseIn)), baseAbs;
  if (!base.empty()) {
    if (!absPath(base, &baseAbs, &err)) return Format("基础目录无效: %s", err);
    struct _stat64 st;
    if (!statPath(baseAbs, &st) || !(st.st_mode & _S_IFDIR)) return Format("基础目录不存在或不是目录: %s", baseAbs);
  }
  std::vector<archItem> items;
  std::set<std::string> seen;
  const std::string outKey = fold(outAbs);
  auto addItem = [&](std::string rel, const std::string& local, bool dir, int64_t size, int64_t mtime) {
    std::replace(rel.begin(), rel.end(), '\\', '/');
    size_t a = rel.find_first_not_of('/');
    rel = a == std::string::npos ? "" : rel.substr(a, rel.find_last_not_of('/') - a + 1);
    if (rel.empty() || rel == "." || seen.count(rel)) return;
    // The archive being written is never read into itself.
    if (!dir && fold(local) == outKey) return;
    seen.insert(rel);
    items.push_back({rel, local, dir, dir ? 0 : size, mtime});
  };
  for (const std::string& raw : paths) {
    std::string p(TrimSpace(raw));
    if (p.empty()) continue;
    std::string pAbs;
    if (!absPath(p, &pAbs, &err)) return Format("路径无效: %s", p);
    std::error_code ec;
    fs::file_status st = fs::symlink_status(fs::path(Widen(pAbs)), ec);
    if (ec || !fs::exists(st)) return Format("路径不存在: %s", p);
    std::string prefix;
    if (!baseAbs.empty()) {
      std::string fb = fold(baseAbs), fp = fold(pAbs);
      std::string rel;
      if (fp == fb) rel = ".";
      else if (fp.size() > fb.size() && fp.compare(0, fb.size(), fb) == 0 && (fp[fb.size()] == '\\' || fb.back() == '\\'))
        rel = pAbs.substr(fb.back() == '\\' ? fb.size() : fb.size() + 1);
      else
        return Format("路径不在基础目录下: %s", p);
      if (rel.rfind("..", 0) == 0) return Format("路径不在基础目录下: %s", p);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      prefix = rel;
    } else {
      size_t i = pAbs.find_last_of('\\');
      prefix = i == std::string::npos ? pAbs : pAbs.substr(i + 1);
    }
    if (prefix == ".") prefix.clear();
    struct _stat64 info;
    if (!fs::is_directory(st)) {
      if (statPath(pAbs, &info)) addItem(prefix, pAbs, false, int64_t(info.st_size), int64_t(info.st_mtime));
      continue;
    }
    // The folder first, then each folder's names in byte order, depth first;
    // links to folders are not followed. One listing per folder tells each
    // entry's kind, size and time: no question per file.
    std::string walkErr;
    // A folder whose time could not be read is walked but not listed itself.
    std::function<bool(const std::string&, const std::string&, const int64_t*)> walk =
        [&](const std::string& dir, const std::string& rel, const int64_t* mtime) -> bool {
      if (mtime) {
        if (rel.empty()) {
          if (!prefix.empty()) addItem(prefix, dir, true, 0, *mtime);
        } else {
          addItem(slashJoin({prefix, rel}), dir, true, 0, *mtime);
        }
      }
      std::vector<dirEntry> children;
      if (std::string e = listDir(dir, &children); !e.empty()) {
        walkErr = Format("遍历目录失败 %s: %v", p, e);
        return false;
      }
      std::sort(children.begin(), children.end(),
                [](const dirEntry& a, const dirEntry& b) { return a.name < b.name; });
      for (const dirEntry& c : children) {
        if (c.link) continue;
        std::string child = dir + "\\" + c.name;
        std::string childRel = rel.empty() ? c.name : rel + "/" + c.name;
        if (c.dir) {
          if (!walk(child, childRel, &c.mtime)) return false;
          continue;
        }
        addItem(slashJoin({prefix, childRel}), child, false, c.size, c.mtime);
      }
      return true;
    };
    bool topKnown = statPath(pAbs, &info);
    int64_t top = topKnown ? int64_t(info.st_mtime) : 0;
    if (!walk(pAbs, "", topKnown ? &top : nullptr)) return walkErr;
  }
  if (items.empty()) return "没有可打包的内容";
  std::string parent = parentDir(outAbs);
  if (!parent.empty() && !makeDirs(parent, &err)) return Format("无法创建输出目录: %v", err);
  // The archive is written beside out and moved over it only once whole: a
  // pack that fails part way leaves an archive already there as it was, and
  // no part of the new one.
  struct _stat64 outSt;
  bool replacing = statPath(outAbs, &outSt);
  if (replacing && (outSt.st_mode & _S_IFDIR)) return Format("无法创建输出文件: open %s: %s", outAbs, sysErr(EACCES));
  struct Discard {
    std::string path;
    bool keep = false;
    ~Discard() {
      if (!keep) _wremove(Widen(path).c_str());
    }
  } tmp{TempPathBeside(outAbs)};
  File outF;
  if (!outF.open(tmp.path, L"w+b", &err)) {
    tmp.keep = true;  // never made
    return Format("无法创建输出文件: open %s: %s", outAbs, sysErr(errno));
  }
  // Headers and small members go out in quarter-megabyte writes, not one
  // system call per few kilobytes.
  setvbuf(outF.f, nullptr, _IOFBF, 256u << 10);
  int64_t orig = 0;
  int count = 0;
  std::vector<char> buf(kBuf);
  readAhead ahead(items);
  auto copyFile = [&](const archItem& it, auto put) -> std::string {
    readAhead::slot s = ahead.next();
    if (!s.err.empty()) return s.err;
    std::string e;
    if (s.whole) {
      if (!s.bytes.empty() && !put(s.bytes.data(), s.bytes.size(), &e)) return Format("压缩文件失败 %s: %v", it.local, e);
      return "";
    }
    File in;
    if (!in.open(it.local, L"rb", &e)) return Format("读取文件失败 %s: %v", it.local, e);
    for (;;) {
      size_t n = fread(buf.data(), 1, buf.size(), in.f);
      if (n == 0) {
        if (ferror(in.f)) return Format("压缩文件失败 %s: %v", it.local, "read " + it.local + ": " + sysErr(errno));
        break;
      }
      if (!put(buf.data(), n, &e)) return Format("压缩文件失败 %s: %v", it.local, e);
    }
    return "";
  };
  if (format == "zip") {
    ZipOut z(outF.f);
    for (const archItem& it : items) {
      if (!z.begin(it, &err)) return Format("写入压缩包失败: %v", err);
      if (!it.dir) {
        std::string e = copyFile(it, [&](const char* p, size_t n, std::string* er) { return z.data(p, n, er); });
        if (!e.empty()) return e;
        if (!z.end(&err)) return Format("压缩文件失败 %s: %v", it.local, err);
        orig += it.size;
      }
      ++count;
    }
    if (!z.finish(&err)) return Format("完成压缩包写入失败: %v", err);
  } else {
    TarOut t(outF.f, latin1Name(outAbs));
    if (!t.ok()) return "写入压缩包失败: gzip init failed";
    for (const archItem& it : items) {
      if (!t.header(it, &err)) return Format("写入压缩包失败: %v", err);
      if (!it.dir) {
        std::string e = copyFile(it, [&](const char* p, size_t n, std::string* er) { return t.data(p, n, er); });
        if (!e.empty()) return e;
        if (!t.endEntry(&err)) return Format("写入压缩包失败: %v", err);
        orig += it.size;
      }
      ++count;
    }
    if (!t.closeTar(&err)) return Format("完成压缩包写入失败: %v", err);
    if (!t.closeGzip(&err)) return Format("完成 gzip 写入失败: %v", err);
  }
  if (fflush(outF.f) != 0) return Format("读取输出文件失败: %v", sysErr(errno));
  int64_t size = _ftelli64(outF.f);
  if (_fseeki64(outF.f, 0, SEEK_END) == 0) size = _ftelli64(outF.f);
  if (size < 0) return Format("读取输出文件失败: %v", sysErr(errno));
  // The old archive goes only for one that is on the disk, not in a cache.
  if (replacing && _commit(_fileno(outF.f)) != 0) return Format("完成压缩包写入失败: %v", sysErr(errno));
  if (outF.close() != 0) return Format("完成压缩包写入失败: %v", sysErr(errno));
  tmp.keep = true;
  if (!CommitTemp(tmp.path, outAbs, &err)) return Format("无法创建输出文件: %v", err);
  *res = {outAbs, size, orig, count};
  return "";
}

std::string UnpackArchive(const std::string& src, const std::string& dest, int* count, std::string* destAbs) {
  std::string format, err;
  if (std::string e = sniffFormat(src, &format); !e.empty()) return e;
  if (!absPath(dest, destAbs, &err)) return Format("目标目录无效: %v", err);
  File f;
  if (!f.open(src, L"rb", &err)) return err;
  setvbuf(f.f, nullptr, _IOFBF, kBuf);  // small members come out of one read of many
  int n = 0;
  folderMaker folders;
  linkCheck links(*destAbs);
  outFile out;
  // Found by the check pass: the room the entries take on the volume and the
  // sum of their stated sizes, which the bytes written may never pass.
  uint64_t need = 0, stated = 0, written = 0;
  auto tally = [&](uint64_t size) {
    need = roomFor(size, need);
    stated = size > UINT64_MAX - stated ? UINT64_MAX : stated + size;
  };
  // Once per unpack, before the destination is made: one question to the
  // system, not one per file.
  auto roomCheck = [&]() -> std::string {
    volumeRoom room;
    if (std::string e = roomAt(*destAbs, &room); !e.empty()) return Format("无法读取目标磁盘的可用空间: %v", e);
    return checkRoom(need, room);
  };
  auto writeTo = [&](const std::string& target, const std::string& shown, const int64_t* time,
                     auto&& pump) -> std::string {
    if (std::string e = folders.make(parentDir(target)); !e.empty()) return Format("创建目录失败 %s: %v", shown, e);
    if (std::string e = out.create(target); !e.empty()) return Format("写入文件失败 %s: %v", shown, e);
    bool over = false;
    auto sink = [&](const char* p, size_t k) {
      if (k > stated - written) return over = true, false;
      written += k;
      return out.write(p, k);
    };
    std::string e;
    if (!pump(sink, &e)) {
      if (over) e = "解压内容超过压缩包声明的总大小，已停止";
      else if (!out.failure().empty()) e = out.failure();
      out.abandon();  // no half-written file stays
      return Format("解压文件失败 %s: %v", shown, e);
    }
    if (e = out.finish(time); !e.empty()) return Format("解压文件失败 %s: %v", shown, e);
    return "";
  };
  if (format == "zip") {
    std::vector<ZipEntry> entries;
    if (!readCentral(f.f, &entries, &err)) return Format("读取 zip 失败: %v", err);
    std::vector<std::string> names;
    for (const ZipEntry& z : entries) {
      auto [name, enc] = decodeEntryName(z.raw, z.flags & 0x800);
      std::string t;
      if (std::string e = safeJoin(*destAbs, z.raw, &t); !e.empty()) return e;
      if (std::string e = safeJoin(*destAbs, name, &t); !e.empty()) return e;
      if (std::string e = links.way(t, name); !e.empty()) return e;
      names.push_back(name);
      tally(z.isDir() ? 0 : z.usize);
    }
    if (std::string e = roomCheck(); !e.empty()) return e;
    if (err = folders.make(*destAbs); !err.empty()) return Format("无法创建目标目录: %v", err);
    memberReader reader;
    for (size_t i = 0; i < entries.size(); ++i) {
      const ZipEntry& z = entries[i];
      std::string target;
      safeJoin(*destAbs, names[i], &target);
      int64_t t;
      bool timed = z.unixTime(&t);
      if (z.isDir()) {
        if (err = folders.make(target); !err.empty()) return Format("创建目录失败 %s: %v", names[i], err);
        if (timed) setTimes(target, t);
      } else {
        std::string e = writeTo(target, names[i], timed ? &t : nullptr,
                                [&](auto& sink, std::string* er) { return reader.read(f.f, z, sink, er); });
        if (!e.empty()) return e;
      }
      ++n;
    }
  } else {
    {
      GzIn g(f.f);
      if (!g.init(&err)) return Format("读取 gzip 失败: %v", err);
      TarIn t(g);
      TarHeader h;
      while (t.next(&h, &err)) {
        std::string target;
        if (std::string e = safeJoin(*destAbs, h.name, &target); !e.empty()) return e;
        if (std::string e = links.way(target, h.name); !e.empty()) return e;
        tally(h.type == '5' ? 0 : h.size);
      }
      if (!err.empty()) return Format("读取 tar 失败: %v", err);
    }
    if (std::string e = roomCheck(); !e.empty()) return e;
    if (_fseeki64(f.f, 0, SEEK_SET) != 0) return sysErr(errno);
    GzIn g(f.f);
    if (!g.init(&err)) return Format("读取 gzip 失败: %v", err);
    if (err = folders.make(*destAbs); !err.empty()) return Format("无法创建目标目录: %v", err);
    TarIn t(g);
    TarHeader h;
    while (t.next(&h, &err)) {
      std::string target;
      if (std::string e = safeJoin(*destAbs, h.name, &target); !e.empty()) return e;
      if (h.type == '5') {
        if (err = folders.make(target); !err.empty()) return Format("创建目录失败 %s: %v", h.name, err);
      } else {
        // Links and every other kind become plain files: nothing here ever
        // makes a link that a later entry could be written through.
        std::string e = writeTo(target, h.name, h.hasTime ? &h.mtime : nullptr,
                                [&](auto& sink, std::string* er) { return t.copy(sink, er); });
        if (!e.empty()) return e;
      }
      ++n;
    }
    if (!err.empty()) return Format("读取 tar 失败: %v", err);
  }
  *count = n;
  return "";
}

std::string ListArchive(const std::string& src, std::string* hint, std::vector<archEntry>* entries) {
  std::string format, err;
  if (std::string e = sniffFormat(src, &format); !e.empty()) return e;
  File f;
  if (!f.open(src, L"rb", &err)) return err;
  entries->clear();
  if (format == "zip") {
    std::vector<ZipEntry> zs;
    if (!readCentral(f.f, &zs, &err)) return Format("读取 zip 失败: %v", err);
    for (const ZipEntry& z : zs) {
      auto [name, enc] = decodeEntryName(z.raw, z.flags & 0x800);
      entries->push_back({name, z.raw, int64_t(z.usize), int64_t(z.csize), z.modified(), enc, z.isDir()});
    }
  } else {
    GzIn g(f.f);
    if (!g.init(&err)) return Format("读取 gzip 失败: %v", err);
    TarIn t(g);
    TarHeader h;
    uint64_t n = 0;
    while (t.next(&h, &err)) {
      if (++n > kMaxEntries) return "读取 tar 失败: archive/tar: too many entries";
      auto [name, enc] = decodeEntryName(h.name, true);
      entries->push_back({name, h.name, int64_t(h.size), int64_t(h.size), h.hasTime ? stamp(localOf(h.mtime)) : "",
                          enc, h.type == '5'});
    }
    if (!err.empty()) return Format("读取 tar 失败: %v", err);
  }
  bool gbk = false, utf8 = false;
  for (const archEntry& e : *entries) {
    gbk |= e.Encoding == "gbk";
    utf8 |= e.Encoding == "utf8";
  }
  *hint = gbk && utf8 ? "mixed" : gbk ? "gbk" : utf8 ? "utf8" : "ascii";
  return "";
}

}  // namespace hx::arch
