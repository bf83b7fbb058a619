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
//
// A failure may also carry the system's code behind it and one of the few
// kinds a caller tells apart (a timeout, a name that does not exist): a caller
// that retries or words the failure its own way reads those, never the text.
//
// An operation that gives a value on success returns Result<T>: a T or an
// Error. It has no conversion to bool at all, so neither sense can be guessed
// wrong: ask ok(), then read value() or error().
//
//   Result<Doc> r = Load(path);
//   if (!r.ok()) return r.error();
//   use(r.value());               // or *r, r->field
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace hx {

// The kinds of failure a caller tells apart; every other failure is Other.
enum class ErrorKind { Other, Timeout, NotFound };

class [[nodiscard]] Error {
 public:
  Error() = default;
  // A failure with its words, the system code behind it (0 when none) and its
  // kind. The words are what make it a failure: give them even with a code.
  Error(std::string text, unsigned long code, ErrorKind kind = ErrorKind::Other)
      : text_(std::move(text)), code_(code), kind_(kind) {}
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
  // The system's code behind the failure; 0 when there was none.
  unsigned long code() const { return code_; }
  ErrorKind kind() const { return kind_; }
  bool timedOut() const { return kind_ == ErrorKind::Timeout; }
  bool notFound() const { return kind_ == ErrorKind::NotFound; }

  // Two outcomes are equal when they say the same words: that is what a
  // person and a test see.
  friend bool operator==(const Error& a, const Error& b) { return a.text_ == b.text_; }
  friend bool operator!=(const Error& a, const Error& b) { return a.text_ != b.text_; }

 private:
  std::string text_;
  unsigned long code_ = 0;
  ErrorKind kind_ = ErrorKind::Other;
};

// A value, or the Error that kept it from being made. A failure is built from
// an Error explicitly (`return Error("…")`), so a Result<std::string> never
// mistakes a value for a reason or a reason for a value.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value is a success
  // A failure. An empty Error has no words to pass on; it is still a failure,
  // never a value nobody made.
  Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: a reason is a failure

  bool ok() const { return v_.index() == 0; }
  bool failed() const { return v_.index() != 0; }

  // The value; only after ok() said true.
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The failure; an empty Error when the operation succeeded.
  const Error& error() const& {
    static const Error none;
    return ok() ? none : std::get<1>(v_);
  }
  Error error() && { return ok() ? Error() : std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// A failure with the system's own words for a Win32 error code after what
// was being done: "<what>: <system text>", carrying the code.
Error SystemError(std::string_view what, unsigned long code);

}  // namespace hx
