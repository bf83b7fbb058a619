/*
 * Finds a zip's central directory from the end of the archive, turns its records into ZipEntry
 * values, and reads single members into strings under a cap. readCentral comes first, because the
 * offset, sizes, method and CRC it stores are what readMember passes to MemberReader. The ZipEntry
 * methods work on those stored fields alone and never touch the source.
 */
#include "frame/archive/zip_read.h"

namespace hx::archive {

bool ZipEntry::isDir() const {
  if (!raw.empty() && raw.back() == '/') return true;
  int sys = creator >> 8;
  // Unix-like makers keep the file mode in the upper 16 bits: 0x41ED0000 gives 0x41ED, whose type
  // bits 0x4000 mean a directory.
  if (sys == 3 || sys == 19) return ((extAttrs >> 16) & 0xF000) == 0x4000;
  if (sys == 0 || sys == 11 || sys == 14) return extAttrs & 0x10;
  return false;
}

Civil ZipEntry::dosCivil() const {
  // Date 0x5A21 is 45, 1, 1, or 2025-01-01. Seconds are stored halved, hence the doubling.
  return {1980 + (dosDate >> 9), (dosDate >> 5) & 0xF,  dosDate & 0x1F,
          dosTime >> 11,         (dosTime >> 5) & 0x3F, (dosTime & 0x1F) * 2};
}

bool ZipEntry::unixTime(int64_t* t) const {
  if (hasExtTime) return *t = extTime, true;
  if (!hasDos()) return false;
  *t = unixOfUTC(dosCivil());
  return true;
}

std::string ZipEntry::modified() const {
  if (!hasDos() && !hasExtTime) return "";
  if (!hasExtTime) return stamp(dosCivil());
  if (!hasDos()) return stamp(utcOf(extTime));
  // The DOS time is the packer's local clock and extTime is UTC, so their difference is the
  // packer's zone offset. DOS seconds are coarse, so it is rounded to whole minutes: 18:00:00
  // against 10:00:01 UTC gives 28799, rounded to 28800, and prints 18:00:01. Negative offsets are
  // mirrored because division truncates toward zero.
  int64_t offset = unixOfUTC(dosCivil()) - extTime;
  offset = (offset >= 0 ? (offset + 30) / 60 : -((-offset + 30) / 60)) * 60;
  return stamp(utcOf(extTime + offset));
}

bool readCentral(Source& f, std::vector<ZipEntry>* out, std::string* err) {
  *err = kBadZip;
  int64_t fsize = f.size();
  if (fsize < 22) return false;
  // The archive comment's length is a 16-bit field, so the end record starts within this many
  // bytes of the end.
  size_t tail = size_t(std::min<int64_t>(fsize, 65535 + 22));
  std::vector<unsigned char> t(tail);
  if (!readAt(f, uint64_t(fsize) - tail, t.data(), tail)) return false;
  int64_t pos = -1;
  // Searching backward takes the last signature whose comment fits in the tail; a chance match
  // with an overlong comment is passed over.
  for (int64_t i = int64_t(tail) - 22; i >= 0; --i)
    if (rd32(&t[size_t(i)]) == 0x06054b50 && size_t(i) + 22 + rd16(&t[size_t(i) + 20]) <= tail) {
      pos = i;
      break;
    }
  if (pos < 0) return false;
  uint64_t eocdAt = uint64_t(fsize) - tail + uint64_t(pos);
  const unsigned char* e = &t[size_t(pos)];
  uint64_t count = rd16(e + 10), size = rd32(e + 12), start = rd32(e + 16);
  // A Zip64 locator, when present, sits directly before the end record, and its record replaces
  // all three values.
  if (eocdAt >= 20) {
    unsigned char loc[20];
    if (readAt(f, eocdAt - 20, loc, 20) && rd32(loc) == 0x07064b50) {
      unsigned char e64[56];
      uint64_t at = rd64(loc + 8);
      if (!readAt(f, at, e64, 56) || rd32(e64) != 0x06064b50) return false;
      count = rd64(e64 + 32);
      size = rd64(e64 + 40);
      start = rd64(e64 + 48);
    }
  }
  // start is checked before it is subtracted, so the last comparison cannot wrap.
  if (size > kMaxCentralDir || count > kMaxEntries || start > uint64_t(fsize) || size > uint64_t(fsize) - start) {
    *err = size > kMaxCentralDir || count > kMaxEntries ? "zip: central directory too large" : kBadZip;
    return false;
  }
  std::vector<unsigned char> cd(static_cast<size_t>(size));
  if (size && !readAt(f, start, cd.data(), cd.size())) return false;
  size_t p = 0;
  // Earlier failures leave *out as it was; a bad record further on leaves the entries before it.
  out->clear();
  // The count is only a claim, but a record takes at least 46 bytes: 92 bytes claiming a million
  // entries reserve room for 3.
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
      // An overrunning extra field ends the walk without refusing the entry.
      if (k + 4 + len > xl) break;
      const unsigned char* v = x + k + 4;
      if (tag == 0x0001) {
        // Zip64 stores only the values whose 32-bit slot is all ones, in this order, so q advances
        // only when one is taken. If just the offset is maxed, it is read from v + 0.
        size_t q = 0;
        auto take = [&](uint64_t* field) {
          if (*field == kMax32 && q + 8 <= len) *field = rd64(v + q), q += 8;
        };
        take(&z.usize);
        take(&z.csize);
        take(&z.offset);
      } else if (tag == 0x5455 && len >= 5 && (v[0] & 1)) {
        z.hasExtTime = true;
        // Signed 32-bit seconds after the flag byte: 0xFFFFFFFF is -1, one second before 1970.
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

bool readMember(MemberReader& r, Source& s, const ZipEntry& z, uint64_t cap, std::string* out, bool* cut,
                std::string* err) {
  *cut = false;
  out->clear();
  if (z.flags & 1) return *err = "zip: unsupported encryption", false;
  bool full = false;
  auto sink = [&](const char* p, size_t n) {
    // out never grows past cap, so the subtraction cannot wrap; a piece that exactly fills the
    // room is not a cut.
    if (n > cap - out->size()) {
      out->append(p, size_t(cap - out->size()));
      return full = true, false;
    }
    out->append(p, n);
    return true;
  };
  // The reader reports a sink's refusal as a failure, so full separates reaching the cap from a
  // real error. A cut member's CRC is not checked.
  if (r.read(s, z, sink, err)) return true;
  if (!full) return false;
  err->clear();
  *cut = true;
  return true;
}

}  // namespace hx::archive
