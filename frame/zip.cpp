/*
 * Writes and reads ZIP archives with stored or deflated members, within the 32-bit limits of the
 * plain format. Writer sends each member's header and data through Put, to a sink or into its own
 * buffer, and remembers what the central directory needs; Finish writes that directory and closes
 * the writer. Reader goes the other way: Open finds the end record and lists the entries from the
 * directory, and Read then unpacks one entry and checks its CRC. The fixed sizes used throughout
 * are 30 bytes for a local header, 46 for a directory entry and 22 for the end record.
 */
#include "frame/zip.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace hx::zip {
namespace {

// Sizes and offsets are stored in 32-bit fields, so members and the whole archive are held to this
// limit before any value is narrowed.
constexpr uint64_t kMax32 = std::numeric_limits<uint32_t>::max();

void Le16(std::string& s, uint32_t v) {
  s.push_back(char(v & 0xFF));
  s.push_back(char((v >> 8) & 0xFF));
}
void Le32(std::string& s, uint32_t v) {
  Le16(s, v & 0xFFFF);
  Le16(s, v >> 16);
}

bool Error(std::string* err, std::string msg) {
  if (err) *err = std::move(msg);
  return false;
}

uint16_t Flags(std::string_view name) {
  // The loop variable must be unsigned: as a signed char, a byte such as 0xE4 would be negative
  // and never reach 0x80.
  for (unsigned char c : name)
    if (c >= 0x80) return 0x0800;  // the name is UTF-8
  return 0;
}

}  // namespace

bool Deflate(std::string_view in, std::string* out, std::string* err) {
  z_stream z{};
  // Negative window bits select raw deflate without the zlib header and checksum, as ZIP members
  // need; Read inflates with the same -15.
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    return Error(err, "zip: deflateInit failed");
  std::string res;
  char buf[65536];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  int rc = Z_OK;
  size_t left = in.size();
  do {
    // avail_in is 32 bits wide: feed large inputs in slices.
    if (z.avail_in == 0 && left > 0) {
      uInt n = uInt(std::min<size_t>(left, 1u << 30));
      z.avail_in = n;
      left -= n;
    }
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    // Z_FINISH may be passed only once the last slice has been handed over. The loop then goes on
    // until the stream ends, as one 64 KB buffer may not hold all that is left.
    rc = deflate(&z, left == 0 ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR) break;
    res.append(buf, sizeof buf - z.avail_out);
  } while (rc != Z_STREAM_END);
  deflateEnd(&z);
  if (rc != Z_STREAM_END) return Error(err, "zip: deflate failed");
  *out = std::move(res);
  return true;
}

Writer::Writer() = default;
Writer::Writer(Sink sink) : sink_(std::move(sink)) {}

bool Writer::Put(std::string_view bytes, std::string* err) {
  if (sink_) {
    if (!sink_(bytes)) {
      // The sink may have taken part of the bytes, so the archive cannot be continued: Add and
      // Finish refuse from here on.
      failed_ = true;
      return Error(err, "zip: write failed");
    }
  } else {
    buf_.append(bytes);
  }
  written_ += bytes.size();
  return true;
}

bool Writer::Add(std::string_view name, std::string_view bytes, Method m, std::string* err) {
  if (done_ || failed_) return Error(err, "zip: writer closed");
  if (name.empty() || name.size() > 0xFFFF) return Error(err, "zip: bad member name");
  for (const Member& mb : members_)
    if (mb.name == name) return Error(err, "zip: duplicate member " + std::string(name));
  if (bytes.size() > kMax32) return Error(err, "zip: member too large");
  std::string packed;
  std::string_view body = bytes;
  if (m == Method::Deflate) {
    if (!Deflate(bytes, &packed, err)) return false;
    body = packed;
  }
  // Checked before anything is written, so a refused member leaves the archive as it was and the
  // writer usable. It also makes the narrowing of written_ to a 32-bit offset below lossless.
  if (written_ + 30 + name.size() + body.size() > kMax32) return Error(err, "zip: archive too large");
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::string_view rest = bytes; !rest.empty();) {
    uInt n = uInt(std::min<size_t>(rest.size(), 1u << 30));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(rest.data()), n);
    rest.remove_prefix(n);
  }
  // The offset is where the local header starts. If the first member is "a.txt" with 3 stored
  // bytes, it takes 30 + 5 + 3 = 38 bytes and the second gets offset 38.
  Member mb{std::string(name), uint16_t(m), uint32_t(crc), uint32_t(body.size()), uint32_t(bytes.size()),
            uint32_t(written_)};
  std::string h;
  Le32(h, 0x04034b50);
  Le16(h, 20);
  Le16(h, Flags(name));
  Le16(h, mb.method);
  Le16(h, 0);  // time
  Le16(h, 0);  // date
  Le32(h, mb.crc);
  Le32(h, mb.csize);
  Le32(h, mb.usize);
  Le16(h, uint32_t(name.size()));
  Le16(h, 0);
  h.append(name);
  if (!Put(h, err) || !Put(body, err)) return false;
  // Listed only after both writes succeeded, so the directory names no member whose data is
  // incomplete.
  members_.push_back(std::move(mb));
  return true;
}

bool Writer::Finish(std::string* err) {
  if (done_ || failed_) return Error(err, "zip: writer closed");
  if (members_.size() > 0xFFFF) return Error(err, "zip: too many members");
  uint64_t start = written_;
  std::string cd;
  for (const Member& mb : members_) {
    Le32(cd, 0x02014b50);
    Le16(cd, 20);  // made by: MS-DOS, 2.0
    Le16(cd, 20);
    Le16(cd, Flags(mb.name));
    Le16(cd, mb.method);
    Le16(cd, 0);
    Le16(cd, 0);
    Le32(cd, mb.crc);
    Le32(cd, mb.csize);
    Le32(cd, mb.usize);
    Le16(cd, uint32_t(mb.name.size()));
    Le16(cd, 0);  // extra
    Le16(cd, 0);  // comment
    Le16(cd, 0);  // disk
    Le16(cd, 0);  // internal attributes
    Le32(cd, 0);  // external attributes
    Le32(cd, mb.offset);
    cd.append(mb.name);
  }
  uint32_t cdSize = uint32_t(cd.size());
  if (start + cdSize + 22 > kMax32) return Error(err, "zip: archive too large");
  Le32(cd, 0x06054b50);
  Le16(cd, 0);
  Le16(cd, 0);
  Le16(cd, uint32_t(members_.size()));
  Le16(cd, uint32_t(members_.size()));
  Le32(cd, cdSize);
  Le32(cd, uint32_t(start));
  Le16(cd, 0);
  if (!Put(cd, err)) return false;
  done_ = true;
  return true;
}

}  // namespace hx::zip

// ---- reading ----

namespace hx::zip {
namespace {

// Little-endian, with no bounds check: the caller makes sure the bytes exist. The uint8_t casts
// keep bytes from 0x80 up from being sign-extended.
uint32_t Rd16(std::string_view b, uint64_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8;
}
uint32_t Rd32(std::string_view b, uint64_t at) { return Rd16(b, at) | Rd16(b, at + 2) << 16; }

}  // namespace

bool Reader::Open(std::string_view archive, std::string* err) {
  buf_ = archive;
  entries_.clear();
  const uint64_t n = archive.size();
  if (n < 22) return Error(err, "zip: not a valid zip file");
  // The end record sits in the last 22 + 65535 bytes (its comment is at most that long).
  uint64_t lo = n > 22 + 65535 ? n - 22 - 65535 : 0;
  uint64_t eocd = UINT64_MAX;
  // Searches backwards, testing i before it is decremented so that the unsigned index cannot wrap
  // at 0. For n = 100000 it runs from 99978 down to 34443; for n = 22 it tries only 0. A signature
  // counts only if the comment length after it fits in the file.
  for (uint64_t i = n - 22 + 1; i-- > lo;) {
    if (Rd32(archive, i) == 0x06054b50 && i + 22 + Rd16(archive, i + 20) <= n) {
      eocd = i;
      break;
    }
  }
  if (eocd == UINT64_MAX) return Error(err, "zip: not a valid zip file");
  uint64_t count = Rd16(archive, eocd + 10);
  uint64_t cdSize = Rd32(archive, eocd + 12), cdOff = Rd32(archive, eocd + 16);
  if (cdOff + cdSize > eocd) return Error(err, "zip: not a valid zip file");
  uint64_t p = cdOff, end = cdOff + cdSize;
  for (uint64_t k = 0; k < count; ++k) {
    if (p + 46 > end || Rd32(archive, p) != 0x02014b50) return Error(err, "zip: not a valid zip file");
    Entry e;
    e.method = uint16_t(Rd16(archive, p + 10));
    e.crc = Rd32(archive, p + 16);
    e.csize = Rd32(archive, p + 20);
    e.usize = Rd32(archive, p + 24);
    uint64_t nameLen = Rd16(archive, p + 28), extraLen = Rd16(archive, p + 30), commentLen = Rd16(archive, p + 32);
    e.offset = Rd32(archive, p + 42);
    if (p + 46 + nameLen + extraLen + commentLen > end) return Error(err, "zip: not a valid zip file");
    e.name.assign(archive.substr(p + 46, nameLen));
    if (e.offset + 30 > cdOff) return Error(err, "zip: not a valid zip file");
    entries_.push_back(std::move(e));
    p += 46 + nameLen + extraLen + commentLen;
  }
  return true;
}

bool Reader::Read(const Entry& e, uint64_t cap, std::string* out, std::string* err, bool* cut) const {
  if (cut) *cut = false;
  const std::string_view b = buf_;
  if (e.offset + 30 > b.size() || Rd32(b, e.offset) != 0x04034b50) return Error(err, "zip: not a valid zip file");
  if (Rd16(b, e.offset + 6) & 1) return Error(err, "zip: unsupported encryption");
  // The name and extra lengths come from the local header, because its extra field may differ in
  // length from the directory's. The packed size comes from the directory entry.
  uint64_t data = e.offset + 30 + Rd16(b, e.offset + 26) + Rd16(b, e.offset + 28);
  if (data > b.size() || e.csize > b.size() - data) return Error(err, "zip: not a valid zip file");
  std::string_view src = b.substr(data, e.csize);
  std::string res;
  bool whole = true;
  if (e.method == uint16_t(Method::Store)) {
    // A member over the cap is not an error: with cap 100 and 300 stored bytes, Read returns true
    // with the first 100, and only cut reports it.
    if (src.size() > cap) {
      src = src.substr(0, cap);
      whole = false;
    }
    res.assign(src);
  } else if (e.method == uint16_t(Method::Deflate)) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return Error(err, "zip: inflateInit failed");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(src.data()));
    uint64_t left = src.size();
    char tmp[65536];
    int rc = Z_OK;
    while (true) {
      if (z.avail_in == 0 && left > 0) {
        uInt k = uInt(std::min<uint64_t>(left, 1u << 30));
        z.avail_in = k;
        left -= k;
      }
      z.next_out = reinterpret_cast<Bytef*>(tmp);
      z.avail_out = sizeof tmp;
      rc = inflate(&z, Z_NO_FLUSH);
      size_t got = sizeof tmp - z.avail_out;
      if (res.size() + got > cap) {
        // With cap 100000 the first 65536 bytes fit and a second full buffer does not, so 34464 of
        // it are kept. A member of exactly cap bytes still runs to its end and counts as whole.
        res.append(tmp, size_t(cap - res.size()));
        whole = false;
        break;
      }
      res.append(tmp, got);
      if (rc == Z_STREAM_END) break;
      if (rc != Z_OK && rc != Z_BUF_ERROR) break;
      // No progress and no input left means the stream is truncated, and without this exit the
      // loop would spin. While left is above 0, the next turn feeds another slice instead.
      if (rc == Z_BUF_ERROR && z.avail_in == 0 && left == 0) break;
    }
    inflateEnd(&z);
    if (whole && rc != Z_STREAM_END) return Error(err, "zip: corrupt deflate data");
  } else {
    return Error(err, "zip: unsupported compression algorithm");
  }
  // The CRC covers the whole unpacked content, so a cut result cannot be checked against it.
  if (whole) {
    uLong c = crc32(0L, Z_NULL, 0);
    for (size_t i = 0; i < res.size(); i += 1u << 30)
      c = crc32(c, reinterpret_cast<const Bytef*>(res.data() + i), uInt(std::min<size_t>(res.size() - i, 1u << 30)));
    if (uint32_t(c) != e.crc) return Error(err, "zip: checksum error");
  }
  if (cut) *cut = !whole;
  *out = std::move(res);
  return true;
}

}  // namespace hx::zip
