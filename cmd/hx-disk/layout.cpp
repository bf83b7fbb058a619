#include "layout.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "frame/text.h"

namespace hx::disk {

overviewGeom overviewFrom(int lineHSmall, int lineHValue, const ScaleFn& s) {
  overviewGeom g;
  g.lineSmall = lineHSmall + s(2);
  g.lineValue = lineHValue + s(2);
  g.lbl = s(16);
  g.val = g.lbl + g.lineSmall + s(8);
  g.path = g.val + g.lineValue + s(8);
  g.bar = g.path + g.lineSmall + s(12);
  g.barH = s(8);
  g.h = g.bar + g.barH + s(16);
  return g;
}

topLayout computeTopLayout(int hov, const ScaleFn& s) {
  topLayout t;
  t.toolbarY = hov + s(16) + 56;
  t.tabsY = t.toolbarY + 36 + s(16) + s(2) + s(8);
  t.contentTop = t.tabsY + 36 + s(8);
  return t;
}

namespace {
constexpr int kStatusRowH = 28, kStatusRowGap = 6, kStatusInlineW = 360;
}  // namespace

bool statusOwnRow(int designW) {
  int left = 190 + 8 + 160 + 12 + 20, right = designW - (104 + 8 + 156 + 12) - 20;
  return right - left < kStatusInlineW;
}

int contentHeight(int w, int h, int contentTop) {
  int below = 84 + (statusOwnRow(w) ? kStatusRowH + kStatusRowGap : 0);
  return std::max(h - contentTop - below, kListMinH);
}

mainLayout layoutFor(int w, int h, const topLayout& t) {
  constexpr int bh = 36;
  mainLayout l;
  int ty = t.toolbarY, by = h - 56;
  l.drive = {20, ty, 140, bh};
  l.path = {168, ty, std::max(w - 638, 120), bh};
  l.browse = {w - 462, ty, 110, bh};
  l.scan = {w - 344, ty, 112, bh};
  l.stop = {w - 224, ty, 96, bh};
  l.ai = {w - 120, ty, 100, bh};
  l.tabRank = {20, t.tabsY, 104, bh};
  l.tabMap = {132, t.tabsY, 92, bh};
  l.tabClean = {232, t.tabsY, 112, bh};
  l.sysCheck = {std::max(w - 260, 360), t.tabsY + 6, 240, 30};
  l.list = {20, t.contentTop, w - 40, contentHeight(w, h, t.contentTop)};
  l.prev = {20, by, 190, bh};
  l.restore = {218, by, 160, bh};
  l.csv = {w - 124, by, 104, bh};
  l.md = {w - 288, by, 156, bh};
  return l;
}

void fitRow(const std::vector<box*>& row, const std::vector<int>& wanted, bool anchorRight, int gap) {
  std::vector<int> tableRight;
  for (const box* b : row) tableRight.push_back(b->R());
  for (size_t i = 0; i < row.size(); ++i) row[i]->W = std::max(row[i]->W, i < wanted.size() ? wanted[i] : 0);
  if (!anchorRight) {
    for (size_t i = 1; i < row.size(); ++i) row[i]->X = std::max(row[i]->X, row[i - 1]->R() + gap);
    return;
  }
  for (size_t k = row.size(); k-- > 0;) {
    int r = tableRight[k];
    if (k + 1 < row.size()) r = std::min(r, row[k + 1]->X - gap);
    row[k]->X = r - row[k]->W;
  }
}

bool statusBox(int w, int h, const ScaleFn& s, box* out) {
  int k = s(1000);
  if (statusOwnRow(k > 0 ? int(int64_t(w) * 1000 / k) : w)) {
    *out = {20, h - s(56) - s(kStatusRowGap) - s(kStatusRowH), w - 40, s(kStatusRowH)};
    return true;
  }
  int left = s(190) + s(8) + s(160) + s(12);
  int right = w - (s(104) + s(8) + s(156) + s(12)) - 20;
  if (left + s(80) + 20 >= right) return false;
  *out = {left + 20, h - s(56), right - (left + 20), s(36)};
  return true;
}

double worstAspect(const std::vector<double>& areas, double sum, double shortSide) {
  if (sum <= 0 || shortSide <= 0) return DBL_MAX;
  double worst = -1, s2 = shortSide * shortSide, sum2 = sum * sum;
  for (double a : areas) {
    if (a <= 0) continue;
    worst = std::max(worst, std::max(s2 * a / sum2, sum2 / (s2 * a)));
  }
  return worst < 0 ? DBL_MAX : worst;
}

std::vector<trect> squarify(const std::vector<double>& values, double x, double y, double w, double h) {
  std::vector<trect> out(values.size());
  double total = 0;
  for (double v : values) total += v;
  if (total <= 0 || w <= 0 || h <= 0) return out;
  std::vector<double> areas;
  for (double v : values) areas.push_back((w * h / total) * v);
  size_t n = values.size(), j = 0;
  while (j < n) {
    double shortSide = std::min(w, h);
    std::vector<double> row;
    double rowSum = 0, best = 0;
    size_t last = j;
    for (size_t k = j; k < n; ++k) {
      row.push_back(areas[k]);
      rowSum += areas[k];
      double r = worstAspect(row, rowSum, shortSide);
      if (k != j && best < r) break;  // a tie still extends the row
      best = r;
      last = k;
    }
    double sum = 0;
    for (size_t m = j; m <= last; ++m) sum += areas[m];
    if (sum <= 0) break;
    double off = 0;
    if (h <= w) {
      double thick = std::min(sum / h, w);
      for (size_t m = j; m <= last; ++m) {
        double len = m == last ? h - off : areas[m] / thick;
        out[m] = {x, y + off, thick, len};
        off += len;
      }
      x += thick;
      w -= thick;
    } else {
      double thick = std::min(sum / w, h);
      for (size_t m = j; m <= last; ++m) {
        double len = m == last ? w - off : areas[m] / thick;
        out[m] = {x + off, y, len, thick};
        off += len;
      }
      y += thick;
      h -= thick;
    }
    j = last + 1;
  }
  return out;
}

tilePick pickTiles(const std::vector<int64_t>& sortedSizes) {
  tilePick p;
  for (size_t i = 0; i < sortedSizes.size(); ++i) {
    if (sortedSizes[i] <= 0) continue;
    if (p.shown.size() < kMaxTiles) {
      p.shown.push_back(i);
      p.values.push_back(double(sortedSizes[i]));
    } else {
      p.other += sortedSizes[i];
    }
  }
  p.otherCount = int(sortedSizes.size() - p.shown.size());
  if (p.other > 0) p.values.push_back(double(p.other));
  return p;
}

double tileShade(double value, double first) { return first <= 0 ? 0.22 : value / first * 0.55 + 0.22; }

std::vector<std::pair<int, int>> marqueeSegments(int x, int w, double phase, const ScaleFn& s) {
  std::vector<std::pair<int, int>> out;
  if (w <= 0) return out;
  int sw = std::max(w / 5, s(24));
  for (int i = 0; i < 3; ++i) {
    double pos = double(i) / 3 + phase;
    pos -= std::floor(pos);
    int end = x + int(pos * double(w + sw));
    int left = std::max(end - sw, x);
    int width = std::min(end, x + w) - left;
    if (width <= s(4)) continue;
    out.emplace_back(left, width);
  }
  return out;
}

std::string fmtClock(int64_t ms) {
  int64_t sec = ms / 1000;
  sec = std::clamp<int64_t>(sec, 0, 5999);
  return Format("%02d:%02d", sec / 60, sec % 60);
}

std::string fmtElapsed(int64_t ms) {
  double sec = double(ms) / 1000.0;
  if (sec < 60) return Format("%.2f 秒", sec);
  int64_t min = int64_t(sec) / 60;
  return Format("%d 分 %.0f 秒", min, sec - double(min) * 60);
}

estimate scanCleanableEstimate(const DirNode* root) {
  estimate e;
  if (!root) return e;
  static const char* const kPatterns[] = {"\\temp",       "\\tmp",          "\\crashdumps", "\\inetcache",
                                          "\\thumbcache", "\\$recycle.bin", "\\cache"};
  std::vector<std::shared_ptr<DirNode>> stack = root->children();
  for (int visits = 0; !stack.empty() && visits < 8000; ++visits) {
    std::shared_ptr<DirNode> n = stack.back();
    stack.pop_back();
    std::string lower = n->Path;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return c < 0x80 ? char(std::tolower(c)) : char(c); });
    bool hit = std::any_of(std::begin(kPatterns), std::end(kPatterns),
                           [&](const char* p) { return lower.find(p) != std::string::npos; });
    if (hit) {
      e.bytes += n->Size.load();
      e.hits++;
      continue;
    }
    for (auto& c : n->children()) stack.push_back(c);
  }
  return e;
}

std::string midEllipsis(const std::string& text, int maxW, const std::function<int(const std::string&)>& width) {
  auto fits = [&](const std::string& t) { return width(t) <= maxW; };
  if (fits(text)) return text;
  std::string prefix = text.size() > 2 && text[1] == ':' ? text.substr(0, 2) + "\\" : "";
  size_t b = text.find_first_not_of('\\'), e = text.find_last_not_of('\\');
  std::vector<std::string> parts;
  if (b != std::string::npos) {
    std::string core = text.substr(b, e - b + 1);
    size_t from = 0;
    for (;;) {
      size_t cut = core.find('\\', from);
      parts.push_back(core.substr(from, cut == std::string::npos ? std::string::npos : cut - from));
      if (cut == std::string::npos) break;
      from = cut + 1;
    }
  }
  for (size_t keep : {size_t(2), size_t(1)}) {
    if (parts.size() <= keep) continue;
    std::string t = prefix + "…\\";
    for (size_t i = parts.size() - keep; i < parts.size(); ++i) t += (i + keep == parts.size() ? "" : "\\") + parts[i];
    if (fits(t)) return t;
  }
  std::string last = parts.empty() ? "" : parts.back();
  std::string t = prefix + "…\\" + last;
  while (!fits(t) && !last.empty()) {
    size_t cut = last.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    last.erase(cut);
    t = prefix + "…\\" + last + "…";
  }
  return t;
}

}  // namespace hx::disk
