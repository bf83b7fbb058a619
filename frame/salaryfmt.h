#pragma once
// The two formatters of the salary clock's figures. The hub's mini panel and
// hxsalary's own window both show money and durations through these, so the
// two programs always agree on how a figure reads.
#include <string>

namespace hx {

// An amount without currency sign or separators: below 1 (and every negative
// amount) with four decimals, below 100 with three, otherwise two.
std::string salaryFormatMoney(double v);

// Minutes rounded half up to whole minutes: "N分钟" below an hour, else
// "H小时MM分".
std::string salaryFormatDur(double minutes);

}  // namespace hx
