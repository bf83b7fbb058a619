// hx-net's main window: header, the overview, speed, port and diagnosis
// cards, the bottom bar; every check runs on a background task that stores
// its result in the window state and posts a message back; the report is
// copied or exported from the same state. The AI help window is in help.cpp.
#include "window.h"

#include <windows.h>
#include <commdlg.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "api.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "help.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/confirm.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/scale_forced.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "netsys.h"
#include "winlogic.h"

namespace hx::net {
namespace {

using hxui::Scale;
// Background tasks post these when their result is stored, and mainWndProc runs the matching
// handler on the window's thread. kKillDone carries the PID in its wParam.
constexpr UINT kNetDone = WM_APP + 1, kDiagDone = WM_APP + 2, kPortsDone = WM_APP + 3, kSpeedDone = WM_APP + 4,
               kKillDone = WM_APP + 5;
constexpr UINT_PTR kTimerLoading = 1;
// Client size in pixels at creation. The width is also the lower limit, because the cards stand at
// fixed x positions.
constexpr int kClientW = 1060, kClientH = 1140;

// ---- window state, shared with the background tasks ----
struct State {
  // Guards every other field of State. The mutex is not recursive, so code holding it must not
  // call setStatus, setDiagMsg or setPortMsg, which lock it themselves.
  std::mutex mu;
  std::string status = "就绪：点击「刷新网卡」读取本机网络";
  COLORREF statusColor = hxui::MUTED;
  NetSnapshot net;
  bool netRead = false;
  bool loading = false;
  // Counts timer ticks of 320 ms while adapters are being read; it drives the dots and the
  // placeholder bars.
  int tick = 0;
  std::optional<DiagReport> diag;
  std::string diagMsg;
  std::optional<PortReport> ports;
  // Shown in the port card in place of its hint. It also carries the outcome of ending a process
  // from doKill to handleKillDone, where an empty text means success.
  std::string portMsg;
  std::optional<SpeedResult> speed;
};

// Null until createControls has run. They are touched on the window's thread; background tasks
// leave them alone and post a message instead.
struct Controls {
  hxui::Button *refresh = nullptr, *speed = nullptr, *query = nullptr, *listAll = nullptr, *kill = nullptr,
               *diag = nullptr, *copy = nullptr, *exportMd = nullptr, *exportJson = nullptr, *help = nullptr;
  hxui::List *netList = nullptr, *portList = nullptr, *diagList = nullptr;
  hxui::Edit *speedEdit = nullptr, *portEdit = nullptr, *targetEdit = nullptr, *diagPorts = nullptr;
};

// Offsets named "Top" count from the top edge of their card. computeNetLayout sets those that
// depend on the font, and layoutMain sets the last line from the window's height. The initial
// values serve while the controls are first created.
struct Layout {
  int L17 = 20, L19 = 22;
  int infoTop = 44, netListTop = 0, overviewFixedH = 0, portsRowTop = 48, portsHintTop = 0, portsListTop = 0;
  int diagTargetTop = 48, diagPortsTop = 0, diagHintTop = 0, diagListTop = 0, diagFixedH = 0;
  int row1H = 196, row2Y = 272, row2H = 300, rows = 2;
};

// Process-wide: the one window, its handle, its controls, where they sit, and
// the state the background tasks share with it.
struct Win {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  State st;
  Controls ctl;
  Layout lay;
};
Win win;

HFONT font17() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }
HFONT font19() { return hxui::FontAt(-19, 400, hxui::kFaceUI); }
HFONT font27() { return hxui::FontAt(-27, 600, hxui::kFaceUI); }
HFONT font28() { return hxui::FontAt(-28, 600, hxui::kFaceUI); }
// The sample mixes a Chinese character, a tall letter, a descender and a full-width bracket, so
// the height suits mixed text.
int lineH(HFONT f) { return hxui::textMeasure(f, "国Ag（").cy + Scale(2); }

void invalidate() {
  // No background erase is requested, since painting covers the whole client area anyway.
  if (win.hwnd) InvalidateRect(win.hwnd, nullptr, FALSE);
}

// Must run before the controls are created, as they take their positions from it. With L17 = 20,
// L19 = 22 and Scale(8) = 8, the adapter list starts at 40 + 44 + 8 + 2 = 94 and the overview's
// fixed part is 110. The port hint is at 92 and its list at 122; the diagnosis hint is at 136, its
// list at 166, and its fixed part is 182.
void computeNetLayout() {
  win.lay.L17 = lineH(font17());
  win.lay.L19 = lineH(font19());
  win.lay.netListTop = 2 * win.lay.L17 + 44 + Scale(8) + 2;
  win.lay.overviewFixedH = 2 * win.lay.L17 + 44 + Scale(8) + 18;
  win.lay.portsHintTop = Scale(8) + 48 + 36;
  win.lay.portsListTop = win.lay.portsHintTop + win.lay.L19 + Scale(8);
  win.lay.diagPortsTop = Scale(8) + 48 + 36;
  win.lay.diagHintTop = win.lay.diagPortsTop + Scale(8) + 36;
  win.lay.diagListTop = win.lay.diagHintTop + win.lay.L19 + Scale(8);
  win.lay.diagFixedH = win.lay.diagListTop + 16;
}

void layoutMain() {
  // CreateWindowExW can send WM_SIZE before it returns. win.hwnd is still null then and the
  // controls do not exist, so this test keeps the code below from following null pointers.
  if (!win.hwnd) return;
  SIZE cs = hxui::ClientSize(win.hwnd);
  int W = cs.cx, H = cs.cy;
  // An empty client area leaves the last layout in place.
  if (W <= 0 || H <= 0) return;
  RowLayout r = rowLayout(H, win.lay.overviewFixedH, win.lay.diagFixedH);
  win.lay.rows = r.rows;
  win.lay.row1H = r.row1H;
  win.lay.row2Y = r.row2Y;
  win.lay.row2H = r.row2H;
  // With a first row of 202 and a fixed part of 110 the list is 100 high. It runs from y 158 to
  // 258, 8 pixels above the card's lower edge at 266. The floor of 60 keeps a list usable if the
  // sums come out smaller.
  int netH = std::max(60, win.lay.row1H - win.lay.overviewFixedH + 8);
  int portsH = std::max(60, win.lay.row2H - win.lay.portsListTop - 16);
  int diagH = std::max(60, win.lay.row2H - win.lay.diagFixedH);
  logf("DEBUG", "布局 客户区=%dx%d 行数=%d row1H=%d row2Y=%d row2H=%d listNet=%d listPorts=%d listDiag=%d", W, H,
       r.rows, win.lay.row1H, win.lay.row2Y, win.lay.row2H, netH, portsH, diagH);
  auto move = [](HWND h, int x, int y, int w, int hh) {
    if (h) MoveWindow(h, x, y, w, hh, TRUE);
  };
  move(win.ctl.netList->Hwnd, 40, 64 + win.lay.netListTop, 568, netH);
  move(win.ctl.portList->Hwnd, 40, win.lay.row2Y + win.lay.portsListTop, 568, portsH);
  move(win.ctl.diagList->Hwnd, 656, win.lay.row2Y + win.lay.diagListTop, 364, diagH);
  move(win.ctl.portEdit->Box, 40, win.lay.row2Y + 48, 176, 36);
  move(win.ctl.query->Hwnd, 228, win.lay.row2Y + 48, 88, 36);
  move(win.ctl.listAll->Hwnd, 328, win.lay.row2Y + 48, 128, 36);
  move(win.ctl.kill->Hwnd, 486, win.lay.row2Y + 48, 120, 36);
  move(win.ctl.targetEdit->Box, 656, win.lay.row2Y + 48, 364, 36);
  move(win.ctl.diagPorts->Box, 656, win.lay.row2Y + win.lay.diagPortsTop, 150, 36);
  move(win.ctl.diag->Hwnd, 818, win.lay.row2Y + win.lay.diagPortsTop, 112, 36);
  // The bottom buttons are measured from the right and lower edges, so they follow the window's
  // size while the cards keep their x positions.
  move(win.ctl.copy->Hwnd, W - 494, H - 60, 88, 36);
  move(win.ctl.exportMd->Hwnd, W - 398, H - 60, 156, 36);
  move(win.ctl.exportJson->Hwnd, W - 234, H - 60, 120, 36);
  move(win.ctl.help->Hwnd, W - 106, H - 60, 82, 36);
  invalidate();
}

// ---- painting ----

// The badge's face is its text plus Scale(20): it ends at the given edge.
void badgeRight(HDC dc, int right, int y, const std::string& text, COLORREF color) {
  hxui::DrawBadge(dc, right - hxui::TextWidth(font17(), text) - Scale(20), y, text, color);
}

// The title box grows evenly up and down around a 26-pixel line, so larger fonts stay centred on
// the accent bar. The badge edge at x + 584 suits the 600-wide cards; the narrower ones pass an
// empty badge and draw their own.
void cardTitle(HDC dc, int x, int y, const std::string& title, const std::string& badge, COLORREF badgeColor) {
  hxui::FillRounded(dc, kNetAccent, x, y + 3, 3, 16, 1);
  int h = hxui::TextLineHeight(font28()) + Scale(4);
  int top = y - 3 - (h - 26) / 2;
  hxui::Text(dc, title, hxui::rectT{x + 12, top, x + 312, top + h}, 0x824, hxui::TEXT, font28());
  if (!badge.empty()) badgeRight(dc, x + 584, y, badge, badgeColor);
}

// paintMain fills this with a positional brace list, so the order of the fields here must match
// the order of the values there.
struct PaintCopy {
  std::string status;
  COLORREF statusColor;
  NetSnapshot net;
  bool loading;
  int tick;
  std::optional<DiagReport> diag;
  std::string diagMsg;
  std::optional<PortReport> ports;
  std::string portMsg;
  std::optional<SpeedResult> speed;
};

void drawHeader(HDC dc, int W) {
  int th = hxui::TextLineHeight(font27()) + Scale(2);
  int top = 8 - (th - 28) / 2;
  hxui::Text(dc, "禾岫网络体检", hxui::rectT{24, top, 444, top + th}, 0x824, hxui::TEXT, font27());
  hxui::DrawHint(dc, 24, 38, "本机网络诊断 · 端口占用定位 · 结果可复制/导出", hxui::MUTED);
  bool admin = isAdmin();
  std::string right = admin ? "管理员" : "普通用户";
  badgeRight(dc, W - 24, 20, right, admin ? hxui::GREEN : hxui::AMBER);
  std::string api = Format("API %s:%d", "127.0.0.1", currentConfig().APIPort);
  // 8 pixels left of the right badge's face (its text plus Scale(20)).
  badgeRight(dc, W - 24 - hxui::TextWidth(font17(), right) - Scale(20) - 8, 20, api, kNetAccent);
}

void drawOverviewCard(HDC dc, const PaintCopy& p) {
  hxui::DrawCard(dc, 24, 64, 600, win.lay.row1H, 10);
  cardTitle(dc, 40, 76, "本机网络概览", "", 0);
  // The badge keeps clear of "刷新网卡", which starts at x 488.
  const int badgeEdge = 480;
  // Loading is tested first, because the adapters from the previous read are still in the state
  // while a new read runs.
  if (p.loading) badgeRight(dc, badgeEdge, 76, "读取中", kNetAccent);
  else if (!p.net.Adapters.empty()) badgeRight(dc, badgeEdge, 76, Format("%d 张", p.net.Adapters.size()), kNetAccent);
  else badgeRight(dc, badgeEdge, 76, "未读取", hxui::MUTED);
  if (p.loading) {
    static const char* const dots[] = {"", "·", "··", "···"};
    hxui::Text(dc, std::string("正在读取网卡信息") + dots[p.tick % 4], hxui::rectT{40, 108, 608, 108 + win.lay.L17},
               0x824, kNetAccent, font17());
    // As many placeholder bars as whole 46-pixel rows fit, three at most: (202 - 110) / 46 gives
    // 2. They stand where the list is, which refreshNet has hidden.
    int R = (win.lay.row1H - win.lay.overviewFixedH) / 46;
    for (int i = 0; i < std::min(R, 3); i++) {
      int y0 = win.lay.netListTop + 46 * i;
      hxui::FillRounded(dc, hxui::CARDHover, 40, y0 + 68, 568, 38, 8);
      // The width moves between 140 and 229 and starts over. The bars are 30 apart in phase, so at
      // tick 0 they are 140, 170 and 200 wide.
      hxui::FillRounded(dc, hxui::BORDER, 56, y0 + 76, ((p.tick + 30 * i) % 90) + 140, 10, 5);
      hxui::FillRounded(dc, hxui::BORDER, 56, y0 + 91, 280, 8, 4);
    }
    return;
  }
  auto [route, dns] = overviewLines(p.net);
  hxui::Text(dc, route, hxui::rectT{40, 108, 608, 108 + win.lay.L17}, 0x824, hxui::MUTED, font17());
  hxui::Text(dc, dns, hxui::rectT{40, 110 + win.lay.L17, 608, 110 + 2 * win.lay.L17}, 0x824, hxui::MUTED, font17());
  if (hxui::AuditEnabled())
    logf("DEBUG", "概览信息行 路由=%dpx DNS=%dpx 可用=568px fits=%v/%v", hxui::TextWidth(font17(), route),
         hxui::TextWidth(font17(), dns), hxui::TextFits(font17(), route, 568), hxui::TextFits(font17(), dns, 568));
}

// The result lines are placed from row1H, so they stay near the card's lower edge when the row
// grows. A successful test shows its figures in green, and a failed one its status in amber with
// the reason below.
void drawSpeedCard(HDC dc, const PaintCopy& p) {
  hxui::DrawCard(dc, 640, 64, 396, win.lay.row1H, 10);
  cardTitle(dc, 656, 76, "速度实测", "", 0);
  badgeRight(dc, 656 + 364, 76, "回环优先", kNetAccent);
  int y = win.lay.row1H - 12;
  if (p.speed) {
    const SpeedResult& s = *p.speed;
    std::string line = s.OK ? Format("%.2f Mbps · %s / %.3f 秒", s.Mbps, formatBytes(s.Bytes), s.Seconds) : s.Status;
    hxui::Text(dc, line, hxui::rectT{656, y, 1020, y + win.lay.L19}, 0x8824, s.OK ? hxui::GREEN : hxui::AMBER,
               font19());
    int y2 = win.lay.row1H + win.lay.L19 - 8;
    hxui::Text(dc, s.Detail, hxui::rectT{656, y2, 1020, y2 + win.lay.L17}, 0x8824, hxui::MUTED, font17());
  } else {
    hxui::DrawHint(dc, 656, win.lay.row1H - 8, "尚未测速", hxui::MUTED);
    hxui::DrawHint(dc, 656, win.lay.row1H + 23, "只测本机回环，不主动请求第三方站点", hxui::MUTED);
  }
}

void drawPortsCard(HDC dc, const PaintCopy& p) {
  hxui::DrawCard(dc, 24, win.lay.row2Y, 600, win.lay.row2H, 10);
  cardTitle(dc, 40, win.lay.row2Y + 12, "端口占用查询", p.ports ? Format("%d 条", p.ports->Count) : "核心", kNetAccent);
  int y = win.lay.row2Y + win.lay.portsHintTop;
  // The message and the hint share one line, so clearing portMsg is what brings the hint back.
  if (!p.portMsg.empty())
    hxui::Text(dc, p.portMsg, hxui::rectT{40, y, 608, y + win.lay.L17}, 0x824, hxui::AMBER, font17());
  else hxui::DrawHint(dc, 40, y, "选中记录后可结束进程；权限不足会提示以管理员重启", hxui::MUTED);
}

void drawDiagCard(HDC dc, const PaintCopy& p) {
  hxui::DrawCard(dc, 640, win.lay.row2Y, 396, win.lay.row2H, 10);
  std::string badge = "未诊断";
  COLORREF bc = hxui::MUTED;
  if (p.diag) {
    auto [text, color] = overallBadge(p.diag->Overall);
    badge = text;
    bc = color == BadgeGreen ? hxui::GREEN : color == BadgeAmber ? hxui::AMBER : hxui::RED;
  }
  // The card is narrower than the port card: its badge stands at its own right edge.
  cardTitle(dc, 656, win.lay.row2Y + 12, "连通性诊断", "", 0);
  badgeRight(dc, 656 + 364, win.lay.row2Y + 12, badge, bc);
  int y = win.lay.row2Y + win.lay.diagHintTop;
  if (!p.diagMsg.empty())
    hxui::Text(dc, p.diagMsg, hxui::rectT{656, y, 1020, y + win.lay.L17}, 0x824, hxui::AMBER, font17());
  else hxui::DrawHint(dc, 656, y, "留空测 443 / 80 / 22；失败自动给归因与建议", hxui::MUTED);
}

void drawBottom(HDC dc, int W, int H, const PaintCopy& p) {
  hxui::FillSolid(dc, hxui::BORDER, hxui::rectT{24, H - 73, W - 24, H - 72});
  hxui::Text(dc, p.status, hxui::rectT{24, H - 52, 544, H - 52 + win.lay.L17}, 0x8824, p.statusColor, font17());
}

// The state is copied under the lock and drawn from the copy, so a background task waits for the
// copy at most and not for the drawing. Everything is drawn into a memory bitmap and moved to the
// screen in one step, which avoids flicker.
void paintMain(HWND hwnd) {
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  hxui::rectT rc = hxui::clientRect(hwnd);
  if (rc.W() <= 0 || rc.H() <= 0) {
    // The early return has to close the paint pass as well, since each BeginPaintB needs its
    // EndPaintB.
    hxui::EndPaintB(hwnd, pass);
    return;
  }
  PaintCopy p;
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    const State& st = win.st;
    p = {st.status, st.statusColor, st.net, st.loading, st.tick, st.diag, st.diagMsg, st.ports, st.portMsg, st.speed};
  }
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, rc.W(), rc.H());
  HDC dc = mem.DC;
  hxui::GradientV(dc, 0, 0, rc.W(), rc.H(), hxui::BG, hxui::BG2);
  drawHeader(dc, rc.W());
  drawOverviewCard(dc, p);
  drawSpeedCard(dc, p);
  drawPortsCard(dc, p);
  drawDiagCard(dc, p);
  drawBottom(dc, rc.W(), rc.H(), p);
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

// ---- actions ----

template <typename F>
void background(F f) {
  // Nothing joins the thread, and the caller has usually returned before f is done. Tasks must
  // therefore capture their arguments by value, write results to win.st under its lock, and leave
  // the controls to the message handlers.
  std::thread(std::move(f)).detach();
}

void post(UINT msg, WPARAM wp = 0) {
  // Posting queues the message and returns at once, so a task never waits for the window's thread.
  // The result must be stored before this call, because the handler may run immediately.
  if (win.hwnd) PostMessageW(win.hwnd, msg, wp, 0);
}

std::vector<hxui::ListItem> toItems(const std::vector<Row>& rows) {
  std::vector<hxui::ListItem> out;
  for (const Row& r : rows) {
    hxui::ListItem it;
    it.Title = r.title;
    it.Sub = r.sub;
    it.Badge = r.badge;
    // A colour that is none of the three named ones becomes the muted one.
    it.BadgeColor = r.color == BadgeGreen   ? hxui::GREEN
                    : r.color == BadgeAmber ? hxui::AMBER
                    : r.color == BadgeRed   ? hxui::RED
                                            : hxui::MUTED;
    out.push_back(it);
  }
  return out;
}

// Buttons that act on something are enabled only while it exists: 结束进程
// on the selected port row, the report's buttons on a check's result (a
// speed test, a port query or a diagnosis; the adapter overview read at
// start is no check the user ran).
void syncButtons() {
  bool hasRow = false, hasReport = false;
  int sel = win.ctl.portList->Selected();
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    const State& st = win.st;
    // The selected index is checked against the current entries, since the list and the stored
    // report can change at different moments.
    hasRow = st.ports && st.ports->Entries && sel >= 0 && sel < int(st.ports->Entries->size());
    hasReport = st.diag || st.ports || st.speed;
  }
  win.ctl.kill->SetEnabled(hasRow);
  for (hxui::Button* b : {win.ctl.copy, win.ctl.exportMd, win.ctl.exportJson}) b->SetEnabled(hasReport);
}

// Puts the card into its loading state and reads the adapters on a background task. handleNetDone
// undoes each part: the button, the timer, the flag and the hidden list.
void refreshNet() {
  win.ctl.refresh->SetLoading(true, "刷新中");
  setStatus("正在读取网卡、默认路由与 DNS…", hxui::MUTED);
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    win.st.loading = true;
    win.st.tick = 0;
  }
  // The list is a child window that would cover the animated bars painted by the main window, so
  // it is hidden for the time of the read.
  ShowWindow(win.ctl.netList->Hwnd, SW_HIDE);
  win.ctl.netList->SetEmpty("正在读取网卡信息…", "系统原生接口读取，通常 1 秒内完成");
  SetTimer(win.hwnd, kTimerLoading, 320, nullptr);
  invalidate();
  background([] {
    logf("INFO", "开始读取网卡快照");
    // The read runs without the lock; only the move of its result into the state is guarded, so
    // painting goes on meanwhile.
    NetSnapshot s = GetNetworkSnapshot();
    logf("INFO", "网卡快照读取完成：%d 张网卡，err=%s", s.Adapters.size(), s.Error);
    {
      std::lock_guard<std::mutex> l(win.st.mu);
      win.st.net = std::move(s);
      win.st.netRead = true;
    }
    post(kNetDone);
  });
}

// Distinguishes three outcomes: an error, which may still come with adapters to show, a clean read
// with adapters, and no adapters at all. The list is reset before that, so a partial result stays
// visible under the amber status.
void handleNetDone() {
  win.ctl.refresh->SetLoading(false, "");
  KillTimer(win.hwnd, kTimerLoading);
  NetSnapshot s;
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    s = win.st.net;
    win.st.loading = false;
  }
  ShowWindow(win.ctl.netList->Hwnd, SW_SHOW);
  win.ctl.netList->Reset(toItems(adapterRows(s)));
  if (!s.Error.empty()) {
    if (s.Adapters.empty()) win.ctl.netList->SetEmpty("网卡信息读取失败", s.Error + "；点右上角「刷新网卡」重试");
    setStatus("网卡信息已刷新，但补充信息失败：" + s.Error, hxui::AMBER);
    logf("WARN", "网卡补充信息失败：%s", s.Error);
  } else if (!s.Adapters.empty()) {
    win.ctl.netList->SetEmpty("正在读取网卡信息…", "系统原生接口读取，通常 1 秒内完成");
    setStatus(Format("网卡信息已刷新：%d 张网卡", s.Adapters.size()), hxui::GREEN);
  } else {
    win.ctl.netList->SetEmpty("未读取到网卡", "点右上角「刷新网卡」重试，或检查系统网络服务");
    setStatus("未读取到网卡，请检查系统网络服务", hxui::AMBER);
  }
  syncButtons();
  invalidate();
}

// This does not repaint by itself; the callers follow it with setStatus or invalidate.
void setDiagMsg(const std::string& m) {
  std::lock_guard<std::mutex> l(win.st.mu);
  win.st.diagMsg = m;
}

void setPortMsg(const std::string& m) {
  std::lock_guard<std::mutex> l(win.st.mu);
  win.st.portMsg = m;
}

// The target and the port list are checked first. A refused value marks its box, explains itself
// in the card and the bottom bar, and starts nothing. When both are good, the target is locked and
// the task started; handleDiagDone unlocks it again.
void onDiag() {
  std::string target(TrimSpace(win.ctl.targetEdit->Text()));
  std::string portsIn = win.ctl.diagPorts->Text();
  logf("INFO", "诊断请求：目标=%q 端口=%q", target, portsIn);
  if (target.empty()) {
    win.ctl.targetEdit->SetInvalid(true);
    setDiagMsg("请输入域名或 IP 后再开始诊断");
    setStatus("目标不能为空，请在「连通性诊断」卡片中填写域名或 IP", hxui::AMBER);
    return;
  }
  win.ctl.targetEdit->SetInvalid(false);
  std::string err;
  std::vector<int> ports = ParsePortList(portsIn, &err);
  if (!err.empty()) {
    win.ctl.diagPorts->SetInvalid(true);
    setDiagMsg(err);
    setStatus(err, hxui::AMBER);
    return;
  }
  win.ctl.diagPorts->SetInvalid(false);
  // An empty list without an error means that no port was typed, which is allowed and stands for
  // the three ports named in the card's hint.
  if (ports.empty()) ports = {443, 80, 22};
  setDiagMsg("");
  win.ctl.diag->SetLoading(true, "诊断中…");
  win.ctl.targetEdit->SetReadOnly(true);
  std::string list;
  for (int p : ports) list += (list.empty() ? "" : " ") + std::to_string(p);
  logf("INFO", "开始诊断 target=%s ports=[%s]", target, list);
  invalidate();
  background([target, ports] {
    std::string e;
    auto rep = RunDiag(target, ports, 4, &e);
    {
      std::lock_guard<std::mutex> l(win.st.mu);
      // An empty result replaces the previous report too, so an old diagnosis is not shown or
      // exported next to a new error.
      win.st.diag = rep;
      win.st.diagMsg = rep ? "" : e;
    }
    post(kDiagDone);
  });
}

void handleDiagDone() {
  win.ctl.diag->SetLoading(false, "");
  win.ctl.targetEdit->SetReadOnly(false);
  std::optional<DiagReport> rep;
  std::string msg;
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    rep = win.st.diag;
    msg = win.st.diagMsg;
  }
  syncButtons();
  if (!msg.empty() || !rep) {
    win.ctl.diagList->SetEmpty("诊断未执行", msg);
    win.ctl.diagList->Reset({});
    setStatus(msg, hxui::AMBER);
    return;
  }
  win.ctl.diagList->Reset(toItems(diagRows(*rep)));
  auto [text, color] = overallBadge(rep->Overall);
  setStatus(text + "：" + rep->Attribution, color == BadgeGreen ? hxui::GREEN
                                            : color == BadgeRed ? hxui::RED
                                                                : hxui::AMBER);
  if (rep->Overall != "ok") logf("WARN", "诊断未通过 target=%s attribution=%s", rep->Target, rep->Attribution);
  // Stored after every diagnosis that produced a report, whatever its verdict. The report's target
  // is the cleaned one, so a typed URL is remembered as its host. The lambda refers to the local
  // rep and relies on being run before rememberConfig returns.
  rememberConfig([&](Config& cfg) {
    cfg.DefaultPorts = portsText(rep->Ports);
    cfg.LastTarget = rep->Target;
  });
}

// Shared by the single query, the full scan and the check after a process was ended; they differ
// in the filter and in the button that shows progress. The message back does not name that button,
// so handlePortRows resets both.
void queryPorts(const std::string& filter, hxui::Button* b, const char* label) {
  b->SetLoading(true, label);
  logf("INFO", "端口查询 filter=%s", filter);
  background([filter] {
    std::string e;
    PortReport r = ListPorts(filter, &e);
    {
      std::lock_guard<std::mutex> l(win.st.mu);
      if (e.empty()) win.st.ports = r;
      else win.st.ports.reset();
      win.st.portMsg = e;
    }
    post(kPortsDone);
  });
}

void onQueryPort() {
  std::string in(TrimSpace(win.ctl.portEdit->Text()));
  std::string msg, status;
  // True means usable input. Otherwise the two texts go to different places: msg into the card and
  // status into the bottom bar.
  if (!portInputProblem(in, &msg, &status)) {
    setPortMsg(msg);
    setStatus(status, hxui::AMBER);
    invalidate();
    return;
  }
  setPortMsg("");
  queryPorts(in, win.ctl.query, "查询中…");
}

void handlePortRows();

void onListAllPorts() {
  setPortMsg("");
  win.ctl.portList->SetEmpty("正在扫描监听端口…", "TCP 监听 + UDP 绑定，通常 1 秒内完成");
  win.ctl.portList->Reset({});
  // The cleared list has no selected row, so this turns off the button for ending a process until
  // a row is chosen again.
  syncButtons();
  queryPorts("all", win.ctl.listAll, "扫描中…");
}

void handlePortsDone() {
  handlePortRows();
  // handlePortRows returns early on several paths. Calling this after it, and not inside it,
  // brings the buttons up to date on each of them.
  syncButtons();
}

void handlePortRows() {
  win.ctl.query->SetLoading(false, "");
  win.ctl.listAll->SetLoading(false, "");
  std::optional<PortReport> rep;
  std::string msg;
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    rep = win.st.ports;
    msg = win.st.portMsg;
  }
  if (!msg.empty() || !rep) {
    win.ctl.portList->SetEmpty("未查询到端口", msg);
    win.ctl.portList->Reset({});
    setStatus(msg, hxui::AMBER);
    return;
  }
  if (rep->Entries && !rep->Entries->empty()) {
    // The rows are added in the order of rep->Entries, because onKill uses the selected row number
    // as an index into that list.
    win.ctl.portList->Reset(toItems(portRows(*rep)));
    setStatus(rep->Filter == "all" ? Format("已列出 %d 条监听（TCP + UDP）", rep->Count)
                                   : Format("端口 %s 被 %d 个进程监听", rep->Filter, rep->Count),
              hxui::GREEN);
    return;
  }
  if (rep->Filter == "all") win.ctl.portList->SetEmpty("没有发现监听端口", "系统当前没有 TCP 监听或 UDP 绑定");
  else win.ctl.portList->SetEmpty("该端口未被占用", Format("端口 %s 当前没有进程在监听", rep->Filter));
  win.ctl.portList->Reset({});
  setStatus("端口 " + rep->Filter + "：没有发现监听", hxui::MUTED);
}

void doKill(uint32_t pid, const std::string& name) {
  win.ctl.kill->SetLoading(true, "结束中…");
  logf("INFO", "请求结束进程 pid=%d name=%s", pid, name);
  background([pid] {
    std::string n;
    std::string e = KillProcess(pid, &n);
    // KillProcess gives an empty text on success, and storing it also clears an older message. The
    // PID travels with the posted message, so the handler can name the process.
    setPortMsg(e);
    post(kKillDone, pid);
  });
}

void onKill() {
  int sel = win.ctl.portList->Selected();
  std::optional<PortReport> rep;
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    rep = win.st.ports;
  }
  // The check runs on a local copy of the report, so its answer and the entry read below belong to
  // the same data. A missing report or a row out of range counts as no selection, which makes the
  // indexing below valid.
  KillCheck k = killCheck(rep, sel);
  if (k.kind == KillCheck::NoSelection) {
    setPortMsg("请先在列表中选中一条端口记录，再点「结束进程」");
    setStatus("未选择进程：点击列表中的一条记录后再结束", hxui::AMBER);
    return;
  }
  const PortEntry& e = (*rep->Entries)[size_t(sel)];
  if (k.kind != KillCheck::Ask) {
    setStatus(k.status, hxui::AMBER);
    return;
  }
  hxui::ConfirmOptions o;
  o.Title = "结束进程确认";
  std::string name = TrimSpace(e.Process).empty() ? "-" : e.Process;
  o.Message = Format("将结束 %s（PID %d），可能丢失未保存数据", name, e.PID);
  o.Detail =
      "程序路径：" + (e.Exe.empty() ? std::string("-") : e.Exe) + "\n端口：" + std::to_string(e.Port) + "/" + e.Proto;
  o.Confirm = "结束进程";
  o.Cancel = "取消";
  o.Danger = true;
  // Copies for the confirmation callback: e points into the local report, which is gone once this
  // function returns.
  uint32_t pid = e.PID;
  std::string proc = e.Process;
  hxui::Confirm(win.hwnd, o, [pid, proc] { doKill(pid, proc); });
}

void handleKillDone(uint32_t pid) {
  win.ctl.kill->SetLoading(false, "");
  std::string msg;
  std::optional<PortReport> rep;
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    msg = win.st.portMsg;
    rep = win.st.ports;
  }
  // On failure the text stays in portMsg, so the card keeps showing the reason, and the list is
  // not read again.
  if (!msg.empty()) {
    setStatus(msg, hxui::RED);
    logf("ERROR", "结束进程失败 pid=%d：%s", pid, msg);
    return;
  }
  setStatus(Format("已结束进程 PID %d，正在重新扫描端口…", pid), hxui::GREEN);
  logf("INFO", "结束进程成功 pid=%d", pid);
  if (rep) {
    setPortMsg("");
    // Repeats the last query with its own filter, so the list shows whether the port is really
    // free now. Its progress appears on the query button.
    queryPorts(rep->Filter, win.ctl.query, "复检中…");
  }
}

// An empty box means the remembered address. The scheme is checked before anything starts, and a
// refused address marks the box. The remembered address is also handed to RunSpeedTest as its
// fallback.
void onSpeed() {
  std::string url(TrimSpace(win.ctl.speedEdit->Text()));
  std::string fallback = currentConfig().SpeedURL;
  if (url.empty()) url = fallback;
  if (!speedSchemeOK(url)) {
    win.ctl.speedEdit->SetInvalid(true);
    setStatus("测试地址必须是 http:// 或 https:// 开头", hxui::AMBER);
    return;
  }
  win.ctl.speedEdit->SetInvalid(false);
  win.ctl.speed->SetLoading(true, "测速中…");
  logf("INFO", "开始测速 url=%s", url);
  background([url, fallback] {
    SpeedResult r = RunSpeedTest(url, fallback);
    {
      std::lock_guard<std::mutex> l(win.st.mu);
      win.st.speed = r;
    }
    post(kSpeedDone);
  });
}

void handleSpeedDone() {
  win.ctl.speed->SetLoading(false, "");
  std::optional<SpeedResult> r;
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    r = win.st.speed;
  }
  if (!r) return;
  syncButtons();
  if (r->OK) {
    setStatus(Format("测速完成：%.2f Mbps（%s / %.3f 秒）", r->Mbps, formatBytes(r->Bytes), r->Seconds), hxui::GREEN);
    std::string url = r->URL;
    // The address is remembered only after a successful test, so a mistyped one does not replace a
    // working one.
    rememberConfig([&](Config& cfg) { cfg.SpeedURL = url; });
  } else {
    setStatus("测速失败：" + r->Status + " · " + r->Detail, hxui::AMBER);
    logf("WARN", "测速失败 url=%s reason=%s", r->URL, r->Detail);
  }
}

ReportBundle collectReport() {
  ReportBundle b;
  b.GeneratedAt = nowText();
  b.Host = hostName();
  b.User = userName();
  b.OS = "Windows / amd64";
  b.Admin = isAdmin();
  b.APIPort = currentConfig().APIPort;
  // The host facts above are gathered without the lock. The four results are then copied under a
  // single lock, so no task can change one of them halfway through the copy.
  std::lock_guard<std::mutex> l(win.st.mu);
  b.Network = win.st.net;
  b.Diag = win.st.diag;
  b.Ports = win.st.ports;
  b.Speed = win.st.speed;
  b.Notes = {"端口列表来自 Windows TCP/UDP 监听表（TCP 仅监听态，UDP 为绑定态）。",
             "ICMP 使用 ICMPv4；纯 IPv6 目标会明确提示跳过 Ping。",
             "结束进程前会弹出二次确认，权限不足时会提示以管理员身份重启。"};
  return b;
}

// Returns an empty text on success, otherwise the reason. Once the clipboard has been opened,
// every path runs on to CloseClipboard; leaving it open would block other programs from using it.
std::string copyText(HWND owner, const std::string& text) {
  Utf16Ptr w(text);
  // The text is refused when it cannot be turned into a zero-terminated string, because
  // CF_UNICODETEXT ends at the first zero.
  if (!w.get()) return "文本含有空字符，无法复制";
  std::wstring ws = w.get();
  if (!OpenClipboard(owner)) return "无法打开剪贴板";
  std::string err;
  EmptyClipboard();
  // SetClipboardData requires movable memory. The size counts the terminator: 10 characters need
  // 11 * 2 = 22 bytes.
  HGLOBAL g = GlobalAlloc(GMEM_MOVEABLE, (ws.size() + 1) * sizeof(wchar_t));
  if (!g) {
    err = "剪贴板内存分配失败";
  } else if (void* p = GlobalLock(g); !p) {
    err = "剪贴板内存锁定失败";
    GlobalFree(g);
  } else {
    memcpy(p, ws.c_str(), (ws.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(g);
    // On success the system owns the memory and it must not be freed here. Only after a failure
    // does it still belong to this function.
    if (!SetClipboardData(CF_UNICODETEXT, g)) {
      err = "写入剪贴板失败";
      GlobalFree(g);
    }
  }
  CloseClipboard();
  return err;
}

void onCopyReport() {
  std::string err = copyText(win.hwnd, collectReport().ToMarkdown());
  if (!err.empty()) {
    setStatus("复制失败：" + cnErr(err), hxui::RED);
    return;
  }
  setStatus("诊断报告已复制到剪贴板（Markdown）", hxui::GREEN);
  logf("INFO", "报告已复制到剪贴板");
}

// Returns nothing when the user cancels or the dialog fails, and the chosen path otherwise.
std::optional<std::string> saveFileDialog(HWND owner, const std::string& title, const std::string& name,
                                          const std::string& ext, const std::string& label) {
  std::wstring file(1024, L'\0');
  std::wstring wn = Widen(name);
  // The buffer is both the suggested name going in and the chosen path coming out. Cutting the
  // name at 1023 characters leaves room for the final zero.
  wn.resize(std::min<size_t>(wn.size(), 1023));
  std::copy(wn.begin(), wn.end(), file.begin());
  // The dialog expects pairs of label and pattern, each ended by a zero, with one more zero after
  // the last pair. The zeros are added as single characters because a literal containing them
  // would be cut at the first one.
  std::wstring filter =
      Widen(label) + L'\0' + L"*" + Widen(ext) + L'\0' + L"所有文件 (*.*)" + L'\0' + L"*.*" + L'\0' + L'\0';
  std::wstring wt = Widen(title);
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = owner;
  o.lpstrFilter = filter.c_str();
  o.nFilterIndex = 1;
  o.lpstrFile = file.data();
  o.nMaxFile = 1024;
  o.lpstrTitle = wt.c_str();
  // NOCHANGEDIR keeps the process's working folder as it was after the user has browsed elsewhere,
  // and OVERWRITEPROMPT lets the dialog ask before an existing file is chosen.
  o.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_EXPLORER;
  if (!GetSaveFileNameW(&o)) return std::nullopt;
  // c_str() stops at the first zero, so the unused rest of the 1024 characters is not carried into
  // the path.
  return Narrow(file.c_str());
}

void onExport(bool markdown) {
  // Collected before the dialog opens, so the file holds the results as they were at the click,
  // even if a check finishes while the dialog is open.
  ReportBundle b = collectReport();
  std::string bytes = markdown ? b.ToMarkdown() : indentJSON(reportJSON(b));
  std::string ext = markdown ? ".md" : ".json";
  auto path = saveFileDialog(win.hwnd, "导出网络体检报告", "hx-net-" + fileStamp(localNow()) + ext, ext,
                             markdown ? "Markdown 报告 (*.md)" : "JSON 报告 (*.json)");
  if (!path) return;
  Error e = writeReportFile(*path, bytes);
  if (e) {
    setStatus("导出失败：" + cnErr(e), hxui::RED);
    logf("ERROR", "导出失败 path=%s err=%v", *path, e.text());
    return;
  }
  std::string target = b.Diag ? b.Diag->Target : "";
  rememberConfig([&](Config& cfg) { cfg.LastTarget = target; });
  setStatus("已导出：" + *path, hxui::GREEN);
  logf("INFO", "报告已导出 path=%s", *path);
}

// ---- window ----

// The title bar and the frame as dark as the client area.
const DarkTitleOptions kDarkTitle{true, nullptr, hxui::BG};

// The font-dependent offsets come first because the positions below use them. Many positions are
// provisional: the bottom buttons are created at 0, 0 and the lists two rows high, until
// layoutMain places them.
void createControls() {
  computeNetLayout();
  auto button = [](int x, int y, int w, const char* text, int variant, std::function<void()> f, bool onCard) {
    hxui::Button* b = hxui::NewButton(win.hwnd, win.inst, x, y, w, 36, text, variant, std::move(f));
    if (onCard) b->Surface = hxui::CARD;
    return b;
  };
  auto edit = [](int x, int y, int w, const std::string& placeholder) {
    hxui::EditOptions o;
    o.Placeholder = placeholder;
    return hxui::NewEdit(win.hwnd, win.inst, x, y, w, 36, o);
  };
  // The id comes back in WM_COMMAND. 103, the port list, is the one mainWndProc looks for, so both
  // places must change together.
  auto list = [](int x, int y, int w, int id, const char* t, const char* s) {
    hxui::List* l = hxui::NewList(win.hwnd, win.inst, x, y, w, 92, id);
    l->SetItemHeight(46);
    l->SetEmpty(t, s);
    return l;
  };
  win.ctl.refresh = button(488, 70, 108, "刷新网卡", hxui::BtnPrimary, refreshNet, true);
  win.ctl.netList =
      list(40, 64 + win.lay.netListTop, 568, 101, "正在读取网卡信息…", "系统原生接口读取，通常 1 秒内完成");
  win.ctl.speedEdit = edit(656, 112, 364, "http/https 测试地址（默认本机回环）");
  win.ctl.speed = button(656, 158, 112, "开始测速", hxui::BtnGhost, onSpeed, true);
  win.ctl.portEdit = edit(40, win.lay.row2Y + 48, 176, "端口号，如 9630");
  win.ctl.query = button(228, win.lay.row2Y + 48, 88, "查询", hxui::BtnGhost, onQueryPort, true);
  win.ctl.listAll = button(328, win.lay.row2Y + 48, 128, "列出全部监听", hxui::BtnGhost, onListAllPorts, true);
  win.ctl.kill = button(486, win.lay.row2Y + 48, 120, "结束进程", hxui::BtnDangerGhost, onKill, true);
  win.ctl.portList = list(40, win.lay.row2Y + win.lay.portsListTop, 568, 103, "尚未查询",
                          "输入端口号点「查询」，或点「列出全部监听」");
  win.ctl.targetEdit = edit(656, win.lay.row2Y + 48, 364, std::string("域名或 IP，如 ") + kDefaultTarget);
  win.ctl.diagPorts = edit(656, win.lay.row2Y + win.lay.diagPortsTop, 150, "443,80,22");
  win.ctl.diag = button(818, win.lay.row2Y + win.lay.diagPortsTop, 112, "开始诊断", hxui::BtnPrimary, onDiag, true);
  win.ctl.diagList =
      list(656, win.lay.row2Y + win.lay.diagListTop, 364, 102, "尚未诊断", "输入域名或 IP 后点「开始诊断」");
  win.ctl.copy = button(0, 0, 88, "复制结果", hxui::BtnGhost, onCopyReport, false);
  win.ctl.exportMd = button(
      0, 0, 156, "导出 Markdown", hxui::BtnGhost, [] { onExport(true); }, false);
  win.ctl.exportJson = button(
      0, 0, 120, "导出 JSON", hxui::BtnGhost, [] { onExport(false); }, false);
  win.ctl.help = button(
      0, 0, 82, "AI 说明", hxui::BtnGhost, [] { openAIHelp(win.hwnd, win.inst); }, false);
  Config cfg = currentConfig();
  win.ctl.targetEdit->SetText(cfg.LastTarget);
  win.ctl.diagPorts->SetText(cfg.DefaultPorts);
  win.ctl.speedEdit->SetText(cfg.SpeedURL);
  if (!cfg.LastPort.empty()) win.ctl.portEdit->SetText(cfg.LastPort);
  // No check has been run yet, so this starts the report buttons and the one for ending a process
  // as disabled.
  syncButtons();
  // The first box in reading order takes the keys when the window opens.
  hxui::SetInitialFocus(win.hwnd, win.ctl.speedEdit->Box);
}

LRESULT CALLBACK mainWndProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY: PostQuitMessage(0); return 0;
    case WM_SIZE:
      hxui::ClampClientMin(h, kClientW, 0);
      layoutMain();
      return 0;
    case WM_PAINT: paintMain(h); return 0;
    case WM_CLOSE: DestroyWindow(h); return 0;
    // Reports the background as erased: paintMain fills the whole client area, and a separate
    // erase before it would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: hxui::SetMinTrack(lp, kClientW, 640); return 0;
    case WM_TIMER:
      // The toolkit's own timers arrive at the same window and are offered the message first; only
      // then is the loading timer considered.
      if (hxui::HandleTimer(h, msg, wp, lp)) return 0;
      if (wp == kTimerLoading) {
        {
          std::lock_guard<std::mutex> l(win.st.mu);
          win.st.tick++;
        }
        invalidate();
        return 0;
      }
      break;
    case kNetDone: handleNetDone(); return 0;
    case kDiagDone: handleDiagDone(); return 0;
    case kPortsDone: handlePortsDone(); return 0;
    case kSpeedDone: handleSpeedDone(); return 0;
    case kKillDone: handleKillDone(uint32_t(wp)); return 0;
    case WM_COMMAND:
      // A new selection in the port list decides whether a process can be ended, so the buttons
      // are checked again.
      if (LOWORD(wp) == 103 && HIWORD(wp) == hxui::ListSelChanged) syncButtons();  // the port list
      break;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// Returns an empty text on success, otherwise the message for the user. The window is created
// hidden and shown only after its controls exist and are placed, so it does not appear half built.
std::string createMainWindow() {
  win.inst = GetModuleHandleW(nullptr);
  static const std::wstring cls = L"HxNetMainWnd";
  HICON fallback = createAppIcon(win.inst);
  auto [big, small] = winIconPair(fallback);
  WindowClass wc;
  wc.name = cls.c_str();
  wc.proc = mainWndProc;
  wc.style = 0;
  wc.icon = big;
  wc.iconSm = small;
  if (DWORD e = registerWindowClass(wc)) return "窗口类注册失败：" + cnErr(sysErr(e));
  const DWORD style = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  RECT r{0, 0, kClientW, kClientH};
  // Turns the wanted client size into the outer window size by adding the caption and borders for
  // this style.
  AdjustWindowRectEx(&r, style, FALSE, WS_EX_WINDOWEDGE);
  win.hwnd =
      CreateWindowExW(WS_EX_WINDOWEDGE, cls.c_str(), L"禾岫网络体检（hx-net）", style & ~WS_VISIBLE, CW_USEDEFAULT,
                      CW_USEDEFAULT, r.right - r.left, r.bottom - r.top, nullptr, nullptr, win.inst, nullptr);
  if (!win.hwnd) return "主窗口创建失败：" + cnErr(sysErr(GetLastError()));
  enableDarkTitleBar(win.hwnd, kDarkTitle);
  winIconApply(win.hwnd, big, small);
  createControls();
  layoutMain();
  hxui::FitWindowToWorkArea(win.hwnd);
  // Fitting to the work area can change the window's size, so the controls are placed again for
  // the size that resulted.
  layoutMain();
  if (hxui::AuditEnabled()) {
    auto issues = hxui::AuditHost(win.hwnd);
    logf("AUDIT", "主窗口布局自检：issues=%d", issues.size());
  }
  ShowWindow(win.hwnd, SW_SHOW);
  UpdateWindow(win.hwnd);
  SetForegroundWindow(win.hwnd);
  enableDarkTitleBar(win.hwnd, kDarkTitle);
  return "";
}

void showFatal(const std::string& text) {
  // Logged before the box opens, because MessageBoxW does not return until the user closes it.
  // win.hwnd may still be null here, which gives a box without an owner.
  logf("FATAL", "%s", text);
  MessageBoxW(win.hwnd, Widen(text).c_str(), L"禾岫网络体检", MB_ICONERROR);
}

}  // namespace

// Background threads can call this as well: the text and its colour change together under the
// lock, and InvalidateRect only requests a repaint. The lock is released before that request.
void setStatus(const std::string& text, uint32_t color) {
  {
    std::lock_guard<std::mutex> l(win.st.mu);
    win.st.status = text;
    win.st.statusColor = color;
  }
  invalidate();
}

// DPI setup comes first because fonts and layout are measured while the window is created. Without
// a window the function returns 1; a failed startChannel is reported and logged, but the window
// still runs.
int runGUI(const std::function<Error()>& startChannel) {
  hxui::InitDpiCompat();
  if (std::string err = createMainWindow(); !err.empty()) {
    showFatal(err);
    return 1;
  }
  if (Error err = startChannel()) {
    setStatus(err.text(), hxui::AMBER);
    logf("ERROR", "%s", err.text());
  }
  // May finish before the message loop starts; its posted message then waits in the queue and is
  // handled once the loop runs.
  refreshNet();
  logf("INFO", "进入消息循环");
  runMessageLoop();
  return 0;
}

}  // namespace hx::net
