#pragma once
// The batch converter: 25 conversions chosen by a type code, applied to each
// line of an input (timestamps, number bases, encodings, naming styles) or
// to the input as one document (de-duplication, sorting, counting, JSON).
// A bad line gets its own numbered error while the others still convert.
//
// The table `convGroups` is the one source of the codes, their Chinese labels
// and their grouping for the window's selectors, the capability document and
// the help text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine.h"

namespace hx::tool {

struct ConvGroup {
  std::string_view label;
  std::vector<std::string_view> ops;    // Chinese operation labels
  std::vector<std::string_view> codes;  // type codes, same order as ops
};

// The five groups in display order.
const std::vector<ConvGroup>& convGroups();

struct ConvLine {
  int64_t line = 0;  // 1-based input line
  bool ok = false;
  std::string output;  // empty for a failed line
  std::string error;   // empty for a good line
};

struct ConvResult {
  std::string type;
  std::vector<ConvLine> lines;
  int64_t okCount = 0;
  int64_t failCount = 0;
  std::string firstErr;
  std::string text;  // for display: results and "✗ " lines joined by CR LF
};

// Fails only for a code not in the table.
Result<ConvResult> convertRun(std::string_view code, const std::vector<std::string_view>& lines,
                              const Zone& z = LocalZone());
Result<std::string> convertDocument(std::string_view code, std::string_view text);
Result<std::string> convertLine(std::string_view code, std::string_view line, const Zone& z = LocalZone());

// CR LF and lone CR become line feeds, one final line feed is dropped, the
// rest is split at line feeds; an empty text is one empty line. The lines
// are views into the text.
std::vector<std::string_view> splitLines(std::string_view text);
// The input of a request: a string (split into lines) or a list of strings;
// nullptr stands for an absent member. The lines are views into the input.
Result<std::vector<std::string_view>> convInputLines(const json::Value* input);

std::string convTypeLabel(std::string_view code);  // "进制 / 自动识别 → 十进制"; "" when unknown
std::vector<std::string> convTypeAll();
json::Value convGroupsJSON();            // [{"label","ops","types"}...]
json::Value ConvLineJSON(ConvLine&& l);  // {"line","ok","output","error"}
json::Value convJSON(ConvResult r);      // moves the outputs into the reply

// Pieces the converter is built from, exposed for their own tests.
Result<std::string> convBase(std::string_view code, std::string_view line);
Result<std::string> convCase(std::string_view code, std::string_view line);
std::vector<std::string> convSplitWords(std::string_view line);

}  // namespace hx::tool
