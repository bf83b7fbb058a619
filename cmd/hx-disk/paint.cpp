/*
 * Draws a whole frame of the window in a memory DC and copies it to the screen in one step, so
 * that no half-drawn state shows. paintMain lays down the background, then the header, the
 * overview card, the treemap when that view is chosen, the status line and the form; later parts
 * cover earlier ones. The scan's tree and counters are read while its workers may still be filling
 * them. The card's height comes from overviewCardHeight, which has to agree with what
 * paintOverview draws for the same task state.
 */
#include "paint.h"

#include <cmath>
#include <numbers>

#include "export.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/panel.h"
#include "hxui/profile.h"
#include "hxui/text_measure.h"
#include "hxui/textaudit.h"
#include "hxui/theme.h"
#include "settings.h"

namespace hx::disk {
namespace {

using hxui::Scale;
using hxui::rectT;

constexpr UINT kLine = hxui::DTSingle | hxui::DTNoPrefix;
constexpr UINT kLineMid = kLine | hxui::DTVCenter;
constexpr UINT kLineRight = kLineMid | hxui::DTRight;
constexpr UINT kCut = kLine | hxui::DTEllipsis;
constexpr UINT kCutMid = kCut | hxui::DTVCenter;
constexpr COLORREF kHeaderTop = 0x0019110B;

HFONT fontSmall() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }
HFONT fontBody() { return hxui::FontAt(-19, 400, hxui::kFaceUI); }
HFONT fontValue() { return hxui::FontAt(-21, 600, hxui::kFaceUI); }
HFONT fontTitle() { return hxui::FontAt(-27, 600, hxui::kFaceUI); }
HFONT fontMono() { return hxui::FontAt(-19, 400, hxui::kFaceMono); }

// The layout functions take the scaling as a callback; this is the one handed to overviewFrom,
// marqueeSegments and statusBox.
int scaled(int n) { return Scale(n); }

void deco(const char* kind, int x, int y, int w, int h) {
  if (hxui::CurrentProfile().decorationAudit) hxui::RecordDeco(kind, x, y, x + w, y + h);
}

bool running(const paintView& v) { return v.task && taskState(*v.task) == "running"; }

VolumeInfo volumeKnown(const paintView& v, const std::string& path) {
  std::optional<VolumeInfo> vi = v.volume ? v.volume(path) : std::nullopt;
  return vi ? *vi : VolumeInfo{};
}

std::string volumeUsageText(const VolumeInfo& vi) {
  if (!vi.FreeKnown || vi.Total == 0) return "—";
  return humanSize(vi.Used) + " / " + humanSize(vi.Total);
}

std::string volumeFreeText(const VolumeInfo& vi) { return vi.FreeKnown ? humanSize(vi.Free) : "—"; }

// Each segment is a rounded base with five flat blocks over it, whose mix weight follows half a
// sine wave: about 0.45 for the outer blocks and 0.90 for the middle one. The whole-number
// division leaves up to four pixels at the right to the base, as 103 / 5 gives blocks of 20 and 3
// over.
void drawMarquee(HDC dc, int x, int y, int w, int h, int radius, double phase) {
  for (auto [left, width] : marqueeSegments(x, w, phase, scaled)) {
    hxui::FillRounded(dc, hxui::Mix(colCyanDeep, colCyan, 0.55), left, y, width, h, radius);
    int sw5 = width / 5;
    for (int k = 0; k < 5; ++k) {
      COLORREF c = hxui::Mix(colCyanDeep, colCyan, 0.25 + 0.65 * std::sin((k + 0.5) * std::numbers::pi / 5));
      int l = left + k * sw5 + Scale(2);
      hxui::FillSolid(dc, c, rectT{l, y + Scale(1), l + sw5 - Scale(3), y + h + Scale(1) - Scale(2)});
    }
  }
}

void paintScanPanel(HDC dc, int x, int y, int cw, const std::shared_ptr<DirNode>& root, const overviewGeom& g,
                    const ScanProgress& p, const std::string& scanPath, int radius) {
  int pad = Scale(16), tx = x + pad, rx = x + cw - pad, iw = cw - 2 * pad;
  // Room is kept for a sample clock, not for the current time, so the title and the clock stay in
  // place while the digits change.
  int ew = hxui::TextWidthReserve(fontMono(), "已用时 99:99");
  hxui::Text(dc, "正在扫描", rectT{tx, y + g.lbl, rx - ew - Scale(10) - Scale(12), y + g.lbl + g.lineValue}, kLineMid,
             hxui::TEXT, fontValue());
  hxui::Text(dc, "已用时 " + fmtClock(p.ElapsedMS), rectT{rx - ew - Scale(10), y + g.lbl, rx, y + g.lbl + g.lineValue},
             kLineRight, colCyanSoft, fontMono());
  estimate est = scanCleanableEstimate(root.get());
  int vw = hxui::TextWidthReserve(fontMono(), "9999.99 KB");
  const std::pair<const char*, std::string> counters[] = {
      {"已扫文件", humanCount(p.Files)}, {"可清理（估）", humanSize(est.bytes)}, {"命中项", humanCount(est.hits)}};
  for (int i = 0; i < 3; ++i) {
    int cx = tx + (iw / 3) * i;
    hxui::DrawLabel(dc, cx, y + g.val, counters[i].first, hxui::MUTED);
    int vx = cx + hxui::TextWidth(fontSmall(), counters[i].first) + Scale(10);
    hxui::Text(dc, counters[i].second,
               rectT{vx, y + g.val - Scale(2), vx + vw + Scale(10), y + g.val + g.lineValue - Scale(2)}, kLineMid,
               hxui::TEXT, fontMono());
  }
  std::string path = !scanPath.empty() ? scanPath : !p.Current.empty() ? p.Current : "正在枚举目录…";
  path = midEllipsis(path, iw, [](const std::string& t) { return hxui::TextWidth(fontSmall(), t); });
  hxui::Text(dc, path, rectT{tx, y + g.path, rx, y + g.path + g.lineSmall}, kLineMid, hxui::MUTED, fontSmall());
  hxui::FillRounded(dc, hxui::BG2, tx, y + g.bar, iw, g.barH, radius);
  // The phase comes from the scan's clock, one round in three seconds (7500 ms gives 0.5), so the
  // speed does not depend on how often the window repaints.
  drawMarquee(dc, tx, y + g.bar, iw, g.barH, radius, double(p.ElapsedMS % 3000) / 3000.0);
  deco("progress", tx, y + g.bar, iw, g.barH);
}

// Has three outcomes: the live panel during a scan, the four figures and the path after one, and
// the same with a volume bar when there is no task.
void paintOverview(HDC dc, int w, const paintView& v) {
  overviewGeom g = overviewLayout();
  bool run = running(v);
  int ch = overviewCardHeight(v);
  hxui::DrawCard(dc, 20, 56, w - 40, ch, run ? 8 : 10);
  std::shared_ptr<DirNode> root = v.task ? v.task->SC->Root() : nullptr;
  ScanProgress p = v.task ? v.task->SC->Progress() : ScanProgress{};
  int64_t total = root ? root->Size.load() : 0, files = root ? root->Files.load() : 0;
  std::string shown = root ? root->Path : "";
  if (v.task) shown = v.task->Opt.Path;
  if (shown.empty()) shown = v.pathEditText;
  if (run) return paintScanPanel(dc, 20, 56, w - 40, root, g, p, v.scanPathText, 8);
  int pad = Scale(16), inner = w - 2 * pad - 40;
  VolumeInfo vol = volumeKnown(v, shown);
  const struct {
    const char* label;
    std::string value;
    COLORREF color;
  } cols[] = {{"扫描总量", humanSize(total), hxui::TEXT},
              {"本次命中文件", humanCount(files), colCyanSoft},
              {"卷已用 / 总量", volumeUsageText(vol), hxui::TEXT},
              {"卷可用", volumeFreeText(vol), hxui::GREEN}};
  // The volume's "used / total" is the longest value: its column is wider.
  constexpr int kWeight[] = {2, 2, 3, 2}, kWeights = 9;
  // The loop header adds up the weights already passed. With an inner width of 900 the columns
  // start at 0, 200, 400 and 700 and are 200, 200, 300 and 200 wide.
  for (int i = 0, before = 0; i < 4; before += kWeight[i++]) {
    int x = 20 + pad + inner * before / kWeights, cw = inner * kWeight[i] / kWeights;
    hxui::DrawLabel(dc, x, 56 + g.lbl, cols[i].label, hxui::MUTED);
    hxui::Text(dc, cols[i].value, rectT{x, 56 + g.val, x + cw - Scale(8), 56 + g.val + g.lineValue}, kCutMid,
               cols[i].color, fontValue());
  }
  hxui::Text(dc, shown, rectT{20 + pad, 56 + g.path, w - pad - 20, 56 + g.path + g.lineSmall}, kCutMid, hxui::MUTED,
             fontSmall());
  // For a finished task overviewCardHeight ends the card just below the path line, so the bar is
  // left out here; the two conditions must change together.
  if (v.task) return;
  hxui::FillRounded(dc, hxui::BG2, 20 + pad, 56 + g.bar, inner, g.barH, g.barH / 2);
  deco("progress", 20 + pad, 56 + g.bar, inner, g.barH);
  VolumeInfo vi = volumeKnown(v, v.pathEditText);
  double frac = vi.Total > 0 ? double(vi.Used) / double(vi.Total) : 0;
  // A sliver is widened to the bar's height so that its rounded ends keep their shape: 0.5% of 800
  // is 4 pixels, drawn 8 wide when barH is 8. An unknown volume has a fraction of 0 and gets no
  // fill.
  if (frac > 0.002 && inner > 0)
    hxui::FillRounded(dc, colCyanDeep, 20 + pad, 56 + g.bar, std::max(int(inner * frac), g.barH), g.barH, g.barH / 2);
}

void paintTreemap(HDC dc, int w, int h, const paintView& v) {
  int k = Scale(1000);
  // contentHeight gets the width in design units: if Scale(1000) is 1500, a client 1800 pixels
  // wide counts as 1200. The 64-bit product keeps the multiplication from overflowing.
  int y0 = v.contentTopD, ch = contentHeight(k > 0 ? int(int64_t(w) * 1000 / k) : w, h, y0);
  hxui::DrawCard(dc, 20, y0, w - 40, ch, 10);
  hxui::DrawLabel(dc, 36, y0 + 12, "一级子目录面积占比（面积 = 目录大小，最大者优先铺满）", hxui::MUTED);
  int lh = hxui::TextLineHeight(fontSmall());
  int ix = 32, iy = y0 + 12 + lh + Scale(2) + Scale(8), iw = w - 64,
      ih = ch - (lh + Scale(2) + Scale(8) + Scale(12) + 12);
  if (iw <= 0 || ih <= 0) return;
  std::shared_ptr<DirNode> root = v.task ? v.task->SC->Root() : nullptr;
  if (!root)
    return hxui::EmptyState{"◔", "还没有扫描结果", "选择盘符或目录后点「开始扫描」"}.DrawCentered(dc, ix, iy, iw, ih);
  // Sizes are read once so that the tiles and their texts agree.
  // The folder's own files take a tile of their own, so every area is its
  // share of the whole.
  std::vector<ShareEntry> kids = shareEntries(*root);
  std::vector<int64_t> sizes;
  for (const ShareEntry& k : kids) sizes.push_back(k.Size);
  // values holds the sizes to lay out and shown the matching indexes into kids; a value past the
  // end of shown is the rest, gathered into one tile.
  tilePick pick = pickTiles(sizes);
  if (pick.values.empty())
    return hxui::EmptyState{"◔", "该目录没有子目录", "可把扫描层数设为不限制后重新扫描"}.DrawCentered(dc, ix, iy, iw,
                                                                                                      ih);
  std::vector<trect> rects = squarify(pick.values, ix, iy, iw, ih);
  int labH = hxui::TextLineHeight(fontBody()), subH = hxui::TextLineHeight(fontSmall());
  int gap = labH + Scale(2) + Scale(6);
  for (size_t j = 0; j < rects.size(); ++j) {
    int xi = int(rects[j].X), yi = int(rects[j].Y), wi = int(rects[j].W), hi = int(rects[j].H);
    bool other = j >= pick.shown.size();
    std::string label = other ? Format("其他 %d 项", pick.otherCount) : kids[pick.shown[j]].Name;
    std::string sub = humanSize(other ? pick.other : sizes[pick.shown[j]]);
    if (wi <= 1 || hi <= 1) continue;
    double t = tileShade(pick.values[j], pick.values[0]);
    hxui::FillRounded(dc, hxui::Mix(colTileBg, colCyan, t), xi + 1, yi + 1, wi - 2, hi - 2, Scale(4));
    hxui::StrokeRounded(dc, hxui::Mix(colCyan, hxui::BG, 0.55), Scale(1), xi + 1, yi + 1, wi - 2, hi - 2, Scale(4));
    deco("bg-tile", xi + 1, yi + 1, wi - 2, hi - 2);
    COLORREF tc = t > 0.5 ? hxui::TEXT : hxui::MUTED;
    // Texts need room. With line heights of 24 and 20 at a scale of 1, gap is 24 + 2 + 6 = 32, so
    // the name needs a tile taller than 38 and the size one taller than 32 + 8 + 20 + 2 + 6 = 68.
    if (wi > Scale(64) && gap + Scale(6) < hi) {
      int lx = xi + Scale(8), ly = yi + Scale(6);
      hxui::Text(dc, label, rectT{lx, ly, lx + wi - Scale(14), ly + labH + Scale(2)}, kCut, tc, fontBody());
      if (gap + Scale(8) + subH + Scale(2) + Scale(6) < hi) {
        int sy = yi + gap + Scale(8);
        hxui::Text(dc, sub, rectT{lx, sy, lx + wi - Scale(14), sy + subH + Scale(2)}, kCut, tc, fontSmall());
      }
    }
  }
}

}  // namespace

overviewGeom overviewLayout() {
  return overviewFrom(hxui::TextLineHeight(fontSmall()), hxui::TextLineHeight(fontValue()), scaled);
}

int overviewCardHeight(const paintView& v) {
  overviewGeom g = overviewLayout();
  if (v.task && !running(v)) return Scale(16) + g.lineSmall + g.path;
  return g.h;
}

void paintMain(HWND hwnd, const paintView& v) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  int w = rc.W(), h = rc.H();
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, w, h);
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, w, h));
  // Until the window is ready nothing is copied to the screen, but the paint pass is still ended
  // and the memory DC freed.
  if (v.uiReady) {
    hxui::GradientV(dc, 0, 0, w, Scale(120), kHeaderTop, hxui::BG);
    hxui::DrawPanelTitle(dc, 20, 16, "禾岫空间管家");
    const char* sub = "磁盘占用可视化 · 安全清理";
    // Measured to place the subtitle after the title. The subtitle's top is offset by half the
    // difference in height, so a title line of 36 and a subtitle of 22 give 16 + 7 = 23.
    int titleW = hxui::TextWidth(fontTitle(), "禾岫空间管家");
    SIZE ss = hxui::textMeasure(fontSmall(), sub);
    int sl = 20 + Scale(4) + Scale(16) + titleW + Scale(16);
    int st = 16 + (hxui::TextLineHeight(fontTitle()) - ss.cy) / 2;
    hxui::Text(dc, sub, rectT{sl, st, sl + ss.cx + 8, st + ss.cy + Scale(2)}, kLine, hxui::MUTED, fontSmall());
    bool run = running(v);
    hxui::drawBadgeFont(dc, w - Scale(96) - Scale(8) - Scale(74) - 20, 20, run ? "扫描中" : "就绪",
                        run ? colCyanSoft : hxui::GREEN, fontSmall());
    hxui::drawBadgeFont(dc, w - Scale(96) - 20, 20, "v1.0.0", hxui::MUTED, fontSmall());
    paintOverview(dc, w, v);
    if (v.viewMode == "map") paintTreemap(dc, w, h, v);
    box sb;
    if (statusBox(w, h, scaled, &sb)) {
      // Inline, the line keeps between the buttons the labels widened.
      bool inline_ = sb.Y == h - Scale(56);
      int l = inline_ ? std::max(sb.X, v.statusMin) : sb.X;
      // Zero means that no limit is set; taken as a limit it would leave the line no width.
      int r = inline_ && v.statusMax > 0 ? std::min(sb.R(), v.statusMax) : sb.R();
      if (r - l > Scale(80)) hxui::Text(dc, v.statusLine, rectT{l, sb.Y, r, sb.B()}, kCutMid, hxui::MUTED, fontBody());
    }
    if (v.form) v.form->Draw(dc);
    mem.BlitTo(pass.dc, 0, 0);
  }
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

}  // namespace hx::disk
