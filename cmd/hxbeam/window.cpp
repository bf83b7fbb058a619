/*
 * Shows the engine's state in one window and turns buttons and tray clicks into engine calls. An
 * engine change marks the window dirty and invalidates it; the paint reads everything afresh from
 * the engine and starts a short timer that repaints once more if changes kept coming. Opening the
 * folder runs on a thread of its own, which reports back by a posted message, so the controls are
 * touched on the window's thread alone. The shared state is in w, and createDuduWindow must fill
 * it before the window can be shown or the tray icon added.
 */
#include "window.h"

#include <shellapi.h>
#include <shlobj.h>

#include <atomic>
#include <thread>
#include <utility>

#include "beamqr.h"
#include "beamsys.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/frame_proc.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/theme.h"

namespace hx::beam {

namespace {

constexpr int duduW = 660, duduH = 720;
constexpr int duduBtnWD = 160, duduBtnWD2 = 210, duduBtnWD3 = 140;
// The status line is 20 high with 16 free below it; layoutDudu measures the rest of the lower half
// up from there.
constexpr int duduStatusH = 20, duduBottomPD = 16;
constexpr UINT_PTR duduTimer = 3;
// Must stay distinct from the WM_APP messages in window.h, since one window procedure receives
// them all.
constexpr UINT msgFolderDone = WM_APP + 8;
constexpr UINT cmdDuduOpen = 4201, cmdDuduFolder = 4202, cmdDuduQuit = 4203;
constexpr COLORREF duduCyan = hxui::HexCR("#22D3EE");
// Fixed rather than taken from the theme: scanners expect dark modules on a light ground.
constexpr COLORREF qrInk = hxui::HexCR("#111111");
constexpr COLORREF qrPaper = hxui::HexCR("#FFFFFF");
// DT_NOPREFIX keeps an "&" in a file name or path as it is; without it GDI would swallow it and
// underline the next letter.
constexpr UINT tSingle = DT_SINGLELINE | DT_NOPREFIX, tCenter = tSingle | DT_CENTER, tRight = tSingle | DT_RIGHT,
               tEllipsis = tSingle | DT_END_ELLIPSIS;

struct Win {
  // Atomic because duduChanged reads it from engine threads; null until the window is complete.
  std::atomic<HWND> hwnd{nullptr};
  // Set by a change on any thread, cleared by the timer tick and not by the paint.
  std::atomic<bool> dirty{false};
  bool ticking = false;  // duduTimer runs: only from a change until a tick finds none
  Dudu* d = nullptr;
  hxui::Button *folder = nullptr, *token = nullptr, *pick = nullptr;
  // Ends the folder button's busy state; set while an opening is under way and called on the
  // window's thread.
  std::function<void()> folderDone;
  QrMatrix qr;
  bool haveQR = false;
  // The address qr was made from, compared at each paint to tell whether the code is out of date.
  std::string qrCache;
  // layW and layH are the client size the rest was computed for. btnY is in design units, the
  // other positions in the client's pixels.
  int layW = 0, layH = 0, statusY = 0, btnY = 0, logX = 0, logY = 0, logW = 0, logH = 0;
  hx::TrayIcon tray;
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Win w;

HFONT font(int px, int weight = 400) { return hxui::FontAt(-px, weight, L"Microsoft YaHei UI"); }
HFONT mono() { return hxui::FontAt(-19, 400, L"Consolas"); }

void text(HDC dc, std::string_view s, int l, int t, int r, int b, UINT flags, COLORREF c, HFONT f) {
  hxui::Text(dc, s, hxui::rectT{l, t, r, b}, flags, c, f);
}

// Works upwards from the bottom edge. For a client 720 high at scale 1: status line at 684, base
// 648, buttons from 636 to 672, and a log card 168 high that starts at 454 and ends at 622, 14
// above the buttons.
void layoutDudu(int cw, int ch) {
  if (cw <= 0 || ch <= 0) return;
  w.layW = cw;
  w.layH = ch;
  w.statusY = ch - (duduBottomPD + duduStatusH);
  int base = w.statusY - hxui::Scale(36);
  // The row ends 12 above the status line, in the client's pixels; the
  // buttons are placed in design units (MoveControl scales them), so the
  // pixels are turned back: at a hub scale above 1 they stay in the window.
  int k = hxui::Scale(1000);
  // At scale 1.25 and a height of 900, base is 819 and the row's top is pixel 804, which is stored
  // as 643 units. Multiplying before dividing keeps the precision.
  w.btnY = k > 0 ? int(int64_t(base - hxui::Scale(12)) * 1000 / k) : base - 12;
  w.logX = 24;
  w.logW = cw - 48;
  w.logY = 454;
  // A low window would make this negative; paintTransfers draws no card below 60.
  w.logH = std::max(0, base - 480);
  if (!w.folder || !w.token || !w.pick) return;  // the first WM_SIZE comes before the buttons
  // The three buttons stand 12 apart: 24 + 160 + 12 = 196, and 196 + 210 + 12 = 418. A changed
  // width moves the ones to its right.
  hxui::MoveControl(w.folder->Hwnd, 24, w.btnY, duduBtnWD, 36);
  hxui::MoveControl(w.token->Hwnd, 196, w.btnY, duduBtnWD2, 36);
  hxui::MoveControl(w.pick->Hwnd, 418, w.btnY, duduBtnWD3, 36);
}

void drawQR(HDC dc, const QrMatrix& m, int x, int y, int size) {
  if (m.n <= 0) return;
  // The whole square is painted light first, quiet zone included, so only dark modules need
  // drawing.
  hxui::FillSolid(dc, qrPaper, hxui::Rect(x, y, size, size));
  for (int r = 0; r < m.n; r++)
    for (int c = 0; c < m.n; c++) {
      if (!m.at(r, c)) continue;
      // Each module runs to the edge where the next begins. 260 pixels over 37 modules leave one
      // pixel over, and this puts it into a module instead of a gap that could spoil the scan.
      int x0 = moduleEdge(c, m.n, size), y0 = moduleEdge(r, m.n, size);
      int cw = std::max(1, moduleEdge(c + 1, m.n, size) - x0), rh = std::max(1, moduleEdge(r + 1, m.n, size) - y0);
      hxui::FillSolid(dc, qrInk, hxui::Rect(x + x0, y + y0, cw, rh));
    }
}

// The end of a long path stays visible: "…" and the longest tail that fits.
void drawPathTail(HDC dc, const std::string& p, int x, int y, int width) {
  HFONT f = font(17);
  std::string shown = p;
  if (hxui::TextSize(dc, p, f).cx > width) {
    // Cut in UTF-16, since cutting the UTF-8 bytes could split a Chinese character. The tail grows
    // by one unit per round until it is too wide, and the last one that fitted is shown; if none
    // fits, "…" stands alone.
    std::wstring wp = Widen(p);
    shown = "…";
    for (size_t k = 1; k <= wp.size(); k++) {
      std::string cand = "…" + Narrow(wp.substr(wp.size() - k));
      if (hxui::TextSize(dc, cand, f).cx > width) break;
      shown = cand;
    }
  }
  text(dc, shown, x, y, x + width, y + 20, tEllipsis, hxui::TEXT, f);
}

void drawWrapped(HDC dc, const std::string& s, int x, int y, int width, int maxLines, COLORREF c) {
  // Reckons 14 pixels a character, so a width of 260 gives 18 to a line. Lines are 18 pixels high:
  // four of them from 154 end at 226, clear of the advice that starts at 246.
  std::vector<std::string> lines = wrapLines(s, width / 14, maxLines);
  for (size_t i = 0; i < lines.size(); i++)
    text(dc, lines[i], x, y + 18 * int(i), x + width, y + 18 * int(i) + 18, tSingle, c, font(17));
}

// The first that applies wins: a hint, then a service failure, then the normal state, and last the
// lack of an address. A hint therefore covers even a failure while hintNow returns it.
std::pair<std::string, COLORREF> statusText() {
  auto [h, bad] = w.d->hintNow();
  if (!h.empty()) return {h, bad ? hxui::RED : hxui::GREEN};
  if (std::string e = w.d->serviceErr(); !e.empty()) return {"服务未启动：" + e, hxui::RED};
  if (!w.d->lanIP().empty()) return {"服务运行中 · 关闭窗口后台照常接收", hxui::MUTED};
  return {"未检测到局域网地址 · 请先连接 WiFi/网线", hxui::AMBER};
}

std::string clockText(int64_t nanos) {
  LocalTime t = localTime(nanos);
  return Format("%02d:%02d:%02d", t.hour, t.minute, t.second);
}

// The code card: the address to scan, or why there is none.
void paintCodeCard(HDC dc) {
  hxui::DrawCard(dc, 24, 96, 312, 344, 10);
  std::string err = w.d->serviceErr();
  if (!err.empty()) {
    text(dc, "服务未启动", 50, 124, 310, 148, tSingle, hxui::RED, font(19, 600));
    drawWrapped(dc, err, 50, 154, 260, 4, hxui::RED);
    drawWrapped(dc, "补救：退出后用 -port 9631 重启", 50, 246, 260, 2, hxui::MUTED);
    return;
  }
  if (w.d->lanIP().empty()) {
    // Only a loopback address: a code for it would send the phone to itself.
    text(dc, "未检测到局域网地址", 50, 124, 310, 148, tSingle, hxui::AMBER, font(19, 600));
    drawWrapped(dc, "手机连不上本机的回环地址，所以这里不显示二维码。", 50, 154, 260, 3, hxui::MUTED);
    drawWrapped(dc, "请连接 WiFi 或网线，再点「刷新二维码」。", 50, 206, 260, 2, hxui::MUTED);
    return;
  }
  std::string url = w.d->url();
  // Paints are frequent and the address seldom changes, so the code is encoded only when url()
  // differs from the one it was made for.
  if (url != w.qrCache || !w.haveQR) {
    QrMatrix m;
    std::string qerr;
    if (encodeQR(url, &m, &qerr)) {
      w.qr = std::move(m);
      w.haveQR = true;
      w.qrCache = url;
    } else {
      logInfo("二维码生成失败: %s", qerr);
    }
  }
  if (w.haveQR) drawQR(dc, w.qr, 50, 112, 260);
  else text(dc, "二维码生成失败", 50, 230, 310, 250, tCenter, hxui::RED, font(17));
  size_t q = url.find("/?");
  std::string head = q == std::string::npos ? url : url.substr(0, q + 1);
  std::string tail = q == std::string::npos ? "" : url.substr(q + 1);
  text(dc, head, 50, 374, 310, 396, tSingle, duduCyan, mono());
  text(dc, tail, 50, 396, 310, 418, tSingle, duduCyan, mono());
}

// The card beside it: where files go, today's count and the phone's state.
void paintInfoCard(HDC dc) {
  hxui::DrawCard(dc, 360, 96, 276, 344, 10);
  text(dc, "接收目录", 380, 112, 620, 132, tSingle, hxui::MUTED, font(17));
  drawPathTail(dc, w.d->saveRoot(), 380, 134, 240);
  DuduStat st = w.d->stats();
  hxui::DrawBadge(dc, 380, 174, Format("今日 %d 个文件 · %s", st.count, fmtSize(st.bytes)), duduCyan);
  // age is in seconds. Up to 119 the phone counts as connected; at 125 the card says it was last
  // seen 2 minutes ago. An empty host means no phone to name.
  auto [host, age] = w.d->client();
  std::string l1, l2;
  COLORREF c1 = hxui::MUTED, c2 = hxui::AMBER;
  if (host.empty()) {
    l1 = "手机未连接 · 等待扫码";
    l2 = "打不开？放行防火墙 9630";
  } else if (age >= 120) {
    l1 = Format("手机上次连接 · %s（%s前）", host, duduDur(age));
    l2 = "打不开？放行防火墙 9630";
  } else {
    l1 = "手机已连接 · " + host;
    c1 = hxui::GREEN;
    l2 = "刚才有上传/刷新请求";
    c2 = hxui::MUTED;
  }
  text(dc, l1, 380, 204, 620, 228, tEllipsis, c1, font(19));
  text(dc, l2, 380, 226, 620, 250, tEllipsis, c2, font(19));
  const char* const notes[] = {"支持多选与拍照上传，流式落盘", "二维码含令牌，非扫码设备无效", "数据与日志在 %APPDATA%",
                               "关窗只隐藏，托盘退出才停服务"};
  // The 4 is the length of notes and must change with it. The last row ends at 350, and the card
  // at 440.
  for (int i = 0; i < 4; i++) text(dc, notes[i], 380, 262 + 22 * i, 620, 284 + 22 * i, tSingle, hxui::MUTED, font(17));
}

// A transfer's state at the end of its row, and its colour.
std::pair<std::string, COLORREF> transferState(const DuduFile& f) {
  // Failure is tested first, so it wins over the other marks. A total below 1 is an unknown size
  // and must be caught before the division. The cap of 99 keeps a transfer whose bytes are all in,
  // but which is not yet done, from reading as complete.
  if (f.failed) return {"失败", hxui::RED};
  if (f.done) return {fmtSize(f.size), hxui::MUTED};
  if (f.total < 1) return {"接收中…", hxui::AMBER};
  return {Format("%d%%", std::min<int64_t>(99, f.size * 100 / f.total)), hxui::AMBER};
}

// The transfer log card, when the window leaves it room.
void paintTransfers(HDC dc) {
  if (w.logH < 60) return;
  int X = w.logX, Y = w.logY, W = w.logW, H = w.logH, R = X + W;
  hxui::DrawCard(dc, X, Y, W, H, 10);
  int active = w.d->activeCount();
  std::string title = "传输记录（最近 8 条）";
  if (active > 0) title += Format(" · 正在接收 %d 个", active);
  text(dc, title, X + 20, Y + 14, R - 20, Y + 34, tEllipsis, hxui::MUTED, font(17));
  std::vector<DuduFile> rows = w.d->recent(8);
  if (rows.empty())
    text(dc, "还没有收到文件——用手机扫码试一张照片吧", X + 20, Y + 60, R - 20, Y + 80, tSingle, hxui::MUTED, font(17));
  for (size_t i = 0; i < rows.size(); i++) {
    int top = Y + 44 + 21 * int(i), bottom = Y + 64 + 21 * int(i);
    // Stops before a row would touch the card's lower edge: a height of 168 holds five rows, and
    // all eight need 219.
    if (bottom > Y + H - 8) break;
    const DuduFile& f = rows[i];
    text(dc, f.name, X + 20, top, R - 208, bottom, tEllipsis, f.failed ? hxui::MUTED : hxui::TEXT, font(17));
    auto [state, sc] = transferState(f);
    text(dc, state, R - 200, top, R - 96, bottom, tRight, sc, font(17));
    text(dc, clockText(f.at), R - 88, top, R - 20, bottom, tRight, hxui::MUTED, font(17));
  }
}

// A change repaints at once through duduChanged and once more at the next
// tick; the timer is started by the paint a change asked for and stops at the
// first tick that finds nothing new, so an idle window is never woken.
void armTick(HWND hwnd) {
  if (w.ticking || !w.dirty.load()) return;
  // If no timer could be had, ticking stays false and the next paint of a change tries again.
  // dirty is left set for the tick to find.
  w.ticking = SetTimer(hwnd, duduTimer, 300, nullptr) != 0;
}

void paintDudu(HWND hwnd) {
  armTick(hwnd);
  hxui::PaintPass pass = hxui::BeginPaintB(hwnd);
  SIZE cs = hxui::ClientSize(hwnd);
  int cw = cs.cx, ch = cs.cy;
  // Catches a size the layout has not seen yet, so nothing is drawn at stale positions.
  if (cw != w.layW || ch != w.layH) layoutDudu(cw, ch);
  hxui::MemDC mem = hxui::NewMemDC(pass.dc, cw, ch);
  HDC dc = mem.DC;
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, cw, ch));
  text(dc, "手机扫码 · 文件直达电脑", 24, 26, cw - 24, 52, tSingle, hxui::TEXT, font(27, 600));
  text(dc, "手机与电脑需在同一局域网（同一 WiFi）", 24, 56, cw - 24, 76, tSingle, hxui::MUTED, font(17));
  paintCodeCard(dc);
  paintInfoCard(dc);
  paintTransfers(dc);
  auto [st2, sc2] = statusText();
  text(dc, st2, 24, w.statusY, cw - 24, w.statusY + 20, tEllipsis, sc2, font(19));
  // The finished picture reaches the screen in one copy, which avoids flicker; the memory bitmap
  // may be freed only after it.
  mem.BlitTo(pass.dc, 0, 0);
  mem.Free();
  hxui::EndPaintB(hwnd, pass);
}

void onDuduFolder() {
  // While the button is busy a further click is ignored, so one opening runs at a time and
  // folderDone is not overwritten.
  if (w.folder->Loading()) return;
  if (std::string e = w.d->serviceErr(); !e.empty()) return w.d->hint("服务未启动，手机暂时连不上：" + e, true);
  if (w.d->recent(1).empty()) w.d->hint("接收目录还是空的：先扫码传一个文件试试");
  w.folderDone = w.folder->Busy("正在打开…");
  // The thread gets its own copies of both pointers and does not touch w.
  Dudu* d = w.d;
  HWND h = w.hwnd;
  std::thread([d, h] {
    // The shell may hand the opening to extensions that need COM in a single-threaded apartment,
    // and each thread has to set that up for itself.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (std::string e = openSaveFolder(d); !e.empty()) d->hint("打开接收目录失败：" + e, true);
    // Posted after success and failure alike, or the button would stay busy. The button belongs to
    // the window's thread, so it is not reset here.
    PostMessageW(h, msgFolderDone, 0, 0);
  }).detach();
}

void onDuduToken() {
  if (w.token->Loading()) return;
  // The token changes even while the service is down; only the hint differs.
  w.d->rotateToken();
  if (std::string e = w.d->serviceErr(); e.empty()) w.d->hint("二维码已刷新，旧链接已失效");
  else w.d->hint("服务未启动，刷新后手机仍连不上：" + e, true);
}

// The flag is false when the dialog is cancelled and also when the chosen item has no file system
// path.
std::pair<std::string, bool> pickFolder(HWND owner, const std::string& title) {
  std::wstring t = Widen(title);
  BROWSEINFOW bi{};
  bi.hwndOwner = owner;
  // Only the pointer is kept in bi, so t must live until the dialog has closed.
  bi.lpszTitle = t.c_str();
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  if (!pidl) return {"", false};
  wchar_t buf[520] = {};
  bool ok = SHGetPathFromIDListW(pidl, buf);
  // The shell allocated the list and the caller must free it, so this comes before the early
  // return.
  CoTaskMemFree(pidl);
  if (!ok || !buf[0]) return {"", false};
  return {Narrow(buf), true};
}

void onDuduPick() {
  if (!w.pick || w.pick->Loading()) return;
  auto [path, chosen] = pickFolder(w.hwnd, "选择快传备份目录");
  if (!chosen) return w.d->hint("已取消选择目录");
  // An exact text comparison: the same folder in other letter case goes on to setBackupDir.
  if (path == w.d->saveRoot()) return w.d->hint("备份目录未变化：" + path);
  if (std::string e = w.d->setBackupDir(path); !e.empty()) return w.d->hint("切换失败：" + e, true);
  // Shows the root the engine now reports, not the path that was picked.
  w.d->hint("备份目录已切换：" + w.d->saveRoot());
}

void showDuduTrayMenu() {
  unsigned c = trayPopupMenu(
      w.hwnd, {{cmdDuduOpen, "打开快传"}, {cmdDuduFolder, "打开接收目录"}, {0, ""}, {cmdDuduQuit, "退出"}});
  if (c == cmdDuduOpen) showDuduWindow();
  else if (c == cmdDuduFolder) {
    Dudu* d = w.d;
    std::thread([d] {
      CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
      (void)openSaveFolder(d);
    }).detach();  // from the menu a failure is not reported
  } else if (c == cmdDuduQuit) PostMessageW(w.hwnd, msgDuduQuit, 0, 0);
}

// An icon left in the tray would linger there after the process until the mouse passes over it.
void duduDestroyed() {
  w.tray.remove();
  KillTimer(w.hwnd, duduTimer);
}

LRESULT handle(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The tray looks at a message first, then the shared frame rules; the switch below sees only
  // what neither has handled.
  if (w.tray.readdOn(msg)) return 0;
  const hxui::FrameRules rules{.paint = paintDudu, .hideOnClose = true, .onDestroy = duduDestroyed, .escCloses = true};
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_SIZE:
      // The client in the window's own units, not WM_SIZE's screen pixels
      // (they differ while the window is enlarged).
      if (wp != SIZE_MINIMIZED && HIWORD(lp) > 0) {
        SIZE cs = hxui::ClientSize(hwnd);
        layoutDudu(cs.cx, cs.cy);
      }
      return 0;
    case WM_TIMER:
      if (wp != duduTimer) break;
      // Reads and clears in one step, so a change arriving just after it is kept for the next
      // tick.
      if (w.dirty.exchange(false)) {
        InvalidateRect(hwnd, nullptr, FALSE);
      } else {
        KillTimer(hwnd, duduTimer);
        // Lets the next change start the timer again through its paint.
        w.ticking = false;
      }
      return 0;
    case msgTray:
      // The tray icon's message carries the mouse event in the low word of lp.
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: showDuduWindow(); break;
        case WM_RBUTTONUP: showDuduTrayMenu(); break;
      }
      return 0;
    case WM_KEYDOWN:
    case WM_CHAR:  // nothing inside has the focus: Tab reaches the buttons
      if (hxui::HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case msgDuduShow: showDuduWindow(); return 0;
    case msgFolderDone:
      if (w.folderDone) w.folderDone();
      w.folderDone = nullptr;
      return 0;
    case msgDuduQuit:
      // The engine is closed while the window its change notices refer to still exists.
      w.d->Close();
      DestroyWindow(hwnd);
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// A C++ exception must not unwind through the system code that calls a window procedure, so it
// ends here with a log line.
LRESULT CALLBACK duduProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  try {
    return handle(hwnd, msg, wp, lp);
  } catch (const std::exception& e) {
    logInfo("UI: 消息处理失败(0x%x): %s", int(msg), e.what());
    return 0;
  }
}

}  // namespace

void duduChanged() {
  // Set before the invalidation: the paint that follows looks at dirty to start the timer and
  // could otherwise miss this change. Before the window exists only the mark is left.
  w.dirty = true;
  if (HWND h = w.hwnd.load()) InvalidateRect(h, nullptr, FALSE);
}

HWND createDuduWindow(HINSTANCE inst, Dudu* d, HICON big, HICON small) {
  // Set before the window is created, because creation already sends messages to duduProc.
  w.d = d;
  static const wchar_t* cls = L"HexiuDuduMain";
  if (DWORD e = registerWindowClass({cls, duduProc, big, small, 0})) {
    logInfo("注册主窗口类失败: %d", int(e));
    return nullptr;
  }
  HWND h = createSizedWindow(cls, "禾岫快传 — 手机扫码传文件到电脑", WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN, duduW,
                             duduH);
  if (!h) {
    logInfo("创建主窗口失败: %d", int(GetLastError()));
    return nullptr;
  }
  enableDarkTitleBar(h);
  winIconApply(h, big, small);
  w.folder = hxui::NewButton(h, inst, 24, 0, duduBtnWD, 36, "打开接收目录", hxui::BtnPrimary, onDuduFolder);
  w.token = hxui::NewButton(h, inst, 196, 0, duduBtnWD2, 36, "刷新二维码", hxui::BtnGhost, onDuduToken);
  w.pick = hxui::NewButton(h, inst, 418, 0, duduBtnWD3, 36, "选择备份目录", hxui::BtnGhost, onDuduPick);
  // No box to type into: the first button, first in reading order, takes the keys.
  hxui::SetInitialFocus(h, w.folder->Hwnd);
  // The buttons were made at height 0 and missed the first layout, so they get their real places
  // here.
  SIZE cs = hxui::ClientSize(h);
  if (cs.cy > 0) layoutDudu(cs.cx, cs.cy);
  // Published last, so duduChanged does not reach a half-built window.
  w.hwnd = h;
  return h;
}

void showDuduWindow() {
  HWND h = w.hwnd;
  if (!h) return;
  showMainWindow(h);
  SIZE cs = hxui::ClientSize(h);
  layoutDudu(cs.cx, cs.cy);
  InvalidateRect(h, nullptr, FALSE);
  if (hxui::AuditEnabled()) hxui::AuditHost(h);
}

bool addDuduTray(HICON icon) { return w.tray.add(w.hwnd, msgTray, icon, "禾岫快传（手机扫码传文件到电脑）"); }

Error openSaveFolder(Dudu* d) {
  std::string root = d->saveRoot();
  // The folder may be absent before the first file or have been deleted since, and the shell
  // cannot open a missing one.
  if (std::string e = mkdirAll(root); !e.empty()) return Format("创建目录失败（%s）", e);
  std::wstring wr = Widen(root);
  HINSTANCE r = ShellExecuteW(nullptr, L"open", wr.c_str(), nullptr, nullptr, SW_SHOW);
  // The result is a status number in the type of a handle: above 32 means success.
  INT_PTR code = reinterpret_cast<INT_PTR>(r);
  if (code > 32) return "";
  // Read at once, since later calls can overwrite it.
  DWORD e = GetLastError();
  return Format("资源管理器没有打开（ShellExecute 返回 %d：%s）", int64_t(code), SysMessage(e));
}

}  // namespace hx::beam
