#pragma once
// The zip reader. It trusts nothing the archive says: the central
// directory's size and entry count are capped before anything is allocated
// and checked against the archive's length, and a member inflates to exactly
// its declared size and CRC (no byte past the declared size reaches the
// caller). Stored and deflated members, Zip64 records, the extended
// timestamp; no encryption.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame/archive/civil.h"
#include "frame/archive/stream.h"
#include "frame/text.h"

namespace hx::archive {

// Bounds on what an archive may make the reader hold or walk.
inline constexpr uint64_t kMaxCentralDir = uint64_t(256) << 20;  // bytes of a zip's central directory
inline constexpr uint64_t kMaxEntries = 2000000;                 // entries of one archive

inline constexpr char kBadZip[] = "zip: not a valid zip file";

struct ZipEntry {
  std::string raw;  // the name's bytes as stored
  uint16_t flags = 0, method = 0, dosTime = 0, dosDate = 0, creator = 0;
  uint32_t crc = 0, extAttrs = 0;
  uint64_t csize = 0, usize = 0, offset = 0;
  bool hasExtTime = false;
  int64_t extTime = 0;
  // A folder by its name's "/" or by the attributes of the system that made it.
  bool isDir() const;
  bool hasDos() const { return dosDate != 0 || dosTime != 0; }
  Civil dosCivil() const;
  // The time the entry carries, as Unix seconds: the extended timestamp,
  // else the MS-DOS date and time read as UTC.
  [[nodiscard]] bool unixTime(int64_t* t) const;
  // The listing's text: the packer's local time.
  std::string modified() const;
};

// The central directory's entries, in their order.
[[nodiscard]] bool readCentral(Source& s, std::vector<ZipEntry>* out, std::string* err);

// Streams members' bytes to a sink; each must inflate to exactly its
// declared size and CRC. One reader serves a whole unpack, so its buffers and
// inflate state are gathered once, not for each of thousands of files; and
// as members mostly follow one another, the few bytes between two (a data
// descriptor, a local header's name) are read past rather than sought, which
// would drop the C runtime's buffer each time.
class MemberReader {
 public:
  MemberReader() : in_(kBuf), out_(kBuf) {}
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;
  ~MemberReader() {
    if (live_) inflateEnd(&s_);
  }
  // sink(const char*, size_t) -> bool; false stops the read (and fails it).
  template <typename Fn>
  [[nodiscard]] bool read(Source& s, const ZipEntry& z, Fn sink, std::string* err);

 private:
  [[nodiscard]] bool take(Source& s, void* p, size_t n) {
    size_t got = s.read(p, n);
    pos_ += got;
    if (got != n) known_ = false;
    return got == n;
  }
  [[nodiscard]] bool moveTo(Source& s, uint64_t at) {
    if (known_ && at >= pos_ && at - pos_ <= sizeof skip_) return take(s, skip_, size_t(at - pos_));
    known_ = s.seek(at);
    pos_ = at;
    return known_;
  }
  std::vector<unsigned char> in_, out_;
  unsigned char skip_[1024];
  uint64_t pos_ = 0;
  bool known_ = false;  // pos_ is where the source reads next
  z_stream s_{};
  bool live_ = false;
};

// A member of an archive in memory, at most cap bytes of it: more and *cut
// is set (the rest is not inflated) and the bytes so far are kept.
[[nodiscard]] bool readMember(MemberReader& r, Source& s, const ZipEntry& z, uint64_t cap, std::string* out, bool* cut,
                              std::string* err);

template <typename Fn>
bool MemberReader::read(Source& s, const ZipEntry& z, Fn sink, std::string* err) {
  unsigned char lh[30];
  if (!moveTo(s, z.offset) || !take(s, lh, 30) || rd32(lh) != 0x04034b50) return *err = kBadZip, false;
  uint64_t dataAt = z.offset + 30 + rd16(lh + 26) + rd16(lh + 28);
  if (!moveTo(s, dataAt)) return *err = kBadZip, false;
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
      if (!take(s, in_.data(), n)) return *err = "unexpected EOF", false;
      left -= n;
      if (!emit(in_.data(), n)) return failed("zip: checksum error");
    }
  } else {
    z_stream& st = s_;
    if (live_ ? inflateReset(&st) != Z_OK : inflateInit2(&st, -15) != Z_OK)
      return *err = "zip: inflate init failed", false;
    live_ = true;
    st.avail_in = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      if (st.avail_in == 0) {
        if (left == 0) return *err = "unexpected EOF", false;
        size_t n = size_t(std::min<uint64_t>(left, in_.size()));
        if (!take(s, in_.data(), n)) return *err = "unexpected EOF", false;
        left -= n;
        st.next_in = in_.data();
        st.avail_in = uInt(n);
      }
      st.next_out = out_.data();
      st.avail_out = uInt(out_.size());
      rc = inflate(&st, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END) return *err = "flate: corrupt input", false;
      if (!emit(out_.data(), out_.size() - st.avail_out)) return failed("zip: checksum error");
    }
  }
  if (made != z.usize || crc != z.crc) return *err = "zip: checksum error", false;
  return true;
}

}  // namespace hx::archive
