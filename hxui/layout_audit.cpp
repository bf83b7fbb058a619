/*
 * Checks a window's layout and painted text and returns the faults as issues, which are also
 * logged while the audit is enabled. auditHost optionally fits the host, takes a snapshot of its
 * controls as boxes in layout units, and passes them to reportAudit. That runs the geometric
 * checks of Audit, then drains the records left by painting and turns them into further issues.
 * Draining consumes the records, so the order of the steps in reportAudit matters. A profile with
 * legacyHostAudit takes a shorter path that checks boxes alone.
 */
#include "hxui/layout_audit.h"

#include <algorithm>
#include <cmath>

#include "frame/text.h"
#include "hxui/adopt.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"
#include "hxui/select.h"
#include "hxui/text_measure.h"
#include "hxui/textaudit.h"
#include "hxui/theme.h"
#include "hxui/view.h"

namespace hxui {
namespace {

using hx::Format;

// Layout units to forced pixels: 7 at 1.3 gives 9.1 and so 9. A factor of 1 or less leaves n as it
// is, so nothing is ever shrunk.
int roundBy(int n, double f) { return f > 1 ? RoundHalfAway(n * f) : n; }

// Tolerance under a forced factor: one pixel in the process-wide form.
int forcedTolerance() { return CurrentProfile().forced == ForcedForm::ProcessWide ? 1 : 2; }

// Fills b with what the checks need to know about a control class and leaves the place and size at
// 0 for the caller. It assigns the whole box, so callers set X, Y, W and H afterwards. False means
// the class is not one of these, and b is untouched.
bool templateFor(const std::string& cls, HWND h, Box& b) {
  if (cls == "HXUI_BUTTON") {
    std::string t = auditWinText(h);
    b = Box{"按钮《" + t + "》", 0, 0, 0, 0, t, FontAt(-19, 400, kFaceUI), Scale(BtnMinHitD), true, true};
  } else if (cls == "HXUI_EDITBOX") {
    // The hint, between the frame's inset and the inner control's right pad
    // (where a typed text ends too).
    const Edit* e = EditOf(h);
    // An edit box without a hint gets no font, which makes Check skip its text tests.
    std::string hint = e ? e->placeholder : std::string();
    b = Box{"输入框",
            0,
            0,
            0,
            0,
            hint,
            hint.empty() ? nullptr : PlaceholderFont(),
            Scale(InputHeightD),
            false,
            true,
            Scale(12) + Scale(10)};
  } else if (cls == "HXUI_LIST") {
    // A minimum hit size of 0 takes a box out of the size, margin and pair checks; it is still
    // tested against the container's edges.
    b = Box{"列表", 0, 0, 0, 0, "", nullptr, 0, false, true};
  } else if (cls == "HXUI_SELECT") {
    // Its widest option, which the box shows once it is picked.
    HFONT body = FontAt(-19, 400, kFaceUI);
    std::string widest;
    if (const Select* sel = SelectOf(h)) {
      // Starting below 0 lets the first option win even when it measures 0; of equally wide
      // options the earlier one stays.
      int most = -1;
      for (const std::string& o : sel->items)
        if (int w = TextWidth(body, o); w > most) most = w, widest = o;
    }
    b = Box{"下拉框", 0, 0, 0, 0, widest, widest.empty() ? nullptr : body, 0, false, true, 12 + 24};
  } else if (cls == "HXUI_CHECK") {
    b = Box{"复选框《" + auditWinText(h) + "》", 0, 0, 0, 0, "", nullptr, 0, false, true};
  } else {
    return false;
  }
  return true;
}

// The measurer a test put in: process-wide, as the audit that reads it runs
// on whichever thread asks for it, for every window alike.
struct {
  std::mutex mu;
  BoxTextMeasure fn;
} boxMeasure;

// Returns a copy, so the measurer is called without the lock held and a check keeps the one it
// started with when another is set meanwhile.
BoxTextMeasure currentBoxMeasure() {
  std::lock_guard lk(boxMeasure.mu);
  return boxMeasure.fn;
}

std::string textLabel(const std::string& t) { return "文本《" + t + "》"; }

// RDW_UPDATENOW paints before the call returns, children included, so the records of this paint
// can be drained straight afterwards.
void forcePaint(HWND hwnd) { RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW); }

// Compares the recorded decorations with the ink of the texts painted on the same window. It
// drains the decorations but takes the draws from the caller, since auditTextVertical empties that
// store first. The log text goes to lines for the caller to write.
std::vector<Issue> decoOverlap(HWND hwnd, const std::vector<TextDraw>& draws, std::string& lines) {
  std::vector<Issue> out;
  std::vector<DecoDraw> ds = drainDecos(hwnd);
  int logged = 0;
  for (const DecoDraw& d : ds) {
    // Kinds that start with "bg-" may lie under a text without being an issue.
    if (d.Kind.rfind("bg-", 0) == 0) continue;
    for (const TextDraw& t : draws) {
      // Coordinates can be compared only within one window; empty or unmeasured texts have no ink
      // to hit.
      if (t.OwnerHwnd != d.OwnerHwnd || t.Text.empty() || t.MeasH <= 0) continue;
      int b = std::min(t.MeasW, int(t.R - t.L));
      if (b <= 0) continue;
      // The ink's corner follows the alignment flags: a 60 px text centred in a rectangle from 0
      // to 200 starts at 70.
      int left = (t.Format & DT_CENTER) ? t.L + (t.R - t.L - b) / 2 : (t.Format & DT_RIGHT) ? t.R - b : t.L;
      int top = (t.Format & DT_VCENTER) ? (t.T + t.B) / 2 - t.MeasH / 2 : (t.Format & DT_BOTTOM) ? t.B - t.MeasH : t.T;
      int ow = std::min(left + b, int(d.R)) - std::max(left, int(d.L));
      // The shared height is what gets reported: ink from 10 to 30 and a decoration from 25 to 40
      // give 5 px.
      int oh = std::min(top + t.MeasH, int(d.B)) - std::max(top, int(d.T));
      if (ow <= 0 || oh <= 0) continue;
      // The log stops after 20 lines, while the returned issues go on.
      if (logged++ < 20)
        lines += Format("  %-13s window=%s deco=%s text=%q over=%dpx\n", "deco-overlap", t.Owner, d.Kind, t.Text, oh);
      out.push_back({"deco-overlap", "装饰 " + d.Kind, Format("text=%q over=%dpx", t.Text, oh)});
    }
  }
  return out;
}

// The scope's words on a host that fitting enlarged and clamped.
std::string fitScope(HWND hwnd, const HostFit& hf) {
  if (!hf.enlarged) return {};
  std::string extra = forcedScaleInfo(hwnd, hf.logical.cx, hf.logical.cy);
  const ClampResult& cr = hf.clamp;
  extra += cr.clamped ? Format(" clamp=crop%dx%d", cr.croppedW, cr.croppedH) : std::string(" clamp=none");
  if (std::string note = ScaleTierNotice(); !note.empty()) extra += " tier-notice=" + note;
  return extra;
}

// Reads only the host's direct children of three classes, shown or hidden, and fits the host
// first. It runs the box checks alone, none of the checks on painted text.
std::vector<Issue> legacyAuditHost(HWND hwnd) {
  // The children are read in logical units: an enlarged host's are divided back.
  HostFit hf = FitHost(hwnd);
  double f = forcedScaleOf(hwnd);
  Audit a;
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  int n = 0;
  for (HWND c = FindWindowExW(hwnd, nullptr, nullptr, nullptr); c; c = FindWindowExW(hwnd, c, nullptr, nullptr)) {
    std::string cls = auditClassName(c);
    if (cls != "HXUI_LIST" && cls != "HXUI_BUTTON" && cls != "HXUI_EDITBOX") continue;
    RECT r;
    if (!GetWindowRect(c, &r)) continue;
    Box b;
    templateFor(cls, c, b);
    b.X = r.left - o.x;
    b.Y = r.top - o.y;
    b.W = r.right - r.left;
    b.H = r.bottom - r.top;
    // Check multiplies by the forced factor itself, so the enlarged pixels are divided back here;
    // otherwise the factor would count twice.
    if (f > 1)
      b.X = RoundHalfAway(b.X / f), b.Y = RoundHalfAway(b.Y / f), b.W = RoundHalfAway(b.W / f),
      b.H = RoundHalfAway(b.H / f);
    a.Add(b);
    n++;
  }
  rectT c = clientRect(hwnd);
  std::string extra = fitScope(hwnd, hf);
  return a.Report(Format("host=%s boxes=%d%s", auditClassName(hwnd), n, extra), Frame{0, 0, c.W(), c.H()});
}

}  // namespace

// An empty measurer brings back measuring on the screen's device context.
void setBoxTextMeasure(BoxTextMeasure m) {
  std::lock_guard lk(boxMeasure.mu);
  boxMeasure.fn = std::move(m);
}

void Audit::Add(const Box& b) {
  std::lock_guard lk(mu);
  boxes.push_back(b);
}

void Audit::Reset() {
  std::lock_guard lk(mu);
  boxes.clear();
}

// Boxes that merely touch do not overlap: 0 to 10 and 10 to 20 share 0 px, and the test asks for
// more than 0 on both axes.
bool overlap(const Box& a, const Box& b) {
  return std::min(a.X + a.W, b.X + b.W) - std::max(a.X, b.X) > 0 &&
         std::min(a.Y + a.H, b.Y + b.H) - std::max(a.Y, b.Y) > 0;
}

// Takes boxes and container in layout units, scales both by the forced factor and compares them in
// those pixels. The stored boxes stay as they were, so a check can be repeated.
std::vector<Issue> Audit::Check(const Frame& container) {
  std::vector<Box> bs;
  {
    // The lock covers only the copy; measuring text and scaling work on bs, and other threads can
    // add boxes meanwhile.
    std::lock_guard lk(mu);
    bs = boxes;
  }
  double F = ForcedScale();
  if (F <= 1) F = 1;
  // Scaled values are rounded one by one and may disagree by a pixel or so; without a forced
  // factor the comparisons are exact.
  int tol = F > 1 ? forcedTolerance() : 0;
  auto r = [&](int n) { return roundBy(n, F); };
  Frame c = container;
  if (F > 1) {
    c = Frame{r(c.X), r(c.Y), r(c.W), r(c.H)};
    for (Box& b : bs) b.X = r(b.X), b.Y = r(b.Y), b.W = r(b.W), b.H = r(b.H);
  }
  std::vector<Issue> out;
  HDC screen = nullptr;
  BoxTextMeasure measure = currentBoxMeasure();
  for (const Box& b : bs) {
    if (b.X < c.X || b.Y < c.Y || b.X + b.W > c.X + c.W || b.Y + b.H > c.Y + c.H)
      out.push_back({"outside", b.Label,
                     Format("box=(%d,%d,%d,%d) container=(%d,%d,%d,%d)", b.X, b.Y, b.W, b.H, c.X, c.Y, c.W, c.H)});
    if (b.Button) {
      // Space left under a button. With a container 400 high, a button at 360 that is 32 high
      // leaves 8, under the minimum of 12. A negative distance is already reported as outside.
      int d = c.Y + c.H - b.Y - b.H;
      if (d >= 0 && d < r(12)) out.push_back({"bottom-tight", b.Label, Format("距客户区底 %dpx < min %dpx", d, r(12))});
    }
    if (b.MinHit >= 1 && (b.W < r(b.MinHit) - tol || b.H < r(b.MinHit) - tol))
      out.push_back({"too-small", b.Label, Format("%dx%d < min %d", b.W, b.H, r(b.MinHit))});
    if (b.MinHit > 0) {
      int p = r(Scale(8));
      const struct {
        int d;
        const char* what;
      } sides[] = {{b.X - c.X, "左边距"},
                   {b.Y - c.Y, "上边距"},
                   {c.X + c.W - b.W - b.X, "右边距"},
                   {c.Y + c.H - b.H - b.Y, "下边距"}};
      for (const auto& s : sides)
        if (s.d >= 0 && s.d < p) out.push_back({"pad-small", b.Label, Format("%s %dpx < min %d", s.what, s.d, p)});
    }
    if (!b.Text.empty() && b.Font && b.W > 0) {
      // The screen's device context is fetched once, for the first text that needs it, and
      // released after the loop; a measurer that was set makes it unnecessary.
      if (!measure && !screen) screen = GetDC(nullptr);
      if (measure || screen) {
        SIZE t = measure ? measure(b.Font, b.Text) : TextSize(screen, b.Text, b.Font);
        int room = r(b.TextRoom > 0 ? b.TextRoom : Scale(12));
        // A button's label names it already; another box names its text.
        std::string named = b.Button ? std::string() : Format(" %q", b.Text);
        // The text must fit in the width less the room kept for padding: a box of 100 with a room
        // of 12 leaves 88, so a text of 90 is truncated. Height is tested only when the width
        // fits, and never for buttons.
        if (b.W + tol - room < r(t.cx))
          out.push_back({"truncated", b.Label, Format("text %dpx > box %dpx", r(t.cx), b.W - room) + named});
        else if (!b.Button && t.cy > 0 && b.H + tol < r(t.cy))
          out.push_back({"truncated", b.Label, Format("字高 %dpx > 框高 %dpx", r(t.cy), b.H) + named});
        if (t.cy > 0 && r(t.cy) < r(Scale(MinFontD)) - tol)
          out.push_back({"font-small", b.Label, Format("字高 %dpx < 下限 %dpx", r(t.cy), r(Scale(MinFontD)))});
      }
    }
  }
  if (screen) ReleaseDC(nullptr, screen);
  int minGap = r(Scale(MinGapD));
  for (size_t i = 0; i < bs.size(); i++) {
    // Starting at i + 1 visits each pair once and never compares a box with itself.
    for (size_t j = i + 1; j < bs.size(); j++) {
      const Box &a = bs[i], &b = bs[j];
      if (a.MinHit == 0 || b.MinHit == 0) continue;
      std::string label = a.Label + " / " + b.Label;
      if (overlap(a, b)) {
        out.push_back(
            {"overlap", label, Format("(%d,%d,%d,%d) vs (%d,%d,%d,%d)", a.X, a.Y, a.W, a.H, b.X, b.Y, b.W, b.H)});
        continue;
      }
      int vy = std::min(a.Y + a.H, b.Y + b.H) - std::max(a.Y, b.Y);
      int vx = std::min(a.X + a.W, b.X + b.W) - std::max(a.X, b.X);
      // Two boxes count as neighbours in a row when they share at least half the height of the
      // lower one, and otherwise as stacked when they share half the narrower width. Boxes placed
      // diagonally meet neither test and have no gap checked.
      if (vy > 0 && vy >= std::min(a.H, b.H) / 2) {
        // The gap runs from the left box's right edge to the other's left edge: a box at 10 that
        // is 80 wide and one at 94 are 4 apart.
        int g = a.X <= b.X ? b.X - (a.X + a.W) : a.X - (b.X + b.W);
        if (g >= 0 && g < minGap - tol)
          out.push_back({"too-dense", label, Format("水平间距 %dpx < min %d", g, minGap)});
      } else if (vx > 0 && vx >= std::min(a.W, b.W) / 2) {
        int g = a.Y <= b.Y ? b.Y - (a.Y + a.H) : a.Y - (b.Y + b.H);
        if (g >= 0 && g < minGap - tol)
          out.push_back({"too-dense", label, Format("垂直间距 %dpx < min %d", g, minGap)});
      }
    }
  }
  return out;
}

// The checks run and their issues are returned whether or not the log is on. The whole block is
// built first and handed to writeLog in one call.
std::vector<Issue> Audit::Report(const std::string& scope, const Frame& container) {
  std::vector<Issue> issues = Check(container);
  if (AuditEnabled()) {
    std::string block = Format("[%s] %s issues=%d\n", auditTimestamp(), scope, int(issues.size()));
    for (const Issue& i : issues) block += Format("  %-10s %-24s %s\n", i.Kind, i.Label, i.Detail);
    writeLog(block);
  }
  return issues;
}

// Appends boxes in screen pixels, which auditSnapshot then converts. A null parent must stop here,
// because FindWindowExW would take it as the desktop and list other programs' windows.
void collectAuditBoxes(HWND parent, int depth, std::vector<Box>& out) {
  if (!parent || depth >= 5) return;
  for (HWND c = FindWindowExW(parent, nullptr, nullptr, nullptr); c; c = FindWindowExW(parent, c, nullptr, nullptr)) {
    // Tests the child's own style, not IsWindowVisible, so the controls of a host that is itself
    // hidden are still collected.
    if (!(GetWindowLongPtrW(c, GWL_STYLE) & WS_VISIBLE)) continue;
    RECT r;
    if (!GetWindowRect(c, &r)) continue;
    Box b;
    // A recognised control is not searched further, so an edit box's inner control gives no box;
    // any other window is searched as a container, down to the depth limit.
    if (templateFor(auditClassName(c), c, b)) {
      b.X = r.left;
      b.Y = r.top;
      b.W = r.right - r.left;
      b.H = r.bottom - r.top;
      out.push_back(b);
    } else {
      collectAuditBoxes(c, depth + 1, out);
    }
  }
}

// Reads the host as it stands now into boxes and a container in layout units. The signature
// combines client size, labels and box places, so it changes when one of them does.
Snapshot auditSnapshot(HWND hwnd) {
  Snapshot s;
  RECT c;
  if (!GetClientRect(hwnd, &c)) return s;
  double f = forcedScaleOf(hwnd);
  if (f <= 1) f = 1;
  // A scrolled host is audited over its whole content, in content units.
  HostView v;
  bool view = hostViewOf(hwnd, &v) && v.scrolls;
  // Must come before the boxes are collected, so that they show the places the children have
  // afterwards.
  if ((f > 1 && isForcedHost(hwnd)) || view) enforceForcedChildren(hwnd);
  POINT o{0, 0};
  ClientToScreen(hwnd, &o);
  collectAuditBoxes(hwnd, 0, s.boxes);
  s.signature = Format("%dx%d|", int(c.right), int(c.bottom));
  auto down = [&](int v) { return f > 1 ? RoundHalfAway(v / f) : v; };
  for (Box& b : s.boxes) {
    // From screen pixels to content units: at a factor of 1.5, a box at 160 with the client origin
    // at 100 and a scroll of 200 gives 60 / 1.5 + 200 = 240.
    b.X = down(b.X - o.x) + (view ? v.sx : 0);
    b.Y = down(b.Y - o.y) + (view ? v.sy : 0);
    b.W = down(b.W);
    b.H = down(b.H);
    s.signature += Format("%s:%d,%d,%d,%d;", b.Label, b.X, b.Y, b.W, b.H);
  }
  s.container = Frame{0, 0, down(c.right), down(c.bottom)};
  // Without the content size, controls scrolled out of sight would be reported as outside.
  if (view) s.container = Frame{0, 0, std::max(s.container.W, v.contentW), std::max(s.container.H, v.contentH)};
  // A host without a recognised control is not ok, and auditHost then returns before the checks of
  // painted text.
  s.ok = !s.boxes.empty();
  return s;
}

// Checks each recorded text for clipping, then for being covered, then for the gap under it; the
// first two end the work on that text, so it yields at most one issue here. Boxes must be in the
// host's units, like the draws.
VerticalCounts auditTextVertical(HWND hwnd, const std::vector<Box>& boxes, std::vector<Issue>& issues) {
  std::vector<TextDraw> draws = drainTextDraws(hwnd);
  int padH = Scale(2), minGap = Scale(TextVGapMinD);
  VerticalCounts n;
  int own = 0;
  std::string lines;
  for (const TextDraw& d : draws) {
    int h = d.MeasH;
    if (h <= 0) continue;
    int rectH = d.B - d.T;
    // Drawn enlarged by a fraction, a font's height in layout units rounds up
    // by up to a pixel (the title of a 28 px face measures 31 px unenlarged,
    // 32 px at 1.3): one pixel is allowed there, as the box checks allow.
    double f = forcedScaleOf(d.OwnerHwnd ? d.OwnerHwnd : hwnd);
    // Whole factors get no allowance. With a padding of 2, a text 31 high in a rectangle of 32 is
    // short by 1 at a factor of 2 but passes at 1.3.
    int tol = f > 1 && f != std::floor(f) ? 1 : 0;
    if (rectH + tol < padH + h) {
      int shortBy = padH + h - rectH;
      issues.push_back({"text-clip-v", textLabel(d.Text),
                        Format("window=%s textH=%dpx rectH=%dpx short=%dpx", d.Owner, h, rectH, shortBy)});
      lines += Format("  %-13s window=%s text=%q font=%dpx textH=%dpx rectH=%dpx short=%dpx\n", "text-clip-v", d.Owner,
                      d.Text, d.FontPx, h, rectH, shortBy);
      n.clipped++;
      continue;
    }
    // Clipping concerns every window's texts; the checks below compare with the host's boxes, so
    // only texts painted on the host itself go on.
    if (d.OwnerHwnd != hwnd) continue;
    own++;
    // A text the window paints under one of its controls cannot be read (an
    // inline error the next row covers): its ink, not its whole rectangle,
    // against every control's box, wherever the control starts.
    int inkW = std::min(d.MeasW, int(d.R - d.L));
    if (!d.Text.empty() && inkW > 0) {
      int left = (d.Format & DT_CENTER) ? d.L + (d.R - d.L - inkW) / 2 : (d.Format & DT_RIGHT) ? d.R - inkW : d.L;
      int top = (d.Format & DT_VCENTER) ? (d.T + d.B) / 2 - h / 2 : (d.Format & DT_BOTTOM) ? d.B - h : d.T;
      const Box* cover = nullptr;
      int ow = 0, oh = 0;
      for (const Box& b : boxes) {
        ow = std::min(left + inkW, b.X + b.W) - std::max(left, b.X);
        oh = std::min(top + h, b.Y + b.H) - std::max(top, b.Y);
        if (ow > 0 && oh > 0) {
          cover = &b;
          // The first box hit is enough; ow and oh keep its overlap for the message.
          break;
        }
      }
      if (cover) {
        issues.push_back({"text-covered", textLabel(d.Text), Format("被 %s 遮住 %dx%dpx", cover->Label, ow, oh)});
        lines +=
            Format("  %-13s text=%q 遮挡控件=%s over=%dx%dpx (text=%d,%d,%d,%d ctrl=%d,%d,%d,%d)\n", "text-covered",
                   d.Text, cover->Label, ow, oh, left, top, inkW, h, cover->X, cover->Y, cover->W, cover->H);
        n.covered++;
        continue;
      }
    }
    // Bottom of the ink, not of the rectangle: a text 20 high centred between 10 and 40 ends at
    // 35.
    int bottom = (d.Format & DT_VCENTER) ? (d.T + d.B) / 2 + h / 2 : (d.Format & DT_BOTTOM) ? int(d.B) : d.T + h;
    const Box* below = nullptr;
    // Looks for the highest control that starts below the text's top and lies under at least half
    // of the ink's width.
    for (const Box& b : boxes) {
      if (!b.Control || b.Y <= d.T) continue;
      int ov = std::min(int(d.R), b.X + b.W) - std::max(b.X, int(d.L));
      if (ov < std::min(d.MeasW, int(d.R - d.L)) / 2) continue;
      if (!below || b.Y < below->Y) below = &b;
    }
    // The gap can be negative when the control starts above the text's bottom but beside its ink;
    // that is reported too.
    if (below && below->Y - bottom < minGap) {
      int gap = below->Y - bottom;
      issues.push_back(
          {"text-vgap", textLabel(d.Text), Format("下方 %s gap=%dpx < min %dpx", below->Label, gap, minGap)});
      lines += Format("  %-13s text=%q 下方控件=%s gap=%dpx < min %dpx (textY=%d..%d ctrlY=%d)\n", "text-vgap", d.Text,
                      below->Label, gap, minGap, int(d.T), int(d.B), below->Y);
      n.gaps++;
    }
  }
  if (AuditEnabled()) {
    writeLog(Format("  vscan draws=%d host=%d clip=%d gap=%d covered=%d\n", int(draws.size()), own, n.clipped, n.gaps,
                    n.covered));
    if ((n.clipped > 0 || n.gaps > 0 || n.covered > 0) && !lines.empty()) writeLog(lines);
  }
  return n;
}

// Joins the box checks with the faults recorded during painting. The box issues come first and
// each later step appends its own.
std::vector<Issue> reportAudit(HWND hwnd, const Frame& container, const std::vector<Box>& boxes,
                               const std::string& scope) {
  // Decides only about the forced repaint and the log; issues are gathered and returned either
  // way.
  bool on = AuditEnabled();
  const Profile& prof = CurrentProfile();
  if (on) {
    // The repaint records every text afresh: what an earlier paint (or an
    // earlier window of the same handle) left is dropped first.
    drainTextDraws(hwnd);
    drainTextCutFaults(hwnd);
    forcePaint(hwnd);
  }
  Audit a;
  for (const Box& b : boxes) a.Add(b);
  std::vector<Issue> issues = a.Report(scope, container);

  std::vector<TextFault> faults = drainTextFaults(hwnd);
  std::string lines;
  int overflow = 0, ellipsis = 0;
  for (const TextFault& f : faults) {
    lines += Format("  %-13s window=%s text=%q font=%dpx measured=%dpx avail=%dpx over=%dpx (%s)\n",
                    f.Ellipsis ? "ellipsis" : "text-overflow", f.Owner, f.Text, f.FontPx, f.MeasW, f.AvailW, f.Over,
                    f.Ellipsis ? "省略号" : "硬裁");
    // A text shortened with an ellipsis is logged and counted but is no issue; only a hard cut is
    // one.
    if (f.Ellipsis) {
      ellipsis++;
    } else {
      overflow++;
      issues.push_back({"text-overflow", textLabel(f.Text),
                        Format("window=%s font=%dpx measured=%dpx avail=%dpx over=%dpx", f.Owner, f.FontPx, f.MeasW,
                               f.AvailW, f.Over)});
    }
  }
  if (on && !lines.empty()) writeLog(lines);
  int outside = int(std::count_if(issues.begin(), issues.end(), [](const Issue& i) { return i.Kind == "outside"; }));
  if (on && outside > 0) writeLog(Format("  outside=%d %s\n", outside, scope));
  if (on && !faults.empty()) writeLog(Format("  text-overflow=%d ellipsis=%d %s\n", overflow, ellipsis, scope));

  // A text the window paints past its own edge (right or bottom) is cut
  // there, however wide its rectangle was.
  std::vector<TextCutFault> cuts = drainTextCutFaults(hwnd);
  if (!cuts.empty()) {
    std::string cl;
    for (const TextCutFault& f : cuts) {
      std::string detail = Format("window=%s textW=%dpx textH=%dpx shownW=%dpx shownH=%dpx", f.Owner, f.MeasW, f.MeasH,
                                  f.ShownW, f.ShownH);
      cl += Format("  %-13s text=%q %s (窗口边缘裁掉文字)\n", "text-cut", f.Text, detail);
      issues.push_back({"text-cut", textLabel(f.Text), detail});
    }
    if (on) writeLog(cl + Format("  text-cut=%d %s\n", int(cuts.size()), scope));
  }

  std::string sizeLines;
  std::vector<Issue> sized = paintSizeIssues(hwnd, sizeLines);
  if (on && !sized.empty()) writeLog(sizeLines + Format("  paint-size=%d %s\n", int(sized.size()), scope));
  issues.insert(issues.end(), sized.begin(), sized.end());

  if (prof.canvasClip) {
    std::vector<TextClipFault> clips = drainTextClipFaults(hwnd);
    std::string cl;
    for (const TextClipFault& f : clips) {
      cl += Format("  %-17s window=%s text=%q textW=%dpx clipW=%dpx over=%dpx", "text-clip-parent", f.Owner, f.Text,
                   f.MeasW, f.ClipW, f.OverW);
      if (f.OverH > 0) cl += Format(" textH=%dpx clipH=%dpx overH=%dpx", f.MeasH, f.ClipH, f.OverH);
      cl += "\n";
      issues.push_back({"text-clip-parent", textLabel(f.Text),
                        Format("window=%s textW=%dpx clipW=%dpx over=%dpx", f.Owner, f.MeasW, f.ClipW, f.OverW)});
    }
    if (on && !clips.empty()) writeLog(cl + Format("  text-clip-parent=%d %s\n", int(clips.size()), scope));
  }

  // The vertical checks drain the draws; the decoration check needs them too.
  std::vector<TextDraw> keep;
  if (prof.decorationAudit) {
    keep = drainTextDraws(hwnd);
    // The draws go back into the store here, or auditTextVertical would find it empty; keep
    // remains for decoOverlap.
    for (const TextDraw& d : keep) recordTextDraw(rootOf(hwnd), d);
  }
  VerticalCounts vc = auditTextVertical(hwnd, boxes, issues);
  if (on && (vc.clipped > 0 || vc.gaps > 0 || vc.covered > 0))
    writeLog(Format("  text-clip-v=%d text-vgap=%d text-covered=%d %s\n", vc.clipped, vc.gaps, vc.covered, scope));

  if (prof.decorationAudit) {
    std::string dl;
    std::vector<Issue> deco = decoOverlap(hwnd, keep, dl);
    if (on && !deco.empty()) writeLog(dl + Format("  deco-overlap=%d %s\n", int(deco.size()), scope));
    issues.insert(issues.end(), deco.begin(), deco.end());
  }
  return issues;
}

std::vector<Issue> auditHost(HWND hwnd, bool fit) {
  if (!hwnd) return {};
  // This path fits the host whatever fit says.
  if (CurrentProfile().legacyHostAudit) return legacyAuditHost(hwnd);
  startLayoutWatch();
  // The same fitting every shown window gets; the audit only reports it.
  std::string extra;
  // Fitting may move and resize the controls, so it comes before the snapshot.
  if (fit) extra = fitScope(hwnd, FitHost(hwnd));
  Snapshot s = auditSnapshot(hwnd);
  if (!s.ok || s.container.W <= 0 || s.container.H <= 0) return {};
  std::string scope = Format("host=%s boxes=%d%s", auditClassName(hwnd), int(s.boxes.size()), extra);
  return reportAudit(hwnd, s.container, s.boxes, scope);
}

std::vector<Issue> AuditHost(HWND hwnd) { return auditHost(hwnd, true); }
// Leaves out the fitting step, to audit a host at its present size, unless the profile asks for
// the legacy audit.
std::vector<Issue> AuditNow(HWND hwnd) { return auditHost(hwnd, false); }

}  // namespace hxui
