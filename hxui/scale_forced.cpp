#include "hxui/scale_forced.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <mutex>
#include <unordered_map>

#include "frame/text.h"
#include "hxui/adopt.h"
#include "hxui/dpi.h"
#include "hxui/layout_audit.h"
#include "hxui/view.h"

namespace hxui {
namespace {

constexpr double kTiers[] = {1.5, 1.3, 1.15};
constexpr int kMinFitW = 320, kMinFitH = 240, minFitClientH = 480;
constexpr int kMaxDepth = 6;

// What was applied to a descendant: its rectangle on screen (physical, in
// its parent) and the logical rectangle the program gave it.
struct applied {
  forcedChild want, logical;
};

// What the windows wear under the forced factor, in one record. Process-wide,
// as the factor asked for is: the windows of every thread are enlarged and
// asked about through it.
struct ForcedState {
  std::mutex mu;  // guards the three maps
  // Each host and the factor it was enlarged with: a window takes the largest
  // factor up to the one asked for at which its whole content fits the work
  // area, so two windows of a program may differ.
  std::unordered_map<HWND, double> hosts;
  // The factor fitting chose for a window not yet enlarged.
  std::unordered_map<HWND, double> chosen;
  std::unordered_map<HWND, applied> descendants;  // what each descendant was given
  std::mutex noteMu;                              // guards tierNote alone, never held with mu
  std::string tierNote;                           // why a window took a smaller factor than asked for
};
ForcedState& forcedState() {
  static ForcedState f;
  return f;
}

// The host's own factor; 0 for a window that is not a host.
double hostFactor(HWND h) {
  std::lock_guard lk(forcedState().mu);
  auto it = forcedState().hosts.find(h);
  return it == forcedState().hosts.end() ? 0 : it->second;
}

// What a window is to be enlarged with: what fitting chose for it, else the
// factor asked for.
double factorToApply(HWND h) {
  {
    std::lock_guard lk(forcedState().mu);
    auto it = forcedState().chosen.find(h);
    if (it != forcedState().chosen.end()) return it->second;
  }
  return ForcedScale();
}

void noteChosen(HWND h, double f) {
  std::lock_guard lk(forcedState().mu);
  forcedState().chosen[h] = f;
}

bool startsWith(const std::wstring& s, const wchar_t* p) { return s.rfind(p, 0) == 0; }

std::wstring trimW(const std::wstring& s) { return hx::Widen(hx::TrimSpace(hx::Narrow(s))); }

std::string className(HWND h) {
  wchar_t buf[64] = {};
  if (!GetClassNameW(h, buf, 64)) return {};
  return hx::Narrow(buf);
}

bool near1(int a, int b) { return std::abs(a - b) <= 1; }

void place(HWND h, int x, int y, int w, int hgt) {
  SetWindowPos(h, nullptr, x, y, w, hgt, SWP_NOZORDER | SWP_NOACTIVATE);
}

using SetProcCtxFn = BOOL(WINAPI*)(HANDLE);
using SetProcAwarenessFn = HRESULT(WINAPI*)(int);

void becomePerMonitorAware() {
  // LoadLibrary, not GetModuleHandle: user32 is delay-loaded and may not be in yet.
  HMODULE user = LoadLibraryW(L"user32.dll");
  if (auto set = user ? reinterpret_cast<SetProcCtxFn>(
                            reinterpret_cast<void*>(GetProcAddress(user, "SetProcessDpiAwarenessContext")))
                      : nullptr) {
    set(reinterpret_cast<HANDLE>(intptr_t(-4)));
    return;
  }
  HMODULE shcore = LoadLibraryW(L"shcore.dll");
  if (auto set = shcore ? reinterpret_cast<SetProcAwarenessFn>(
                              reinterpret_cast<void*>(GetProcAddress(shcore, "SetProcessDpiAwareness")))
                        : nullptr) {
    set(2);
    return;
  }
  SetProcessDPIAware();
}

}  // namespace

int forcedPx(int n) {
  double f = ForcedScale();
  return f <= 1 ? n : RoundHalfAway(n * f);
}

void forgetForcedWindow(HWND hwnd) {
  std::lock_guard lk(forcedState().mu);
  forcedState().hosts.erase(hwnd);
  forcedState().chosen.erase(hwnd);
  forcedState().descendants.erase(hwnd);
}

void markForcedScaled(HWND hwnd) {
  if (!hwnd) return;
  double f = factorToApply(hwnd);
  std::lock_guard lk(forcedState().mu);
  forcedState().hosts[hwnd] = f;
}

bool isForcedHost(HWND hwnd) { return ForcedScale() > 1 && hostFactor(hwnd) > 1; }

double forcedScaleOf(HWND hwnd) {
  double f = ForcedScale();
  if (f <= 1 || !hwnd) return 0;
  auto own = [](double g) { return g > 1 ? g : 0; };
  if (double g = hostFactor(hwnd); g > 0) return own(g);
  // A top-level window has the factor only when it was enlarged itself
  // (every shown window of the program is): its size and its painting agree.
  if (!(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CHILD)) return 0;
  HWND h = hwnd;
  for (int i = 0; i < 7; i++) {
    h = GetAncestor(h, GA_PARENT);
    if (!h) return 0;
    if (double g = hostFactor(h); g > 0) return own(g);
  }
  return 0;
}

double parseForcedScale(const std::wstring& envValue, const std::vector<std::wstring>& args) {
  std::wstring v = trimW(envValue);
  if (v.empty()) {
    for (size_t i = 0; i < args.size(); i++) {
      const std::wstring& a = args[i];
      if (a == L"-scale" || a == L"--scale") {
        if (i + 1 < args.size()) v = trimW(args[++i]);
      } else if (startsWith(a, L"-scale=") || startsWith(a, L"--scale=")) {
        v = trimW(a.substr(a.find(L'=') + 1));
      }
    }
  }
  if (v.empty()) return 0;
  wchar_t* end = nullptr;
  double f = std::wcstod(v.c_str(), &end);
  if (end != v.c_str() + v.size() || !std::isfinite(f)) return 0;
  return f > 1 && f <= 4 ? f : 0;
}

std::vector<std::wstring> stripScaleArgs(const std::vector<std::wstring>& args) {
  std::vector<std::wstring> out;
  for (size_t i = 0; i < args.size(); i++) {
    const std::wstring& a = args[i];
    if (i > 0 && (a == L"-scale" || a == L"--scale")) {
      i++;  // and its value, whatever it is
      continue;
    }
    if (i > 0 && (startsWith(a, L"-scale=") || startsWith(a, L"--scale="))) continue;
    out.push_back(a);
  }
  return out;
}

std::vector<std::wstring> forcedStartup(const std::vector<std::wstring>& args) {
  wchar_t buf[256];
  DWORD n = GetEnvironmentVariableW(L"HXUI_SCALE", buf, 256);
  std::wstring env = n > 0 && n < 256 ? std::wstring(buf, n) : std::wstring();
  double f = parseForcedScale(env, args);
  std::vector<std::wstring> rest = stripScaleArgs(args);
  if (f == 0) return rest;
  becomePerMonitorAware();
  SetForcedScale(f);
  return rest;
}

std::vector<forcedChild> collectChildrenForced(HWND parent, int depth) {
  std::vector<forcedChild> out;
  if (depth > kMaxDepth || !parent) return out;
  for (HWND c = FindWindowExW(parent, nullptr, nullptr, nullptr); c; c = FindWindowExW(parent, c, nullptr, nullptr)) {
    RECT r;
    if (!GetWindowRect(c, &r)) continue;
    POINT p{r.left, r.top};
    ScreenToClient(parent, &p);
    out.push_back({c, int(p.x), int(p.y), int(r.right - r.left), int(r.bottom - r.top), depth});
    // An edit box lays out its inner control itself, already in physical
    // pixels once its host is enlarged: enlarging that again would double it.
    if (className(c) == "HXUI_EDITBOX") continue;
    auto sub = collectChildrenForced(c, depth + 1);
    out.insert(out.end(), sub.begin(), sub.end());
  }
  return out;
}

HostSizes scaleHostForced(HWND hwnd) {
  RECT c;
  if (ForcedScale() <= 1 || !hwnd || !GetClientRect(hwnd, &c) || c.right <= 0 || c.bottom <= 0) return {};
  int cw = c.right, ch = c.bottom;
  if (double g = hostFactor(hwnd); g > 1) {
    // Enlarged by an earlier audit: its client area is already physical.
    enforceForcedChildren(hwnd);
    return {int(cw / g), int(ch / g), cw, ch};
  }
  // Fitting may have found that the window's content fits only unenlarged.
  double f = factorToApply(hwnd);
  if (f <= 1) return {};
  std::vector<forcedChild> kids = collectChildrenForced(hwnd, 0);
  markForcedScaled(hwnd);
  RECT w;
  if (!GetWindowRect(hwnd, &w)) return {cw, ch, 0, 0};
  int pw = RoundHalfAway(cw * f), ph = RoundHalfAway(ch * f);
  place(hwnd, w.left, w.top, pw + (w.right - w.left - cw), ph + (w.bottom - w.top - ch));
  if (AuditEnabled()) {
    RECT fr{};
    if (HWND first = GetWindow(hwnd, GW_CHILD)) GetWindowRect(first, &fr);
    char line[256];
    std::snprintf(line, sizeof line, "[%s] forced-scale host=%s children=%d first=%dx%d\n", auditTimestamp().c_str(),
                  className(hwnd).c_str(), int(kids.size()), int(fr.right - fr.left), int(fr.bottom - fr.top));
    writeLog(line);
  }
  for (const forcedChild& k : kids) {
    forcedChild want{
        k.h, RoundHalfAway(k.X * f), RoundHalfAway(k.Y * f), RoundHalfAway(k.W * f), RoundHalfAway(k.H * f), k.depth};
    place(k.h, want.X, want.Y, want.W, want.H);
    std::lock_guard lk(forcedState().mu);
    forcedState().descendants[k.h] = {want, k};
  }
  return {cw, ch, pw, ph};
}

void enforceForcedChildren(HWND hwnd) {
  if (!hwnd) return;
  // The factor of an enlarged host, and the scroll offset of a host whose
  // content is larger than its window; nothing to keep in line otherwise.
  HostView v;
  bool view = hostViewOf(hwnd, &v) && v.scrolls;
  double f = ForcedScale() > 1 ? hostFactor(hwnd) : 0;
  bool forced = f > 1;
  if (!forced && !view) return;
  if (!forced) f = 1;
  auto px = [f](int n) { return f > 1 ? RoundHalfAway(n * f) : n; };
  for (forcedChild k : collectChildrenForced(hwnd, 0)) {
    // Read again: moving an earlier window (an edit box's frame) may have
    // laid out this one (its inner control) since the list was made.
    RECT r;
    if (!GetWindowRect(k.h, &r)) continue;
    POINT p{r.left, r.top};
    ScreenToClient(GetAncestor(k.h, GA_PARENT), &p);
    k.X = p.x, k.Y = p.y, k.W = r.right - r.left, k.H = r.bottom - r.top;
    if (k.W <= 0 || k.H <= 0) continue;
    // Where the program last put it, in its own units: the recorded logical
    // rectangle while the window still sits where it was applied, else the
    // rectangle the program has just given it. A program that only moved it
    // (SWP_NOSIZE) or only sized it (SWP_NOMOVE) left the other half as it
    // was applied: that half stays the recorded one, not enlarged again.
    forcedChild logical = k;
    {
      std::lock_guard lk(forcedState().mu);
      auto it = forcedState().descendants.find(k.h);
      const forcedChild* w = it == forcedState().descendants.end() ? nullptr : &it->second.want;
      bool at = w && near1(k.X, w->X) && near1(k.Y, w->Y), sized = w && near1(k.W, w->W) && near1(k.H, w->H);
      if (at) logical.X = it->second.logical.X, logical.Y = it->second.logical.Y;
      if (sized) logical.W = it->second.logical.W, logical.H = it->second.logical.H;
    }
    // Only the host's own children move with its scroll offset.
    int ox = k.depth == 0 && view ? v.sx : 0, oy = k.depth == 0 && view ? v.sy : 0;
    forcedChild want{k.h, px(logical.X - ox), px(logical.Y - oy), px(logical.W), px(logical.H), k.depth};
    if (!near1(k.X, want.X) || !near1(k.Y, want.Y) || !near1(k.W, want.W) || !near1(k.H, want.H))
      place(k.h, want.X, want.Y, want.W, want.H);
    std::lock_guard lk(forcedState().mu);
    forcedState().descendants[k.h] = {want, logical};
  }
}

namespace {

// The most logical pixels a client keeps of `room` physical ones at factor
// f: the largest size whose enlargement (rounded as the enlargement rounds)
// still fits, so a window that fits exactly takes the factor asked for.
int roomAt(int room, double f) {
  if (f <= 1) return room;
  int l = int(room / f);
  while (l > 0 && RoundHalfAway(l * f) > room) --l;
  while (RoundHalfAway((l + 1) * f) <= room) ++l;
  return l;
}

}  // namespace

SIZE WorkArea() {
  RECT r;
  if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &r, 0)) return SIZE{0, 0};
  return SIZE{r.right - r.left, r.bottom - r.top};
}

ClampResult ClampToWorkArea(HWND hwnd) {
  RECT w;
  if (!hwnd || !GetWindowRect(hwnd, &w)) return {};
  RECT wa = WorkAreaOf(hwnd);
  if (wa.right <= wa.left || wa.bottom <= wa.top) return {};
  int ww = w.right - w.left, wh = w.bottom - w.top;
  int aw = wa.right - wa.left, ah = wa.bottom - wa.top;
  int nw = std::min(aw, ww), nh = std::min(ah, wh);
  int x = w.left, y = w.top;
  if (x + nw > wa.right) x = wa.right - nw;
  if (x < wa.left) x = wa.left;
  if (y + nh > wa.bottom) y = wa.bottom - nh;
  if (y < wa.top) y = wa.top;
  // A window that already fits is left alone: no move, no WM_SIZE.
  if (x != w.left || y != w.top || nw != ww || nh != wh) place(hwnd, x, y, nw, nh);
  ClampResult r;
  r.clamped = ww > aw || wh > ah || x != w.left || y != w.top;
  r.croppedW = ww > aw ? ww - aw : 0;
  r.croppedH = wh > ah ? wh - ah : 0;
  return r;
}

TierChoice chooseForcedTier(double req, SIZE room, SIZE design) {
  auto fits = [&](double t) { return design.cx <= roomAt(room.cx, t) && design.cy <= roomAt(room.cy, t); };
  if (req <= 1) return {1, !fits(1)};
  double best = 0;
  if (room.cy >= 1)
    for (double t : kTiers)
      if (t <= req + 0.000000001 && room.cy / t >= minFitClientH && fits(t) && t > best) best = t;
  if (best == 0) {
    double low = std::min(req, 1.15);
    best = fits(low) ? low : 1;
  }
  if (req <= best) best = req;
  return {best, !fits(best)};
}

std::string tierNotice(double req, double got) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "当前屏幕放不下 %d%%，已按 %d%% 显示", RoundHalfAway(req * 100),
                RoundHalfAway(got * 100));
  return buf;
}

double FactorFor(HWND hwnd) {
  if (ForcedScale() <= 1) return 1;
  if (double g = hostFactor(hwnd); g > 0) return g;
  double f = factorToApply(hwnd);
  return f > 1 ? f : 1;
}

SIZE FitWindowToWorkArea(HWND hwnd) {
  RECT c;
  if (!GetClientRect(hwnd, &c)) return SIZE{0, 0};
  int cw = c.right, ch = c.bottom;
  if (cw <= 0 || ch <= 0) return SIZE{cw, ch};
  RECT w;
  if (!GetWindowRect(hwnd, &w)) return SIZE{cw, ch};
  RECT wa = WorkAreaOf(hwnd);  // of the monitor the window opens on
  if (wa.right <= wa.left || wa.bottom <= wa.top) return SIZE{cw, ch};
  int frameH = std::max(0, int(w.bottom - w.top) - ch);
  int frameW = std::max(0, int(w.right - w.left) - cw);
  // A host enlarged by an earlier audit holds physical pixels: fit its logical
  // size at the factor it was enlarged with, and never change that factor.
  bool host = isForcedHost(hwnd);
  double f = host ? hostFactor(hwnd) : 1;
  if (!host && ForcedScale() > 1) {
    // The factor gives way to what the work area holds of the whole content.
    double req = ForcedScale();
    TierChoice t =
        chooseForcedTier(req, SIZE{int(wa.right - wa.left) - frameW, int(wa.bottom - wa.top) - frameH}, SIZE{cw, ch});
    f = t.factor;
    noteChosen(hwnd, f);
    if (f < req) WriteScaleTierNotice(tierNotice(req, f));
  }
  if (f < 1) f = 1;
  int lw = host ? int(cw / f) : cw, lh = host ? int(ch / f) : ch;
  int maxW = std::max(kMinFitW, roomAt(int(wa.right - wa.left) - frameW, f));
  int maxH = std::max(kMinFitH, roomAt(int(wa.bottom - wa.top) - frameH, f));
  if (lw <= maxW && lh <= maxH) return SIZE{lw, lh};
  int wantW = std::min(maxW, lw), wantH = std::min(maxH, lh);
  int newW = host ? RoundHalfAway(wantW * f) : wantW, newH = host ? RoundHalfAway(wantH * f) : wantH;
  place(hwnd, w.left, w.top, frameW + newW, frameH + newH);
  GetClientRect(hwnd, &c);
  int gotW = host ? int(c.right / f) : c.right, gotH = host ? int(c.bottom / f) : c.bottom;
  if (AuditEnabled()) {
    char line[256];
    std::snprintf(line, sizeof line, "[%s] fit-workarea host=%s want=%dx%d got=%dx%d scale=%.2f\n",
                  auditTimestamp().c_str(), className(hwnd).c_str(), wantW, wantH, gotW, gotH, f);
    writeLog(line);
  }
  return SIZE{gotW, gotH};
}

void WriteScaleTierNotice(const std::string& text) {
  std::lock_guard lk(forcedState().noteMu);
  forcedState().tierNote = text;
}

std::string ScaleTierNotice() {
  std::lock_guard lk(forcedState().noteMu);
  return forcedState().tierNote;
}

std::string forcedScaleInfo(HWND hwnd, int dw, int dh) {
  double f = ForcedScale() > 1 ? FactorFor(hwnd) : 0;
  if (f <= 1 || dw < 1) return {};
  RECT w{};
  GetWindowRect(hwnd, &w);
  SIZE wa = WorkArea();
  int ow = w.right - w.left, oh = w.bottom - w.top;
  bool over = wa.cx > 0 && wa.cy > 0 && (wa.cx < ow || wa.cy < oh);
  char buf[256];
  std::snprintf(buf, sizeof buf, " hwnd=%llu scale=%.2f design=%dx%d phys=%dx%d outer=%dx%d wa=%dx%d over1080p=%s",
                (unsigned long long)(uintptr_t)hwnd, f, dw, dh, RoundHalfAway(dw * f), RoundHalfAway(dh * f), ow, oh,
                int(wa.cx), int(wa.cy), over ? "YES" : "no");
  return buf;
}

}  // namespace hxui
