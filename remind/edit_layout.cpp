/*
 * Lays out the edit dialog from top to bottom, with y positions built on the ones above them.
 * Fixed sizes go through the scale callback, while label heights come from the measured fonts. The
 * order of the statements matters, since later fields read earlier ones.
 */
#include "remind/edit_layout.h"

namespace hx::remind {

EditLayout computeEditLayout(int w, const EditMetrics& m) {
  auto S = [&](int n) { return m.scale(n); };
  EditLayout l{};
  l.w = w;
  l.pad = S(16);
  l.gap8 = S(8), l.gap12 = S(12);
  l.cardX = l.pad, l.cardW = w - 2 * l.pad;
  l.innerX = l.cardX + S(16), l.innerR = l.cardX + l.cardW - S(16), l.innerW = l.innerR - l.innerX;
  l.labelH = m.smallLine + S(2);
  l.hintH = m.bodyLine + S(2);
  l.cardY = m.titleLine + S(2) + S(12) + l.gap8;
  l.titleLabelY = l.cardY + S(12);
  l.titleEditY = l.titleLabelY + l.labelH + l.gap8;
  // The time label sits over its own box as the title's does; the rule's
  // line ("周期：点下方选项切换…") then stands over the chips it names.
  l.timeLabelY = l.titleEditY + S(36) + l.gap12;
  l.timeEditY = l.timeLabelY + l.labelH + l.gap8;
  l.timeEditW = S(180), l.repW = S(180);
  l.timeHint2Y = l.timeEditY + S(36) + l.gap12;
  l.chipsY = l.timeHint2Y + l.labelH + l.gap8, l.chipsH = S(36);
  l.noteLabelY = l.chipsY + l.chipsH + l.gap12;
  l.noteEditY = l.noteLabelY + l.labelH + l.gap8, l.noteH = S(48);
  l.numLabelY = l.noteEditY + l.noteH + l.gap12;
  l.numEditY = l.numLabelY + l.labelH + l.gap8;
  l.errY = l.numEditY + S(36) + l.gap8;
  // errY is measured from the window's top, so cardY is subtracted to get a height.
  l.cardH = l.errY + l.labelH + S(12) - l.cardY;
  l.hint1Y = l.cardY + l.cardH + l.gap8, l.hint2Y = l.hint1Y + l.hintH + l.gap8;
  l.btnY = l.hint2Y + l.hintH + l.gap8, l.btnH = S(40);
  l.saveW = S(140), l.cancelW = S(96);
  // Centres both buttons and their gap as one block: at scale 1 and width 600, saveX is 176 and
  // cancelX 328.
  l.saveX = (w - l.saveW - l.gap12 - l.cancelW) / 2, l.cancelX = l.saveX + l.saveW + l.gap12;
  l.leadX = l.innerX, l.leadW = S(120);
  l.snoozeX = l.leadX + l.leadW + S(24), l.snoozeW = S(120);
  // The last column takes whatever width the first two leave.
  l.onX = l.snoozeX + l.snoozeW + S(24), l.onW = l.innerR - l.onX;
  l.clientH = l.btnY + l.btnH + S(12), l.h = l.clientH;
  return l;
}

int chipOfRule(std::string_view repeat) {
  if (repeat == "weekly") return 1;
  if (repeat == "monthly") return 2;
  if (repeat == "none") return 3;
  return 0;
}

}  // namespace hx::remind
