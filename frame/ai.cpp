// Machine-command words and values (no Win32).
#include "frame/ai.h"

#include <limits>

namespace hx {
namespace {

bool ParseDigits(std::string_view s, int64_t* out) {
  if (!AllDigits(s)) return false;
  int64_t v = 0;
  for (char c : s) {
    // Checked before multiplying, so v cannot overflow: at 922337203685477580 a next digit 7 gives
    // exactly the maximum and passes, while 8 is refused.
    if (v > (std::numeric_limits<int64_t>::max() - (c - '0')) / 10) return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

AiFlags aiFlags(const std::vector<std::string>& words) {
  AiFlags f;
  auto isFlag = [](const std::string& w) { return w.size() >= 2 && w[0] == '-' && w[1] == '-'; };
  for (size_t i = 0; i < words.size(); ++i) {
    if (!isFlag(words[i])) continue;
    std::string name = words[i].substr(2);
    if (i + 1 < words.size() && !isFlag(words[i + 1])) {
      // Advancing i consumes the value: "--port 80 --force --name x" gives port=80, force=true,
      // name=x. A value such as "-5" is accepted, as one dash makes no flag.
      f[name] = words[++i];
    } else {
      f[name] = "true";
    }
  }
  return f;
}

std::string AiFlag(const AiFlags& f, std::string_view name) {
  auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}

int aiPort(std::string_view text, int def) {
  int64_t v;
  // The parse must come first, since v is unset when it fails.
  if (!ParseDigits(TrimSpace(text), &v) || v < 1 || v > std::numeric_limits<int>::max()) return def;
  return int(v);
}

int aiPortOf(const AiFlags& f, std::string_view envText, int def) {
  int64_t v;
  // An unusable --port falls through to the environment text before def: "--port 0" with envText
  // "8080" gives 8080.
  if (ParseDigits(TrimSpace(AiFlag(f, "port")), &v) && v > 0 && v <= std::numeric_limits<int>::max()) return int(v);
  return aiPort(envText, def);
}

Error parseID(std::string_view text, int64_t* id) {
  int64_t v;
  // On failure *id is left untouched, so callers must check the error before using it.
  if (!ParseDigits(TrimSpace(text), &v) || v <= 0) return Format("编号无效: %q", text);
  *id = v;
  return {};
}

Error aiBool(std::string_view text, bool* out) {
  std::string t = ToLowerASCII(TrimSpace(text));
  if (t == "1" || t == "true" || t == "yes") {
    *out = true;
    return {};
  }
  if (t == "0" || t == "false" || t == "no") {
    *out = false;
    return {};
  }
  return Format("仅支持 true / false，收到: %q", text);
}

bool aiWhole(std::string_view text, int64_t* out) {
  std::string_view t = TrimSpace(text);
  // Handled before parsing so that blank text succeeds as 0; when parsing fails, *out keeps its
  // old value.
  if (t.empty()) {
    *out = 0;
    return true;
  }
  return ParseDigits(t, out);
}

}  // namespace hx
