/*
 * Runs zlib in both directions between caller buffers and a Sink or Source. Deflater pushes its
 * output on as it appears, while GzIn pulls input on demand until the requested bytes are filled.
 * Each must pass init before use, and live_ records that, so the destructor releases only a stream
 * that was set up.
 */
#include "frame/archive/gzip.h"

#include <algorithm>

#include "frame/utf8.h"

namespace hx::archive {

Deflater::~Deflater() {
  if (live_) deflateEnd(&z_);
}

bool Deflater::init(const std::string* gzipName) {
  // 15 is zlib's largest window; adding 16 asks for the gzip wrapper, and a negative value for raw
  // Deflate without header or trailer.
  int bits = gzipName ? 15 + 16 : -15;
  if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  live_ = true;
  if (gzipName) {
    // zlib keeps pointers to hdr_ and name_ and reads them when the first deflate call writes the
    // header, so both must be members that outlive this call.
    name_ = *gzipName;
    hdr_ = gz_header{};
    hdr_.os = 255;
    if (!name_.empty()) hdr_.name = reinterpret_cast<Bytef*>(name_.data());
    deflateSetHeader(&z_, &hdr_);
  }
  return true;
}

bool Deflater::put(const char* p, size_t n, bool finish, Sink& out, uint64_t* wrote) {
  z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(p));
  z_.avail_in = uInt(n);
  unsigned char buf[kBuf];
  int rc;
  do {
    z_.next_out = buf;
    z_.avail_out = sizeof buf;
    rc = deflate(&z_, finish ? Z_FINISH : Z_NO_FLUSH);
    // Z_BUF_ERROR is let through: it only means no progress was possible, as when the previous
    // round filled buf exactly and nothing was left.
    if (rc == Z_STREAM_ERROR) return false;
    size_t got = sizeof buf - z_.avail_out;
    if (got && !out.write(reinterpret_cast<const char*>(buf), got)) return false;
    *wrote += got;
  } while (z_.avail_out == 0 || (finish && rc != Z_STREAM_END));
  return true;
}

std::string latin1Name(const std::string& path) {
  size_t i = path.find_last_of("\\/");
  std::string base = i == std::string::npos ? path : path.substr(i + 1);
  std::string out;
  for (size_t k = 0; k < base.size();) {
    char32_t r;
    size_t n = DecodeRune(base, k, r);
    // A code point up to 0xFF is its own ISO 8859-1 byte, so U+00E9 becomes 0xE9. A NUL is refused
    // because it would end the header field early.
    if (n == 0 || r > 0xFF || r == 0) return "";
    out += char(r);
    k += n;
  }
  return out;
}

GzIn::~GzIn() {
  if (live_) inflateEnd(&z_);
}

bool GzIn::init(std::string* err) {
  if (inflateInit2(&z_, 15 + 16) != Z_OK) return *err = "gzip: init failed", false;
  live_ = true;
  unsigned char m[2];
  if (s_.read(m, 2) != 2) return *err = "EOF", false;
  if (m[0] != 0x1F || m[1] != 0x8B) return *err = "gzip: invalid header", false;
  // The two bytes already taken from the source go back in front as input, since inflate parses
  // the whole header itself.
  in_[0] = m[0];
  in_[1] = m[1];
  z_.next_in = in_;
  z_.avail_in = 2;
  return true;
}

bool GzIn::read(unsigned char* p, size_t n, std::string* err) {
  z_.next_out = p;
  z_.avail_out = uInt(n);
  while (z_.avail_out > 0) {
    if (done_) return *err = "unexpected EOF", false;
    if (z_.avail_in == 0) {
      size_t got = s_.read(in_, sizeof in_);
      if (got == 0) return *err = "unexpected EOF", false;
      z_.next_in = in_;
      z_.avail_in = uInt(got);
    }
    int rc = inflate(&z_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      // Another member may follow (a multistream file).
      if (z_.avail_in == 0) {
        size_t got = s_.read(in_, sizeof in_);
        z_.next_in = in_;
        z_.avail_in = uInt(got);
      }
      // Leftover input starts the next member. inflateReset leaves the input and output positions
      // alone, so the loop carries on filling the same request.
      if (z_.avail_in == 0) done_ = true;
      else inflateReset(&z_);
      continue;
    }
    if (rc != Z_OK) return *err = rc == Z_DATA_ERROR ? "gzip: invalid checksum or data" : "flate: corrupt input", false;
  }
  return true;
}

// A compressed stream cannot be jumped over, so the bytes are inflated and dropped.
bool GzIn::skip(uint64_t n, std::string* err) {
  unsigned char buf[kBuf];
  while (n > 0) {
    size_t k = size_t(std::min<uint64_t>(n, sizeof buf));
    if (!read(buf, k, err)) return false;
    n -= k;
  }
  return true;
}

}  // namespace hx::archive
