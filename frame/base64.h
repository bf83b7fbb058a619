#pragma once
// Base64 (RFC 4648) in the standard and the URL-safe alphabet.
#include <optional>
#include <string>
#include <string_view>

namespace hx {

// Standard alphabet, padded.
std::string Base64Encode(std::string_view bytes);
// Strict decoding of one of the four forms; nullopt when the text is not one.
[[nodiscard]] std::optional<std::string> Base64Decode(std::string_view text, bool urlSafe, bool padded);

}  // namespace hx
