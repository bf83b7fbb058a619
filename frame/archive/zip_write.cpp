/*
 * Writes a zip archive front to back into a Sink, so off_ counts the bytes sent and supplies the
 * offsets. A member comes whole through add(), or streamed: begin(), then data() calls and end(),
 * or raw() calls and the end() that takes the CRC and size. Members are written one after another,
 * and the last Rec in cd_ is the one being streamed. finish() turns these records into the central
 * directory, so it has to come last.
 */
#include "frame/archive/zip_write.h"

#include <zlib.h>

#include <algorithm>

#include "frame/archive/civil.h"

namespace hx::archive {
namespace {

bool fail(std::string* err, std::string m) {
  if (err) *err = std::move(m);
  return false;
}

uint16_t utf8Flag(std::string_view name) {
  for (unsigned char c : name)
    if (c >= 0x80) return 0x0800;
  return 0;
}

std::string extTime(uint32_t mtime) {
  std::string e;
  le16(e, 0x5455);
  // Payload length: the flag byte pushed next and the four-byte time.
  le16(e, 5);
  e.push_back(1);
  le32(e, mtime);
  return e;
}

std::string localHeader(uint16_t flags, uint16_t method, uint16_t dosTime, uint16_t dosDate, uint32_t crc,
                        uint32_t csize, uint32_t usize, std::string_view name, std::string_view extra) {
  std::string h;
  le32(h, 0x04034b50);
  le16(h, 20);
  le16(h, flags);
  le16(h, method);
  le16(h, dosTime);
  le16(h, dosDate);
  le32(h, crc);
  le32(h, csize);
  le32(h, usize);
  le16(h, uint16_t(name.size()));
  le16(h, uint16_t(extra.size()));
  h += name;
  h += extra;
  return h;
}

}  // namespace

bool ZipWriter::put(std::string_view s, std::string* err) {
  if (!out_.write(s.data(), s.size())) return fail(err, out_.failure());
  off_ += s.size();
  return true;
}

// One compressor for all members: a fresh one per file would gather and
// clear a quarter megabyte of tables for every small file.
bool ZipWriter::compressor(std::string* err) {
  // The first call creates and initialises the Deflater, later calls only reset it.
  bool ok = def_ ? def_->reset() : (def_ = std::make_unique<Deflater>())->init(nullptr);
  return ok || fail(err, "zip: deflate init failed");
}

bool ZipWriter::begin(const std::string& name, bool dir, int64_t mtime, std::string* err) {
  Rec r;
  r.name = name + (dir ? "/" : "");
  r.dir = dir;
  r.timed = true;
  // Checked with the slash already added, because the header stores the length in 16 bits: a
  // folder's own name may have at most 65,534 bytes.
  if (r.name.size() > 0xFFFF) return fail(err, "zip: FileHeader.Name too long");
  r.flags = utf8Flag(r.name);
  // Bit 3 announces the data descriptor that end() writes, and 8 is deflate. A folder keeps method
  // 0 and has no descriptor.
  if (!dir) r.flags |= 0x8, r.method = 8;
  dosStamp(mtime, &r.dosTime, &r.dosDate);
  r.mtime = uint32_t(mtime);
  // Taken before put() moves off_ on, so it points at the local header.
  r.offset = off_;
  if (!put(localHeader(r.flags, r.method, r.dosTime, r.dosDate, 0, 0, 0, r.name, extTime(r.mtime)), err)) return false;
  cd_.push_back(std::move(r));
  fresh_ = !dir;
  return true;
}

// The compressor is made ready at a member's first bytes, so a member
// deflated elsewhere (raw) costs the writer nothing of it.
bool ZipWriter::ready(std::string* err) {
  if (!fresh_) return true;
  fresh_ = false;
  return compressor(err);
}

bool ZipWriter::data(const char* p, size_t n, std::string* err) {
  if (!ready(err)) return false;
  Rec& r = cd_.back();
  r.crc = uint32_t(crc32(r.crc, reinterpret_cast<const Bytef*>(p), uInt(n)));
  r.usize += n;
  uint64_t w = 0;
  if (!def_->put(p, n, false, out_, &w)) return fail(err, out_.failure());
  r.csize += w;
  // The Deflater writes to out_ without going through put(), so its output must be counted here,
  // or the offsets of later members would be wrong.
  off_ += w;
  return true;
}

bool ZipWriter::end(std::string* err) {
  Rec& r = cd_.back();
  if (r.dir) return true;
  // A member that got no data has not had its compressor reset yet, and it still needs a finished,
  // empty deflate stream.
  if (!ready(err)) return false;
  uint64_t w = 0;
  if (!def_->put(nullptr, 0, true, out_, &w)) return fail(err, out_.failure());
  r.csize += w;
  off_ += w;
  return descriptor(err);
}

bool ZipWriter::raw(const char* p, size_t n, std::string* err) {
  if (!out_.write(p, n)) return fail(err, out_.failure());
  // These bytes are already compressed, so only csize grows; the CRC and usize arrive with the
  // matching end().
  cd_.back().csize += n;
  off_ += n;
  return true;
}

bool ZipWriter::end(uint32_t crc, uint64_t usize, std::string* err) {
  Rec& r = cd_.back();
  if (r.dir) return true;
  fresh_ = false;
  r.crc = crc;
  r.usize = usize;
  return descriptor(err);
}

bool ZipWriter::descriptor(std::string* err) {
  const Rec& r = cd_.back();
  std::string d;
  le32(d, 0x08074b50);
  le32(d, r.crc);
  // Both sizes widen together as soon as one reaches the limit, so the descriptor is either 16 or
  // 24 bytes long.
  if (r.csize >= kMax32 || r.usize >= kMax32) {
    le64(d, r.csize);
    le64(d, r.usize);
  } else {
    le32(d, uint32_t(r.csize));
    le32(d, uint32_t(r.usize));
  }
  return put(d, err);
}

bool ZipWriter::add(std::string_view name, std::string_view bytes, Method m, std::string* err) {
  if (done_) return fail(err, "zip: writer closed");
  if (name.empty() || name.size() > 0xFFFF) return fail(err, "zip: bad member name");
  if (names_.count(std::string(name))) return fail(err, "zip: duplicate member " + std::string(name));
  if (bytes.size() >= kMax32) return fail(err, "zip: member too large");
  std::string packed;
  std::string_view body = bytes;
  if (m == Method::Deflate) {
    // All of it at once and finished in the same call, so the stream is the
    // one a single-shot deflate makes.
    StringSink s(&packed);
    uint64_t w = 0;
    if (!compressor(err)) return false;
    if (!def_->put(bytes.data(), bytes.size(), true, s, &w)) return fail(err, "zip: deflate failed");
    body = packed;
  }
  // The local header below has only 32-bit sizes. Deflate can make data that does not compress
  // larger, so the packed size is tested as well as the input. Nothing has been written yet, so a
  // refusal leaves the archive as it was.
  if (body.size() >= kMax32 || off_ >= kMax32) return fail(err, "zip: archive too large");
  Rec r;
  r.name = std::string(name);
  r.flags = utf8Flag(name);
  r.method = uint16_t(m);
  r.crc = uint32_t(crc32(0L, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
  r.csize = body.size();
  r.usize = bytes.size();
  r.offset = off_;
  if (!put(localHeader(r.flags, r.method, 0, 0, r.crc, uint32_t(r.csize), uint32_t(r.usize), r.name, {}), err) ||
      !put(body, err))
    return false;
  // Done only after both writes succeed, and before r is moved from, since its name is still
  // needed here.
  names_.insert(r.name);
  cd_.push_back(std::move(r));
  return true;
}

bool ZipWriter::finish(std::string* err) {
  if (done_) return fail(err, "zip: writer closed");
  // Set before anything is written, so a finish() that fails halfway cannot be run again.
  done_ = true;
  uint64_t start = off_;
  for (const Rec& r : cd_) {
    bool z64 = r.csize >= kMax32 || r.usize >= kMax32 || r.offset >= kMax32;
    std::string extra = r.timed ? extTime(r.mtime) : std::string();
    if (z64) {
      // One value past the limit moves all three here, 3 x 8 = 24 bytes, and their 32-bit fields
      // all hold the marker. The uncompressed size comes first, the reverse of the order in the
      // fixed header.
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
  // A count of exactly 65,535 already needs the 64-bit record, because 0xFFFF is the marker for
  // it.
  if (count >= 0xFFFF || size >= kMax32 || start >= kMax32) {
    uint64_t at = off_;
    le32(e, 0x06064b50);
    // Length of the record after this field: 2 + 2 + 4 + 4 + 4 x 8 = 44.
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
    // Each value is capped on its own: 70,000 members in a small archive give a count of 65,535
    // beside the true size and start.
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
  return put(e, err);
}

}  // namespace hx::archive
