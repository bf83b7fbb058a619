#pragma once
// The file safe's window: the box folder beside the executable, opened with a
// password, files sealed into it and exported out of it on workers.
#include <string>

namespace hx::vault {

// Runs the window until it is closed; false with *err when it cannot start.
[[nodiscard]] bool runUI(std::string* err);

}  // namespace hx::vault
