#pragma once
// The layout self-audit's switch and its shared log, "layout-audit.log" in
// the folder hxui of the user's cache folder. Everything stays inert unless
// HXUI_LAYOUT_DEBUG is "1".
#include <string>
#include <string_view>

namespace hxui {

// The first call reads HXUI_LAYOUT_DEBUG (trimmed; on only when exactly "1").
bool AuditEnabled();
// Path of the log, creating its folder.
std::wstring layoutLogPath();
// Appends the text to the log in one write; failures are silent.
void writeLog(std::string_view text);
// Local date and time as "2024-05-01 09:30:00".
std::string auditTimestamp();

}  // namespace hxui
