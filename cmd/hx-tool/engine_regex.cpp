// Regular-expression tests on RE2 (linear time, no back-references), with the
// find-all rule of the RE2 family: successive non-overlapping matches, and
// after an empty match the search moves on by one character; an empty match
// right after the previous match is not reported.
#include <re2/re2.h>

#include "engine.h"
#include "frame/unicode.h"

namespace hx::tool {

Result<RegexResult> regexTest(std::string_view pattern, std::string_view text) {
  if (TrimSpace(pattern).empty()) return Error{"正则表达式为空"};
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_longest_match(false);
  opts.set_encoding(RE2::Options::EncodingUTF8);
  // Large alternations and counted repeats need more than the default budget.
  opts.set_max_mem(int64_t{64} << 20);
  RE2 re(re2::StringPiece(pattern.data(), pattern.size()), opts);
  if (!re.ok()) return Error{"正则表达式错误：" + re.error()};

  const int groups = re.NumberOfCapturingGroups();
  const std::map<int, std::string>& names = re.CapturingGroupNames();
  std::vector<re2::StringPiece> sub(static_cast<std::size_t>(groups) + 1);
  const re2::StringPiece whole(text.data(), text.size());

  RegexResult r;
  std::size_t pos = 0;
  std::ptrdiff_t prevEnd = -1;
  // Code points before `counted`, kept as the search moves forward.
  std::size_t counted = 0, runes = 0;
  while (pos <= text.size()) {
    // Past the listed matches only the bounds are needed.
    const int want = r.matches.size() < kRegexListedMatches ? groups + 1 : 1;
    if (!re.Match(whole, pos, text.size(), RE2::UNANCHORED, sub.data(), want)) break;
    const std::size_t start = static_cast<std::size_t>(sub[0].data() - text.data());
    const std::size_t end = start + sub[0].size();
    bool accept = true;
    if (end == pos) {
      // An empty match at the search position.
      if (static_cast<std::ptrdiff_t>(start) == prevEnd) accept = false;
      const std::size_t w = pos < text.size() ? DecodeUtf8(text.substr(pos)).width : 1;
      pos += w;
    } else {
      pos = end;
    }
    prevEnd = static_cast<std::ptrdiff_t>(end);
    if (!accept) continue;
    ++r.count;
    if (r.matches.size() >= kRegexListedMatches) continue;
    runes += RuneCount(text.substr(counted, start - counted));
    counted = start;
    RegexMatch m;
    m.text = std::string(sub[0].data(), sub[0].size());
    m.index = static_cast<int64_t>(runes);
    if (groups > 0) {
      m.groups.emplace();
      for (int g = 1; g <= groups; ++g) {
        m.groups->emplace_back(sub[g].data() ? std::string(sub[g].data(), sub[g].size()) : std::string());
      }
    }
    if (!names.empty()) {
      m.named.emplace();
      for (const auto& [index, name] : names) (*m.named)[name] = (*m.groups)[static_cast<std::size_t>(index - 1)];
    }
    r.matches.push_back(std::move(m));
  }
  r.matched = r.count > 0;
  return r;
}

json::Value RegexMatchJSON(const RegexMatch& m) {
  json::Value v = json::Value::object();
  v["text"] = m.text;
  v["index"] = m.index;
  if (m.groups) {
    v["groups"] = *m.groups;
  } else {
    v["groups"] = nullptr;
  }
  if (m.named) {
    json::Value named = json::Value::object();
    for (const auto& [name, text] : *m.named) named[name] = text;  // std::map: byte order
    v["named"] = std::move(named);
  }
  return v;
}

}  // namespace hx::tool
