#pragma once
// The main window's button logic as plain functions: reading the rule form,
// the rule queue's texts and the preview of a queue of rules over a folder.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "rules.h"

namespace hx::ren {

struct formInput {
  std::string find, replace, prefix, suffix, start, pad, sep;
  bool regex = false, number = false;
  int caseIdx = 0;
};

// The trimmed text as a signed decimal integer, else def.
int64_t atoiOr(std::string_view text, int64_t def);
Rules collectRules(const formInput& in);
// Find, prefix, suffix, numbering or a case change (a replacement alone is not).
bool ruleFilled(const Rules& r);
std::string ruleSummary(const Rules& r);
std::string ruleDetail(const Rules& r);

struct uiRow {
  std::string from, to, reason;
  bool skipped = false;
};
struct queueStats {
  int64_t total = 0, changed = 0, blocked = 0;
};
// Every file in order; each file not skipped goes through the rules in turn,
// its number being its place among the files not skipped.
std::vector<uiRow> queuePreview(const std::vector<std::string>& files, const std::set<std::string>& skip,
                                const std::vector<Rules>& rules, const std::set<std::string>& existingLower,
                                queueStats* stats);

}  // namespace hx::ren
