// hx-ocr's main window. The window thread owns every control and the tray
// icon; recognitions and the engine probe run on workers that change the
// display state under uiMu and hand outcomes over through one slot.
#include "window.h"

#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "clip.h"
#include "config.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/tray.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/handover.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "hxui/toolwin.h"
#include "source.h"

namespace hx::ocr {

namespace {

// Private messages sent to wndProc. Workers post them instead of touching controls, which belong
// to the window thread.
constexpr UINT kOutcomeMsg = WM_APP + 1, kSlowMsg = WM_APP + 2, kRepaintMsg = WM_APP + 3, kTrayMsg = WM_APP + 4;
// Compared with the low word of WM_COMMAND's wParam, so a control that sends the same number would
// trigger the menu action.
constexpr UINT kMenuOpen = 2001, kMenuQuit = 2002;
constexpr int kMinW = 720, kMinH = 460;

using hxui::S;

// Carries one finished recognition to the window thread. When err is empty, res must be set,
// because onOCRFinished dereferences it without a check. The fields are filled by position in
// uiStartOCR and postOutcome, so their order must not change alone.
struct Outcome {
  int seq = 0;
  std::optional<Recognition> res;
  std::string err, source, path;
  int w = 0, h = 0;
};

// What the window shows, written by workers as well as the window thread:
// guarded by Main::uiMu.
struct Display {
  // uiStartOCR copies this image for its worker, so the source can be replaced or cleared while a
  // recognition runs.
  std::optional<Image> img;
  std::string imgPath, imgSource;
  int imgW = 0, imgH = 0;
  // Four bytes a pixel with the bottom row first, the layout drawPreview passes to StretchDIBits.
  std::vector<uint8_t> thumb;
  int thumbW = 0, thumbH = 0;
  // When empty, paintMain describes the current source in its place.
  std::string hint;
  // 0 is neutral, 1 a notice, 2 success and 3 failure; hintColour maps them to colours.
  int hintKind = 0;
  std::optional<Recognition> result;
  std::string resultBadge = "等待识别", engineBadge = "Offline · Windows OCR";
  bool engineFailed = false;  // the probe found no engine: its badge is an error
  std::string emptyTitle = "还没有识别结果", emptySub = "选择图片来源后点「开始识别」";
  // Set by uiStartOCR and cleared by onOCRFinished. While it is set, another start is ignored.
  bool busy = false;
  bool shown = false;  // a recognition's outcome (text, none found or failure) is on show
  // Number of the latest run started from the window; an outcome with another non-negative number
  // is stale.
  int taskSeq = 0;
};

// Process-wide: the main window's state (one window of the process; its window
// procedure, a system callback, and the recognitions' threads reach it here).
struct Main {
  // Atomic because workers read it without uiMu. It is null until runWindow has made the window
  // and again once the message loop ends, so users test it first.
  std::atomic<HWND> hwnd{nullptr};
  HINSTANCE inst = nullptr;
  HICON small = nullptr;
  hxui::Button *btnStart = nullptr, *btnClearSrc = nullptr;
  // Filled in a fixed order: start, copy, save, clear, help. syncButtons picks buttons by index,
  // so reordering the labels in createControls means changing the indexes too.
  std::vector<hxui::Button*> footer;
  hxui::Edit* result = nullptr;
  // Set by computePositions, which must run before createControls, layout and painting use them.
  int btnY = 0, hintY = 0, srcCardH = 0, cardY = 0, cardLabelY = 0, editY = 0;
  int port = 0;
  int srcRight = 0;  // right edge of the last source button

  // Not recursive. setHint and syncButtons lock it themselves, so they must be called after the
  // caller's own lock is released; this is why the lock sits in small inner blocks throughout.
  std::mutex uiMu;
  Display ui;
  hxui::UiHandover handover;  // finished recognitions, run on the window thread
};
Main m;

HFONT smallFont() { return hxui::FontAt(S(17), 400, L"Microsoft YaHei UI"); }
HFONT bodyFont() { return hxui::FontAt(S(19), 400, L"Microsoft YaHei UI"); }

// Passes FALSE for erasing since paintMain fills the whole client area itself.
void repaint() {
  if (HWND h = m.hwnd.load()) InvalidateRect(h, nullptr, FALSE);
}

// Counts UTF-8 bytes that are not continuation bytes (10xxxxxx), so each character counts once:
// "你好" is six bytes, two of them lead bytes, giving 2.
int64_t codePoints(const std::string& s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// paintMain draws the empty state when this box is hidden, so a change here needs the repaint as
// well.
void showResultBox(bool on) {
  if (!m.result) return;
  ShowWindow(m.result->Box, on ? SW_SHOW : SW_HIDE);
  repaint();
}

// The row keeps 12 units below its 36-unit buttons but doesn't rise above 300. Unscaled, a height
// of 640 gives 592, and a height of 330 gives 300 instead of 282.
int footerY(int H) { return std::max(H - S(36) - S(12), S(300)); }

void layout() {
  HWND h = m.hwnd.load();
  // WM_SIZE can arrive while the window is being created, before its handle is stored or its
  // controls exist.
  if (!h || !m.result) return;
  const SIZE c = hxui::ClientSize(h);
  const int fy = footerY(c.cy);
  int x = S(20);
  for (hxui::Button* b : m.footer) {
    // Its label's width, as it was made: the window's own rectangle is in
    // screen pixels, larger than these units under an enlarged scale.
    const int bw = hxui::ButtonWidth(b->Text(), "");
    MoveWindow(b->Hwnd, x, fy, bw, S(36), TRUE);
    x += bw + S(8);
  }
  MoveWindow(m.result->Box, S(36), m.editY, c.cx - S(72), std::max(fy - m.editY - S(16), S(100)), TRUE);
  m.result->layout();
  repaint();
}

// A button is enabled only while what it acts on exists: 开始识别 needs a
// source and an engine, the result's buttons a result, 清空来源 a source.
void syncButtons() {
  // createControls assigns btnStart after the footer is full, so a non-null pointer also means the
  // indexes below are valid.
  if (!m.btnStart) return;
  bool img, engine, text, shown;
  {
    // Copies the facts under the lock and updates the buttons after it, so messages caused by
    // SetEnabled can't meet a held mutex.
    std::lock_guard<std::mutex> l(m.uiMu);
    img = m.ui.img.has_value();
    engine = !m.ui.engineFailed;
    // Text of nothing but spaces counts as none for copy and save, while clearing stays possible
    // for a failure message too, through shown.
    text = m.ui.result && !TrimSpace(m.ui.result->Text).empty();
    shown = m.ui.shown;
  }
  m.btnStart->SetEnabled(img && engine);
  m.btnClearSrc->SetEnabled(img);
  m.footer[1]->SetEnabled(text);
  m.footer[2]->SetEnabled(text);
  m.footer[3]->SetEnabled(shown);
}

void setSourceImage(Image img, const std::string& path, const std::string& label) {
  std::vector<uint8_t> thumb;
  int tw = 0, th = 0;
  // Built before taking the lock so that scaling a large image doesn't hold up painting.
  buildThumb(img, 160, 76, &thumb, &tw, &th);
  // Read now because img is moved from below, and the hint and the log still need its size.
  const int w = img.w, h = img.h;
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    m.ui.img = std::move(img);
    m.ui.imgPath = path, m.ui.imgSource = label, m.ui.imgW = w, m.ui.imgH = h;
    m.ui.thumb = std::move(thumb), m.ui.thumbW = tw, m.ui.thumbH = th;
  }
  setHint(Format("已载入：%s · %d×%d，点「开始识别」", baseName(path), w, h), 2);
  syncButtons();
  logInfo("载入图片：source=%s path=%s size=%dx%d", label, path, w, h);
}

void uiUseClipboard() {
  Image img;
  std::string path;
  if (std::string e = clipboardImage(m.hwnd.load(), &img, &path); !e.empty()) {
    setHint(e, 3);
    LogLine("剪贴板取图失败：" + e);
    return;
  }
  setSourceImage(std::move(img), path, "剪贴板图片");
}

// Cancelling and failing both return an empty string, so the caller stops without a message.
std::string pickOpenFile(HWND owner, const std::string& title) {
  static const wchar_t filter[] =
      L"图片文件 (*.png;*.jpg;*.jpeg;*.bmp;*.gif)\0*.png;*.jpg;*.jpeg;*.bmp;*.gif\0所有文件 (*.*)\0*.*\0";
  // Large enough for long paths. The dialog fails if the chosen path doesn't fit the size given in
  // nMaxFile.
  std::vector<wchar_t> buf(32768, 0);
  const std::wstring t = Widen(title);
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = owner;
  o.lpstrFilter = filter;
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrTitle = t.c_str();
  o.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_FILEMUSTEXIST;
  return GetOpenFileNameW(&o) ? Narrow(buf.data()) : "";
}

std::string pickSaveFile(HWND owner, const std::string& title, const std::string& def) {
  static const wchar_t filter[] = L"文本文件 (*.txt)\0*.txt\0所有文件 (*.*)\0*.*\0";
  std::vector<wchar_t> buf(32768, 0);
  // The buffer is input as well: the dialog opens with the name found in it. Cutting to one less
  // than its size keeps a terminating zero.
  const std::wstring d = Widen(def).substr(0, buf.size() - 1);
  std::copy(d.begin(), d.end(), buf.begin());
  const std::wstring t = Widen(title);
  OPENFILENAMEW o{};
  o.lStructSize = sizeof o;
  o.hwndOwner = owner;
  o.lpstrFilter = filter;
  o.lpstrFile = buf.data();
  o.nMaxFile = DWORD(buf.size());
  o.lpstrTitle = t.c_str();
  o.lpstrDefExt = L"txt";
  o.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
  return GetSaveFileNameW(&o) ? Narrow(buf.data()) : "";
}

// Shared by the file dialog, the latest screenshot and dropped files. A failed decode returns
// before setSourceImage, so the previous source stays usable. logFmt must take two values, the
// path and then the error.
void loadFile(const std::string& path, const std::string& label, const char* logFmt) {
  Image img;
  if (std::string e = decodeImageFile(path, &img); !e.empty()) {
    setHint(e, 3);
    logInfo(logFmt, path, e);
    return;
  }
  setSourceImage(std::move(img), path, label);
}

void uiChooseFile() {
  const std::string p = pickOpenFile(m.hwnd.load(), "选择要识别的图片");
  if (!p.empty()) loadFile(p, "本地图片", "打开图片失败：%s %v");
}

void uiUseLatestShot() {
  std::string path;
  // The folder setting is read on each click, and finding no screenshot is a notice (kind 1), not
  // an error.
  if (std::string e = latestShotImage(getConfig().shot_dir, &path); !e.empty()) {
    setHint(e, 1);
    LogLine("读取 hx-shot 截图失败：" + e);
    return;
  }
  loadFile(path, "hx-shot 最近截图", "打开 hx-shot 截图失败：%s %v");
}

void onDropFiles(HDROP drop) {
  // Index 0 takes the first file of a drop and ignores the others. With no buffer the call returns
  // the length without its terminating zero, hence n + 1 for the copy and the resize back to n.
  const UINT n = DragQueryFileW(drop, 0, nullptr, 0);
  std::wstring name;
  if (n > 0) {
    name.assign(n + 1, L'\0');
    DragQueryFileW(drop, 0, name.data(), n + 1);
    name.resize(n);
  }
  // Frees the drop's memory, so the name has to be copied out before this.
  DragFinish(drop);
  if (!name.empty()) loadFile(Narrow(name), "拖拽图片", "拖拽图片失败：%s %v");
}

// Leaves the result and a running recognition alone, since the worker holds its own copy of the
// image.
void uiClearSource() {
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    m.ui.img.reset();
    m.ui.imgPath.clear(), m.ui.imgSource.clear(), m.ui.imgW = m.ui.imgH = 0;
    m.ui.thumb.clear(), m.ui.thumbW = m.ui.thumbH = 0;
    m.ui.hint.clear();
  }
  setHint("已清空图片来源", 0);
  LogLine("清空图片来源");
  syncButtons();
}

// Runs on the window thread: takes a copy of the image, marks the run as busy, and starts two
// detached threads, one that reminds after a second and one that recognises. The outcome returns
// through postOutcome to onOCRFinished, which ends the busy state.
void uiStartOCR() {
  std::optional<Image> img;
  appConfig cfg;
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    if (m.ui.busy) return;
    img = m.ui.img;
    cfg = getConfig();
  }
  if (!img) {
    setHint("请先选择图片来源：剪贴板 / 本地图片 / hx-shot 最近截图", 1);
    LogLine("拒绝识别：未选择图片");
    return;
  }
  int seq = 0;
  std::string label, path;
  int w = 0, h = 0;
  {
    // Letting go of the lock since the image was copied is harmless to the match between image and
    // label, because the source fields are written on the window thread, which is here.
    std::lock_guard<std::mutex> l(m.uiMu);
    m.ui.busy = true;
    seq = ++m.ui.taskSeq;
    m.ui.hint.clear(), m.ui.hintKind = 0;
    m.ui.resultBadge = "识别中…";
    label = m.ui.imgSource, path = m.ui.imgPath, w = m.ui.imgW, h = m.ui.imgH;
  }
  m.btnStart->SetLoading(true, "识别中…");
  repaint();
  // If this same run is still going after a second, asks the window to set the loading state
  // again. Comparing seq keeps an old timer from acting on a newer run.
  std::thread([seq] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::lock_guard<std::mutex> l(m.uiMu);
    if (m.ui.busy && m.ui.taskSeq == seq)
      if (HWND hw = m.hwnd.load()) PostMessageW(hw, kSlowMsg, 0, 0);
  }).detach();
  // Everything the worker needs is moved or copied into it, since uiStartOCR returns while it is
  // still running.
  std::thread([img = std::move(*img), lang = cfg.language, seq, label, path, w, h] {
    const auto start = std::chrono::steady_clock::now();
    Outcome o{seq, std::nullopt, "", label, path, w, h};
    Recognition r;
    std::string e;
    // An exception leaving a thread would end the process. Turned into an error text, it reaches
    // the window like other failures and the busy state is cleared.
    try {
      e = Recognize(&img, lang, &r);
    } catch (const std::exception& ex) {
      e = std::string("识别失败：") + ex.what();
    }
    const int64_t ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    if (!e.empty()) {
      LogLine(Format("识别失败：lang=%s err=%v", lang, e));
      o.err = e;
    } else {
      const std::string cut = r.Text.size() > 200 ? r.Text.substr(0, 200) + "…" : r.Text;
      logInfo("识别完成：lang=%s 耗时=%dms 行数=%d 字数=%d 文本=%q", r.Language, ms, r.Lines.size(), codePoints(r.Text),
              cut);
      o.res = std::move(r);
    }
    postOutcome(std::move(o.res), o.err, o.seq, o.source, o.path, o.w, o.h);
  }).detach();
}

// Called on the window thread by the handover. It drops stale outcomes, ends the busy state, then
// shows one of three endings: failure, text, or nothing found.
void onOCRFinished(const Outcome* o) {
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    // A negative seq passes, for outcomes that aren't runs of this window. Such an outcome also
    // clears busy, so run 4 may start while run 3 still works; run 3 then arrives with 3 != 4 and
    // is dropped before it can end run 4's busy state.
    if (o->seq >= 0 && o->seq != m.ui.taskSeq) return;  // a stale run of the window
    m.ui.busy = false;
    m.ui.shown = true;
  }
  m.btnStart->SetLoading(false, "");
  if (!o->err.empty()) {
    {
      std::lock_guard<std::mutex> l(m.uiMu);
      m.ui.emptyTitle = "识别失败", m.ui.emptySub = o->err, m.ui.resultBadge = "识别失败";
    }
    setHint(o->err, 3);
    showResultBox(false);
    syncButtons();
    return;
  }
  const Recognition& r = *o->res;
  const int64_t chars = codePoints(r.Text);
  // Nanoseconds to seconds: 1230000000 shows as 1.23.
  const double secs = double(r.ElapsedNs) / 1e9;
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    m.ui.result = r;
    m.ui.resultBadge = Format("耗时 %.2fs · %d 行 · %d 字", secs, r.Lines.size(), chars);
  }
  if (!TrimSpace(r.Text).empty()) {
    // The edit box gets a converted copy for its line breaks; copying and saving use the text kept
    // in m.ui.result.
    m.result->SetText(hxui::crlf(r.Text));
    showResultBox(true);
    setHint(Format("识别完成：%d 行 · %d 字 · %.2f 秒（语言 %s）", r.Lines.size(), chars, secs, r.Language), 2);
  } else {
    {
      std::lock_guard<std::mutex> l(m.uiMu);
      m.ui.emptyTitle = "未识别到文字", m.ui.emptySub = "请换更清晰的图片，或确认图片中确实含有文字";
    }
    setHint("未识别到文字，请换一张更清晰的图片", 1);
    showResultBox(false);
  }
  syncButtons();
  repaint();
}

// Returns a copy so that callers can wait on the clipboard or a dialog without holding uiMu.
std::string resultText() {
  std::lock_guard<std::mutex> l(m.uiMu);
  return m.ui.result ? m.ui.result->Text : "";
}

void uiCopyResult() {
  const std::string t = resultText();
  if (TrimSpace(t).empty()) return setHint("还没有可复制的内容，请先识别图片", 1);
  if (std::string e = clipboardSetText(m.hwnd.load(), t); !e.empty()) {
    setHint("复制失败：" + e, 3);
    LogLine("复制结果失败：" + e);
    return;
  }
  setHint(Format("已复制 %d 个字符到剪贴板", codePoints(t)), 2);
}

void uiSaveResult() {
  const std::string t = resultText();
  if (TrimSpace(t).empty()) return setHint("还没有可保存的内容，请先识别图片", 1);
  SYSTEMTIME st;
  GetLocalTime(&st);
  const std::string def =
      appDataDir() + "\\" +
      Format("识别结果_%04d%02d%02d_%02d%02d%02d.txt", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
  std::string p = pickSaveFile(m.hwnd.load(), "另存识别结果", def);
  if (p.empty()) return;
  const size_t sep = p.find_last_of("\\/"), dot = p.rfind('.');
  // Adds the extension when the last path part has no dot. In "D:\v1.2\out" the last dot lies
  // before the last separator, so it becomes "out.txt", while "D:\out.md" stays as it is.
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) p += ".txt";
  std::string err;
  if (!WriteFileAtomic(p, t, &err)) {
    setHint("保存失败：" + err, 3);
    logInfo("保存文本失败：%s %v", p, err);
    return;
  }
  setHint("已保存到：" + p, 2);
  LogLine("保存识别结果：" + p);
}

// Leaves busy and taskSeq alone, so a recognition still running will show its outcome when it
// ends.
void uiClearResult() {
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    m.ui.result.reset();
    m.ui.shown = false;
    m.ui.resultBadge = "等待识别", m.ui.emptyTitle = "还没有识别结果", m.ui.emptySub = "选择图片来源后点「开始识别」";
    m.ui.hint.clear(), m.ui.hintKind = 0;
  }
  m.result->SetText("");
  showResultBox(false);
  setHint("已清空识别结果", 0);
  syncButtons();
}

void uiShowAIHelp() { openAIHelpWindow(m.port); }

// Asks for the languages on a worker. Until it answers, engineFailed is false and the start button
// depends on the image alone. The worker changes Display under the lock and posts kRepaintMsg,
// whose handler updates the buttons on the window thread.
void probeEngineAsync() {
  std::thread([] {
    std::vector<std::string> tags;
    const std::string e = AvailableLanguages(&tags);
    {
      std::lock_guard<std::mutex> l(m.uiMu);
      m.ui.engineFailed = !e.empty();
      if (!e.empty()) m.ui.engineBadge = "引擎不可用";
      else if (tags.empty()) m.ui.engineBadge = "离线 · Windows OCR";
      else {
        std::string j;
        for (size_t i = 0; i < tags.size(); ++i) j += (i ? " / " : "") + tags[i];
        m.ui.engineBadge = "离线 · " + j;
      }
    }
    if (!e.empty()) LogLine("OCR 引擎探测失败：" + e);
    else {
      std::string j;
      for (size_t i = 0; i < tags.size(); ++i) j += (i ? ", " : "") + tags[i];
      LogLine("OCR 可用语言：" + j);
    }
    if (HWND h = m.hwnd.load()) PostMessageW(h, kRepaintMsg, 0, 0);
  }).detach();
}

// Stacks the rows from measured line heights, each position building on the one before. Unscaled
// and with both line heights 20: l17 is 22, btnY 96, hintY 140, srcCardH max(104, 112) = 112,
// cardY 180, cardLabelY 192 and editY 222.
void computePositions() {
  const int l17 = hxui::TextLineHeight(smallFont()) + S(2);
  const int h19 = hxui::TextLineHeight(bodyFont());
  m.btnY = S(66) + l17 + S(8);
  m.hintY = m.btnY + S(36) + S(8);
  // The source card holds the hint line under its buttons, with room below
  // it; the result card follows with the same gap as above the source card.
  m.srcCardH = std::max(S(104), m.hintY + h19 + S(8) - S(56));
  m.cardY = S(56) + m.srcCardH + S(12);
  m.cardLabelY = m.cardY + S(12);
  m.editY = m.cardLabelY + l17 + S(8);
}

// Needs m.hwnd and the computed positions. Positions and sizes of the result box and the footer
// are provisional, as layout sets them right after.
void createControls() {
  const HWND w = m.hwnd.load();
  struct Def {
    const char* label;
    int variant;
    void (*fn)();
  };
  const Def sources[] = {{"粘贴剪贴板图片", hxui::BtnGhost, uiUseClipboard},
                         {"选择本地图片…", hxui::BtnGhost, uiChooseFile},
                         {"hx-shot 最近截图", hxui::BtnGhost, uiUseLatestShot},
                         {"清空来源", hxui::BtnGhost, uiClearSource}};
  int x = S(36);
  for (const Def& d : sources) {
    const int bw = hxui::ButtonWidth(d.label, "");
    hxui::Button* b = hxui::NewButton(w, m.inst, x, m.btnY, bw, S(36), d.label, d.variant, d.fn);
    b->Surface = hxui::CARD;
    // The window has no box to type into: its first source takes the keys.
    if (d.fn == uiUseClipboard) hxui::SetInitialFocus(w, b->Hwnd);
    if (d.fn == uiClearSource) m.btnClearSrc = b;
    // After the loop this holds the right edge of the last button, from which paintMain keeps the
    // preview clear.
    m.srcRight = x + bw;
    x += bw + S(8);
  }
  hxui::EditOptions eo;
  eo.Placeholder = "识别结果会显示在这里";
  eo.Multiline = true;
  eo.ReadOnly = true;
  m.result = hxui::NewEdit(w, m.inst, S(36), m.editY, S(600), S(200), eo);
  // Hidden until there is text, so the painted empty state shows in its place.
  ShowWindow(m.result->Box, SW_HIDE);
  const Def footer[] = {{"开始识别", hxui::BtnPrimary, uiStartOCR},
                        {"复制", hxui::BtnGhost, uiCopyResult},
                        {"另存为 .txt", hxui::BtnGhost, uiSaveResult},
                        {"清空结果", hxui::BtnGhost, uiClearResult},
                        {"AI 说明", hxui::BtnGhost, uiShowAIHelp}};
  x = S(20);
  for (const Def& d : footer) {
    const int bw = hxui::ButtonWidth(d.label, "");
    hxui::Button* b = hxui::NewButton(w, m.inst, x, S(560), bw, S(36), d.label, d.variant, d.fn);
    m.footer.push_back(b);
    x += bw + S(8);
  }
  m.btnStart = m.footer[0];
  syncButtons();
}

COLORREF hintColour(int kind) {
  switch (kind) {
    case 1: return hxui::AMBER;
    case 2: return hxui::GREEN;
    case 3: return hxui::RED;
    default: return hxui::MUTED;
  }
}

void drawPreview(HDC dc, int x, int y, int w, int h, const std::vector<uint8_t>& thumb, int tw, int th) {
  hxui::FillRounded(dc, hxui::BG2, x, y, w, h, 8);
  hxui::StrokeRounded(dc, hxui::BORDER, 1, x, y, w, h, 8);
  // The size test also keeps the divisions below from dividing by zero.
  if (thumb.empty() || tw <= 0 || th <= 0) {
    hxui::Text(dc, "暂无图片", hxui::Rect(x, y, w, h), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
               hxui::MUTED, smallFont());
    return;
  }
  // Fits the thumbnail inside a 4-unit margin and keeps its proportions. Cross-multiplying
  // compares them without division: for 76x76 in 152x76, 76*76 is less than 76*152, so the height
  // is filled, the width becomes 76 and 38 are left on each side.
  const int bw = w - S(8), bh = h - S(8);
  int dw, dh;
  if (tw * bh < th * bw) dh = bh, dw = tw * bh / th;
  else dw = bw, dh = th * bw / tw;
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = tw;
  // A positive height tells GDI that the rows run from the bottom up.
  bi.bmiHeader.biHeight = th;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  SetStretchBltMode(dc, HALFTONE);
  StretchDIBits(dc, x + S(4) + (bw - dw) / 2, y + S(4) + (bh - dh) / 2, dw, dh, 0, 0, tw, th, thumb.data(), &bi,
                DIB_RGB_COLORS, SRCCOPY);
}

// Copies what it shows under the lock and draws afterwards, so workers don't wait for painting and
// the texts come from one moment.
void paintMain(HWND hwnd) {
  hxui::ClientPaint paint(hwnd);
  HDC dc = paint.dc();
  const int W = paint.w(), H = paint.h();
  std::string resBadge, engBadge, hint, emptyTitle, emptySub, srcPath, srcLabel;
  int kind = 0, iw = 0, ih = 0, tw = 0, th = 0;
  bool hasImg = false, engFailed = false;
  std::vector<uint8_t> thumb;
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    resBadge = m.ui.resultBadge, engBadge = m.ui.engineBadge, hint = m.ui.hint, kind = m.ui.hintKind;
    engFailed = m.ui.engineFailed;
    emptyTitle = m.ui.emptyTitle, emptySub = m.ui.emptySub, srcPath = m.ui.imgPath, srcLabel = m.ui.imgSource;
    hasImg = m.ui.img.has_value(), iw = m.ui.imgW, ih = m.ui.imgH;
    thumb = m.ui.thumb, tw = m.ui.thumbW, th = m.ui.thumbH;
  }
  hxui::FillSolid(dc, hxui::BG, hxui::Rect(0, 0, W, H));
  hxui::DrawPanelTitle(dc, S(20), S(14), "禾岫截图取字");
  const int wres = hxui::TextSize(dc, resBadge, hxui::FontSmall()).cx;
  const int weng = hxui::TextSize(dc, engBadge, hxui::FontSmall()).cx;
  hxui::DrawBadge(dc, W - wres - S(40), S(20), resBadge, hxui::ACCENT);
  hxui::DrawBadge(dc, W - wres - weng - S(68), S(20), engBadge, engFailed ? hxui::RED : hxui::GREEN);
  hxui::DrawCard(dc, S(20), S(56), W - S(40), m.srcCardH, 10);
  hxui::DrawLabel(dc, S(36), S(66), "取字来源", hxui::MUTED);
  // The source buttons keep their natural widths; the preview gives way to
  // them rather than covering the last one.
  const int px = std::max(W - S(216), m.srcRight + S(12));
  drawPreview(dc, px, S(68), std::max(W - S(44) - px, S(60)), S(84), thumb, tw, th);
  if (hint.empty()) {
    hint = hasImg ? Format("当前来源：%s · %d×%d", srcPath.empty() ? srcLabel : srcPath, iw, ih)
                  : "当前来源：未选择 · 支持剪贴板图片 / 拖拽本地图片 / hx-shot 最近截图";
    // Resets the colour, since uiClearSource empties the hint without touching its kind.
    kind = 0;
  }
  hxui::DrawHintW(dc, S(36), m.hintY, px - S(8) - S(36), hint, hintColour(kind));
  const int fy = footerY(H);
  // The same bounds as the result box in layout; change both together or the box leaves its card.
  const int cardH = std::max(fy - m.cardY - S(16), S(100));
  hxui::DrawCard(dc, S(20), m.cardY, W - S(40), cardH, 10);
  hxui::DrawLabel(dc, S(36), m.cardLabelY, "识别结果", hxui::MUTED);
  // Reads the box's own style because IsWindowVisible would also be false while the main window is
  // hidden.
  if (!m.result || !(GetWindowLongW(m.result->Box, GWL_STYLE) & WS_VISIBLE)) {
    hxui::EmptyState es{"T", emptyTitle, emptySub};
    es.DrawCentered(dc, S(36), m.editY, W - S(72), m.cardY + cardH - S(16) - m.editY);
  }
  const std::string note = "离线识别 · 图片不上传";
  // Measured in the font the hint is drawn in, so its right edge stays 20 in.
  hxui::DrawHint(dc, W - hxui::TextSize(dc, note, hxui::FontUI()).cx - S(20), fy + S(10), note, hxui::MUTED);
}

LRESULT CALLBACK wndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_DESTROY: {
      // The icon is identified by window and uID, which must match trayAdd, or it would linger in
      // the tray. PostQuitMessage then lets runMessageLoop return.
      NOTIFYICONDATAW d{};
      d.cbSize = sizeof d;
      d.hWnd = hwnd;
      d.uID = 0;
      Shell_NotifyIconW(NIM_DELETE, &d);
      m.handover.detach();
      PostQuitMessage(0);
      return 0;
    }
    case WM_SIZE:
      // The handle is still null for a WM_SIZE sent during creation, which skips the clamp.
      if (m.hwnd.load() && hxui::ClampClientMin(hwnd, kMinW, kMinH)) return 0;
      layout();
      return 0;
    case WM_PAINT: paintMain(hwnd); return 0;
    // Closing hides the window and leaves the process in the tray; the tray menu's quit command
    // destroys it.
    case WM_CLOSE: ShowWindow(hwnd, SW_HIDE); return 0;
    // Claims the background is erased, because paintMain covers it; erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: hxui::SetMinTrack(lp, kMinW, kMinH); return 0;
    case WM_TIMER:
      if (hxui::HandleTimer(hwnd, msg, wp, lp)) return 0;
      break;
    case WM_COMMAND:
      if (LOWORD(wp) == kMenuOpen) {
        showMain(hwnd);
        return 0;
      }
      if (LOWORD(wp) == kMenuQuit) {
        DestroyWindow(hwnd);
        return 0;
      }
      break;
    case WM_DROPFILES: onDropFiles(reinterpret_cast<HDROP>(wp)); return 0;
    case kOutcomeMsg: m.handover.drain(); return 0;
    case kSlowMsg: {
      bool busy;
      {
        std::lock_guard<std::mutex> l(m.uiMu);
        // Checked again, as the run may have ended between posting and handling.
        busy = m.ui.busy;
      }
      if (busy) m.btnStart->SetLoading(true, "识别中…");
      return 0;
    }
    case kRepaintMsg:
      syncButtons();  // the engine probe may have found no engine
      repaint();
      return 0;
    case kTrayMsg: {
      // The tray icon's callback carries the mouse message in lParam.
      const UINT mouse = LOWORD(lp);
      if (mouse == WM_LBUTTONUP || mouse == WM_LBUTTONDBLCLK) showMain(hwnd);
      else if (mouse == WM_RBUTTONUP) trayMenu(hwnd);
      return 0;
    }
    default: break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void trayAdd(HWND hwnd, HICON icon) {
  NOTIFYICONDATAW d{};
  d.cbSize = sizeof d;
  d.hWnd = hwnd;
  d.uID = 0;
  d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  d.uCallbackMessage = kTrayMsg;
  d.hIcon = icon;
  const std::wstring tip = Widen("禾岫截图取字 - 离线图片取字工具");
  // szTip holds 128 characters and d starts zeroed, so copying at most 127 keeps the terminating
  // zero.
  wcsncpy(d.szTip, tip.c_str(), 127);
  Shell_NotifyIconW(NIM_ADD, &d);
}

}  // namespace

// Usable from workers too, as it takes the lock and merely invalidates the window. The caller must
// not hold uiMu.
void setHint(const std::string& text, int kind) {
  {
    std::lock_guard<std::mutex> l(m.uiMu);
    m.ui.hint = text, m.ui.hintKind = kind;
  }
  repaint();
}

void postOutcome(std::optional<Recognition> res, const std::string& err, int seq, const std::string& source,
                 const std::string& path, int w, int h) {
  // Shared ownership keeps the outcome alive until the window thread has run the posted call, long
  // after this function returns.
  auto o = std::make_shared<const Outcome>(Outcome{seq, std::move(res), err, source, path, w, h});
  m.handover.postToUi([o] { onOCRFinished(o.get()); });
}

// Posts instead of calling, so the buttons are updated on the window thread whichever thread
// changed the settings.
void settingsChanged() {
  if (HWND hw = m.hwnd.load()) PostMessageW(hw, kRepaintMsg, 0, 0);
}

void showMain(HWND hwnd) {
  // Restoring brings a minimised window back to its size, which SW_SHOW alone would not do.
  ShowWindow(hwnd, SW_RESTORE);
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
}

void trayMenu(HWND hwnd) { showTrayMenu(hwnd, kMenuOpen, kMenuQuit); }

// Blocks until the window is destroyed, and returns early if the class or the window can't be
// made. The order matters: positions before controls, the stored handle before createControls and
// layout read it, and the handover attached before a button can start a recognition.
void runWindow(int port) {
  hxui::InitDpiCompat();
  m.inst = GetModuleHandleW(nullptr);
  m.port = port;
  auto [big, small] = winIconPair(LoadIconW(nullptr, IDI_APPLICATION));
  m.small = small;
  static const wchar_t cls[] = L"HexiuHxOcrMain";
  if (DWORD e = registerWindowClass({cls, wndProc, big, small, CS_HREDRAW | CS_VREDRAW});
      e != 0 && e != ERROR_CLASS_ALREADY_EXISTS)
    return;
  HWND h = createSizedWindow(cls, "禾岫截图取字", WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX, 880, 640);
  if (!h) return;
  enableDarkTitleBar(h);
  winIconApply(h, big, small);
  DragAcceptFiles(h, TRUE);
  computePositions();
  m.hwnd = h;
  m.handover.attach(h, kOutcomeMsg);
  createControls();
  layout();
  trayAdd(h, small);
  logInfo("启动完成：窗口类=%s 端口=%d 数据目录=%s", "HexiuHxOcrMain", port, appDataDir());
  if (hxui::AuditEnabled()) hxui::AuditHost(h);
  ShowWindow(h, SW_SHOW);
  UpdateWindow(h);
  // Started once the window is on screen, so a slow engine doesn't delay it.
  probeEngineAsync();
  runMessageLoop();
  // Detached workers may outlast the loop; a null handle stops them from posting to a window that
  // is gone.
  m.hwnd = nullptr;
}

}  // namespace hx::ocr
