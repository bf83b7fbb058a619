// The file safe's window. The main thread owns every control; sealing,
// exporting and trying a password on the box's containers run on workers
// that hand their outcome back under a mutex and post a message.
#include "window.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "box.h"
#include "channel.h"
#include "frame/crypto.h"
#include "frame/errmsg.h"
#include "frame/humansize.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/frame_proc.h"
#include "hxui/edit.h"
#include "hxui/handover.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "hxui/validate.h"

namespace hx::vault {
namespace {

// One place after the point, GB the largest unit ("1.5 KB").
constexpr SizeStyle kSizes{.kbPlaces = 1, .mbPlaces = 1, .gbPlaces = 1};

const std::wstring kClassName = Widen(ids::hxVault.windowClass);
constexpr int kClientW = 880, kClientH = 560, kListID = 2001;
// Posted by the handover to wake the window's thread; runUI attaches it under this number. WM_APP
// starts the range left to applications.
constexpr UINT kHandover = WM_APP + 1;

using hxui::S;

// Apart from the two busy flags and the handover, the fields belong to the window's thread.
// Workers get copies of the folder, paths and password, so locking or refreshing the box does not
// change their input while they run.
struct Main {
  HWND hwnd = nullptr;
  HINSTANCE inst = nullptr;
  std::string boxDir;
  bool locked = true;
  std::string password;  // while open; never written anywhere
  // Non-empty exactly while a try is running, so it also keeps a second one from starting;
  // onProbed empties it.
  std::string pending;   // a password whose try on the containers runs
  std::string lockNote;
  COLORREF lockNoteColor = hxui::MUTED;
  // In the order of the list's rows: a selected row number is an index into this vector.
  std::vector<BoxFile> files;
  int vaultCount = 0;  // on the lock page
  hxui::Edit* pw = nullptr;
  hxui::Button *unlock = nullptr, *create = nullptr, *add = nullptr, *exp = nullptr, *remove = nullptr, *lock = nullptr,
               *openDir = nullptr;
  hxui::List* list = nullptr;
  hxui::Form form;
  std::string footer;  // the footer as it fits a client footerW wide
  // -1 matches no client width, so the first paint measures the footer.
  int footerW = -1;

  // Read and written by the workers as well.
  std::atomic<bool> addBusy{false};
  std::atomic<bool> exportBusy{false};
  hxui::UiHandover ui;  // the workers' outcomes, run on the window's thread
};
// Process-wide: the process has one main window; its window procedure, which
// the system calls without our context, reaches its state here.
Main mw;

// What the window does with a worker's outcome.
void onProbed(bool opens);
void onAdded(const std::string& err);
void onExported(bool ok, const std::string& msg);

int box(const std::string& text, UINT flags) {
  return MessageBoxW(mw.hwnd, Widen(text).c_str(), Widen(kTitle).c_str(), flags);
}
bool msgBoxAsk(const std::string& t) { return box(t, MB_YESNO | MB_ICONWARNING) == IDYES; }
void showErr(const std::string& t) { box(t, MB_OK | MB_ICONWARNING); }
void showInfo(const std::string& t) { box(t, MB_OK); }

// Rereads the folder and replaces files and rows together, which keeps their indexes equal. Does
// nothing before createControls has made the list.
void refreshBox() {
  if (!mw.list) return;
  mw.files = listBox(mw.boxDir);
  std::vector<hxui::ListItem> rows;
  for (const BoxFile& f : mw.files) {
    hxui::ListItem it;
    it.Title = f.Name;
    it.Sub = humanSize(f.Size, kSizes) + " · " + f.Mod;
    it.Badge = "已加密";
    it.BadgeColor = hxui::GREEN;
    rows.push_back(std::move(it));
  }
  mw.list->Reset(rows);
}

// Swaps the controls of the two pages, so all of them must exist before the first call. openDir is
// in neither group and stays visible on both. The containers are counted here and not while
// painting, since counting reads the folder.
void applyLockState() {
  bool open = !mw.locked;
  for (HWND h : {mw.pw->Box, mw.unlock->Hwnd, mw.create->Hwnd}) ShowWindow(h, open ? SW_HIDE : SW_SHOW);
  for (HWND h : {mw.list->Hwnd, mw.add->Hwnd, mw.exp->Hwnd, mw.remove->Hwnd, mw.lock->Hwnd})
    ShowWindow(h, open ? SW_SHOW : SW_HIDE);
  if (mw.locked) mw.vaultCount = countVaults(mw.boxDir);
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

void setNote(std::string text, COLORREF color) {
  mw.lockNote = std::move(text);
  mw.lockNoteColor = color;
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

// Clears the typed password from the edit once mw.password holds it, and fills the list before
// applyLockState shows it.
void openBox(std::string password) {
  mw.password = std::move(password);
  mw.locked = false;
  mw.pw->SetText("");
  refreshBox();
  applyLockState();
}

// Only the unlock button shows progress, but create is disabled with it because both lead to
// acceptPW.
void setLockBusy(bool on) {
  mw.unlock->SetLoading(on, "解锁中…");
  mw.create->SetEnabled(!on);
}

// Opening does not check the password against anything the box keeps, so
// a typo would seal new files under a password nobody knows. When the box
// holds containers, the password is tried on them first (off this thread:
// each try derives a key), and opening with one that opens none is asked.
void acceptPW(const std::string& pw) {
  if (pw.size() <= 3) return setNote("密码至少 4 位", hxui::RED);
  // A folder that already exists is the usual case on later starts, not an error.
  if (!CreateDirectoryW(Widen(mw.boxDir).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
    std::string err = "无法创建保险箱目录: " + SysErrText(GetLastError());
    return setNote(err, hxui::RED);
  }
  if (!mw.pending.empty()) return;
  // With no container there is nothing to try the password on, so the box opens at once.
  if (countVaults(mw.boxDir) == 0) return openBox(pw);
  mw.pending = pw;
  setNote("", hxui::MUTED);
  setLockBusy(true);
  // The thread works on its own copies of folder and password, and only the yes or no goes back
  // through the handover, because the controls belong to the window's thread.
  std::thread([dir = mw.boxDir, pw] {
    bool opens = passwordOpensBox(dir, pw);
    mw.ui.postToUi([opens] { onProbed(opens); });
  }).detach();
}

void onProbed(bool opens) {
  setLockBusy(false);
  std::string pw;
  // The swap takes the password and empties pending in one step, so a new attempt is possible
  // whichever way this one ends.
  pw.swap(mw.pending);
  if (pw.empty() || !mw.locked) return;
  // Refusing leaves the box locked with a note; agreeing opens it, and files added from then on
  // are sealed under this password.
  if (!opens && !msgBoxAsk(Format("这个密码打不开保险箱里的任何密文（共 %d 个）。\n"
                                  "仍要用它打开保险箱吗？之后加入的文件将用这个密码加密。",
                                  int64_t(countVaults(mw.boxDir))))) {
    crypto::Wipe(pw);
    return setNote("密码未能打开已有密文，保险箱仍锁定", hxui::AMBER);
  }
  openBox(std::move(pw));
}

// The form checks for an empty password before acceptPW runs.
void uiUnlock() {
  mw.form.Submit(mw.unlock, "解锁中…", [] { acceptPW(mw.pw->Text()); }, {hxui::CheckNotEmpty(mw.pw, "主密码")});
  // Submit returns while the try may still be running, so the busy state is set again here and
  // stays until onProbed ends it.
  if (!mw.pending.empty()) setLockBusy(true);
}

// The same path as unlocking, without the form's check: an empty password ends at acceptPW's
// length note.
void uiCreate() { acceptPW(mw.pw->Text()); }

// Work already started goes on after locking, since each worker has its own copy of the password.
void uiLock() {
  crypto::Wipe(mw.password);
  mw.locked = true;
  setNote("", hxui::MUTED);
  applyLockState();
}

// Returns full paths, or an empty list when the dialog is cancelled or fails.
std::vector<std::string> pickOpenFiles(const std::string& title) {
  std::wstring buf(32768, L'\0');
  std::wstring t = Widen(title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = mw.hwnd;
  ofn.lpstrFilter = L"所有文件\0*.*\0";
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = DWORD(buf.size());
  ofn.lpstrTitle = t.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST | OFN_NOVALIDATE;
  if (!GetOpenFileNameW(&ofn)) return {};
  std::vector<std::string> parts;
  // The buffer is a run of null-terminated strings closed by an empty one. Several files come as
  // the folder followed by bare names, so "D:\docs", "a.txt", "b.txt" become "D:\docs\a.txt" and
  // "D:\docs\b.txt"; a single file comes as one full path and is returned as it is.
  for (const wchar_t* p = buf.c_str(); *p; p += wcslen(p) + 1) parts.push_back(Narrow(p));
  if (parts.size() <= 1) return parts;
  std::vector<std::string> out;
  std::string dir = parts[0];
  // A drive's root already ends in a backslash and must not get a second one.
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  for (size_t i = 1; i < parts.size(); i++) out.push_back(dir + parts[i]);
  return out;
}

std::string pickSaveFile(const std::string& title, const std::string& def) {
  std::wstring buf(32768, L'\0');
  // The buffer is both the suggested name and the result, so the name is cut to leave room for the
  // terminating null.
  std::wstring d = Widen(def).substr(0, buf.size() - 1);
  std::copy(d.begin(), d.end(), buf.begin());
  std::wstring t = Widen(title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = mw.hwnd;
  ofn.lpstrFilter = L"所有文件\0*.*\0";
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = DWORD(buf.size());
  ofn.lpstrTitle = t.c_str();
  ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOVALIDATE;
  if (!GetSaveFileNameW(&ofn)) return {};
  return Narrow(buf.c_str());
}

void uiAddFiles() {
  if (mw.addBusy.load()) return;
  std::vector<std::string> paths = pickOpenFiles("选择要加入保险箱的文件");
  if (paths.empty()) return;
  // Set on the window's thread before the worker starts, so another click returns at the check
  // above.
  mw.addBusy = true;
  mw.add->SetLoading(true, "加密中…");
  // mutable lets the worker wipe its own copy of the password when the batch is done.
  std::thread([paths, dir = mw.boxDir, pw = mw.password]() mutable {
    std::string first;
    for (const std::string& p : paths) {
      std::string err = encryptIntoBox(dir, p, pw);
      // A failed file does not stop the batch: the rest are still tried, and only the first error
      // is kept for the message.
      if (first.empty()) first = err;
    }
    crypto::Wipe(pw);
    mw.addBusy = false;
    mw.ui.postToUi([first] { onAdded(first); });
  }).detach();
}

// err: the first error of the batch, "" when every file went in.
void onAdded(const std::string& err) {
  mw.add->SetLoading(false, "");
  // Refreshed even after an error, since other files of the batch may have gone in.
  refreshBox();
  InvalidateRect(mw.hwnd, nullptr, FALSE);
  if (!err.empty()) showErr(err);
}

// Null when nothing is selected or the row lies outside files.
const BoxFile* selected() {
  int i = mw.list->Selected();
  return i >= 0 && size_t(i) < mw.files.size() ? &mw.files[size_t(i)] : nullptr;
}

void uiExport() {
  if (mw.exportBusy.load()) return;
  const BoxFile* f = selected();
  if (!f) return showErr("请先在列表中选择一个密文");
  std::string dest = pickSaveFile("解密导出为", f->Name);
  if (dest.empty()) return;
  mw.exportBusy = true;
  mw.exp->SetLoading(true, "导出中…");
  std::thread([vault = f->Vault, dest, pw = mw.password]() mutable {
    std::string orig, err = exportVault(vault, dest, pw, &orig);
    crypto::Wipe(pw);
    size_t i = dest.find_last_of("\\/");
    bool ok = err.empty();
    std::string msg =
        ok ? Format("已解密导出：%s（原始名 %s）", dest.substr(i == std::string::npos ? 0 : i + 1), orig) : err;
    mw.exportBusy = false;
    mw.ui.postToUi([ok, msg] { onExported(ok, msg); });
  }).detach();
}

void onExported(bool ok, const std::string& msg) {
  mw.exp->SetLoading(false, "");
  ok ? showInfo(msg) : showErr(msg);
}

void uiRemove() {
  const BoxFile* f = selected();
  if (!f) return showErr("请先在列表中选择一个密文");
  if (!msgBoxAsk(Format("确定从保险箱移除「%s」吗？（仅删除密文文件）", f->Name))) return;
  if (!DeleteFileW(Widen(f->Vault).c_str())) return showErr("移除失败: " + SysErrText(GetLastError()));
  refreshBox();
  InvalidateRect(mw.hwnd, nullptr, FALSE);
}

// Coordinates are in unscaled units and S turns them into pixels; 260 to 620 is the lock card's
// width, so the line is centred on the card.
void centred(HDC dc, const std::string& text, int top, HFONT font, COLORREF color) {
  int h = hxui::TextLineHeight(font) + S(2);
  hxui::Text(dc, text, hxui::rectT{S(260), S(top), S(620), S(top) + h},
             hxui::DTCenter | hxui::DTVCenter | hxui::DTSingle, color, font);
}

// The heights fit round the controls of createControls: the edit starts at 222 and the create
// button ends at 366, so the note at 378 and the count at 406 fall below them, inside the card
// that ends at 440.
void paintLocked(HDC dc, int w) {
  hxui::DrawCard(dc, S(260), S(110), S(360), S(330), 12);
  centred(dc, kTitle, 136, hxui::FontTitle(), hxui::TEXT);
  centred(dc, "零知识本地加密 · 密码不落盘", 180, hxui::FontSmall(), hxui::MUTED);
  hxui::DrawBadge(dc, w - S(96), S(22), "已锁定", hxui::AMBER);
  if (!mw.lockNote.empty()) centred(dc, mw.lockNote, 378, hxui::FontUI(), mw.lockNoteColor);
  // Centred in the small font: at the body size the line is wider than the card.
  if (mw.vaultCount > 0)
    centred(dc, Format("本机已有 %d 个密文，输入对应密码即可解锁", int64_t(mw.vaultCount)), 406, hxui::FontSmall(),
            hxui::MUTED);
}

void paintUnlocked(HDC dc, int w) {
  hxui::DrawCard(dc, S(20), S(60), S(840), S(400), 10);
  hxui::DrawLabel(dc, S(36), S(76), "保险箱密文（选中后可解密导出 / 移除）", hxui::MUTED);
  int64_t total = 0;
  for (const BoxFile& f : mw.files) total += f.Size;
  std::string badge = Format("%d 项 · %s", int64_t(mw.files.size()), humanSize(total, kSizes));
  // Measured in the small font so the badge moves left as its text grows, keeping its right side
  // near the window's edge.
  hxui::DrawBadge(dc, w - hxui::TextWidth(hxui::FontSmall(), badge) - S(40), S(22), badge, hxui::ACCENT);
}

// The footer within `room`: the warning always whole, the folder shortened
// in its middle (its drive and as much of its end as fits) when the whole
// line would run past the window's edge.
std::string footerText(const std::string& dir, int room) {
  auto line = [](const std::string& d) {
    return Format("保险箱目录 %s · AES-256-GCM 分块加密 · 密码不落盘、丢失无法找回", d);
  };
  auto fits = [&](const std::string& t) { return hxui::TextWidth(hxui::FontUI(), t) <= room; };
  if (fits(line(dir))) return line(dir);
  std::wstring w = Widen(dir);
  const size_t head = std::min<size_t>(3, w.size());  // "C:\"
  // Tries the longest end first and drops one character at a time. For
  // "C:\tools\hxvault\vault-box" head is 3 and tail starts at 23; at tail 9 the folder reads
  // "C:\…vault-box".
  for (size_t tail = w.size() - head; tail > 0; --tail) {
    std::string t = line(Narrow(w.substr(0, head) + L"…" + w.substr(w.size() - tail)));
    if (fits(t)) return t;
  }
  // Last resort when not even one character of the end fits: the drive and the ellipsis, returned
  // without measuring.
  return line(Narrow(w.substr(0, head)) + "…");
}

void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd, hxui::BG);
  HDC dc = paint.dc();
  int w = paint.w();
  hxui::DrawPanelTitle(dc, S(20), S(16), kTitle);
  mw.locked ? paintLocked(dc, w) : paintUnlocked(dc, w);
  // Shortening may measure many candidates, so the result is kept until the client width changes.
  // The folder is set once in runUI before the window exists, so width is the only input that
  // varies.
  if (mw.footerW != w) {
    mw.footer = footerText(mw.boxDir, w - S(40));
    mw.footerW = w;
  }
  hxui::DrawHint(dc, S(20), S(532), mw.footer, hxui::MUTED);
  mw.form.Draw(dc);
}

LRESULT CALLBACK wndMainProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  const hxui::FrameRules rules{.paint = paintMain,
                               .minW = S(kClientW),
                               .minH = S(kClientH),
                               .clampW = S(kClientW),
                               .clampH = S(kClientH),
                               .handover = &mw.ui};
  // Messages the frame handles, painting among them, return its result; the rest take the system's
  // default.
  if (LRESULT r; hxui::FrameMessage(rules, hwnd, msg, wp, lp, &r)) return r;
  return DefWindowProcW(hwnd, msg, wp, lp);
}

// Makes the controls of both pages at once, and applyLockState then hides one set. Positions are
// unscaled units of the 880 by 560 client area and must agree with the cards and texts drawn by
// the paint functions.
void createControls() {
  HWND w = mw.hwnd;
  HINSTANCE inst = mw.inst;
  mw.form = hxui::NewForm(w);
  hxui::EditOptions po;
  po.Placeholder = "密码（至少 4 位）";
  po.Password = true;
  mw.pw = hxui::NewEdit(w, inst, S(300), S(222), S(280), S(36), po);
  mw.form.Register(mw.pw, "主密码");
  mw.unlock = hxui::NewButton(w, inst, S(300), S(276), S(280), S(38), "解锁", hxui::BtnPrimary, uiUnlock);
  // Drawn on the lock card, so the button's surroundings take the card's colour and not the
  // window's.
  mw.unlock->Surface = hxui::CARD;
  mw.create = hxui::NewButton(w, inst, S(300), S(328), S(280), S(38), "创建保险箱", hxui::BtnGhost, uiCreate);
  mw.create->Surface = hxui::CARD;
  mw.list = hxui::NewList(w, inst, S(32), S(100), S(816), S(344), kListID);
  mw.list->SetEmpty("保险箱是空的", "点「加入文件」选择要加密的文件");
  mw.add = hxui::NewButton(w, inst, S(20), S(478), S(110), S(36), "加入文件", hxui::BtnPrimary, uiAddFiles);
  mw.exp = hxui::NewButton(w, inst, S(142), S(478), S(110), S(36), "解密导出", hxui::BtnGhost, uiExport);
  mw.remove = hxui::NewButton(w, inst, S(264), S(478), S(90), S(36), "移除", hxui::BtnDanger, uiRemove);
  mw.lock = hxui::NewButton(w, inst, S(366), S(478), S(90), S(36), "锁定", hxui::BtnGhost, uiLock);
  mw.openDir = hxui::NewButton(w, inst, S(748), S(478), S(112), S(36), "打开目录", hxui::BtnGhost, [] {
    ShellExecuteW(nullptr, L"open", Widen(mw.boxDir).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  });
  if (hxui::AuditEnabled()) hxui::auditHost(w, true);
}

}  // namespace

bool runUI(std::string* err) {
  // Comes before the first use of S, which sizes the window and its controls.
  hxui::InitDpiCompat();
  mw.inst = GetModuleHandleW(nullptr);
  HICON fallback = LoadIconW(nullptr, IDI_APPLICATION);
  auto [big, small] = winIconPair(fallback);
  std::string dir = exeDir();
  // Beside the executable, or relative to the current folder when its path is unknown. A program
  // in "D:\" gives "D:\vault-box" without a doubled backslash.
  mw.boxDir = dir.empty() ? "vault-box" : dir + (dir.back() == '\\' ? "" : "\\") + "vault-box";
  if (DWORD e = registerWindowClass({kClassName.c_str(), wndMainProc, big, small, CS_HREDRAW | CS_VREDRAW})) {
    *err = "RegisterClassExW 失败: " + SysErrText(e);
    return false;
  }
  mw.hwnd = createSizedWindow(kClassName.c_str(), kTitle, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX,
                              S(kClientW), S(kClientH));
  if (!mw.hwnd) {
    *err = "CreateWindowExW 失败: " + SysErrText(GetLastError());
    return false;
  }
  winIconApply(mw.hwnd, big, small);
  // Controls first, then the handover, then the lock state, which touches nearly every control;
  // only then is the window shown, so it appears with just the lock page.
  createControls();
  mw.ui.attach(mw.hwnd, kHandover);
  applyLockState();
  ShowWindow(mw.hwnd, SW_SHOW);
  UpdateWindow(mw.hwnd);
  runMessageLoop();
  mw.ui.detach();
  return true;
}

}  // namespace hx::vault
