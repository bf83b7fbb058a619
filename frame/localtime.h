#pragma once
// A Unix second as this machine's clock shows it, in a strftime form.
#include <cstdint>
#include <string>

namespace hx {

// "%Y-%m-%d %H:%M:%S", "%m-%d %H:%M", …: "" when the second has no local
// time (before 1970) or the text would not fit in 63 bytes.
std::string localTimeText(int64_t unix, const char* form);

}  // namespace hx
