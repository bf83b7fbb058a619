#pragma once
// The small line-based Markdown readers of the notes program (plain text for
// snippets and exports, a dark stand-alone HTML page), the file-name rule for
// titles and the front-matter block of the Markdown archive. Buffers only.
#include <string>
#include <string_view>
#include <vector>

namespace hx::notes {

std::string mdInlineStrip(std::string_view line);
std::string mdToText(std::string_view md);
std::string mdInlineHTML(std::string_view line);
std::string mdToHTML(std::string_view title, std::string_view md);
// A link or image address that may stay live in the exported page: http(s),
// mailto or a relative address.
bool safeHref(std::string_view escapedAddr);

std::string sanitizeTitle(std::string_view title);
std::string buildFrontMatter(std::string_view title, const std::vector<std::string>& tags, std::string_view created,
                             std::string_view updated);
std::string jsonQuoted(std::string_view s);  // with <, >, & escaped as the JSON encoder does
std::string crlfToLf(std::string_view s);
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
std::string collapseBlankRuns(std::string_view s);  // "\n{3,}" → "\n\n"

}  // namespace hx::notes
