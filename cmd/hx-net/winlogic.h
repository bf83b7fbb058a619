#pragma once
// The main window's rules as plain functions: the row layout, the list rows
// of the three lists, the overview lines, the badges and the input checks of
// the buttons. No window here, so tests reach them with tables.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "netcore.h"

namespace hx::net {

inline constexpr uint32_t kNetAccent = 0x00F2C836;

struct RowLayout {
  int rows, row1H, row2Y, row2H;
};
// Rows of list space from the client height H and the fixed card parts.
RowLayout rowLayout(int H, int overviewFixedH, int diagFixedH);

enum BadgeColor { BadgeGreen, BadgeAmber, BadgeRed, BadgeMuted };
struct Row {
  std::string title, sub, badge;
  BadgeColor color = BadgeMuted;
};
std::vector<Row> adapterRows(const NetSnapshot& s);
std::vector<Row> diagRows(const DiagReport& r);
std::vector<Row> portRows(const PortReport& r);
// The overview card's route and DNS lines.
std::pair<std::string, std::string> overviewLines(const NetSnapshot& s);
// The diagnosis badge and status word of a verdict: "连通正常", "部分异常", "诊断失败".
std::pair<std::string, BadgeColor> overallBadge(const std::string& overall);

// The port edit's trimmed text: true when it may be queried; otherwise the
// card's message and the status line.
[[nodiscard]] bool portInputProblem(const std::string& trimmed, std::string* msg, std::string* status);

// What "结束进程" does with the selected row.
struct KillCheck {
  enum Kind { NoSelection, Refused, Ask } kind = NoSelection;
  std::string status;  // the refusal's status text
};
KillCheck killCheck(const std::optional<PortReport>& rep, int selected);

// The window's own check of a speed address: exact lower-case scheme.
bool speedSchemeOK(const std::string& url);

}  // namespace hx::net
