/*
 * Checks and rewrites names and paths as plain text. One group judges: NameFaults gathers faults
 * as bits, CheckEntryPath applies it to the elements of a relative path, and JoinInside runs that
 * check before it builds a path under the folder. A second group repairs instead:
 * ReplaceNameBreakers first, then SettleName. PathVolumeLen, CleanPath and JoinListed only
 * normalize separators and elements and judge no name.
 */
#include "frame/pathsafe.h"

#include <cstring>
#include <vector>

#include "frame/text.h"
#include "frame/utf8.h"

namespace hx {

namespace {

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// A byte that does not decode counts as one U+FFFD, so the loop always advances. A code point from
// U+10000 up takes a surrogate pair: U+1F600 is four bytes but two units.
size_t utf16Units(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t k = DecodeRune(s, i, r);
    if (k == 0) k = 1, r = 0xFFFD;
    n += r >= 0x10000 ? 2 : 1;
    i += k;
  }
  return n;
}

}  // namespace

bool IsDeviceStem(std::string_view stem) {
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  std::string s = lowerASCII(stem);
  for (const char* d : {"con", "prn", "aux", "nul", "conin$", "conout$", "clock$"})
    if (s == d) return true;
  if (s.size() < 4 || (s.compare(0, 3, "com") != 0 && s.compare(0, 3, "lpt") != 0)) return false;
  // What follows "com" or "lpt" must be exactly one digit: "com1" matches, "com10" does not. The
  // superscript digits are two bytes each in UTF-8, hence the separate comparison below.
  std::string_view n = std::string_view(s).substr(3);
  if (n.size() == 1) return n[0] >= '0' && n[0] <= '9';
  // The superscript digits one to three are devices too.
  return n == "\xC2\xB9" || n == "\xC2\xB2" || n == "\xC2\xB3";
}

bool IsDeviceName(std::string_view name) { return IsDeviceStem(name.substr(0, name.find('.'))); }

bool IsBidiControl(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool IsNameBreaker(char32_t c) {
  // strchr also finds the terminating NUL of its list, but a zero is already caught by the first
  // test.
  return c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr("/\\:<>\"|?*", int(c)) != nullptr) || IsBidiControl(c);
}

std::string ReplaceBidiControls(std::string_view s) {
  // All of them are three bytes, E2 80 xx or E2 81 xx; a broken sequence
  // around them stays as it came.
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    if (static_cast<unsigned char>(s[i]) == 0xE2 && DecodeRune(s, i, r) == 3 && IsBidiControl(r)) {
      out += '_';
      i += 3;
      continue;
    }
    out += s[i++];
  }
  return out;
}

unsigned NameFaults(std::string_view name) {
  unsigned f = 0;
  if (TrimSpace(name).empty()) f |= kNameEmpty;
  if (name == "." || name == "..") f |= kNameDots;
  for (unsigned char c : name) {
    // This test has to come first: strchr below would match a NUL byte against the end of its list
    // and report it as a bad character.
    if (c < 0x20 || c == 0x7F) f |= kNameControl;
    else if (c == '/' || c == '\\') f |= kNameSeparator;
    else if (c == ':') f |= kNameStream;
    else if (std::strchr("<>\"|?*", c) != nullptr) f |= kNameBadChar;
  }
  // "." and ".." also end in a dot but are reported as kNameDots alone.
  if (!name.empty() && (name.back() == '.' || name.back() == ' ') && !(f & kNameDots)) f |= kNameTrailing;
  if (IsDeviceName(name)) f |= kNameDevice;
  // A name never has more UTF-16 units than bytes, so the exact count is needed only above 255
  // bytes. 100 three-byte characters are 300 bytes but 100 units, and pass.
  if (name.size() > kMaxNameUnits && utf16Units(name) > kMaxNameUnits) f |= kNameTooLong;
  return f;
}

std::string ReplaceNameBreakers(std::string_view name) {
  // These controls are three bytes long, so the byte loop below could not recognize them.
  std::string s = ReplaceBidiControls(name);
  for (char& c : s)
    if (IsNameBreaker(static_cast<unsigned char>(c))) c = '_';
  return s;
}

// Trimming "con. " leaves "con", which becomes "_con". A name of dots and blanks alone comes back
// empty, which the caller has to handle.
std::string SettleName(std::string s) {
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  if (!s.empty() && IsDeviceName(s)) s.insert(s.begin(), '_');
  return s;
}

namespace {

// Empty elements are kept: "a//b/" gives "a", "", "b", "". The parts are views into s and must not
// outlive its text.
std::vector<std::string_view> elements(std::string_view s) {
  std::vector<std::string_view> parts;
  for (size_t p = 0; p <= s.size();) {
    size_t q = s.find_first_of("/\\", p);
    if (q == std::string_view::npos) q = s.size();
    parts.push_back(s.substr(p, q - p));
    p = q + 1;
  }
  return parts;
}

}  // namespace

PathFault CheckEntryPath(std::string_view s) {
  if (s.empty() || s.find('\0') != std::string_view::npos) return PathFault::Empty;
  if (s[0] == '/' || s[0] == '\\') return PathFault::Rooted;
  if (s.size() >= 2 && s[1] == ':') return PathFault::Drive;
  std::vector<std::string_view> parts = elements(s);
  // All elements are searched for ".." before any name is judged, so "a?/.." reports DotDot, not
  // BadName.
  for (std::string_view part : parts)
    if (part == "..") return PathFault::DotDot;
  for (std::string_view part : parts) {
    if (part.empty() || part == ".") continue;
    // An element of blanks alone is caught as trailing; one of other white
    // space (U+3000, say) is a name the platform keeps.
    if ((NameFaults(part) & ~unsigned(kNameEmpty)) != 0) return PathFault::BadName;
  }
  return PathFault::None;
}

PathFault JoinInside(const std::string& dir, std::string_view rel, std::string* out) {
  if (PathFault f = CheckEntryPath(rel); f != PathFault::None) return f;
  std::string joined = dir;
  for (std::string_view part : elements(rel)) {
    if (part.empty() || part == ".") continue;
    if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
    joined += ReplaceBidiControls(part);
  }
  // A shared beginning is not enough: with dir "C:\in", "C:\inner" starts with the same text, so
  // the next character must be a separator unless dir already ends in one. An empty dir is tested
  // before back() is called on it.
  bool inside =
      joined == dir || (joined.size() > dir.size() && joined.compare(0, dir.size(), dir) == 0 &&
                        (dir.empty() || dir.back() == '\\' || dir.back() == '/' || joined[dir.size()] == '\\'));
  if (!inside) return PathFault::Escapes;
  *out = std::move(joined);
  return PathFault::None;
}

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

}  // namespace

// For "\\srv\share\x" the result is 11, the end of "share". A share needs both parts: "\\srv"
// alone gives 0.
size_t PathVolumeLen(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) return 2;
  if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    size_t i = 2;
    while (i < p.size() && !isSep(p[i])) ++i;
    if (i + 1 < p.size() && !isSep(p[i + 1])) {
      ++i;
      while (i < p.size() && !isSep(p[i])) ++i;
      return i;
    }
  }
  return 0;
}

std::string CleanPath(std::string_view in) {
  const size_t vl = PathVolumeLen(in);
  std::string vol(in.substr(0, vl));
  for (char& c : vol)
    if (c == '/') c = '\\';
  const std::string_view rest = in.substr(vl);
  const bool rooted = !rest.empty() && isSep(rest[0]);
  std::vector<std::string_view> out;
  for (size_t i = 0; i <= rest.size();) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    std::string_view part = rest.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // "a/../../b" becomes "..\b": the first ".." removes "a", the second finds nothing to remove
      // and stays. In "/../b" it is dropped, giving "\b".
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!rooted) out.push_back(part);
      continue;
    }
    out.push_back(part);
  }
  std::string r = vol + (rooted ? "\\" : "");
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) r += '\\';
    r += out[k];
  }
  if (r.empty()) return ".";
  // A drive without a root means the current folder on that drive, so "C:a\.." ends as "C:.". A
  // share is longer than two characters and stays as it is.
  if (r == vol && vl == 2) return r + ".";
  return r;
}

std::string JoinListed(std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (joined.empty() || !isSep(joined.back())) joined += '\\';
  joined += name;
  std::string out;
  out.reserve(joined.size());
  for (size_t i = 0; i < joined.size(); ++i) {
    char c = joined[i] == '/' ? '\\' : joined[i];
    // Only a separator at index 2 or later can be dropped, which keeps the leading pair of
    // "\\srv\share".
    if (c == '\\' && i > 1 && !out.empty() && out.back() == '\\') continue;
    out += c;
  }
  return out;
}

}  // namespace hx
