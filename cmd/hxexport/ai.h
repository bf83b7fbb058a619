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
// URL of its folder; nothing or "无法读取输入文件: ..." .
Error aiReadMD(const std::string& path, MDFile* out);

// One export (html, pdf, png or clip) from the words after the action word;
// prints one result object, returns the exit code.
int aiExport(const std::string& action, const std::vector<std::string>& rest, const ExportDeps& d);
// The words after `ai`, with the real Edge, clipboard and recent list
// (actions.cpp).
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::xport
