#pragma once
// The AI help page as data: its lines (headings, body lines, command lines,
// gaps) built from the capability document's tool list, their heights, the
// plain-text form that is copied to the clipboard, and the scroll bounds.
#include <string>
#include <vector>

#include "remind/schema.h"

namespace hx::box {

struct HelpLine {
  int kind = 0;  // 0 heading, 1 body, 2 command line, 3 gap
  std::string text;
};

inline constexpr size_t kHelpLinesMax = 120;

std::vector<HelpLine> aiHelpLines(const std::vector<remind::AiToolDoc>& tools);
int helpLineHeight(int kind);
// 14 plus the heights of all lines.
int aiHelpContentHeight(const std::vector<HelpLine>& lines);
std::string aiHelpText(const std::vector<HelpLine>& lines);
// The new offset after a wheel delta d in pixels (positive moves toward the top).
int aiHelpScrolled(int scrollY, int d, int contentH, int footerH, int clientH);

}  // namespace hx::box
