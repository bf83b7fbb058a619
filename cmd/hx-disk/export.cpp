#include "export.h"

#include <algorithm>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "settings.h"

namespace hx::disk {
namespace {

void walk(const DirNode& node, int depth, size_t limit, std::vector<flatDir>& out) {
  if (out.size() >= limit) return;
  for (const auto& c : node.children()) {
    out.push_back({c->Name, c->Path, c->Size.load(), c->Files.load(), depth, -1});
    walk(*c, depth + 1, limit, out);
  }
}

std::string share(int64_t size, int64_t total) {
  if (total <= 0) return "0.00%";
  return Format("%.2f%%", double(size) / double(total) * 100.0);
}

std::string writeOut(const std::string& file, const std::string& text) {
  std::string err;
  if (!WriteFileAtomic(file, text, &err)) return "写入失败：" + err;
  return {};
}

}  // namespace

std::string pipes(const std::string& s) {
  std::string o;
  for (char c : s) o += c == '|' ? std::string("\\|") : std::string(1, c);
  return o;
}

std::vector<flatDir> flattenTree(const DirNode& root, size_t limit) {
  std::vector<flatDir> out;
  walk(root, 0, limit, out);
  return out;
}

std::vector<ShareEntry> shareEntries(const DirNode& folder) {
  std::vector<ShareEntry> out;
  int64_t size = folder.Size.load(), files = folder.Files.load(), kidsSize = 0, kidsFiles = 0;
  for (const auto& c : folder.children()) {
    out.push_back({c->Name, c->Size.load(), c->Files.load(), c});
    kidsSize += out.back().Size;
    kidsFiles += out.back().Files;
  }
  // Sizes still growing in a running scan may be read a moment apart.
  int64_t ownSize = std::max<int64_t>(0, size - kidsSize), ownFiles = std::max<int64_t>(0, files - kidsFiles);
  if (ownSize > 0 || ownFiles > 0) out.push_back({kOwnFilesName, ownSize, ownFiles, nullptr});
  std::stable_sort(out.begin(), out.end(), [](const ShareEntry& a, const ShareEntry& b) { return a.Size > b.Size; });
  return out;
}

std::string csvField(const std::string& s) {
  bool quote = s == "\\." || s.find_first_of(",\"\r\n") != std::string::npos ||
               (!s.empty() && (s[0] == ' ' || s[0] == '\t' || s[0] == '\v' || s[0] == '\f'));
  if (!s.empty() && !quote && s.rfind("\u3000", 0) == 0) quote = true;
  if (!quote) return s;
  std::string o = "\"";
  for (char c : s) o += c == '"' ? std::string("\"\"") : std::string(1, c);
  return o + "\"";
}

std::string scanCSV(const ScanTask& t, size_t limit) {
  auto root = t.SC->Root();
  int64_t total = root->Size.load();
  std::string out = "\xEF\xBB\xBF";
  auto row = [&](std::initializer_list<std::string> fields) {
    bool first = true;
    for (const auto& f : fields) {
      if (!first) out += ',';
      out += csvField(f);
      first = false;
    }
    out += '\n';
  };
  row({"类型", "名称", "路径", "大小(字节)", "大小", "文件数", "占比", "层级"});
  row({"根目录", root->Name, root->Path, std::to_string(total), humanSize(total), std::to_string(root->Files.load()),
       "100.00%", "0"});
  for (const flatDir& d : flattenTree(*root, limit))
    row({"目录", d.Name, d.Path, std::to_string(d.Size), humanSize(d.Size), std::to_string(d.Files),
         share(d.Size, total), std::to_string(d.Depth + 1)});
  for (const FileHit& h : t.SC->TopFiles())
    row({"大文件", baseName(h.Path), h.Path, std::to_string(h.Size), humanSize(h.Size), "1", share(h.Size, total), ""});
  return out;
}

std::string scanMarkdown(const ScanTask& t, size_t limit) {
  auto root = t.SC->Root();
  int64_t total = root->Size.load();
  ScanProgress p = t.SC->Progress();
  std::string o = "# 磁盘占用报告 - " + root->Path + "\n\n";
  o += "- 生成时间：" + localStamp() + "\n";
  o += Format("- 目录总量：**%s**（%d 字节）\n", humanSize(total), total);
  o += Format("- 文件数：%d；目录数：%d\n", root->Files.load(), p.Dirs);
  o += Format("- 无法访问目录：%d（权限或文件系统限制）\n", p.Denied);
  o += Format("- 扫描耗时：%.2f 秒\n\n", double(p.ElapsedMS) / 1000.0);
  o += "## 目录排行\n\n| # | 目录 | 大小 | 占比 | 文件数 |\n| --- | --- | --- | --- | --- |\n";
  int n = 0;
  for (const flatDir& d : flattenTree(*root, limit)) {
    std::string indent;
    for (int i = 0; i < d.Depth; ++i) indent += "&nbsp;&nbsp;";
    o += Format("| %d | %s%s | %s | %s | %d |\n", ++n, indent, pipes(d.Name), humanSize(d.Size), share(d.Size, total),
                d.Files);
  }
  o += "\n## 最大的文件\n\n| # | 文件 | 大小 |\n| --- | --- | --- |\n";
  n = 0;
  for (const FileHit& h : t.SC->TopFiles()) o += Format("| %d | %s | %s |\n", ++n, pipes(h.Path), humanSize(h.Size));
  return o;
}

Error exportCSV(const ScanTask& t, const std::string& file, size_t limit) {
  if (std::string e = writeOut(file, scanCSV(t, limit)); !e.empty()) return e;
  logf("导出 CSV：%s（根 %s，%s）", file, t.Opt.Path, humanSize(t.SC->Root()->Size.load()));
  return {};
}

Error exportMarkdown(const ScanTask& t, const std::string& file, size_t limit) {
  if (std::string e = writeOut(file, scanMarkdown(t, limit)); !e.empty()) return e;
  logf("导出 Markdown：%s（根 %s，%s）", file, t.Opt.Path, humanSize(t.SC->Root()->Size.load()));
  return {};
}

}  // namespace hx::disk
