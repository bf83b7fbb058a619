// The main panel: hero strip with clock and counters, pages of tool cards with
// their switches, the hint line with its pager, the five top buttons, and the
// window procedure that also receives the tray callback, the clock timer and
// every worker's private message.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "cmd/hx-box/commands.h"
#include "cmd/hx-box/drawer.h"
#include "cmd/hx-box/icons.h"
#include "cmd/hx-box/launcher.h"
#include "cmd/hx-box/panel_model.h"
#include "cmd/hx-box/pet_glue.h"
#include "cmd/hx-box/weather/weather_ui.h"
#include "cmd/hx-box/window.h"
#include "frame/errmsg.h"
#include "frame/handoff.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/confirm.h"
#include "hxui/dpi.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/view.h"
#include "hxui/theme.h"
#include "remind/settings.h"
#include "remind/win/ui.h"

namespace hx::box {

using namespace hxui;

namespace {

// Keeps the panel's state in pw and turns it into a window. refreshPageCards picks the cards and
// the height, layoutPanel computes the rectangles, and painting and mouse handling both work from
// that one layout. Launches run on detached threads that queue an outcome and post kMsgPanelSync,
// while a status thread fills a cache which the cards read. Calls must come in order:
// applyUIMetrics, then refreshPageCards, then createMainWindow, which sizes the window from what
// the first two left in pw.
constexpr DWORD kMainStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
constexpr UINT_PTR kTimerClock = 2;
constexpr COLORREF kWhite = 0x00FFFFFF;
constexpr UINT kLine = DTSingle | DTVCenter | DTNoPrefix;

// ---- launch queue: at most 16 outcomes from the workers to the main thread ----
struct LaunchResult {
  std::string id, msg;
  bool failed = false;
  LaunchFrom from = LaunchFrom::Card;
};
struct LaunchQueue {
  std::mutex mu;
  std::condition_variable room;
  std::deque<LaunchResult> items;
};
constexpr size_t kLaunchCap = 16;

// ---- main-thread jobs: 64 places, the oldest dropped when full ----
struct MainJobs {
  std::mutex mu;
  std::deque<std::function<void()>> items;
};
constexpr size_t kJobsCap = 64;

// ---- status cache: what the status worker last found ----
struct StatusCache {
  std::mutex mu;
  std::condition_variable kick;
  // Set under mu by kickStatusWorker and cleared by statusLoop. A kick that arrives while a round
  // is still probing is kept here and starts the next round at once.
  bool kicked = false;
  std::unordered_map<std::string, bool> classRunning;
  bool salaryUp = false;
};

// The main panel's own state. Touched on the main thread only, but for the
// three hand-overs at its end, which any thread reaches under their own lock.
struct PanelWindow {
  PanelMetrics pm;
  std::vector<ToolCard> allCards, pageCards;
  int page = 0;
  // The client height the cards call for, not the height the window has: the screen or the user
  // may make that different.
  int height = 0;
  PanelLayout layout;
  // An index into pageCards and layout.cards, or -1 when the mouse is over no card.
  int hoverCard = -1;
  bool hoverWeather = false;
  // True while a request for WM_MOUSELEAVE is outstanding.
  bool hoverTracked = false;
  std::string hint = "就绪：点卡片打开工具 · 右下角开关控制启用";
  std::string lastStatusSig;
  bool clockOn = false;  // the clock's timer runs
  HFONT fontClockBig = nullptr, fontCardName = nullptr;
  Button *btnAIHelp = nullptr, *btnPet = nullptr, *btnSettings = nullptr, *btnAdmin = nullptr, *btnQuit = nullptr,
         *pagerPrev = nullptr, *pagerNext = nullptr;
  std::map<std::string, bool> toolPending;  // a switch or launch asked for and not yet answered

  LaunchQueue launches;
  MainJobs jobs;
  StatusCache status;
};
// Process-wide: the process has one main panel; its window procedure, which the
// system calls without our context, reaches its state here.
PanelWindow pw;

// Blocks while 16 outcomes are waiting, so it belongs on a worker thread. On the main thread a
// full queue would wait for ever, since takeLaunchResults runs there and is what makes room.
void putLaunchResult(LaunchResult r) {
  LaunchQueue& q = pw.launches;
  std::unique_lock lk(q.mu);
  q.room.wait(lk, [&q] { return q.items.size() < kLaunchCap; });
  q.items.push_back(std::move(r));
}

// Empties the queue in one go, so one kMsgPanelSync may deliver several outcomes and a later one
// may find none. All waiting workers are woken, because up to 16 places came free.
std::vector<LaunchResult> takeLaunchResults() {
  LaunchQueue& q = pw.launches;
  std::vector<LaunchResult> out;
  {
    std::lock_guard lk(q.mu);
    out.assign(q.items.begin(), q.items.end());
    q.items.clear();
  }
  q.room.notify_all();
  return out;
}

// The jobs are moved out first and run without the lock, so a job may itself call postMainJob;
// what it adds waits for the next kMsgPetRun. Empty functions are skipped, as calling one would
// throw.
void runMainJobs() {
  std::deque<std::function<void()>> jobs;
  {
    std::lock_guard lk(pw.jobs.mu);
    jobs.swap(pw.jobs.items);
  }
  for (auto& j : jobs)
    if (j) j();
}

// A minimised window still counts as visible to IsWindowVisible, hence the extra IsIconic test.
bool visibleNow(HWND h) { return h && IsWindowVisible(h) && !IsIconic(h); }

bool statusWatched() { return visibleNow(hub.mainWnd) || visibleNow(toolsAdminWindow()); }

// Runs for the life of the process on its own thread. While no watched window can be seen it
// sleeps without a time limit, so code that shows one has to call kickStatusWorker, as
// panelClockFollowVisibility does.
void statusLoop() {
  std::vector<std::string> classes;
  for (const auto& r : toolList())
    for (const std::string* c : {&r.cls, &r.classAlt})
      if (!c->empty()) classes.push_back(*c);
  // A round looks only for the tools not running; those running are
  // followed by their processes, which cost nothing while they live.
  RunWatch watch(classes);
  for (;;) {
    std::unordered_map<std::string, bool> now = watch.Round();
    bool sal = false;
    if (toolEnabled(hubToolStore(), "salary")) {
      // The clock's channel answers within its short time-out; the cache keeps it cheap.
      sal = salarySnapshotRunning();
    }
    StatusCache& st = pw.status;
    // The lock is taken only after the probing is done, so that cachedClassRunning and
    // cachedSalaryRunning, called while painting, do not wait for a whole round.
    std::unique_lock lk(st.mu);
    st.classRunning.swap(now);
    st.salaryUp = sal;
    // Once a second while a window that shows run states can be seen;
    // otherwise only when asked (a launch, a switch, a window shown).
    if (statusWatched()) st.kick.wait_for(lk, std::chrono::milliseconds(1000), [&st] { return st.kicked; });
    else st.kick.wait(lk, [&st] { return st.kicked; });
    st.kicked = false;
  }
}

// ---- helpers ----
ToolState* store() { return hubToolStore(); }

bool cardOn(const ToolCard& c) { return toolEnabled(store(), c.id); }

StatusLine cardStatus(const std::string& id) {
  // Uses find, not the index operator, so that painting adds no entries to the map.
  auto it = pw.toolPending.find(id);
  bool pending = it != pw.toolPending.end() && it->second;
  return toolStatus(id, store(), pending, cachedSalaryRunning(), cachedClassRunning);
}

// Asks for a repaint of a part of the panel given in the painter's units.
// An enlarged panel shows that part f times larger, and one that scrolls
// shows it moved by its offset, so the window's own rectangle is that part
// enlarged, moved and rounded outwards to whole pixels.
void invalidateRect(int x, int y, int w, int h) {
  if (!hub.mainWnd || w <= 0 || h <= 0) return;
  HostView v;
  if (!hostViewOf(hub.mainWnd, &v)) v = HostView{};
  double f = v.f > 1 ? v.f : 1;
  auto lo = [f](int n) { return LONG(std::floor(n * f)); };
  auto hi = [f](int n) { return LONG(std::ceil(n * f)); };
  // With f = 1.5, no sideways offset and sy = 10, the part x 11, y 20, w 9, h 5 becomes left 16
  // (16.5 down), top 15, right 30 and bottom 23 (22.5 up). Rounding to the nearest pixel could
  // leave a stale edge.
  RECT r{lo(x - v.sx), lo(y - v.sy), hi(x + w - v.sx), hi(y + h - v.sy)};
  InvalidateRect(hub.mainWnd, &r, FALSE);
}

void invalidateAll() {
  if (hub.mainWnd) InvalidateRect(hub.mainWnd, nullptr, FALSE);
}

void moveWin(Button* b, int x, int y, int w, int h) {
  if (b && b->Hwnd) MoveWindow(b->Hwnd, x, y, w, h, TRUE);
}

int catalogueEnabledCount() { return int(enabledToolIDs(store()).size()); }

WeatherBlock weatherBlock() { return weatherPanelBlock(); }

void resizeMainHeight() {
  if (!hub.mainWnd) return;
  RECT wr;
  if (!GetWindowRect(hub.mainWnd, &wr)) return;
  RECT r{0, 0, ui.panelW, pw.height};
  AdjustWindowRect(&r, kMainStyle, FALSE);
  // pw.height is a client height, so the frame is added before the limit applies: on a screen 1080
  // high the outer height stops at 1020. The width stays as it is.
  int outerH = std::min<int>(r.bottom - r.top, GetSystemMetrics(SM_CYSCREEN) - 60);
  SetWindowPos(hub.mainWnd, nullptr, wr.left, wr.top, wr.right - wr.left, outerH, SWP_NOZORDER | SWP_NOACTIVATE);
  // Called directly because WM_SIZE does not come when the outer size turns out unchanged, while
  // the cards may still have changed.
  layoutPanel();
}

void gotoPanelPage(int p) {
  // Pages outside the range are ignored, so the pager buttons can pass page - 1 or page + 1
  // unchecked. The page is set before refreshPageCards, which cuts pageCards from it.
  if (p < 0 || p >= panelPages(int(pw.allCards.size()))) return;
  pw.page = p;
  refreshPageCards();
  layoutPanel();
  invalidateAll();
}

// Accepts -1 and stale indexes, so the hover code can pass the old and the new card without
// testing them. The margin of 2 takes in the outline and matches the test in paintPanelBody.
void invalidatePanelCard(int i) {
  if (i < 0 || i >= int(pw.layout.cards.size())) return;
  const CardRect& c = pw.layout.cards[size_t(i)];
  invalidateRect(c.x - 2, c.y - 2, c.w + 4, c.h + 4);
}

void invalidatePanelWeather() {
  if (pw.layout.wxW >= 1) invalidateRect(pw.layout.wxX - 2, pw.layout.wxY - 2, pw.layout.wxW + 4, pw.layout.wxH + 4);
}

void askQuit() {
  ConfirmOptions o;
  o.Title = "退出禾岫工具箱？";
  o.Message = "提醒、番茄钟将停止；由工具箱启动的工具（剪贴板/密码库/笔记/veru）会一并结束。";
  o.Detail = "下次启动可继续使用，已保存的数据不会丢失。";
  o.Confirm = "退出";
  o.Danger = true;
  // The quit is posted, not called, so this callback has returned before hubQuit destroys the
  // window that owns the dialog.
  Confirm(hub.mainWnd, o, [] {
    if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgQuit, 0, 0);
  });
}

// ---- painting ----
void drawToolCard(HDC dc, int idx, const ToolCard& c, const CardRect& r) {
  bool on = cardOn(c);
  COLORREF col = c.color;
  FillRounded(dc, CARD, r.x, r.y, r.w, r.h, 10);
  // Hover wins over the enabled state: the full card colour under the mouse, a muted one for an
  // enabled tool, the plain border for the rest.
  COLORREF outline = idx == pw.hoverCard ? col : on ? Mix(col, CARD, 0.45) : BORDER;
  StrokeRounded(dc, outline, 1, r.x, r.y, r.w, r.h, 10);
  if (on) GradientV(dc, r.x + Scale(14), r.y + Scale(3), r.w - Scale(28), Scale(2), col, Mix(col, CARD, 0.1));
  int ib = Scale(44), ix = r.x + Scale(18), iy = r.y + Scale(16);
  // When no icon could be drawn from the file, a tinted tile with the card's glyph from the icon
  // font takes its place.
  if (!drawToolIcon(dc, c.iconFile, currentToolsRoot(), ix, iy, ib)) {
    FillRounded(dc, Mix(col, CARD, 0.72), ix, iy, ib, ib, 10);
    StrokeRounded(dc, Mix(col, CARD, 0.45), 1, ix, iy, ib, ib, 10);
    Text(dc, c.icon, Rect(ix, iy, ib, ib), kLine | DTCenter, kWhite, FontAt(-20, 400, kFaceIcon));
  }
  int tx = ix + ib + Scale(14);
  Text(dc, c.name, rectT{tx, r.y + Scale(18), r.x + r.w - Scale(14), r.y + Scale(48)}, kLine | DTEllipsis,
       on ? TEXT : MUTED, pw.fontCardName);
  Text(dc, c.desc, rectT{tx, r.y + Scale(52), r.x + r.w - Scale(14), r.y + Scale(78)}, kLine | DTEllipsis, MUTED,
       FontSmall());
  StatusLine st = cardStatus(c.id);
  int ledY = r.y + r.h - Scale(40);
  if (c.id != "settings") FillRounded(dc, st.color, r.x + Scale(20), ledY, Scale(10), Scale(10), Scale(10) / 2);
  int sx = r.x + Scale(20) + Scale(10) + Scale(8);
  Text(dc, st.text, rectT{sx, ledY - Scale(6), r.x + r.w - Scale(74), ledY + Scale(20)}, kLine, st.color, FontSmall());
  if (c.sw) drawPill(dc, r.px, r.py, r.pw, r.ph, on);
}

// The part of the panel a paint pass was asked for: a piece wholly outside
// it is not drawn at all.
struct PaintArea {
  rectT rc;
  // Edges that merely touch do not count: with rc running from 0 to 100, a piece that starts at
  // 100 is not shown.
  bool shows(const rectT& r) const { return r.L < rc.R && r.R > rc.L && r.T < rc.B && r.B > rc.T; }
};

// The hero strip's face: its band, the clock and date, and the greeting.
void paintHeroFace(HDC dc, const PaintArea& a, const SYSTEMTIME& t) {
  const PanelLayout& L = pw.layout;
  if (a.shows(Rect(L.heroX, L.heroY, L.heroW, L.heroH))) {
    GradientV(dc, L.heroX, L.heroY, L.heroW, L.heroH, Mix(CARD, ACCENT, 0.16), CARD);
    StrokeRounded(dc, Mix(ACCENT, CARD, 0.35), 1, L.heroX, L.heroY, L.heroW, L.heroH, 10);
    GradientV(dc, L.heroX + Scale(16), L.heroY + Scale(14), Scale(4), L.heroH - Scale(28), ACCENTLight,
              Mix(ACCENT, CARD, 0.15));
  }
  rectT clock{L.heroX + Scale(38), L.heroY + Scale(16), L.heroX + Scale(560), L.heroY + Scale(96)};
  if (a.shows(clock)) Text(dc, panelClockText(t.wHour, t.wMinute, t.wSecond), clock, kLine, TEXT, pw.fontClockBig);
  rectT date{L.heroX + Scale(42), L.heroY + Scale(102), L.heroX + Scale(560), L.heroY + Scale(130)};
  if (a.shows(date)) Text(dc, panelDateText(t.wYear, t.wMonth, t.wDay, t.wDayOfWeek), date, kLine, MUTED, FontUI());
  int right = L.heroX + L.heroW - Scale(24);
  rectT greeting{L.heroX + L.heroW - Scale(380), L.heroY + Scale(18), right, L.heroY + Scale(52)};
  if (a.shows(greeting)) {
    std::string nick = hub.settings ? hub.settings->Get().Nickname : "主人";
    Text(dc, dayGreeting(t.wHour) + "，" + nick, greeting, kLine | DTRight, TEXT, FontGreeting());
  }
}

// The two counters under the greeting; returns how many tools are enabled.
int paintHeroBadges(HDC dc, const PaintArea& a) {
  const PanelLayout& L = pw.layout;
  int right = L.heroX + L.heroW - Scale(24);
  int by = L.heroY + Scale(68);
  // Counted before the visibility test below, because the caller needs the number for the empty
  // state even when the badges lie outside the painted part.
  int en = 0;
  for (const auto& r : toolList())
    if (toolEnabled(store(), r.id)) ++en;
  int run = 0;
  for (const auto& r : toolList()) {
    if (!toolEnabled(store(), r.id)) continue;
    StatusLine s = cardStatus(r.id);
    // The running count depends on the exact colour and wording that toolStatus gives; changing
    // either there makes this counter miss the tool.
    if (s.color == GREEN && s.text == "运行中") ++run;
  }
  std::string runText = "运行中 " + std::to_string(run);
  std::string enText = "启用 " + std::to_string(en) + " / " + std::to_string(toolList().size());
  int runW = TextSize(dc, runText, FontSmall()).cx + Scale(20);
  // Laid out from the right edge leftwards, since the widths follow the text. With right = 976,
  // runW = 90 and enW = 120, the running badge starts at 886 and the enabled one at 754.
  int runX = right - runW;
  int enW = TextSize(dc, enText, FontSmall()).cx + Scale(20);
  int enX = runX - Scale(12) - enW;
  if (a.shows(rectT{enX, by, right, by + BadgeHeight(FontSmall())})) {
    DrawBadge(dc, runX, by, runText, GREEN);
    DrawBadge(dc, enX, by, enText, ACCENT);
  }
  return en;
}

void paintEmptyState(HDC dc, const PaintArea& a, int w) {
  const PanelLayout& L = pw.layout;
  int m = Scale(28);
  if (!a.shows(Rect(m, L.emptyY, w - 2 * m, pw.pm.emptyStateH))) return;
  // Accent face with TEXT: the lighter accent on a near-accent fill could not be read.
  FillRounded(dc, AccentFace(CARD), m, L.emptyY, w - 2 * m, pw.pm.emptyStateH, 10);
  StrokeRounded(dc, Mix(ACCENT, CARD, 0.35), 1, m, L.emptyY, w - 2 * m, pw.pm.emptyStateH, 10);
  Text(dc, "所有工具均已停用 · 点右上角「工具管理」可重新启用任意工具",
       rectT{m + Scale(16), L.emptyY, w - m - Scale(16), L.emptyY + pw.pm.emptyStateH}, kLine, TEXT, FontUI());
}

// The hint line and, with more than one page, the page count beside the pager.
void paintHintLine(HDC dc, const PaintArea& a, int w, int hh) {
  const PanelLayout& L = pw.layout;
  if (!a.shows(Rect(0, L.hintY, w, hh - L.hintY))) return;
  int hintW = L.pagerPrevX > 0 ? L.pagerPrevX - Scale(8) - Scale(70) - Scale(12) : w - 2 * Scale(28);
  DrawHintW(dc, Scale(28), L.hintY, hintW, pw.hint, MUTED);
  int pages = panelPages(int(pw.allCards.size()));
  if (pages > 1) {
    // The left edge of the two pager buttons, worked out from their sizes. At scale 1 and w = 1000
    // it is 1000 - 28 - 176 - 8 = 788, which puts the page count between 718 and 780.
    int x2 = w - Scale(28) - 2 * pw.pm.pagerBtnW - Scale(8);
    Text(dc, std::to_string(pw.page + 1) + " / " + std::to_string(pages) + " 页",
         rectT{x2 - Scale(70), L.hintY, x2 - Scale(8), L.hintY + pw.pm.hintH}, kLine | DTRight, MUTED, FontSmall());
  }
}

void paintPanelBody(HDC dc, const PaintArea& a, int w, int hh) {
  const PanelLayout& L = pw.layout;
  // The buffer is new on every pass, so the background has to go down first, and whatever overlaps
  // the asked-for part has to be drawn again over it.
  FillSolid(dc, BG, Rect(0, 0, w, hh));
  if (a.shows(Rect(0, 0, w, L.heroY))) DrawPanelTitle(dc, Scale(24), Scale(14), "禾岫工具箱");
  // Read once per pass, so the clock, the date and the greeting cannot disagree around midnight or
  // a change of hour.
  SYSTEMTIME t;
  GetLocalTime(&t);
  paintHeroFace(dc, a, t);
  int en = paintHeroBadges(dc, a);
  if (L.wxW > 0 && a.shows(Rect(L.wxX, L.heroY, L.wxW, L.heroH))) paintWeatherStrip(dc, L.heroY, L.wxX, L.wxW);
  // Bounded by both lists: refreshPageCards can change the cards before layoutPanel has made
  // rectangles for them.
  for (size_t i = 0; i < pw.pageCards.size() && i < L.cards.size(); ++i) {
    const CardRect& r = L.cards[i];
    if (a.shows(Rect(r.x - 2, r.y - 2, r.w + 4, r.h + 4))) drawToolCard(dc, int(i), pw.pageCards[i], r);
  }
  if (en == 0) paintEmptyState(dc, a, w);
  paintHintLine(dc, a, w, hh);
}

void paintPanel(HWND h) {
  PaintPass p = BeginPaintB(h);
  rectT cr = clientRect(h);
  if (!p.dc || cr.W() <= 0 || cr.H() <= 0) {
    // The early way out must end the paint too, or Windows would keep the region invalid and go on
    // sending WM_PAINT.
    EndPaintB(h, p);
    return;
  }
  int w = cr.W(), hh = cr.H();
  MemDC mem = NewMemDC(p.dc, w, hh);
  // Only the part asked for is drawn (the clock's tick asks for its own
  // strip once a second); the rest of the buffer is never shown. On an
  // enlarged panel that part reaches here divided down to whole units, which
  // can leave its last row and column of screen pixels outside: one unit
  // more on each side keeps every pixel that is shown drawn.
  rectT part{p.rc.L - 1, p.rc.T - 1, p.rc.R + 1, p.rc.B + 1};
  IntersectClipRect(mem.DC, part.L, part.T, part.R, part.B);
  paintPanelBody(mem.DC, PaintArea{part}, w, hh);
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(h, p);
}

// ---- mouse ----
void handlePanelClick(int x, int y) {
  if (inWeatherBlock(pw.layout, x, y)) {
    openWeatherWindow();
    return;
  }
  // The cards and their rectangles can differ in number for a moment, so a hit counts only when
  // both lists have that index.
  int n = std::min(pw.pageCards.size(), pw.layout.cards.size());
  // The switch is tested before the card, so a click on it toggles the tool instead of opening it.
  // On a card without a switch the click falls through to the card test.
  if (int s = panelSwitchAt(pw.layout, x, y); s >= 0 && s < n) {
    const ToolCard& c = pw.pageCards[size_t(s)];
    if (c.sw) {
      setToolEnabled(c.id, !toolEnabled(store(), c.id));
      return;
    }
  }
  if (int i = panelCardAt(pw.layout, x, y); i >= 0 && i < n) openToolCard(pw.pageCards[size_t(i)].id);
}

void updatePanelHover(int x, int y) {
  bool inWx = inWeatherBlock(pw.layout, x, y);
  if (inWx != pw.hoverWeather) {
    pw.hoverWeather = inWx;
    invalidatePanelWeather();
  }
  int hc = -1;
  if (!inWx) {
    int i = panelCardAt(pw.layout, x, y);
    if (i < int(pw.pageCards.size())) hc = i;
  }
  // Repaints only on a change, and then both the card that lost the highlight and the one that
  // gained it; moves within one card cost nothing.
  if (hc != pw.hoverCard) {
    int old = pw.hoverCard;
    pw.hoverCard = hc;
    invalidatePanelCard(old);
    invalidatePanelCard(hc);
  }
  // Windows sends WM_MOUSELEAVE once per request, so it is asked for when something is first
  // highlighted and again only after panelLeave has cleared the flag.
  if ((pw.hoverCard >= 0 || pw.hoverWeather) && !pw.hoverTracked) {
    pw.hoverTracked = true;
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, hub.mainWnd, 0};
    TrackMouseEvent(&tme);
  }
}

void panelLeave() {
  if (pw.hoverCard >= 0) {
    int old = pw.hoverCard;
    pw.hoverCard = -1;
    invalidatePanelCard(old);
  }
  if (pw.hoverWeather) {
    pw.hoverWeather = false;
    invalidatePanelWeather();
  }
  pw.hoverTracked = false;
}

// The strip must enclose the clock and date rectangles of paintHeroFace. At scale 1 it spans 36 to
// 562 across and, with a hero height of 158, 14 to 144 down, around texts at 38 to 560 and 16 to
// 130. If those texts move, this must follow, or old digits stay on screen.
void tickPanelClock() {
  // The clock and the date under it, as paintHeroFace lays them out.
  invalidateRect(pw.layout.heroX + Scale(36), pw.layout.heroY + Scale(14), Scale(526), pw.layout.heroH - Scale(28));
  std::vector<std::pair<std::string, StatusLine>> rows;
  for (const auto& r : toolList()) rows.emplace_back(r.id, cardStatus(r.id));
  // The run states are reduced to one string, so the whole panel is repainted only when a state
  // differs from the last tick; otherwise just the clock strip is.
  std::string sig = statusSignature(rows);
  if (sig != pw.lastStatusSig) {
    pw.lastStatusSig = sig;
    invalidateAll();
  }
}

void panelSync(WPARAM wp) {
  for (LaunchResult& r : takeLaunchResults()) {
    // Clears the mark openToolCard set, before the cards are painted again; while it stands,
    // further clicks on that card are turned away.
    pw.toolPending.erase(r.id);
    panelHint(r.msg);
    if (r.from == LaunchFrom::Admin || r.from == LaunchFrom::AdminExit) toolsAdminOutcome(r.msg, r.failed, r.from);
  }
  refreshPageCards();
  layoutPanel();
  // Comes after the outcomes, so with wParam 1 this hint replaces theirs. Senders that have put up
  // their own hint pass 0.
  if (wp == 1)
    panelHint("工具配置已更新 · 已启用 " + std::to_string(catalogueEnabledCount()) + " / " +
              std::to_string(toolList().size()) + "；停用的工具仍可在「工具管理」重新启用");
  updatePetToggleText();
  invalidateAll();
}

}  // namespace

namespace {

void panelCommand(HWND h, WORD id) {
  switch (id) {
    case kCmdOpen: showMain(); break;
    case kCmdQuit: hubQuit(); break;
    case kCmdSettings: openSettingsWindow(h); break;
    case kCmdToolsAdmin: openToolsAdmin(); break;
    case kCmdRemind: remind::ui::showRemindWindow(); break;
    // The tray's pomodoro entries answer here too, so scripts reach them.
    case kCmdPomStart: trayPomStart(); break;
    case kCmdPomPause: trayPomPause(); break;
    case kCmdWeather: openWeatherWindow(); break;
    case kCmdPetToggle: hubPetToggle(); break;
    default: break;
  }
}

// The private messages of the tray, the workers and the routes; false for
// any other message.
bool panelPrivateMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case kMsgTray: {
      UINT m = LOWORD(lp);
      if (m == WM_LBUTTONUP || m == WM_LBUTTONDBLCLK) showMain();
      else if (m == WM_RBUTTONUP) showTrayMenu();
      return true;
    }
    case kMsgPump: pumpAlerts(); return true;
    case kMsgPetSync: updatePetToggleText(); return true;
    case kMsgPetRun: runMainJobs(); return true;
    case kMsgQuit: hubQuit(); return true;
    case kMsgPanelSync: panelSync(wp); return true;
    case kMsgHideMain:
      ShowWindow(h, SW_HIDE);
      if (wp == 0) drawerHideWindow();
      hx::LogLine("主面板让位：启动子工具，窗口已收进托盘");
      return true;
    case kMsgWeather: invalidatePanelWeather(); return true;
    default: return false;
  }
}

void panelMinTrackSize(MINMAXINFO* mm) {
  RECT r{0, 0, ui.panelW, pw.height};
  // ptMinTrackSize measures the whole window, so the wanted client size is first grown by the
  // frame.
  AdjustWindowRect(&r, kMainStyle, FALSE);
  mm->ptMinTrackSize = POINT{r.right - r.left, r.bottom - r.top};
}

}  // namespace

LRESULT CALLBACK mainProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // Mouse positions are signed 16-bit values: 0xFFFF means -1, and without the step through short
  // it would read as 65535.
  int x = int(short(LOWORD(lp))), y = int(short(HIWORD(lp)));
  switch (msg) {
    // The real end, reached through DestroyWindow in hubQuit: the child tools are stopped before
    // WM_QUIT ends the message loop.
    case WM_DESTROY:
      KillTimer(h, kTimerClock);
      if (Launcher* l = hubLauncher()) l->killToolChildren();
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) {
        layoutPanel();
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_PAINT: paintPanel(h); return 0;
    // Only hides the window. DefWindowProcW would destroy it here, and WM_DESTROY would then end
    // the whole process.
    case WM_CLOSE:
      ShowWindow(h, SW_HIDE);
      trayBalloon("禾岫工具箱仍在后台运行", "提醒与工具继续生效。完全退出：右上角「退出」按钮，或托盘图标右键 → 退出");
      return 0;
    // Claims the background is already erased; paintPanel covers every pixel from its buffer, and
    // a separate erase would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETCURSOR:
      // The message also arrives for child controls, so the test on wp leaves the buttons their
      // own cursor. Returning 1 keeps the default handling from putting the arrow back.
      if (HWND(wp) == h && (pw.hoverCard >= 0 || pw.hoverWeather)) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return 1;
      }
      break;
    case WM_GETMINMAXINFO: panelMinTrackSize(reinterpret_cast<MINMAXINFO*>(lp)); return 0;
    case WM_COMMAND: panelCommand(h, LOWORD(wp)); return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
      // The panel itself has the keys until Tab moves them into its controls.
      if (HandleWindowKey(h, msg, wp)) return 0;
      break;
    case WM_TIMER:
      if (wp == kTimerClock) tickPanelClock();
      return 0;
    // Must go on to DefWindowProcW, which produces WM_SIZE from this message; returning 0 here
    // would stop the layout from following a resize.
    case WM_WINDOWPOSCHANGED: panelClockFollowVisibility(); break;
    case WM_MOUSEMOVE: updatePanelHover(x, y); return 0;
    case WM_LBUTTONDOWN: handlePanelClick(x, y); return 0;
    case WM_MOUSELEAVE: panelLeave(); return 0;
  }
  if (panelPrivateMessage(h, msg, wp, lp)) return 0;
  return DefWindowProcW(h, msg, wp, lp);
}

void applyUIMetrics() {
  UIMetrics& u = hub.ui;
  u.panelW = Scale(1000);
  u.heroTop = Scale(64);
  u.heroH = Scale(158);
  {
    HFONT f = FontSmall();
    int lineH = TextLineHeight(f);
    int topY = Scale(68) + BadgeHeight(f) + Scale(4);
    int need = 2 * Scale(4) + 3 * lineH;
    // The hero grows when the font needs more than the basic 158. At scale 1 with a badge height
    // of 24 and lines of 24, topY is 96 and need is 80, so the height becomes 96 + 80 + 8 = 184.
    u.heroH = std::max(u.heroH, topY + need + Scale(8));
  }
  u.cardsTopGap = Scale(20);
  u.cardH = Scale(152);
  u.cardGap = Scale(16);
  u.hintH = Scale(56);
  u.emptyStateH = Scale(40);
  u.pagerBtnW = Scale(88);
  u.pagerBtnH = Scale(36);
  u.settingsW = Scale(720);
  u.settingsH = Scale(620);
  u.settingsThumbSize = Scale(128);
  u.settingsPreviewX = Scale(360);
  u.settingsPreviewY = Scale(96);
  u.settingsPreviewSize = Scale(96);
  u.taW = Scale(900);
  u.taH = Scale(700);
  u.taHeadH = Scale(116);
  u.taFootH = Scale(56);
  u.taRowH = Scale(68);
  u.taGroupH = Scale(46);  // a 28-pixel header title and its line height
  u.taPad = Scale(24);
  u.taPillW = Scale(52);
  u.taPillH = Scale(30);
  u.aiHelpW = Scale(900);
  u.aiHelpH = Scale(640);
  u.aiHelpFooterH = Scale(68);
  // Filled by position, so the order here must match the order of the fields in PanelMetrics.
  pw.pm = PanelMetrics{u.panelW,  u.heroTop, u.heroH,       u.cardsTopGap, u.cardH,
                       u.cardGap, u.hintH,   u.emptyStateH, u.pagerBtnW,   u.pagerBtnH};
}

void refreshPageCards() {
  pw.allCards = allToolCards(store());
  int n = int(pw.allCards.size());
  // Switching a tool off can remove the last page, so the page is brought back into range before
  // it is used to cut the list.
  pw.page = clampPanelPage(pw.page, n);
  std::string ids;
  int count = 0;
  for (const auto& c : pw.allCards) {
    if (c.id == "remind" || c.id == "settings") continue;
    ids += (count++ ? " " : "") + c.id;
  }
  hx::LogLine("主面板工具入口(" + std::to_string(count) + "): [" + ids + "]");
  size_t from = size_t(pw.page) * kPanelPageSize;
  // Both ends are held to the list's size, so a short last page takes just the cards that are left
  // and an empty list gives an empty page.
  pw.pageCards.assign(pw.allCards.begin() + std::min(from, pw.allCards.size()),
                      pw.allCards.begin() + std::min(from + kPanelPageSize, pw.allCards.size()));
  // Runs after pageCards is filled, because a new height leads through resizeMainHeight to
  // layoutPanel at once. The count leaves out remind and settings, which do not make the panel
  // count as having tools.
  int h = computePanelHeight(pw.pm, Scale, n, count > 0);
  if (h != pw.height) {
    pw.height = h;
    if (hub.mainWnd) resizeMainHeight();
  }
}

void layoutPanel() {
  if (!hub.mainWnd) return;
  rectT cr = clientRect(hub.mainWnd);
  // Without a client area, as when minimised, the last good layout is kept.
  if (cr.W() < 1 || cr.H() < 1) return;
  std::vector<bool> sw;
  for (const auto& c : pw.pageCards) sw.push_back(c.sw);
  pw.layout = computePanelLayout(pw.pm, Scale, cr.W(), cr.H(), sw, weatherBlock());
  int by = Scale(16), bh = Scale(36);
  moveWin(pw.btnAIHelp, pw.layout.aiBtnX, by, Scale(92), bh);
  moveWin(pw.btnPet, pw.layout.petBtnX, by, Scale(96), bh);
  moveWin(pw.btnAdmin, pw.layout.adminBtnX, by, Scale(96), bh);
  moveWin(pw.btnSettings, pw.layout.setBtnX, by, Scale(76), bh);
  moveWin(pw.btnQuit, pw.layout.quitBtnX, by, Scale(68), bh);
  // A WM_SIZE can arrive before createMainWindow has made the buttons; this test, and the one in
  // moveWin, let it pass.
  if (pw.pagerPrev && pw.pagerNext && pw.pagerPrev->Hwnd && pw.pagerNext->Hwnd) {
    auto [px, nx] = pagerXs(pw.pm, Scale, cr.W());
    int py = cr.H() - Scale(14) - pw.pm.pagerBtnH;
    moveWin(pw.pagerNext, nx, py, pw.pm.pagerBtnW, pw.pm.pagerBtnH);
    moveWin(pw.pagerPrev, px, py, pw.pm.pagerBtnW, pw.pm.pagerBtnH);
    // Replaces the value from computePanelLayout, so it must follow that call; paintHintLine
    // shortens the hint by it.
    pw.layout.pagerPrevX = px;
    int pages = panelPages(int(pw.allCards.size()));
    pw.pagerPrev->SetEnabled(pw.page > 0);
    pw.pagerNext->SetEnabled(pw.page < pages - 1);
  }
  // A page with fewer cards can leave the highlight pointing past its end.
  if (pw.hoverCard >= int(pw.layout.cards.size())) pw.hoverCard = -1;
}

void createMainWindow(HINSTANCE inst) {
  hub.mainWnd = hx::createSizedWindow(hx::Widen(hx::ids::hxbox.windowClass).c_str(), "禾岫工具箱", kMainStyle,
                                      ui.panelW, pw.height);
  if (!hub.mainWnd) hx::fatal("创建主窗口失败: %v", hx::SysErrText(GetLastError()));
  hx::clampToWorkArea(hub.mainWnd);
  hx::enableDarkTitleBar(hub.mainWnd);
  pw.fontClockBig = FontAt(-64, 600, kFaceMono);
  pw.fontCardName = FontAt(-21, 600, kFaceUI);
  // Only the x positions of the top buttons are taken from this layout, so it is computed without
  // cards or a weather block.
  PanelLayout l = computePanelLayout(pw.pm, Scale, ui.panelW, pw.height, {}, {});
  int by = Scale(16), bh = Scale(36);
  auto make = [&](int x, int w, const char* text, int variant, std::function<void()> fn) {
    Button* b = NewButtonFit(hub.mainWnd, inst, x, by, w, bh, text, variant, std::move(fn));
    b->Surface = BG;
    return b;
  };
  pw.btnAIHelp = make(l.aiBtnX, Scale(92), "AI 说明", BtnGhost, [] { openAIHelpWindow(); });
  pw.btnPet = make(l.petBtnX, Scale(96), "显示宠物", BtnGhost, hubPetToggle);
  pw.btnPet->SetEnabled(false);  // until the pet window exists (updatePetToggleText)
  pw.btnSettings = make(l.setBtnX, Scale(76), "设 置", BtnGhost, [] { openSettingsWindow(hub.mainWnd); });
  pw.btnAdmin = make(l.adminBtnX, Scale(96), "工具管理", BtnGhost, [] { openToolsAdmin(); });
  pw.btnQuit = make(l.quitBtnX, Scale(68), "退出", BtnDanger, askQuit);
  // The pager buttons start at x 0 and get their real place from the layoutPanel call at the end,
  // once both exist.
  pw.pagerPrev = make(0, pw.pm.pagerBtnW, "‹ 上一页", BtnGhost, [] { gotoPanelPage(pw.page - 1); });
  pw.pagerNext = make(0, pw.pm.pagerBtnW, "下一页 ›", BtnGhost, [] { gotoPanelPage(pw.page + 1); });
  layoutPanel();
}

// The text is stored even when there is no window yet, so the first paint shows it. It writes
// pw.hint without a lock and therefore belongs on the main thread.
void panelHint(const std::string& text) {
  pw.hint = text;
  if (!hub.mainWnd) return;
  rectT cr = clientRect(hub.mainWnd);
  if (cr.W() < 1 || cr.H() < 1) return;
  invalidateRect(0, pw.layout.hintY, cr.W(), cr.H() - pw.layout.hintY);
}

void drawPill(HDC dc, int x, int y, int w, int h, bool on) {
  FillRounded(dc, on ? GREEN : Mix(BG, MUTED, 0.35), x, y, w, h, h / 2);
  // The knob keeps 2 units clear on every side. For a pill of 52 by 30 it is 26 wide and starts at
  // x + 2 when off and x + 24 when on, ending at x + 50.
  int k = h - 4;
  FillRounded(dc, kWhite, on ? x + w - h + 2 : x + 2, y + 2, k, k, k / 2);
}

void openToolCard(const std::string& id) {
  if (id == "remind") {
    remind::ui::showRemindWindow();
    panelHint("已打开 提醒 · 番茄钟");
    return;
  }
  if (id == "settings") {
    openSettingsWindow(hub.mainWnd);
    return;
  }
  const ToolMeta* row = toolByID(id);
  if (!row) {
    panelHint("未知工具（注册表缺少 id：" + id + "）");
    return;
  }
  const std::string& L = row->label;
  if (!toolEnabled(store(), id)) {
    panelHint(L + " 已停用：请先在「工具管理」里启用");
    return;
  }
  if (pw.toolPending[id]) {
    panelHint(L + " 正在启动，请稍候…");
    return;
  }
  // Tried before the availability check: a tool that can be brought to the front needs no launch,
  // so whether it could be started does not matter.
  if (summonAnyDelay(*row, 0)) {
    panelHint(L + " 已唤起");
    return;
  }
  Availability a = toolAvailability(*row, currentToolsRoot(), hubNowUnix());
  if (!a.canRun) {
    panelHint(L + " 无法启动：" + a.text);
    return;
  }
  // Stays set until panelSync receives the outcome. launchOnWorker queues one on each of its
  // branches, failed launches included, so the card does not stay pending.
  pw.toolPending[id] = true;
  panelHint("正在启动 " + L + "…");
  invalidateAll();
  launchOnWorker(id, LaunchFrom::Card);
}

// A switch changed which cards exist: rebuild them, lay the panel out again
// and let the status worker and the other windows catch up.
static void rebuildCardsAfterSwitch() {
  refreshPageCards();
  layoutPanel();
  invalidateAll();
  updateModuleBtns();
  kickStatusWorker();
  // Passes wParam 0, so the later panelSync leaves the caller's hint about the switch in place.
  if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgPanelSync, 0, 0);
}

void setToolEnabled(const std::string& id, bool on) {
  ToolSwitch sw = switchTool(store(), id, on);
  if (sw.outcome == ToolSwitch::NotReady) {
    panelHint("工具配置尚未就绪，请稍后再试");
    return;
  }
  if (sw.outcome == ToolSwitch::UnknownTool) return;
  if (sw.outcome == ToolSwitch::SaveFailed) {
    panelHint("保存工具开关失败：" + hx::errMsg(sw.error));
    return;
  }
  hx::LogLine(std::string("工具开关: id=") + id + " on=" + (on ? "true" : "false") +
              " 已写用户级 tools.json（主面板/极简面板/托盘菜单同步）");
  const std::string& L = sw.row->label;
  if (sw.startResident) {
    if (Launcher* l = hubLauncher()) l->startToolIfAbsent(id);
    panelHint(L + " 已启用并在后台启动");
  } else if (on) {
    panelHint(L + " 已启用（点卡片打开，不占后台进程）");
  } else {
    panelHint(L + " 已停用：主面板/极简面板/右键菜单同步移除；运行中的实例不受影响。可在「工具管理」重新启用");
  }
  // Must stay last: handlePanelClick passes an id that lives inside pw.pageCards, and the rebuild
  // overwrites that list, so id may not be read after this call.
  rebuildCardsAfterSwitch();
}

void refreshAfterToolConfig() {
  rebuildCardsAfterSwitch();
  panelHint("工具配置已更新 · 已启用 " + std::to_string(catalogueEnabledCount()) + " / " +
            std::to_string(toolList().size()) + "；停用的工具仍可在「工具管理」重新启用");
}

void launchOnWorker(const std::string& id, LaunchFrom from) {
  // The id is captured by value, because the thread is detached and outlives the caller's string.
  std::thread([id, from] {
    LaunchResult r{id, "", false, from};
    Launcher* l = hubLauncher();
    const ToolMeta* row = toolByID(id);
    if (from == LaunchFrom::AdminExit) {
      if (l && row) {
        auto [ok, text] = l->exitToolProcess(*row);
        r.msg = text;
        r.failed = !ok;
      }
    } else if (l) {
      LaunchOutcome o = l->launchTool(id);
      r.msg = o.text;
      r.failed = o.failed;
    }
    // Queued before the message is posted; the other way round, panelSync could find the queue
    // empty and leave the card pending.
    putLaunchResult(std::move(r));
    kickStatusWorker();
    if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgPanelSync, 0, 0);
  }).detach();
}

// The clock ticks, and the cards' run states are looked up, only while the
// panel can be seen; shown again, it catches up at once.
void panelClockFollowVisibility() {
  HWND h = hub.mainWnd;
  if (!h) return;
  bool on = visibleNow(h);
  // WM_WINDOWPOSCHANGED also comes for every move and resize, so only a real change between seen
  // and unseen goes further.
  if (on == pw.clockOn) return;
  pw.clockOn = on;
  if (!on) {
    KillTimer(h, kTimerClock);
    return;
  }
  SetTimer(h, kTimerClock, 1000, nullptr);
  // The status worker may be asleep without a time limit while the panel is hidden, so it has to
  // be woken here.
  kickStatusWorker();
  tickPanelClock();
}

// Must run on the main thread, since DestroyWindow works only on the thread that created the
// window; others post kMsgQuit. During start-up the request is just recorded in hub.quitPending.
void hubQuit() {
  if (hub.starting) {
    hub.quitPending = true;
    return;
  }
  if (hub.mainWnd) DestroyWindow(hub.mainWnd);
}

// Meant to be called once: two loops would share one kicked flag, and one could clear a kick
// before the other saw it.
void startStatusWorker() { std::thread(statusLoop).detach(); }

void kickStatusWorker() {
  {
    std::lock_guard lk(pw.status.mu);
    pw.status.kicked = true;
  }
  pw.status.kick.notify_all();
}

bool cachedClassRunning(const std::string& cls) {
  std::lock_guard lk(pw.status.mu);
  auto it = pw.status.classRunning.find(cls);
  // A class not in the cache, as before the first round, counts as not running.
  return it != pw.status.classRunning.end() && it->second;
}

bool cachedSalaryRunning() {
  std::lock_guard lk(pw.status.mu);
  return pw.status.salaryUp;
}

bool cachedWindowRunning(const ToolMeta& row) { return toolWindowRunning(row, cachedClassRunning); }

bool cachedToolRunning(const ToolMeta& row) {
  return toolRunState(row, cachedWindowRunning(row), cachedSalaryRunning).running;
}

void updatePetToggleText() {
  if (!pw.btnPet) return;
  pw.btnPet->SetEnabled(hubPetExists());
  std::string want = hubPetShown() ? "隐藏宠物" : "显示宠物";
  // Compared first, because this runs on every panel sync and an unchanged label needs no new
  // text.
  if (pw.btnPet->Text() != want) pw.btnPet->SetText(want);
}

void postMainJob(std::function<void()> job) {
  {
    std::lock_guard lk(pw.jobs.mu);
    // When 64 jobs are waiting, the 65th pushes out the first, which then never runs; callers must
    // be able to bear that.
    if (pw.jobs.items.size() >= kJobsCap) pw.jobs.items.pop_front();
    pw.jobs.items.push_back(std::move(job));
  }
  // Without a window nothing is posted; the job stays queued and runs with the next kMsgPetRun.
  if (hub.mainWnd) PostMessageW(hub.mainWnd, kMsgPetRun, 0, 0);
}

bool runOnMainWait(std::function<void()> job, int timeoutMs) {
  // The job runs when the main thread handles kMsgPetRun, so the waiting caller has to be on
  // another thread.
  return hx::runAndWait(postMainJob, std::move(job), timeoutMs);
}

}  // namespace hx::box
