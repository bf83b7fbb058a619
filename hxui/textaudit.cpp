#include "hxui/textaudit.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "frame/text.h"
#include "hxui/layout_audit.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/view.h"

namespace hxui {
namespace {

constexpr size_t kDrawCap = 4000;  // a root's list stops growing beyond this many entries

// One kind of record per root window with its set of seen keys. Guarded by textAuditMu.
template <class T>
struct Records {
  std::unordered_map<HWND, std::vector<T>> list;
  std::unordered_map<HWND, std::unordered_set<std::string>> seen;

  void add(HWND root, std::string key, const T& v, bool capped) {
    auto& s = seen[root];
    if (s.count(key)) return;
    auto& l = list[root];
    if (capped && l.size() > kDrawCap) return;
    s.insert(std::move(key));
    l.push_back(v);
  }
  std::vector<T> drain(HWND root) {
    std::vector<T> out;
    auto it = list.find(root);
    if (it != list.end()) {
      out = std::move(it->second);
      list.erase(it);
    }
    seen.erase(root);
    return out;
  }
};

// What the text audit has seen, per root window. Process-wide: the draws of
// every window are recorded as they are painted and drained by the audit of
// their root, which may run on another thread.
struct TextAuditRecords {
  std::atomic<HWND> owner{nullptr};  // the window the following draws belong to
  Records<TextDraw> draws;           // the records are guarded by textAuditMu
  Records<TextFault> faults;
  Records<TextClipFault> clipFaults;
  Records<TextCutFault> cutFaults;
  Records<DecoDraw> decos;
};
TextAuditRecords textRecords;

std::string num(long long v) { return std::to_string(v); }

void recordClipFault(HDC dc, HWND owner, HWND root, const std::string& ownerName, const std::string& text, int mw,
                     int mh, const rectT& r, int availW) {
  rectT b;
  if (!effectiveClip(dc, owner, &b)) return;
  int vw = std::max(0, int(std::min(r.R, b.R) - std::max(r.L, b.L)));
  int vh = std::max(0, int(std::min(r.B, b.B) - std::max(r.T, b.T)));
  if (vw + 1 >= mw && vh >= mh) return;
  if (mw > availW + 1 || r.B - r.T < mh) return;
  TextClipFault f{ownerName, text, mw, mh, vw, vh, std::max(0, mw - vw), std::max(0, mh - vh)};
  std::lock_guard lk(textAuditMu);
  textRecords.clipFaults.add(root, ownerName + "|" + text + "|" + num(vw) + "|" + num(vh), f, false);
}

// A top-level window's own text whose ink leaves what the window shows: its
// client area in logical units, or the whole content of a host that scrolls.
// A child control's texts are its own business (a list row scrolled half out
// of sight is meant to be cut).
void recordCutFault(HWND owner, HWND root, const std::string& ownerName, const std::string& text, int mw, int mh,
                    const rectT& r, UINT format) {
  if (owner != root) return;
  RECT c{};
  if (!GetClientRect(owner, &c)) return;
  double f = forcedScaleOf(owner);
  int cw = f > 1 ? int(c.right / f) : c.right, ch = f > 1 ? int(c.bottom / f) : c.bottom;
  if (HostView v; hostViewOf(owner, &v) && v.scrolls) cw = std::max(cw, v.contentW), ch = std::max(ch, v.contentH);
  if (cw <= 0 || ch <= 0) return;
  int inkW = std::min(mw, int(r.R - r.L));
  int left = (format & DT_CENTER) ? r.L + (r.R - r.L - inkW) / 2 : (format & DT_RIGHT) ? r.R - inkW : r.L;
  int top = (format & DT_VCENTER) ? (r.T + r.B) / 2 - mh / 2 : (format & DT_BOTTOM) ? r.B - mh : r.T;
  // A pixel of slack, as a text one pixel wider than its rectangle passes.
  if (left + inkW <= cw + 1 && top + mh <= ch + 1) return;
  int shownW = std::max(0, std::min(left + inkW, cw) - std::max(left, 0));
  int shownH = std::max(0, std::min(top + mh, ch) - std::max(top, 0));
  // Wholly out of sight is a text scrolled away, not one the edge cuts.
  if (shownW == 0 || shownH == 0) return;
  TextCutFault cut{ownerName, text, inkW, mh, shownW, shownH};
  std::lock_guard lk(textAuditMu);
  textRecords.cutFaults.add(root, ownerName + "|" + text + "|" + num(shownW) + "|" + num(shownH), cut, false);
}

}  // namespace

void SetTextOwner(HWND hwnd) { textRecords.owner.store(hwnd, std::memory_order_relaxed); }
HWND TextOwner() { return textRecords.owner.load(std::memory_order_relaxed); }

bool textAuditOn() {
  static const bool on = AuditEnabled();
  return on;
}

HWND rootOf(HWND h) {
  if (!h) return nullptr;
  HWND r = GetAncestor(h, GA_ROOT);
  return r ? r : h;
}

std::string auditClassName(HWND h) {
  wchar_t buf[64] = {};
  if (!h || !GetClassNameW(h, buf, 64)) return {};
  return hx::Narrow(buf);
}

std::string auditWinText(HWND h) {
  int n = GetWindowTextLengthW(h);
  if (n <= 0) return {};
  std::wstring w(size_t(n) + 1, L'\0');
  n = GetWindowTextW(h, w.data(), n + 1);
  w.resize(size_t(std::max(n, 0)));
  return hx::Narrow(w);
}

void auditTextDraw(HDC dc, std::wstring_view wtext, const rectT& r, UINT format, HFONT font) {
  if (wtext.empty() || !font || !textAuditOn()) return;
  int availW = r.R - r.L;
  if (availW <= 0) return;
  const Profile& prof = CurrentProfile();
  bool wrapped = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
  bool controlChars = wtext.find_first_of(L"\r\n\t") != std::wstring_view::npos;
  if (wrapped ? !prof.wrappedTextDraws : controlChars) return;
  std::string text = hx::Narrow(wtext);
  HWND owner = TextOwner();
  if (!owner) owner = WindowFromDC(dc);
  std::string ownerName = auditClassName(owner);
  HWND root = rootOf(owner);
  if (wrapped) {
    // Recorded for the vertical checks only: no width to check.
    int h = TextHeight(text, availW, font, DT_WORDBREAK | DT_NOPREFIX);
    if (h >= 1) recordTextDraw(root, {ownerName, owner, text, h, 0, h, r.L, r.T, r.R, r.B, format});
    return;
  }
  SIZE m = measureOn(dc, font, text);
  int mw = m.cx, mh = m.cy;
  recordTextDraw(root, {ownerName, owner, text, mh, mw, mh, r.L, r.T, r.R, r.B, format});
  if (prof.canvasClip) recordClipFault(dc, owner, root, ownerName, text, mw, mh, r, availW);
  else recordCutFault(owner, root, ownerName, text, mw, mh, r, format);
  if (mw > availW + 1) {
    bool ell = format & DT_END_ELLIPSIS;
    TextFault f{ownerName, text, mh, mw, availW, mw - availW, ell};
    std::string key = ownerName + "|" + text + "|" + (ell ? "1" : "0") + "|" + num(availW) + "|" + num(mw);
    std::lock_guard lk(textAuditMu);
    textRecords.faults.add(root, std::move(key), f, false);
  }
}

void recordTextDraw(HWND root, const TextDraw& d) {
  std::string key = d.Owner + "|" + d.Text + "|" + num(d.L) + "," + num(d.T) + "," + num(d.B) + "|" + num(d.MeasH);
  std::lock_guard lk(textAuditMu);
  textRecords.draws.add(root, std::move(key), d, true);
}

bool effectiveClip(HDC dc, HWND owner, rectT* out) {
  if (clipOf(dc, out)) return true;
  RECT c;
  if (!owner || !GetClientRect(owner, &c)) return false;
  double f = forcedScaleOf(owner);
  int w = c.right, h = c.bottom;
  if (f > 1) {
    w = int(w / f);
    h = int(h / f);
  }
  *out = rectT{0, 0, w, h};
  return true;
}

void RecordDeco(std::string_view kind, int l, int t, int r, int b) {
  if (!textAuditOn() || l >= r || t >= b) return;
  HWND owner = TextOwner();
  std::string ownerName = auditClassName(owner);
  DecoDraw d{ownerName, owner, std::string(kind), l, t, r, b};
  std::string key = ownerName + "|" + num((long long)(uintptr_t)owner) + "|" + d.Kind + "|" + num(l) + "," + num(t) +
                    "," + num(r) + "," + num(b);
  std::lock_guard lk(textAuditMu);
  textRecords.decos.add(rootOf(owner), std::move(key), d, true);
}

template <class T>
static std::vector<T> drainOf(Records<T>& recs, HWND hwnd) {
  HWND root = rootOf(hwnd);
  std::lock_guard lk(textAuditMu);
  return recs.drain(root);
}

std::vector<TextDraw> drainTextDraws(HWND hwnd) { return drainOf(textRecords.draws, hwnd); }
std::vector<TextFault> drainTextFaults(HWND hwnd) { return drainOf(textRecords.faults, hwnd); }
std::vector<TextClipFault> drainTextClipFaults(HWND hwnd) { return drainOf(textRecords.clipFaults, hwnd); }
std::vector<TextCutFault> drainTextCutFaults(HWND hwnd) { return drainOf(textRecords.cutFaults, hwnd); }
std::vector<DecoDraw> drainDecos(HWND hwnd) { return drainOf(textRecords.decos, hwnd); }

}  // namespace hxui
