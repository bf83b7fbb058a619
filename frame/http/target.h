#pragma once
// The request target's parsing, shared by the server and the request values.
#include <string>
#include <string_view>

namespace hx::http::detail {

// Splits the request target into decoded path and raw query. Absolute-form
// targets ("http://host/path") are accepted as HTTP/1.1 requires. False when
// the target is empty, has no path or a broken escape.
[[nodiscard]] bool SplitTarget(std::string_view target, std::string& path, std::string& query);

}  // namespace hx::http::detail
