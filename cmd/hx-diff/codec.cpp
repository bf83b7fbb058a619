/*
 * Loads a file whole and turns its bytes into UTF-8, noting the encoding it took them for.
 * readTextFile hands the bytes to decodeText, which looks for a byte-order mark, then checks the
 * entire data as UTF-8, and otherwise decodes it as GBK. Only the reading step reports failure.
 */
#include "codec.h"

#include <cstdint>
#include <cstring>

#include "frame/file.h"
#include "frame/gbk.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::diff {
namespace {

bool wellFormedUTF8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    // ASCII runs are most of any text: eight bytes at a time.
    while (i + 8 <= s.size()) {
      uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      // A set high bit means a byte outside ASCII somewhere in the eight; the code below then goes
      // on one character at a time.
      if (w & 0x8080808080808080ULL) break;
      i += 8;
    }
    if (i >= s.size()) break;
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

}  // namespace

std::string decodeUTF16(std::string_view data, bool bigEndian) {
  std::string out;
  out.reserve(data.size());
  // An odd last byte is dropped.
  size_t units = data.size() / 2;
  auto unit = [&](size_t k) -> char32_t {
    auto b0 = static_cast<unsigned char>(data[2 * k]), b1 = static_cast<unsigned char>(data[2 * k + 1]);
    return bigEndian ? char32_t(b0 << 8 | b1) : char32_t(b1 << 8 | b0);
  };
  for (size_t k = 0; k < units; ++k) {
    char32_t u = unit(k);
    if (u >= 0xD800 && u <= 0xDBFF && k + 1 < units) {
      char32_t lo = unit(k + 1);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
        AppendRune(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        ++k;
        continue;
      }
    }
    AppendRune(out, (u >= 0xD800 && u <= 0xDFFF) ? char32_t(0xFFFD) : u);
  }
  return out;
}

textFile decodeText(std::string data) {
  std::string_view v = data;
  // Has to come before the UTF-8 check, which the mark would pass, leaving it in the first line's
  // text.
  if (v.size() >= 3 && startsWith(v, "\xEF\xBB\xBF")) return {data.erase(0, 3), "utf-8-sig"};
  if (v.size() >= 2 && startsWith(v, "\xFF\xFE")) return {decodeUTF16(v.substr(2), false), "utf-16le"};
  if (v.size() >= 2 && startsWith(v, "\xFE\xFF")) return {decodeUTF16(v.substr(2), true), "utf-16be"};
  // Empty and pure ASCII data end here as "utf-8".
  if (wellFormedUTF8(v)) return {std::move(data), "utf-8"};
  return {decodeGBK(v), "gbk"};
}

bool readTextFile(const std::string& path, textFile* out, std::string* err) {
  if (path.empty()) {
    *err = "文件路径为空";
    return false;
  }
  std::string data, why;
  if (!ReadFileBytes(path, &data, &why)) {
    *err = Format("无法读取文件 %s: %v", path, why);
    return false;
  }
  *out = decodeText(std::move(data));
  return true;
}

}  // namespace hx::diff
