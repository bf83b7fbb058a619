// URL query escaping and HTML character references (decoded by the shared
// table in frame/); Base64 is frame/base64's.
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>

#include "engine.h"
#include "frame/base64.h"
#include "frame/html_entities.h"
#include "frame/unicode.h"

namespace hx::tool {
namespace {

// Gives 0 to 15 for a hex digit of either case and -1 for anything else; QueryUnescape rejects -1
// before it shifts the value.
int HexVal(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string QueryEscape(std::string_view s) {
  std::string out;
  // Three bytes per input byte is the worst case, reached when every byte is escaped.
  out.reserve(s.size() * 3);
  for (char ch : s) {
    // The unsigned copy keeps bytes from 0x80 up positive; with a signed char the shift would
    // index before the table. Byte 0xE4 gives "%E4".
    const auto c = static_cast<unsigned char>(ch);
    if (IsAlnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
      out += ch;
    } else if (ch == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kUpperHex[c >> 4];
      out += kUpperHex[c & 0xF];
    }
  }
  return out;
}

Result<std::string> QueryUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '%') {
      // The length test comes first, so a "%" or "%4" at the end is refused without reading past
      // it; substr then quotes what is left.
      if (i + 2 >= s.size() || HexVal(s[i + 1]) < 0 || HexVal(s[i + 2]) < 0) {
        return Error{"invalid URL escape " + Quote(s.substr(i, 3))};
      }
      // "%2B" becomes 2 << 4 | 11 = 43, a real "+", and stepping over all three bytes keeps it
      // from turning into a space.
      out += static_cast<char>(HexVal(s[i + 1]) << 4 | HexVal(s[i + 2]));
      i += 3;
    } else {
      out += s[i] == '+' ? ' ' : s[i];
      ++i;
    }
  }
  return out;
}

// The hx:: qualifier selects the shared decoder; without it the call would recurse.
std::string HtmlUnescape(std::string_view s) { return hx::HtmlUnescape(s); }

std::size_t HtmlEntityNames() { return hx::HtmlEntityNames(); }

Result<std::string> codecRun(std::string_view action, std::string_view text) {
  if (text.empty()) return Error{"输入为空"};
  if (action == "b64enc") return Base64Encode(text);
  if (action == "b64dec") {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
      if (c != '\t' && c != '\n' && c != '\r' && c != ' ') compact += c;
    }
    // Standard alphabet before URL alphabet, padded before unpadded; the first combination that
    // decodes wins.
    for (auto [url, padded] : {std::pair{false, true}, {true, true}, {false, false}, {true, false}}) {
      if (auto d = Base64Decode(compact, url, padded)) return *d;
    }
    return Error{"Base64 解码失败：不是合法的 Base64 字符串"};
  }
  if (action == "urlenc") return QueryEscape(text);
  if (action == "urldec") {
    auto r = QueryUnescape(text);
    if (!r.ok()) return Error{"URL 解码失败：" + r.error().text()};
    return r;
  }
  return Error{"action 仅支持 b64enc | b64dec | urlenc | urldec，收到 " + Quote(action)};
}

}  // namespace hx::tool
