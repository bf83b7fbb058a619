/*
 * Turns GBK bytes into UTF-8 through one shared loop, decodeWith, which takes the pair lookup as a
 * parameter. decodeGBK passes the plain table lookup; decodeGBKFull tries that first and falls
 * back on private-use characters. Those come from a second table, worked out from the gaps in the
 * first when it is first needed.
 */
#include "frame/gbk.h"

#include "frame/utf8.h"

namespace hx {
namespace {
#include "frame/gbk_table.inc"

bool validTrail(unsigned char t) { return t >= 0x40 && t <= 0xFE && t != 0x7F; }

// The private-use characters of the unassigned pairs, made once: each run
// counts on from its first character in ascending code order.
struct PrivateRows {
  char16_t at[126][192] = {};
  PrivateRows() {
    // Each start is where the run before ends: 6 leads of 94 trails make 0x234, 7 more of 94 reach
    // 0xE4C6, and 7 of 96 reach 0xE766.
    char16_t next[4] = {0xE000, 0xE234, 0xE4C6, 0xE766};
    for (int lead = 0x81; lead <= 0xFE; ++lead)
      for (int trail = 0x40; trail <= 0xFE; ++trail) {
        if (!validTrail((unsigned char)trail) || gbkPair((unsigned char)lead, (unsigned char)trail)) continue;
        int run = 3;
        if (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) run = 0;
        else if (lead >= 0xF8 && trail >= 0xA1) run = 1;
        else if (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0) run = 2;
        at[lead - 0x81][trail - 0x40] = next[run]++;
      }
  }
};

template <typename Pair>
std::string decodeWith(std::string_view bytes, Pair pair) {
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
      if (char32_t c = pair(b, static_cast<unsigned char>(bytes[i + 1]))) {
        AppendRune(out, c);
        ++i;
        continue;
      }
    }
    // Only this byte is given up; the next one is read afresh, so an ASCII character there
    // survives.
    AppendRune(out, 0xFFFD);
  }
  return out;
}

}  // namespace

char16_t gbkPair(unsigned char lead, unsigned char trail) {
  if (lead < kGbkLeadLo || lead > kGbkLeadHi || trail < kGbkTrailLo) return 0;
  return gbkTableData[lead - kGbkLeadLo][trail - kGbkTrailLo];
}

std::string decodeGBK(std::string_view bytes) { return decodeWith(bytes, gbkPair); }

char32_t gbkPrivatePair(unsigned char lead, unsigned char trail) {
  // Built on the first call; the constructor asks gbkPair, not this function, so it cannot
  // re-enter its own initialisation.
  static const PrivateRows rows;
  if (lead < 0x81 || lead > 0xFE || !validTrail(trail)) return 0;
  return rows.at[lead - 0x81][trail - 0x40];
}

std::string decodeGBKFull(std::string_view bytes) {
  return decodeWith(bytes, [](unsigned char lead, unsigned char trail) -> char32_t {
    if (char16_t c = gbkPair(lead, trail)) return c;
    return gbkPrivatePair(lead, trail);
  });
}

}  // namespace hx
