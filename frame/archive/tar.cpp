/*
 * Encodes and decodes the pieces of a tar header that TarOut and TarIn assemble into streams:
 * numeric fields, the 512-byte ustar block and PAX records.
 */
#include "frame/archive/tar.h"

namespace hx::archive {
namespace {

// Writes from the right, zero-padded: 0644 in width 8 gives "0000644". Width 12 leaves 11 digits,
// or 33 bits, hence TarOut's 8 GiB limit.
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
  // The sum is defined with its own field read as spaces, and TarIn adds it up the same way.
  std::memset(blk + 148, ' ', 8);
  unsigned sum = 0;
  for (int i = 0; i < 512; ++i) sum += (unsigned char)blk[i];
  octal(blk + 148, 7, sum);
  blk[155] = ' ';
}

}  // namespace

bool hasNonASCII(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return true;
  return false;
}

std::string paxRecord(std::string_view key, std::string_view value) {
  size_t body = 1 + key.size() + 1 + value.size() + 1;  // " key=value\n"
  // The length counts its own digits, so it is repeated until stable: a body of 98 goes 99, 100,
  // 101.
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
  // Octal has no sign, so times before 1970 are stored as 0.
  octal(blk.data() + 136, 12, uint64_t(std::max<int64_t>(mtime, 0)));
  blk[156] = type;
  // The literal is split because "\000" would be read as a single octal escape.
  std::memcpy(blk.data() + 257,
              "ustar\0"
              "00",
              8);
  // Must come last, as it covers every other field.
  checksum(blk.data());
  return blk;
}

bool parseNumeric(const unsigned char* f, size_t n, uint64_t* out) {
  if (n && (f[0] & 0x80)) {  // base-256
    uint64_t v = f[0] & 0x7F;
    for (size_t i = 1; i < n; ++i) {
      // Keeps v below 2^63 after the shift, so it also fits an int64_t.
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
  // Only spaces and NULs may follow the digits; a blank field counts as 0.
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

}  // namespace hx::archive
