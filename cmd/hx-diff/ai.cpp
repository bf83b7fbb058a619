// The `ai` machine commands: compare two files in this process (never through
// a running copy) and print one JSON document.
#include <limits>
#include <map>

#include "api.h"
#include "frame/ai.h"
#include "frame/file.h"
#include "frame/text.h"

namespace hx::diff {
namespace {

using Flags = std::map<std::string, std::string, std::less<>>;

// "--name value", "--name=value" or a bare "--name" (then "true"); other
// words are skipped and a later name replaces an earlier one.
Flags parseFlags(const std::vector<std::string>& args) {
  Flags f;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string_view w = args[i];
    if (w.substr(0, 2) != "--") continue;
    w.remove_prefix(2);
    if (size_t eq = w.find('='); eq != std::string_view::npos) {
      f[std::string(w.substr(0, eq))] = std::string(w.substr(eq + 1));
    } else if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0) {
      f[std::string(w)] = args[++i];
    } else {
      f[std::string(w)] = "true";
    }
  }
  return f;
}

bool flagOn(const Flags& f, std::initializer_list<std::string_view> names) {
  for (std::string_view n : names) {
    auto it = f.find(n);
    if (it != f.end() && it->second != "false") return true;
  }
  return false;
}

std::string flagText(const Flags& f, std::string_view name) {
  auto it = f.find(name);
  return it == f.end() ? std::string() : it->second;
}

int aiDiff(const Flags& f, bool statOnly) {
  std::string a(TrimSpace(flagText(f, "a"))), b(TrimSpace(flagText(f, "b")));
  if (a.empty()) return aiFail("缺少 --a 左侧文件路径，如 --a D:\\a.txt");
  if (b.empty()) return aiFail("缺少 --b 右侧文件路径，如 --b D:\\b.txt");
  diffRequest req;
  req.AFile = a;
  req.BFile = b;
  req.IgnoreWS = flagOn(f, {"ignore-ws", "ignore_ws"});
  req.IgnoreBlank = flagOn(f, {"ignore-blank", "ignore_blank"});
  req.Truncate = flagOn(f, {"truncate"});
  // The result file holds every row; only the screen form is capped.
  std::string out(TrimSpace(flagText(f, "out")));
  const bool toFile = !statOnly && !out.empty() && out != "true";
  if (toFile) req.MaxRows = std::numeric_limits<int64_t>::max();
  diffResult res;
  if (Error e = runDiff(req, &res)) return aiFail("%v", e.text());
  std::string err;

  if (statOnly) {
    aiOut(json::Map({{"encoding_a", res.EncodingA},
                     {"encoding_b", res.EncodingB},
                     {"lines_truncated", res.LinesTruncated},
                     {"ok", true},
                     {"stat", statJSON(res.Stat)},
                     {"total_rows", res.TotalRows}}));
    return 0;
  }
  if (!toFile) {
    int64_t show = 20;
    if (f.count("max")) {
      const std::string raw = flagText(f, "max");
      std::string_view m = TrimSpace(raw);
      // A decimal integer; a negative or unreadable one keeps the 20.
      std::string_view digits = (!m.empty() && m[0] == '+') ? m.substr(1) : m;
      if (AllDigits(digits) && digits.size() <= 18) show = std::stoll(std::string(digits));
    }
    size_t shown = std::min<size_t>(size_t(show), res.Rows.size());
    aiOut(json::Map({{"hint", "stdout 仅显示前若干行，加 --out 结果.json 可输出完整对照"},
                     {"lines_truncated", res.LinesTruncated},
                     {"ok", true},
                     {"rows", rowsJSON(res.Rows, shown)},
                     {"shown_rows", int64_t(shown)},
                     {"stat", statJSON(res.Stat)},
                     {"total_rows", res.TotalRows},
                     {"truncated", shown < res.Rows.size() || res.Truncated}}));
    return 0;
  }
  std::string doc;
  json::WriteOptions wo;
  wo.indent = 2;
  if (!json::TryWrite(resultJSON(res), &doc, wo)) return aiFail("结果序列化失败: %v", "unsupported value");
  doc += '\n';
  // Written beside the target and moved over it: a failed write leaves no
  // half-written result and an older result file as it was.
  if (!WriteFileAtomic(out, doc, &err)) return aiFail("无法写入结果文件 %s: %v", out, err);
  aiOut(json::Map({{"lines_truncated", res.LinesTruncated},
                   {"ok", true},
                   {"out", out},
                   {"stat", statJSON(res.Stat)},
                   {"total_rows", res.TotalRows},
                   {"truncated", res.Truncated}}));
  return 0;
}

}  // namespace

int aiDiffCmd(const std::vector<std::string>& rest) { return aiDiff(parseFlags(rest), false); }
int aiStatCmd(const std::vector<std::string>& rest) { return aiDiff(parseFlags(rest), true); }

}  // namespace hx::diff
