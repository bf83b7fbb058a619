#pragma once
// The page of the "AI 操作说明" window as data: its lines, their wrapping
// into rows and the plain text "复制全部" copies. No <windows.h>.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hx::ocr {

enum HelpKind { kHelpHeading = 0, kHelpBody = 1, kHelpExample = 2, kHelpBlank = 3 };

struct helpLine {
  int kind = kHelpBody;
  std::string text;
};

std::vector<helpLine> aiHelpLines(int port);

// How wide rows may be: the widest body and example row, the width of a
// row's text of the kind, and what the two spaces that begin a continuation
// row add to it.
struct HelpWrap {
  int bodyLimit = 0, exampleLimit = 0;
  std::function<int(int kind, std::string_view text)> width;
  int indentW = 0;
};
// Body and example lines cut into rows no wider than their limit. A row
// ends at a blank (dropped there) or beside a CJK character, never inside a
// run of other characters (a word, a flag, a path, an address, a JSON body),
// nor before closing or after opening CJK punctuation; only a run wider
// than a whole row is cut where the row is full. Continuation rows begin
// with two spaces and keep the line's kind; an empty line yields no row.
std::vector<helpLine> wrapHelpLines(const std::vector<helpLine>& lines, const HelpWrap& wrap);
// The same in width units: a character above U+2E80 counts 2, any other 1;
// body rows hold 88, example rows 96, the indent not counted.
std::vector<helpLine> wrapHelpLines(const std::vector<helpLine>& lines);
// Design pixels of a row of the kind: 40, 28, 28 or 14.
int helpRowHeight(int kind);
// "禾岫截图取字 · AI 操作说明", a blank line, then the lines unwrapped.
std::string aiHelpText(const std::vector<helpLine>& lines);

}  // namespace hx::ocr
