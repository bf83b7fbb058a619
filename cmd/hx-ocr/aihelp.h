#pragma once
// The page of the "AI 操作说明" window as data: its lines, their wrapping
// into rows and the plain text "复制全部" copies. No <windows.h>.
#include <string>
#include <vector>

namespace hx::ocr {

enum HelpKind { kHelpHeading = 0, kHelpBody = 1, kHelpExample = 2, kHelpBlank = 3 };

struct helpLine {
  int kind = kHelpBody;
  std::string text;
};

std::vector<helpLine> aiHelpLines(int port);
// Body lines cut at 88 width units, examples at 96 (a character above
// U+2E80 counts 2); continuation rows begin with two spaces.
std::vector<helpLine> wrapHelpLines(const std::vector<helpLine>& lines);
// Design pixels of a row of the kind: 40, 28, 28 or 14.
int helpRowHeight(int kind);
// "禾岫截图取字 · AI 操作说明", a blank line, then the lines unwrapped.
std::string aiHelpText(const std::vector<helpLine>& lines);

}  // namespace hx::ocr
