#include "frame/gbk.h"

namespace hx {
namespace {
#include "frame/gbk_table.inc"

void putUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

char16_t gbkPair(unsigned char lead, unsigned char trail) {
  if (lead < kGbkLeadLo || lead > kGbkLeadHi || trail < kGbkTrailLo) return 0;
  return gbkTableData[lead - kGbkLeadLo][trail - kGbkTrailLo];
}

std::string decodeGBK(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 2);
  size_t n = bytes.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += char(b);
      continue;
    }
    if (b == 0x80) {
      putUTF8(out, 0x20AC);
      continue;
    }
    if (i + 1 < n) {
      if (char16_t c = gbkPair(b, static_cast<unsigned char>(bytes[i + 1]))) {
        putUTF8(out, c);
        ++i;
        continue;
      }
    }
    putUTF8(out, 0xFFFD);
  }
  return out;
}

}  // namespace hx
