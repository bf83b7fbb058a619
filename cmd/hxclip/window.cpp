// hxclip's popup: the history list with its search box and buttons, the
// tray icon and the global hot key Ctrl+Alt+V.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "channel.h"
#include "clipboard.h"
#include "codec.h"
#include "frame/ai.h"
#include "frame/errmsg.h"
#include "frame/fsutil.h"
#include "frame/localtime.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/confirm.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/frame_proc.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/theme.h"
#include "store.h"
#include "window.h"
#include "watch.h"

namespace hx::clip {
namespace {

constexpr wchar_t kClass[] = L"HexiuClipMain";
constexpr char kTitle[] = "禾岫剪贴板";
constexpr UINT kMsgTray = WM_USER + 1;
// Must stay equal to the number Watcher::notify posts, which is written out there as WM_APP + 1.
constexpr UINT kMsgChanged = WM_APP + 1;
constexpr UINT kMsgCopied = WM_APP + 2;   // lParam: the copy's outcome, owned by the receiver
constexpr UINT kMsgCleared = WM_APP + 3;  // wParam: the number of entries asked about
constexpr int kListId = 2001;
constexpr int kHotKey = 1;
// Menu commands are nonzero because 0 marks the separator in showTrayMenu.
constexpr UINT kCmdToggle = 5001, kCmdClear = 5002, kCmdExit = 5003;
// These are client sizes; the window's frame is added to the minimum in WM_GETMINMAXINFO.
constexpr int kClientW = 600, kClientH = 720, kMinW = 520, kMinH = 600;

// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
// Everything the window changes while it runs, in one place.
struct Main {
  // Borrowed from runUI's caller and also used by the copy and clear workers.
  Store* st = nullptr;
  std::atomic<void*>* hwndWord = nullptr;  // the watcher's address of the window
  HWND hwnd = nullptr;
  hxui::Edit* searchEdit = nullptr;
  hxui::List* histList = nullptr;
  hxui::Button *btnPin = nullptr, *btnCopy = nullptr, *btnClear = nullptr;
  // Row i of the list shows entries[i]. Only refreshList replaces the two, and it does so
  // together, so that a selected row number finds its entry.
  std::vector<Entry> entries;
  std::string status = "就绪：复制内容会自动记录；单击选中、双击复制";
  COLORREF statusColor = hxui::MUTED;
  bool startHidden = false;
  HICON trayIcon = nullptr;
  hx::TrayIcon tray;
  WNDPROC searchKeysBase = nullptr, listKeysBase = nullptr;  // the toolkit's key handlers
} mw;

HFONT smallFont() { return hxui::FontAt(-17, 400, hxui::kFaceUI); }
HFONT titleFont() { return hxui::FontAt(-27, 600, hxui::kFaceUI); }

// The sample mixes a Chinese character, a capital, a descender and a full-width bracket, so the
// height suits mixed text.
int lineHeight(HDC dc, HFONT f) { return hxui::TextSize(dc, "国Ag（", f).cy + hxui::Scale(2); }

// Positions shared by layoutClip, which moves the controls, and paintMain, which draws the card
// and texts around them.
struct clipLayout {
  int w, h;
  int searchX, searchY, searchW, searchH;
  int cardX, cardY, cardW, cardH;
  int listX, listY, listW, listH;
  int btnY, btnH, btnW, pinX, copyX, clearX, clearW, statusY;
};

// L is the height of a small text line. At 600x720 the card spans 136 to 608 vertically, the
// buttons start at 646 and the status line at 682. The lower limits keep sizes positive when the
// window is very small.
clipLayout computeClipLayout(int w, int h, int L) {
  clipLayout c{};
  c.w = w, c.h = h;
  c.searchX = 24, c.searchY = 84, c.searchW = std::max(w - 48, 160), c.searchH = 36;
  c.cardX = 24, c.cardY = 136, c.cardW = w - 48, c.cardH = std::max(h - 248, 220);
  // The list starts below the card's heading line. Its height takes off 16 more than this offset,
  // which leaves 16 units free at the card's bottom edge.
  c.listX = c.cardX + 14, c.listY = c.cardY + L + hxui::Scale(8) + 10;
  c.listW = std::max(c.cardW - 28, 120), c.listH = std::max(c.cardH - L - hxui::Scale(8) - 26, 90);
  c.btnY = h - 74, c.btnH = 34, c.btnW = 96, c.pinX = 24, c.copyX = 130;
  // Anchored to the right edge: at width 600 the button runs from 464 to 576, leaving the same
  // margin of 24 as on the left.
  c.clearX = w - 136, c.clearW = 112, c.statusY = h - 38;
  return c;
}

// Measures on the screen's DC for callers that are not painting. paintMain measures the same font
// on its own DC, and the two heights must agree for the heading to fit above the list.
int smallLine() {
  HDC dc = GetDC(nullptr);
  int L = lineHeight(dc, smallFont());
  ReleaseDC(nullptr, dc);
  return L;
}

void moveWin(HWND w, int x, int y, int cw, int ch) {
  if (!w || cw <= 0 || ch <= 0) return;
  MoveWindow(w, x, y, cw, ch, TRUE);
}

void layoutClip() {
  // WM_SIZE already arrives while the window is being created, before mw.hwnd and the controls are
  // set; runUI calls this again once they exist.
  if (!mw.hwnd || !mw.searchEdit) return;
  // The client in the window's own units (an enlarged window's are not its
  // screen pixels; the toolkit enlarges each control once more).
  SIZE rc = hxui::ClientSize(mw.hwnd);
  if (rc.cx <= 0 || rc.cy <= 0) return;
  clipLayout c = computeClipLayout(rc.cx, rc.cy, smallLine());
  moveWin(mw.searchEdit->Box, c.searchX, c.searchY, c.searchW, c.searchH);
  moveWin(mw.histList->Hwnd, c.listX, c.listY, c.listW, c.listH);
  moveWin(mw.btnPin->Hwnd, c.pinX, c.btnY, c.btnW, c.btnH);
  moveWin(mw.btnCopy->Hwnd, c.copyX, c.btnY, c.btnW, c.btnH);
  moveWin(mw.btnClear->Hwnd, c.clearX, c.btnY, c.clearW, c.btnH);
}

std::string stamp(int64_t at) { return localTimeText(at, "%m-%d %H:%M:%S"); }

// Makes a list title of the first line that is not blank, cut to 60 code points plus an ellipsis.
// Trimming comes first, so leading blank lines do not give an empty title.
std::string firstLine(std::string_view text) {
  std::string_view s = TrimSpace(text);
  size_t cut = s.find_first_of("\r\n");
  if (cut != std::string_view::npos) s = s.substr(0, cut);
  std::wstring w = Widen(s);
  // Code points, not UTF-16 units.
  std::u32string cps;
  for (size_t i = 0; i < w.size(); i++) {
    char32_t c = w[i];
    // Joins a surrogate pair: D83D DE00 gives 10000 + (3D << 10) + 200 = 1F600, all in hex. The
    // index moves on once more to skip the second half.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < w.size()) c = 0x10000 + ((c - 0xD800) << 10) + (w[++i] - 0xDC00);
    cps.push_back(c);
  }
  // Short lines are returned as the original bytes, without the way back through UTF-16.
  if (cps.size() <= 60) return std::string(s);
  std::wstring out;
  for (size_t i = 0; i < 60; i++) {
    char32_t c = cps[i];
    if (c >= 0x10000) {
      // Splits the code point again: 1F600 less 10000 is F600, whose upper bits 3D give D83D and
      // whose lower ten bits 200 give DE00.
      out.push_back(wchar_t(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(wchar_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(wchar_t(c));
    }
  }
  return Narrow(out) + "…";
}

// Turns an entry into its row. Size has two meanings: capture stores code points for text and
// bytes for images, hence the different units below.
hxui::ListItem entryItem(const Entry& e) {
  hxui::ListItem it;
  std::string T = stamp(e.At);
  if (e.Kind == "text") {
    it.Title = firstLine(e.Text);
    it.Sub = Sprintf("%s · %d 字符", {T, e.Size});
    it.Badge = "文本";
    it.BadgeColor = hxui::ACCENT;
  } else if (e.Kind == "files") {
    if (!e.Files.empty()) {
      it.Title = baseName(e.Files[0]);
      // Three files starting with a.txt read "a.txt 等 3 个"; a single file shows just its name.
      if (e.Files.size() > 1) it.Title = Sprintf("%s 等 %d 个", {it.Title, int64_t(e.Files.size())});
    }
    it.Sub = Sprintf("%s · %d 个文件", {T, int64_t(e.Files.size())});
    it.Badge = "文件";
    it.BadgeColor = hxui::AMBER;
  } else if (e.Kind == "image") {
    it.Title = Sprintf("[图片] %d×%d", {e.Width, e.Height});
    it.Sub = Sprintf("%s · %.1f KB", {T, double(e.Size) / 1024});
    it.Badge = "图片";
    it.BadgeColor = hxui::GREEN;
  } else {
    // An unknown kind still yields a row, though a blank one, so that row numbers keep matching
    // mw.entries.
    return it;
  }
  if (e.Pinned) {
    it.Title = "★ " + it.Title;
    it.Sub = "置顶 · " + it.Sub;
  }
  return it;
}

// The status line is painted text, not a control, so a change shows only after a repaint. The
// background is not erased because paintMain covers the whole client area itself.
void setStatus(std::string text, COLORREF color) {
  mw.status = std::move(text);
  mw.statusColor = color;
  if (mw.hwnd) InvalidateRect(mw.hwnd, nullptr, FALSE);
}

// 置顶 and 复制 act on the chosen row: without one they stay off.
void syncRowButtons() {
  int i = mw.histList->Selected();
  bool chosen = i >= 0 && i < int(mw.entries.size());
  mw.btnPin->SetEnabled(chosen);
  mw.btnCopy->SetEnabled(chosen);
}

void refreshList() {
  // The search box is created before the list and can report a change at once; testing the list
  // covers both controls.
  if (!mw.hwnd || !mw.histList) return;
  // Trimmed and lowercased before the query, so a search box holding only spaces lists everything.
  std::string term = lowerText(TrimSpace(mw.searchEdit->Text()));
  mw.entries = mw.st->query("", term);
  std::vector<hxui::ListItem> rows;
  rows.reserve(mw.entries.size());
  for (const Entry& e : mw.entries) rows.push_back(entryItem(e));
  if (!term.empty() && mw.entries.empty())
    mw.histList->SetEmpty("没有匹配的历史", "换个关键词，或清空搜索框查看全部记录");
  else mw.histList->SetEmpty("暂无剪贴板历史", "复制文本、图片或文件后会自动出现在这里");
  mw.histList->Reset(rows);
  syncRowButtons();
  // Asks the store, not the filtered rows, so the history can be cleared even when the search
  // matches nothing. The window title below counts the filtered rows.
  mw.btnClear->SetEnabled(mw.st->count() > 0);
  SetWindowTextW(mw.hwnd, Widen(Sprintf("%s · %d 条", {kTitle, int64_t(mw.entries.size())})).c_str());
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

// Copies the chosen entry, so the caller may refresh the list and still use it. Returns false and
// leaves out alone when no valid row is chosen.
bool selected(Entry* out) {
  int i = mw.histList->Selected();
  if (i < 0 || i >= int(mw.entries.size())) return false;
  *out = mw.entries[size_t(i)];
  return true;
}

// Result of one copy, allocated by the worker and freed by copied; an empty err means success.
struct copyOutcome {
  std::string title, err;
};

// The copy reads an image file, decodes it and may wait for the clipboard
// while the watcher holds it: a worker does it and posts the outcome back.
void uiCopySel() {
  Entry e;
  if (!selected(&e)) return setStatus("请先在列表中选中一条历史（或直接双击条目复制）", hxui::AMBER);
  // The title is taken here because the list belongs to the UI thread and may have changed by the
  // time the copy ends.
  std::string title = mw.histList->ItemAt(mw.histList->Selected()).Title;
  HWND w = mw.hwnd;
  // Everything is captured by value, since the detached worker outlives this call.
  std::thread([w, e, title] {
    auto* out = new copyOutcome{title, copyEntry(*mw.st, e)};
    // If the message cannot be posted, for instance because the window is gone, nobody will
    // receive the outcome and the worker frees it.
    if (!PostMessageW(w, kMsgCopied, 0, reinterpret_cast<LPARAM>(out))) delete out;
  }).detach();
}

void copied(copyOutcome* o) {
  // Takes ownership before anything else, so the early return on an error frees the outcome too.
  std::unique_ptr<copyOutcome> own(o);
  if (!o->err.empty()) return setStatus("复制失败：" + o->err, hxui::RED);
  refreshList();
  setStatus("已复制到剪贴板：" + o->title, hxui::GREEN);
}

void uiPinSel() {
  Entry e;
  if (!selected(&e)) return setStatus("请先在列表中选中一条历史再置顶", hxui::AMBER);
  mw.st->pin(e.ID, !e.Pinned);
  refreshList();
  // e was copied before the change, so e.Pinned is the old state: true means the entry has just
  // been unpinned.
  setStatus(e.Pinned ? "已取消置顶该条目" : "已置顶该条目（置顶条目始终排在最前）", hxui::ACCENT);
}

void uiClearAll() {
  // This count goes into the question and then through the worker to the final status, so both
  // name the same number even if the watcher adds an entry in between.
  int n = mw.st->count();
  if (n == 0) return setStatus("历史记录已经是空的", hxui::MUTED);
  hxui::ConfirmOptions o;
  o.Title = "清空全部";
  o.Message = Sprintf("确定清空全部 %d 条历史记录吗？", {n});
  o.Detail = "置顶与图片一并删除，不可恢复。";
  o.Confirm = "清空";
  o.Danger = true;
  // Every image file goes too: a worker deletes them and reports back.
  hxui::Confirm(mw.hwnd, o, [n] {
    HWND w = mw.hwnd;
    // The worker touches no controls; the list and the status are updated when its message reaches
    // the window procedure.
    std::thread([w, n] {
      mw.st->clearAll();
      PostMessageW(w, kMsgCleared, WPARAM(n), 0);
    }).detach();
  });
}

// The popup's keys beyond the toolkit's: Down and Up walk the results from
// the search box or the list, so a search, the arrows and Enter (the copy
// button) copy without the mouse; Esc hides the popup like its close box.

bool moveSelection(WPARAM vk) {
  if (vk != VK_DOWN && vk != VK_UP) return false;
  int n = mw.histList->Count();
  // An arrow key counts as handled even when there is nothing to select, so the control below does
  // not act on it either.
  if (n == 0) return true;
  int i = mw.histList->Selected();
  // Without a selection either key picks the first row. Otherwise the step stops at the ends: with
  // 3 rows, Down on row 2 gives clamp(3, 0, 2) = 2.
  mw.histList->Select(i < 0 ? 0 : std::clamp(i + (vk == VK_DOWN ? 1 : -1), 0, n - 1));
  syncRowButtons();
  return true;
}

// Takes only the arrow keys and passes the rest to the replaced procedure, so typing and the
// toolkit's own keys still work.
LRESULT CALLBACK searchKeys(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN && moveSelection(wp)) return 0;
  return CallWindowProcW(mw.searchKeysBase, h, msg, wp, lp);
}

// Kept apart from searchKeys because each control has to go back to its own former procedure.
LRESULT CALLBACK listKeys(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_KEYDOWN && moveSelection(wp)) return 0;
  return CallWindowProcW(mw.listKeysBase, h, msg, wp, lp);
}

// Needs both controls to exist and must run only once: a second call would save these handlers as
// their own base, and every passed-on message would recurse without end.
void takePopupKeys() {
  mw.searchKeysBase = WNDPROC(SetWindowLongPtrW(mw.searchEdit->HwndEdit(), GWLP_WNDPROC, LONG_PTR(searchKeys)));
  mw.listKeysBase = WNDPROC(SetWindowLongPtrW(mw.histList->Hwnd, GWLP_WNDPROC, LONG_PTR(listKeys)));
  hxui::SetClosesOnEsc(mw.hwnd, true);
}

void togglePopup() {
  if (IsWindowVisible(mw.hwnd)) {
    ShowWindow(mw.hwnd, SW_HIDE);
    return;
  }
  ShowWindow(mw.hwnd, SW_SHOW);
  SetForegroundWindow(mw.hwnd);
  // With the focus in the search box, the user can type a search or walk the rows at once.
  SetFocus(mw.searchEdit->HwndEdit());
}

void showTrayMenu() {
  unsigned cmd = trayPopupMenu(
      mw.hwnd, {{kCmdToggle, "显示 / 隐藏历史\tCtrl+Alt+V"}, {kCmdClear, "清空历史"}, {0, ""}, {kCmdExit, "退出"}});
  if (cmd == kCmdToggle) togglePopup();
  else if (cmd == kCmdClear) uiClearAll();
  else if (cmd == kCmdExit) DestroyWindow(mw.hwnd);
}

// Draws a 36x36 clipboard from back to front, each shape covering part of the last. The inner
// rectangle is 3 units smaller on each side than the one behind it, which leaves a border.
void drawClipGlyph(HDC dc, int x, int y) {
  using namespace hxui;
  FillRounded(dc, ACCENT, x, y, 36, 36, 10);
  FillRounded(dc, TEXT, x + 8, y + 8, 20, 23, 3);
  FillRounded(dc, ACCENT, x + 11, y + 11, 14, 17, 2);
  FillRounded(dc, TEXT, x + 14, y + 5, 8, 6, 2);
  FillSolid(dc, TEXT, rectT{x + 13, y + 16, x + 23, y + 18});
  FillSolid(dc, TEXT, rectT{x + 13, y + 20, x + 20, y + 22});
}

void paintMain(HWND hwnd) {
  using namespace hxui;
  // Begin and end stay paired even for an empty client area; otherwise the region stays invalid
  // and WM_PAINT keeps coming.
  PaintPass pass = BeginPaintB(hwnd);
  SIZE rc = ClientSize(hwnd);
  int w = rc.cx, h = rc.cy;
  if (w > 0 && h > 0) {
    // Everything is drawn into memory and copied over in one go, so the window does not flicker.
    MemDC mem = NewMemDC(pass.dc, w, h);
    HDC dc = mem.DC;
    int S = lineHeight(dc, smallFont()), T = lineHeight(dc, titleFont());
    clipLayout c = computeClipLayout(w, h, S);
    FillSolid(dc, BG, Rect(0, 0, w, h));
    drawClipGlyph(dc, 24, 11);
    Text(dc, kTitle, rectT{72, 13, w - 24, 13 + T}, DTSingle | DT_VCENTER | DT_NOPREFIX, TEXT, titleFont());
    int sy = 13 + T + Scale(4);
    Text(dc, "Ctrl+Alt+V 呼出 / 隐藏 · 关闭窗口隐藏到托盘 · 双击条目直接复制", rectT{72, sy, w - 24, sy + S},
         DTSingle | DT_NOPREFIX | DT_END_ELLIPSIS, MUTED, smallFont());
    // Counts the rows listed now, so a search lowers it.
    std::string badge = Sprintf("共 %d 条", {int64_t(mw.entries.size())});
    DrawBadge(dc, w - TextSize(dc, badge, smallFont()).cx - 44, 18, badge, ACCENT);
    DrawCard(dc, c.cardX, c.cardY, c.cardW, c.cardH, 12);
    DrawLabel(dc, c.cardX + 16, c.cardY + 10, "历史记录", TEXT);
    Text(dc, "单击选中 · 双击复制", rectT{c.cardX + 16, c.cardY + 10, c.cardX + c.cardW - 16, c.cardY + 10 + S},
         DTSingle | DT_NOPREFIX | DT_END_ELLIPSIS | DTRight, MUTED, smallFont());
    Text(dc, mw.status, rectT{24, c.statusY, w - 24, c.statusY + S}, DTSingle | DT_NOPREFIX | DT_END_ELLIPSIS,
         mw.statusColor, smallFont());
    mem.BlitTo(pass.dc, 0, 0);
    mem.Free();
  }
  EndPaintB(hwnd, pass);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules{.paint = paintMain, .hideOnClose = true};
  // The toolkit sees each message first, and what it handles, such as painting and hiding on
  // close, does not reach the switch.
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  switch (msg) {
    case WM_SIZE:
      // A minimized window has no client area to lay out.
      if (wp != SIZE_MINIMIZED) {
        layoutClip();
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_GETMINMAXINFO: {
      RECT r{0, 0, kMinW, kMinH};
      // The minimum tracking size covers the whole window, so the frame for the current style is
      // added around the smallest client area. The left and top edges turn negative, hence the
      // differences below.
      AdjustWindowRect(&r, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE);
      auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
      mm->ptMinTrackSize.x = r.right - r.left;
      mm->ptMinTrackSize.y = r.bottom - r.top;
      return 0;
    }
    case WM_COMMAND:
      // The code is the high word and the control the low word. The search box is the only edit
      // control here, so its change needs no number check.
      if (HIWORD(wp) == EN_CHANGE) refreshList();
      else if (HIWORD(wp) == hxui::ListDblClick && LOWORD(wp) == kListId) uiCopySel();
      else if (HIWORD(wp) == hxui::ListSelChanged && LOWORD(wp) == kListId) syncRowButtons();
      return 0;
    case WM_HOTKEY:
      if (wp == kHotKey) togglePopup();
      return 0;
    case WM_KEYDOWN:
    case WM_CHAR:  // nothing inside has the focus
      if (hxui::HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
    case kMsgTray:
      // The tray icon passes the mouse message in the low word of lParam.
      switch (LOWORD(lp)) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: togglePopup(); break;
        case WM_RBUTTONUP: showTrayMenu(); break;
      }
      return 0;
    // Posted by the watcher's thread, so that the list is rebuilt only on this one.
    case kMsgChanged: refreshList(); return 0;
    case kMsgCopied: copied(reinterpret_cast<copyOutcome*>(lp)); return 0;
    case kMsgCleared:
      refreshList();
      setStatus(Sprintf("已清空 %d 条历史记录（不可恢复）", {int64_t(wp)}), hxui::ACCENT);
      return 0;
    default:
      if (mw.tray.readdOn(msg)) return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

// Builds the window, its controls, the tray icon and the hot key, then runs the message loop until
// exit. Returns an error text if the window cannot be made, and an empty one after a normal run.
Error runUI(Store& st, std::atomic<void*>& hwndWord, bool hidden) {
  mw.st = &st;
  mw.hwndWord = &hwndWord;
  mw.startHidden = hidden;
  // Has to come before the first window is created, since the process's DPI mode is fixed from
  // then on.
  SetProcessDPIAware();
  HINSTANCE inst = GetModuleHandleW(nullptr);
  mw.trayIcon = createAppIcon(inst);
  if (!mw.trayIcon) mw.trayIcon = LoadIconW(nullptr, IDI_APPLICATION);
  auto [big, small] = winIconPair(mw.trayIcon);
  if (DWORD err = registerWindowClass({kClass, wndProc, big, small, CS_HREDRAW | CS_VREDRAW}))
    return "RegisterClassExW 失败: " + SysErrText(err);
  mw.hwnd = createSizedWindow(kClass, kTitle, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, kClientW, kClientH);
  if (!mw.hwnd) return "CreateWindowExW 失败: " + SysErrText(GetLastError());
  // From here on the watcher can post changes. Those captured earlier had no window to tell and
  // are picked up by the refreshList call below.
  mw.hwndWord->store(mw.hwnd);
  winIconApply(mw.hwnd, big, small);
  enableDarkTitleBar(mw.hwnd);

  // First positions for the nominal client size; layoutClip then corrects them to the size the
  // window really got.
  clipLayout c = computeClipLayout(kClientW, kClientH, smallLine());
  hxui::EditOptions eo;
  eo.Placeholder = "搜索历史（文本 / 文件路径）";
  mw.searchEdit = hxui::NewEdit(mw.hwnd, inst, c.searchX, c.searchY, c.searchW, c.searchH, eo);
  mw.btnClear = hxui::NewButton(mw.hwnd, inst, c.clearX, c.btnY, c.clearW, c.btnH, "清空历史", 2, uiClearAll);
  mw.histList = hxui::NewList(mw.hwnd, inst, c.listX, c.listY, c.listW, c.listH, kListId);
  mw.histList->SetEmpty("暂无剪贴板历史", "复制文本、图片或文件后会自动出现在这里");
  mw.histList->OnEmptyClick = [] {
    SetFocus(mw.searchEdit->HwndEdit());
    setStatus("空状态：先复制一段内容；也可在上方搜索框过滤历史", hxui::ACCENT);
  };
  mw.btnPin = hxui::NewButton(mw.hwnd, inst, c.pinX, c.btnY, c.btnW, c.btnH, "置顶", 1, uiPinSel);
  mw.btnCopy = hxui::NewButton(mw.hwnd, inst, c.copyX, c.btnY, c.btnW, c.btnH, "复制", 0, uiCopySel);
  layoutClip();
  takePopupKeys();

  if (!mw.tray.add(mw.hwnd, kMsgTray, mw.trayIcon, "禾岫剪贴板 - 历史剪贴板管理（Ctrl+Alt+V）"))
    logInfo("托盘图标创建失败（功能不受影响）");
  // A failure here is only logged, as with the tray icon: the window works without either.
  if (!RegisterHotKey(mw.hwnd, kHotKey, MOD_ALT | MOD_CONTROL, 0x56))
    logInfo("全局热键 Ctrl+Alt+V 注册失败（可能被占用）");
  refreshList();
  // Even when started hidden the window exists, so the tray icon and the hot key can show it.
  if (!mw.startHidden) {
    ShowWindow(mw.hwnd, SW_SHOW);
    UpdateWindow(mw.hwnd);
  }
  if (hxui::AuditEnabled()) hxui::auditHost(mw.hwnd, true);
  int code = runMessageLoop();
  logInfo("消息循环退出 GetMessage=%d", code);
  UnregisterHotKey(mw.hwnd, kHotKey);
  mw.tray.remove();
  return "";
}

}  // namespace hx::clip
