#pragma once
// Text facts the toolbox's operations, the password generator and the notes'
// and to-do searches share: UTF-8 decoding with the "one bad byte is one
// character" rule, and Unicode classes and case mappings (tables generated
// from the Unicode data files, so the same on every system; frame/casemap.h
// asks the system's instead). Trimming and the quoting of texts in messages
// come from frame/text.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/text.h"

namespace hx {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes one character at the start of s. An invalid or cut sequence decodes
// as U+FFFD with width 1, so every byte of a bad sequence counts on its own.
// An empty s gives width 0.
struct Decoded {
  char32_t cp;
  std::size_t width;
};
Decoded DecodeUtf8(std::string_view s);

void AppendUtf8(std::string& out, char32_t cp);
std::string Utf8(char32_t cp);

// Number of characters, counted as DecodeUtf8 steps.
std::size_t RuneCount(std::string_view s);

bool IsLetter(char32_t c);        // general category L*
bool IsDecimalDigit(char32_t c);  // Nd
bool IsUpper(char32_t c);         // Lu
bool IsLower(char32_t c);         // Ll
bool IsSpaceRune(char32_t c);     // Unicode white space (tab, line ends, NEL, NBSP, U+2000–200A …)
char32_t ToUpper(char32_t c);     // simple one-to-one mappings
char32_t ToLower(char32_t c);
std::string ToLowerText(std::string_view s);
std::string ToUpperText(std::string_view s);

}  // namespace hx
