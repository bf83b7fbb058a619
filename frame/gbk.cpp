#include "frame/gbk.h"

#include "frame/utf8.h"

namespace hx {
namespace {
#include "frame/gbk_table.inc"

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
      AppendRune(out, 0x20AC);
      continue;
    }
    if (i + 1 < n) {
      if (char16_t c = gbkPair(b, static_cast<unsigned char>(bytes[i + 1]))) {
        AppendRune(out, c);
        ++i;
        continue;
      }
    }
    AppendRune(out, 0xFFFD);
  }
  return out;
}

}  // namespace hx
