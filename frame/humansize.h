#pragma once
// A byte count as a person reads it: bytes below 1,024 as a whole number
// (negative counts too), then KB and MB and, where a program shows them, GB,
// each step 1,024 times the last. The programs differ only in the places
// after the point, the blank before the unit and the word for bytes, so
// each names its look once and every size it prints goes through here.
#include <cstdint>
#include <string>
#include <string_view>

namespace hx {

struct SizeStyle {
  int kbPlaces = 2;              // digits after the point for KB
  int mbPlaces = 2;              // ... for MB
  int gbPlaces = -1;             // ... for GB; below 0, MB is the largest unit
  std::string_view gap = " ";    // between the number and its unit
  std::string_view bytes = "B";  // the unit below 1,024
};

std::string humanSize(int64_t n, const SizeStyle& style = {});

}  // namespace hx
