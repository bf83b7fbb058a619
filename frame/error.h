#pragma once
// The outcome of an operation that either succeeds or fails with a reason a
// person can read. Empty means success; a failure carries its words (the
// system's own text where the system gave one). The type is [[nodiscard]],
// so a caller that drops an outcome does not compile under the warnings CI
// turns into errors: a failure's reason cannot be lost on the way out.
//
//   Error e = PackArchive(...);
//   if (e) return e;              // or: if (e) log(e.text());
//
// A function returns a text for a failure just as it returned a string before
// (`return Sprintf(...)`; `return {}` for success), and a caller that reads
// the outcome as a text (`std::string err = f()`, `f().empty()`) keeps doing
// so: the words the programs print and serve stay the same.
#include <string>
#include <string_view>
#include <utility>

namespace hx {

class [[nodiscard]] Error {
 public:
  Error() = default;
  Error(std::string text) : text_(std::move(text)) {}   // NOLINT: a reason is an error
  Error(const char* text) : text_(text ? text : "") {}  // NOLINT
  Error(std::string_view text) : text_(text) {}         // NOLINT

  // True when the operation failed.
  explicit operator bool() const { return !text_.empty(); }
  bool failed() const { return !text_.empty(); }
  bool ok() const { return text_.empty(); }
  bool empty() const { return text_.empty(); }
  const std::string& text() const& { return text_; }
  std::string text() && { return std::move(text_); }
  operator const std::string&() const { return text_; }  // NOLINT: read as the text it carries

  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }
  friend bool operator!=(const Error& a, const Error& b) { return a.text_ != b.text_; }

 private:
  std::string text_;
};

// A failure with the system's own words for a Win32 error code after what
// was being done: "<what>: <system text>".
Error SystemError(std::string_view what, unsigned long code);

}  // namespace hx
