// The `ai` machine commands: one operation per process, one JSON document.
#include "api.h"
#include "frame/ai.h"
#include "frame/text.h"
#include "pdfops.h"
#include "pdfwrite.h"

namespace hx::pdf {

namespace {

json::Value texts(const std::vector<std::string>& v) {
  json::Value a = json::Value::array();
  for (const auto& s : v) a.push_back(s);
  return a;
}

// Gives an owned, trimmed copy, so a flag holding only blanks counts as missing in the empty()
// checks below. The path lists skip this and go to splitPaths as given.
std::string flag(const AiFlags& f, std::string_view name) { return std::string(TrimSpace(AiFlag(f, name))); }

int img2pdf(const AiFlags& f) {
  std::vector<std::string> files = splitPaths(AiFlag(f, "files"));
  std::string out = flag(f, "out"), page = flag(f, "page"), marginText = flag(f, "margin");
  if (files.empty()) return aiFail("img2pdf 需要 --files 参数（图片路径，多个以英文分号分隔）");
  if (out.empty()) return aiFail("img2pdf 需要 --out 参数（输出 PDF 路径）");
  // Preset to the default the action table documents, in case parseMargin leaves the target
  // untouched.
  double margin = 36;
  if (!parseMargin(marginText, &margin)) return aiFail("margin 无效: %s（应为非负数字，单位 pt）", marginText);
  auto r = runImages2PDF(files, out, page, margin);
  // The error text goes in as an argument, not as the format, so a percent sign in a path is
  // printed as it is.
  if (!r.ok()) return aiFail("%v", r.error().text());
  aiOut(json::Map({{"ok", true}, {"out", out}, {"pages", r->pages}, {"size", r->size}}));
  return 0;
}

int info(const AiFlags& f) {
  std::string src = flag(f, "src");
  if (src.empty()) return aiFail("info 需要 --src 参数（PDF 文件路径）");
  auto r = runInfo(src);
  if (!r.ok()) return aiFail("%v", r.error().text());
  aiOut(infoJSON(*r));
  return 0;
}

int merge(const AiFlags& f) {
  std::vector<std::string> srcs = splitPaths(AiFlag(f, "srcs"));
  std::string out = flag(f, "out");
  // One test covers both a missing list and a single path: "a.pdf;b.pdf" gives two and passes,
  // "a.pdf" gives one and fails.
  if (srcs.size() < 2) return aiFail("merge 需要 --srcs 参数（至少两个 PDF 路径，英文分号分隔）");
  if (out.empty()) return aiFail("merge 需要 --out 参数（输出 PDF 路径）");
  auto r = runMerge(srcs, out);
  if (!r.ok()) return aiFail("%v", r.error().text());
  aiOut(json::Map({{"ok", true}, {"out", out}, {"pages", r->pages}}));
  return 0;
}

int split(const AiFlags& f) {
  std::string src = flag(f, "src"), dir = flag(f, "out-dir"), ranges = flag(f, "ranges");
  // --dir is a second spelling, read only when --out-dir is missing or blank; with both given,
  // --out-dir wins. Empty ranges are not refused here but handed to runSplit, as the table
  // documents them to mean all pages in one file.
  if (dir.empty()) dir = flag(f, "dir");
  if (src.empty()) return aiFail("split 需要 --src 参数（PDF 文件路径）");
  if (dir.empty()) return aiFail("split 需要 --out-dir 参数（输出目录）");
  auto r = runSplit(src, ranges, dir);
  if (!r.ok()) return aiFail("%v", r.error().text());
  aiOut(json::Map({{"files", texts(*r)}, {"ok", true}}));
  return 0;
}

}  // namespace

// These four are the table's ai entries: each parses the words it is given into flags and returns
// the command's result, 0 on success or whatever aiFail returned.
int aiImg2PDF(const std::vector<std::string>& rest) { return img2pdf(aiFlags(rest)); }
int aiInfo(const std::vector<std::string>& rest) { return info(aiFlags(rest)); }
int aiMerge(const std::vector<std::string>& rest) { return merge(aiFlags(rest)); }
int aiSplit(const std::vector<std::string>& rest) { return split(aiFlags(rest)); }

}  // namespace hx::pdf
