#pragma once
// The `ai` machine commands html, pdf, png and clip, run inside the command
// process without a window, and reading a Markdown file for export.
#include <string>
#include <vector>

#include "service.h"

namespace hx::xport {

struct MDFile {
  std::string md, title, base;
};
// The file's text, its title (base name without extension) and the file://
// URL of its folder; "" or "无法读取输入文件: ..." .
std::string aiReadMD(const std::string& path, MDFile* out);

// The words after `ai`; prints one result object, returns the exit code.
// One export (html, pdf, png or clip) from the words after the action word.
int aiExport(const std::string& action, const std::vector<std::string>& rest, const ExportDeps& d);
int aiMain(const std::vector<std::string>& words, const ExportDeps& d);

}  // namespace hx::xport
