// hxsend's main window. The main thread owns the controls and the rows they
// show; discovery, the service and the send task only post messages here.
#include "window.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

#include "frame/errmsg.h"
#include "frame/humansize.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/frame_proc.h"
#include "hxui/handover.h"
#include "hxui/keys.h"
#include "hxui/labelgap.h"
#include "hxui/layout_audit.h"
#include "hxui/scale_forced.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"

namespace hx::send {

// One place after the point, GB the largest unit ("1.5 KB").
constexpr SizeStyle kSizes{.kbPlaces = 1, .mbPlaces = 1, .gbPlaces = 1};

// Runs hxsend's main window with its device list, send area and receipt list. runUI fills the
// single state object w, turns the book's and the inbox's change callbacks into posted messages,
// builds the controls and runs the message loop. Each message makes the window rebuild its rows
// from a fresh copy of the data. A send runs on a detached worker, which posts its progress and
// hands its outcome through w.ui to onSent. paintMain draws from w alone, so whoever changes what
// is shown calls repaint afterwards.
std::string inboxTitle(const Item& it) {
  if (it.kind != "text") return it.file;
  std::string out;
  size_t count = 0, i = 0;
  std::string_view t = it.text;
  // The limit counts characters, not bytes, so a multi-byte character is never split: 24 Chinese
  // characters take 72 bytes and still fit.
  while (i < t.size() && count < 24) {
    size_t n = 1;
    unsigned char c = static_cast<unsigned char>(t[i]);
    // The lead byte gives the length in UTF-8: 0xE6 is at least 0xE0 and below 0xF0, so the
    // character takes 3 bytes.
    if (c >= 0xF0) n = 4;
    else if (c >= 0xE0) n = 3;
    else if (c >= 0xC0) n = 2;
    out.append(t.substr(i, n));
    i += n;
    ++count;
  }
  // The ellipsis appears only when text is left over; exactly 24 characters are shown without it.
  return "文本：" + out + (i < t.size() ? "…" : "");
}

namespace {

// kDoneMsg wakes the window's hand-over.
constexpr UINT kPeersMsg = WM_APP + 1, kInboxMsg = WM_APP + 2, kProgressMsg = WM_APP + 3, kDoneMsg = WM_APP + 4;
constexpr int kPeerListID = 2001, kInboxListID = 2002;
// The least client height the layout takes; the receiving list gives way down to it.
constexpr int kMinClientH = 544;

// The plain fields belong to the window's thread. book, inbox and disc are borrowed from runUI's
// caller and have to outlive the window.
struct Main {
  std::shared_ptr<Settings> settings;
  Book* book = nullptr;
  Inbox* inbox = nullptr;
  Discovery* disc = nullptr;
  HINSTANCE inst = nullptr;
  hxui::List *peerList = nullptr, *inboxList = nullptr;
  hxui::Button *btnRefresh = nullptr, *btnPick = nullptr, *btnSend = nullptr, *btnOpenDir = nullptr;
  // Row i of peerList is peersShown[i]; the two change together in refreshPeers, and readers still
  // check the selected index against the size.
  std::vector<Peer> peersShown;
  std::string pickedFile;
  // These match a client height of 768; layoutMain recomputes them for the real height.
  int footerY = 740, cardBottom = 724, openDirY = 668, inboxListH = 240;

  // 1 from uiStartSend until onSent; it blocks a second send and keeps the button disabled.
  std::atomic<int> sending{0};
  std::atomic<int64_t> sentBytes{0}, totalBytes{0};
  std::string sendStatus, sendHint;  // the send's message lines
  bool sendOK = false;
  // Used by the sending worker as well.
  std::atomic<HWND> hwnd{nullptr};  // where its progress goes
  hxui::UiHandover ui;              // its outcome, run on the window's thread
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main w;

// Only marks the window for painting, so several calls in a row end in one paint. Without a window
// it does nothing.
void repaint() {
  if (HWND h = w.hwnd.load()) InvalidateRect(h, nullptr, FALSE);
}

// Does not wait for the window, so discovery and the service are never held up by it. Before the
// window exists and after it has closed, the message is dropped.
void post(UINT msg, WPARAM wp = 0, LPARAM lp = 0) {
  if (HWND h = w.hwnd.load()) PostMessageW(h, msg, wp, lp);
}

HFONT font17() { return hxui::FontAt(-17, 400, L"Microsoft YaHei UI"); }

int textW(HDC dc, std::string_view s) { return hxui::TextSize(dc, s, font17()).cx; }

// The device list is rebuilt from the book; the selection follows the
// device, not the row number, so a re-sort never turns it to another PC.
// 发送 is enabled only with a file and another device chosen, and no send running.
void syncSendButton() {
  if (!w.btnSend) return;
  int sel = w.peerList->Selected();
  bool peer = sel >= 0 && sel < int(w.peersShown.size()) && !w.peersShown[size_t(sel)].self;
  w.btnSend->SetEnabled(!w.pickedFile.empty() && peer && !w.sending.load());
}

void refreshPeers() {
  if (!w.peerList || !w.settings) return;
  // The id is taken from the old rows, before peersShown is replaced below; afterwards the same
  // index may mean another device.
  std::string selID;
  int sel = w.peerList->Selected();
  if (sel >= 0 && sel < int(w.peersShown.size())) selID = w.peersShown[size_t(sel)].id;
  w.peersShown = w.book->List(w.settings->Get().deviceID);
  std::vector<hxui::ListItem> rows;
  // Stays -1 when the chosen device is no longer listed, which leaves nothing selected.
  int newSel = -1;
  for (size_t i = 0; i < w.peersShown.size(); ++i) {
    const Peer& p = w.peersShown[i];
    hxui::ListItem it;
    it.Title = p.name;
    it.Sub = Format("%s · %d", p.ip, p.port);
    it.Badge = p.self ? "本机" : p.version;
    it.BadgeColor = p.self ? hxui::MUTED : hxui::ACCENT;
    rows.push_back(std::move(it));
    if (!selID.empty() && p.id == selID) newSel = int(i);
  }
  w.peerList->ResetKeep(rows, newSel);
  // Has to come after ResetKeep, because the button's state depends on the new selection.
  syncSendButton();
  repaint();
}

std::string localStamp(int64_t at) {
  std::time_t t = std::time_t(at);
  std::tm tm{};
  localtime_s(&tm, &t);
  return Format("%02d-%02d %02d:%02d:%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// Rows keep Snapshot's order, since the double-click in wndMainProc uses the row number as an
// index into a snapshot.
void refreshInbox() {
  if (!w.inboxList) return;
  std::vector<hxui::ListItem> rows;
  for (const Item& it : w.inbox->Snapshot()) {
    hxui::ListItem r;
    r.Title = inboxTitle(it);
    if (it.kind == "text") {
      r.Badge = "文本";
      r.BadgeColor = hxui::ACCENT;
    } else {
      r.Badge = "已收到";
      r.BadgeColor = hxui::GREEN;
    }
    // Comes after the choice by kind so that an entry still arriving overrides it; once the status
    // is cleared, the kind's own badge returns.
    if (it.status == "receiving") {
      r.Badge = "接收中";
      r.BadgeColor = hxui::AMBER;
    }
    r.Sub = Format("来自 %s · %s", it.from, localStamp(it.at));
    // An entry of size 0 shows no size at all rather than a zero.
    if (it.size > 0) r.Sub += " · " + humanSize(it.size, kSizes);
    rows.push_back(std::move(r));
  }
  w.inboxList->Reset(rows);
  repaint();
}

void shellOpenDir(const std::string& dir) {
  Utf16Ptr p(dir);
  if (!p.get()) return;
  ShellExecuteW(nullptr, L"open", p, nullptr, nullptr, SW_SHOWNORMAL);
}

void showSendHint(const std::string& t) {
  w.sendHint = t;
  repaint();
}

// RefreshNow only sends this device's announcement. The rebuild shows the book as it stands now,
// without entries that have grown too old; devices heard later arrive through kPeersMsg.
void uiRefreshPeers() {
  if (w.disc) w.disc->RefreshNow();
  refreshPeers();
}

void uiPickFile() {
  // The dialog reads the buffer's text as the initial file name, so it must start with a zero.
  // 32768 characters leave room for long paths.
  std::vector<wchar_t> buf(32768, L'\0');
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = w.hwnd.load();
  // The filter is a list of label and pattern pairs, ended by an additional zero.
  o.lpstrFilter = L"所有文件\0*.*\0\0";
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrTitle = L"选择要发送的文件";
  o.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOVALIDATE;
  // Cancelling leaves the earlier choice and its progress as they were.
  if (!GetOpenFileNameW(&o)) return;
  w.pickedFile = Narrow(buf.data());
  w.totalBytes = 0;
  w.sentBytes = 0;
  w.sendStatus.clear();
  w.sendHint.clear();
  syncSendButton();
  repaint();
}

// err: "" when the file went through.
void onSent(const std::string& err) {
  // Cleared before syncSendButton, which would otherwise keep the button disabled.
  w.sending = 0;
  syncSendButton();
  if (err.empty()) {
    w.sendStatus = "发送完成";
    w.sendOK = true;
    // The last pieces usually fall inside the 80 ms pause and are not reported; setting the full
    // size brings the bar to 100% and lets the footer say the send is complete.
    w.sentBytes = w.totalBytes.load();
  } else {
    w.sendStatus = "发送失败：" + err;
    w.sendOK = false;
  }
  repaint();
}

// Runs the checks in the order a user works: file, device, then the file's presence on disk. Each
// failed check shows a hint and leaves the send state unchanged.
void uiStartSend() {
  if (w.sending.load()) return;
  if (w.pickedFile.empty()) return showSendHint("请先点「选择文件」选定要发送的文件");
  int sel = w.peerList->Selected();
  if (sel < 0 || sel >= int(w.peersShown.size())) return showSendHint("请先在上方「在线设备」中选择目标设备");
  // A copy, because peersShown may be rebuilt while the worker still needs the address.
  Peer p = w.peersShown[size_t(sel)];
  if (p.self) return showSendHint("当前选中的是本机，请改选另一台设备");
  WIN32_FILE_ATTRIBUTE_DATA fa;
  Utf16Ptr wp(w.pickedFile);
  if (!wp.get() || !GetFileAttributesExW(wp, GetFileExInfoStandard, &fa) ||
      (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return showSendHint("文件不可读或已被移动，请重新选择");
  // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined. High
  // 1 and low 5 give 4294967301 bytes.
  int64_t size = int64_t(fa.nFileSizeHigh) << 32 | fa.nFileSizeLow;
  w.totalBytes = size;
  w.sentBytes = 0;
  // Set before the thread starts, so a second click already returns at the top.
  w.sending = 1;
  w.btnSend->SetEnabled(false);
  // With both lines empty, paintMain falls through to the note that a send is running.
  w.sendStatus.clear();
  w.sendHint.clear();
  repaint();
  // The worker gets its own copies, so it never reads the strings in w that the window's thread
  // may change.
  std::string path = w.pickedFile, from = w.settings->Name();
  std::thread([p, path, size, from] {
    Target t;
    // An announcement without a port is decoded as port 0; this reports it as such instead of
    // trying to connect.
    std::string err = p.port <= 0 ? "对端端口无效" : "";
    if (err.empty()) {
      t.host = p.ip;
      t.port = p.port;
      int64_t seen = 0;
      auto last = std::chrono::steady_clock::now();
      // At most one progress message every 80 ms, whatever the speed.
      err = pushLocalFile(t, from, path, [&](size_t n) {
        // seen counts every piece, including those that post nothing, so the next message carries
        // the full sum.
        seen += int64_t(n);
        auto now = std::chrono::steady_clock::now();
        if (now - last > std::chrono::milliseconds(80)) {
          last = now;
          post(kProgressMsg, WPARAM(seen), LPARAM(size));
        }
      });
    }
    // err is captured by value because the worker has ended, or is about to, when onSent runs on
    // the window's thread.
    w.ui.postToUi([err] { onSent(err); });
  }).detach();
}

void createControls(HWND h) {
  w.peerList = hxui::NewList(h, w.inst, 32, hxui::labelGapY(80), 396, 203, kPeerListID);
  w.peerList->SetEmpty("暂无在线设备", "确认两台设备在同一网络，点「刷新发现」重试");
  w.btnRefresh = hxui::NewButton(h, w.inst, 32, 324, 120, 32, "刷新发现", hxui::BtnPrimary, uiRefreshPeers);
  w.btnPick = hxui::NewButton(h, w.inst, 468, hxui::labelGapY(80), 92, 30, "选择文件", hxui::BtnGhost, uiPickFile);
  w.btnSend = hxui::NewButton(h, w.inst, 468, 184, 100, 36, "发送", hxui::BtnPrimary, uiStartSend);
  w.inboxList = hxui::NewList(h, w.inst, 32, hxui::labelGapY(396), 816, 240, kInboxListID);
  w.inboxList->SetEmpty("暂无接收记录", "收到文件或文本后会显示在这里");
  // The folder is read at the click, so a changed receive folder applies without rebuilding the
  // button.
  w.btnOpenDir = hxui::NewButton(h, w.inst, 724, 668, 120, 30, "打开目录", hxui::BtnGhost,
                                 [] { shellOpenDir(w.settings->Get().saveDir); });
  for (hxui::Button* b : {w.btnRefresh, w.btnPick, w.btnSend, w.btnOpenDir}) b->Surface = hxui::CARD;
}

// Only the receipt list and the button below it move with the height; the two upper cards have
// fixed places.
void layoutMain(int W, int H) {
  // Sizes this small keep the previous layout.
  if (H < 240 || W < 500) return;
  w.footerY = H - 28;
  // At a client height of 768 the card ends at 724; at the least height, 544, the result is
  // exactly the floor of 500.
  w.cardBottom = std::max(H - 44, 500);
  w.openDirY = std::max(w.cardBottom - 56, 480);
  w.inboxListH = std::max(w.openDirY - hxui::labelGapY(396) - 8, 60);
  hxui::MoveControl(w.inboxList->Hwnd, 32, hxui::labelGapY(396), W - 64, w.inboxListH);
  hxui::MoveControl(w.btnOpenDir->Hwnd, W - 156, w.openDirY, 120, 30);
}

void drawProgress(HDC dc, int x, int y, int wd, int h) {
  hxui::FillRounded(dc, hxui::BG2, x, y, wd, h, h / 2);
  int64_t total = w.totalBytes.load(), sent = w.sentBytes.load();
  bool busy = w.sending.load() != 0;
  HFONT f = font17();
  int th = hxui::TextSize(dc, "国Ag（", f).cy + hxui::Scale(2);
  // The text box is centred on the bar but may be taller: with a bar of 22 and text of 30 it
  // starts 4 above the bar, so tall glyphs are not cut.
  hxui::rectT box{x, y - (th - h) / 2, x + wd, y - (th - h) / 2 + th};
  if (!busy && total == 0) {
    hxui::Text(dc, "待发送", box, 0x825, hxui::MUTED, f);
    return;
  }
  if (total > 0 && sent > 0) {
    // Capped at the bar's width in case more bytes were sent than the size taken at the start.
    // Half of a file fills 132 of 264.
    int bw = int(std::min<double>(wd, double(wd) * double(sent) / double(total)));
    // At least as wide as it is high, so the rounded ends keep their shape at the first few
    // percent.
    hxui::FillRounded(dc, hxui::ACCENT, x, y, std::max(bw, h), h, h / 2);
  }
  std::string t;
  // Halves round to the even number in the default rounding mode: 1 of 8 bytes is 12.5 and shows
  // 12%. total is checked first, so an empty file never divides by zero.
  if (total > 0) t = Format("%d%%", int64_t(std::nearbyint(double(sent) / double(total) * 100.0)));
  else t = busy ? "…" : "0%";
  hxui::Text(dc, t, box, 0x825, hxui::TEXT, f);
}

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  int cw = paint.w();
  hxui::DrawPanelTitle(dc, 20, 16, "禾岫互传");
  int online = 0;
  for (const Peer& p : w.peersShown) online += p.self ? 0 : 1;
  std::string badge = Format("在线 %d 台", online);
  hxui::DrawBadge(dc, cw - textW(dc, badge) - 40, 22, badge, hxui::ACCENT);

  hxui::DrawCard(dc, 20, 64, 420, 300, 10);
  hxui::DrawLabel(dc, 36, 80, "在线设备（选中即发送目标）", hxui::MUTED);

  hxui::DrawCard(dc, 452, 64, 408, 300, 10);
  hxui::DrawLabel(dc, 468, 80, "发送文件", hxui::MUTED);
  // The name starts right of the button, however wide the button came out.
  int nameX = 572;
  if (w.btnPick) {
    RECT br;
    GetWindowRect(w.btnPick->Hwnd, &br);
    // Passing 2 points converts both corners of the rectangle from screen to client coordinates.
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&br), 2);
    // Screen pixels back to the window's own units when it is enlarged.
    double f = hxui::forcedScaleOf(hwnd);
    // A right edge of 840 pixels at factor 1.5 is 560 units, and the gap of 12 gives 572, the
    // starting value of nameX.
    nameX = std::max<int>(nameX, (f > 1 ? int(br.right / f + 0.5) : int(br.right)) + 12);
  }
  // The text ends at 844, the inner edge of the card; 40 keeps the width positive when the button
  // is very wide.
  int nameW = std::max(40, 844 - nameX);
  if (w.pickedFile.empty()) hxui::DrawHintW(dc, nameX, 112, nameW, "未选择文件", hxui::MUTED);
  else hxui::DrawHintW(dc, nameX, 112, nameW, lastElement(w.pickedFile), hxui::TEXT);
  int sel = w.peerList ? w.peerList->Selected() : -1;
  std::string target;
  if (sel < 0 || sel >= int(w.peersShown.size())) target = "未选择目标设备";
  else if (w.peersShown[size_t(sel)].self) target = "已选中本机（请选择其他设备）";
  else {
    const Peer& p = w.peersShown[size_t(sel)];
    target = Format("目标：%s（%s:%d）", p.name, p.ip, p.port);
  }
  hxui::DrawHintW(dc, 468, 150, 376, target, hxui::MUTED);
  drawProgress(dc, 580, 196, 264, 22);
  // One line serves three messages, and the first that applies wins: the outcome, then a hint,
  // then the running note.
  if (!w.sendStatus.empty()) hxui::DrawHintW(dc, 468, 246, 376, w.sendStatus, w.sendOK ? hxui::GREEN : hxui::RED);
  else if (!w.sendHint.empty()) hxui::DrawHintW(dc, 468, 246, 376, w.sendHint, hxui::AMBER);
  else if (w.sending.load()) hxui::DrawHintW(dc, 468, 246, 376, "正在发送…", hxui::AMBER);

  hxui::DrawCard(dc, 20, 380, 840, w.cardBottom - 380, 10);
  hxui::DrawLabel(dc, 36, 396, "接收记录（双击文件条目打开所在目录）", hxui::MUTED);
  hxui::DrawHintW(dc, 36, w.openDirY + 8, cw - 36 - 176, "收件目录：" + w.settings->Get().saveDir, hxui::TEXT);

  std::string footer;
  int64_t total = w.totalBytes.load(), sent = w.sentBytes.load();
  // The equality in the next branch relies on onSent, which sets the sent bytes to the total after
  // a success.
  if (w.sending.load()) footer = Format("正在发送 %d / %d", sent, total);
  else if (total > 0 && total == sent) footer = "最近一次发送完成 · 共 1 个文件";
  else footer = "就绪 · 选择设备与文件后点「发送」";
  hxui::DrawHint(dc, 20, w.footerY, footer, hxui::MUTED);
  std::string ports = "UDP 28890 · HTTP 28891";
  // Measured in the font the hint is drawn in, so its right edge stays 20 in.
  hxui::DrawHint(dc, cw - hxui::TextSize(dc, ports, hxui::FontUI()).cx - 20, w.footerY, ports, hxui::MUTED);
}

LRESULT CALLBACK wndMainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  // The layout waits for the clamp's own resize.
  const hxui::FrameRules rules{.paint = paintMain, .minW = 600, .minH = kMinClientH, .handover = &w.ui};
  // The shared frame handling comes first and covers painting, the least size and the hand-over
  // from the worker; only what it does not take reaches the switch.
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_SIZE: {
      if (hxui::ClampClientMin(hwnd, 600, kMinClientH)) return 0;
      hxui::rectT rc = hxui::clientRect(hwnd);
      // The width is 0 while the window is minimised, and the list is still null while the window
      // is being created; both skip the layout.
      if (rc.W() > 0 && w.inboxList) {
        layoutMain(rc.W(), rc.H());
        repaint();
      }
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wp) == kInboxListID && HIWORD(wp) == hxui::ListDblClick) {
        auto items = w.inbox->Snapshot();
        int s = w.inboxList->Selected();
        // Entries without a path are ignored: text has no file, and a receipt still running gets
        // its path only on completion.
        if (s >= 0 && s < int(items.size()) && items[size_t(s)].kind == "file" && !items[size_t(s)].path.empty()) {
          std::string p = items[size_t(s)].path;
          size_t cut = p.find_last_of("\\/");
          shellOpenDir(cut == std::string::npos ? p : p.substr(0, cut));
        }
        return 0;
      }
      if (LOWORD(wp) == kPeerListID) {  // the target line and 发送 follow the choice
        syncSendButton();
        repaint();
      }
      return 0;
    // This message and the next carry no data; the rows are read afresh, so several in a row do no
    // harm.
    case kPeersMsg: refreshPeers(); return 0;
    case kInboxMsg: refreshInbox(); return 0;
    case kProgressMsg:
      w.sentBytes = int64_t(wp);
      w.totalBytes = int64_t(lp);
      repaint();
      return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// Blocks until the window closes and returns "" then, or the reason the window could not be made.
Error runUI(std::shared_ptr<Settings> settings, Book* book, Inbox* inbox, Discovery* disc) {
  w.settings = std::move(settings);
  w.book = book;
  w.inbox = inbox;
  w.disc = disc;
  // Has to run before the first window is created, or the system would scale the window as a
  // bitmap.
  SetProcessDPIAware();
  w.inst = GetModuleHandleW(nullptr);
  auto [big, small] = winIconPair(LoadIconW(nullptr, IDI_APPLICATION));
  // Set before the window exists. Changes up to then are dropped by post, and the two refresh
  // calls before ShowWindow pick them up.
  book->onChanged = [] { post(kPeersMsg); };
  inbox->onChanged = [] { post(kInboxMsg); };
  if (DWORD e = registerWindowClass({L"HexiuSendMain", wndMainProc, big, small, CS_HREDRAW | CS_VREDRAW}))
    return "RegisterClassExW 失败: " + SysErrText(e);
  // As tall as the work area allows, up to the design's 768 and never below
  // the least the layout takes: the receiving list gives way, and the
  // status line stays on the screen (a window made taller than the screen
  // was cut by fitting and kept its bottom band out of sight).
  const DWORD style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
  int clientH = 768;
  if (SIZE wa = hxui::WorkArea(); wa.cy > 0) {
    RECT fr{0, 0, 100, 100};
    AdjustWindowRect(&fr, style, FALSE);
    // The 100-pixel test rectangle shows how much height the frame adds. If that is 39, a work
    // area of 720 gives 681, and one of 500 gives 461, which is raised to 544.
    clientH = std::clamp(int(wa.cy) - int(fr.bottom - fr.top - 100), kMinClientH, clientH);
  }
  HWND h = createSizedWindow(L"HexiuSendMain", "禾岫互传", style, 880, clientH);
  if (!h) return "CreateWindowExW 失败: " + SysErrText(GetLastError());
  w.hwnd = h;
  // Must precede the message loop, because a send started there hands its outcome through w.ui.
  w.ui.attach(h, kDoneMsg);
  enableDarkTitleBar(h);
  winIconApply(h, big, small);
  createControls(h);
  hxui::rectT rc = hxui::clientRect(h);
  // Called directly because wndMainProc skips the layout for a WM_SIZE that arrives before the
  // controls exist.
  if (rc.W() > 0) layoutMain(rc.W(), rc.H());
  hxui::SetMainButton(h, w.btnSend->Hwnd);
  // No box to type into: the device list, first in reading order, takes the keys.
  hxui::SetInitialFocus(h, w.peerList->Hwnd);
  if (hxui::AuditEnabled()) hxui::auditHost(h, true);
  refreshPeers();
  refreshInbox();
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  runMessageLoop();
  // From here on, post and repaint do nothing, so the callbacks still set on the book and the
  // inbox no longer reach the closed window.
  w.hwnd = nullptr;
  return "";
}

}  // namespace hx::send
