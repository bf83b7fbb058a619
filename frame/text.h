#pragma once
// Text helpers: UTF-8 inside the program, UTF-16 at the Win32 boundary, and the
// Go-style quoting and formatting that the system's messages use.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace hx {

std::wstring Widen(std::string_view utf8);    // invalid sequences become U+FFFD
std::string Narrow(std::wstring_view utf16);  // lone surrogates become U+FFFD

// A NUL-terminated UTF-16 copy for a Win32 call. get() is nullptr when the
// text holds a NUL character (a Win32 call would silently cut it there).
// The copy lives as long as this object: keep it until the call returns.
class Utf16Ptr {
 public:
  explicit Utf16Ptr(std::string_view utf8);
  const wchar_t* get() const { return ok_ ? w_.c_str() : nullptr; }
  operator const wchar_t*() const { return get(); }

 private:
  std::wstring w_;
  bool ok_ = false;
};
inline Utf16Ptr utf16Ptr(std::string_view utf8) { return Utf16Ptr(utf8); }

// The text in double quotes with Go's %q escapes: \" and \\, \a \b \f \n \r
// \t \v, \xNN for bytes that are not UTF-8 and other ASCII controls, \uNNNN or
// \UNNNNNNNN for characters that are not printable; printable non-ASCII
// characters (letters, marks, numbers, punctuation, symbols) stay as they are.
std::string Quote(std::string_view s);

// White space as Go's strings.TrimSpace sees it (ASCII blanks, U+0085,
// U+00A0 and the Unicode space characters).
std::string_view TrimSpace(std::string_view s);
std::string ToLowerASCII(std::string_view s);
// Equal but for the letter case of ASCII letters.
bool EqualFoldASCII(std::string_view a, std::string_view b);
// True for a non-empty text of ASCII digits only.
bool AllDigits(std::string_view s);
// A whole decimal integer: an optional sign and ASCII digits, nothing
// around them, within int64 (the magnitude at most INT64_MAX). False
// otherwise, *out untouched.
[[nodiscard]] bool ParseDecimal(std::string_view s, int64_t* out);
// Percent-encoding: ASCII letters, digits, "-._~" and the characters of
// `keep` stay as they are; every other byte becomes %XX (upper-case hex).
std::string PercentEncode(std::string_view s, std::string_view keep = {});

// A path list as people type it: split at every ";" (no escape), each piece
// trimmed, blank pieces dropped; order and duplicates kept.
std::vector<std::string> splitPaths(std::string_view s);

// The compact size of the document tools: "%dB" below 1,024 (negative too),
// "%.0fKB" below 1,048,576, else "%.1fMB"; no blank, no GB step.
std::string humanSizeCompact(int64_t n);

// The file utilities' size: "%.2f MB" from 1,048,576 up, "%d B" below 1,024
// (negative too), else "%.2f KB"; no larger unit.
std::string humanSizeMB(int64_t n);

// One argument of Sprintf.
class FmtArg {
 public:
  enum class Kind { Str, Int, Uint, Float, Bool };
  FmtArg(std::string_view s) : kind_(Kind::Str), s_(s) {}
  FmtArg(const std::string& s) : kind_(Kind::Str), s_(s) {}
  FmtArg(const char* s) : kind_(Kind::Str), s_(s ? s : "") {}
  FmtArg(bool b) : kind_(Kind::Bool), i_(b) {}
  FmtArg(double f) : kind_(Kind::Float), f_(f) {}
  FmtArg(float f) : kind_(Kind::Float), f_(f) {}
  template <typename T,
            std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char>, int> = 0>
  FmtArg(T v) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int;
      i_ = int64_t(v);
    } else {
      kind_ = Kind::Uint;
      u_ = uint64_t(v);
    }
  }

  Kind kind() const { return kind_; }
  std::string_view str() const { return s_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double f() const { return f_; }

 private:
  Kind kind_ = Kind::Str;
  std::string_view s_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
};

// printf-style formatting with Go's verbs: %v (natural form), %s, %q (Quote),
// %d, %x/%X, %f/%e/%g (precision as ".N"), %t, %c (a code point), %%; flags
// '-', '+', '0' and ' ' and a width. A verb without its argument gives
// "%!v(MISSING)", arguments left over are listed as "%!(EXTRA ...)".
std::string Sprintf(std::string_view format, std::initializer_list<FmtArg> args);
template <typename... A>
std::string Format(std::string_view format, const A&... args) {
  return Sprintf(format, {FmtArg(args)...});
}

// Go's %v of a float64: the shortest digits that read back as the number, in
// exponent form when the decimal exponent is below -4 or 6 and above
// ("1e+06", "1e-05", "123456", "0.0001").
std::string FormatFloatV(double f);

}  // namespace hx
