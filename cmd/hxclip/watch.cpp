#include "watch.h"

#include <windows.h>

#include <thread>

#include "clipboard.h"
#include "codec.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::clip {

TickAction WatchState::tick(uint32_t seq, Clock::time_point now, const std::function<bool()>& ownerOK) {
  if (seq == 0) return TickAction::None;
  if (seq != lastSeq) {
    lastSeq = seq;
    pending = true;
    changedAt = now;
    imgRetryAt.reset();
    return TickAction::None;
  }
  if (imgRetryAt && now > *imgRetryAt) {
    imgRetryAt.reset();
    return TickAction::Retry;
  }
  if (pending && now - changedAt >= kSettle && ownerOK()) return TickAction::Capture;
  return TickAction::None;
}

void WatchState::captured(bool rewrote, uint32_t seqNow) {
  if (rewrote) lastSeq = seqNow;
  pending = false;
}

void Watcher::notify() {
  if (!notifyWindow) return;
  if (HWND w = static_cast<HWND>(notifyWindow->load())) PostMessageW(w, WM_APP + 1, 0, 0);
}

void Watcher::saveImage(const std::string& png) {
  Store::SavedImage s;
  // An image that could not be written is still recorded, with its size from
  // the bytes; copying it back then reports the missing image.
  if (Error err = st->saveImage(png, &s)) logInfo("%v", err.text());
  Entry e;
  e.Kind = "image";
  e.Image = s.name;
  e.Width = s.w;
  e.Height = s.h;
  e.Size = int64_t(png.size());
  if (!st->add(std::move(e)).dedup) logInfo("[捕获图片] %dx%d（%d KB）", s.w, s.h, int64_t(png.size()) / 1024);
  notify();
}

bool Watcher::capture(bool allowDIB) {
  if (!ownerResponsive()) return false;
  // Content its source keeps out of clipboard history (a password manager's)
  // is neither recorded nor rewritten.
  if (clipExcluded()) return false;
  std::vector<std::string> files;
  if (clipReadFiles(&files).empty() && !files.empty()) {
    Entry e;
    e.Kind = "files";
    e.Files = files;
    if (!st->add(std::move(e)).dedup) logInfo("[捕获文件] %d 个", int64_t(files.size()));
    notify();
    return false;
  }
  std::string png;
  if (clipReadImagePNG(&png).empty()) {
    std::string dibPNG;
    if (IsClipboardFormatAvailable(CF_DIB) && !clipReadImageDIB(&dibPNG).empty() && clipWritePNGDual(png).empty()) {
      logInfo("[固化剪贴板] PNG+DIB 实数据（原 owner 渲染不稳）");
      saveImage(png);
      return true;
    }
    saveImage(png);
    return false;
  }
  if (clipHasImage()) {
    if (!allowDIB) {
      state.imgRetryAt = Clock::now() + kImageRetry;
      return false;
    }
    if (!clipReadImageDIB(&png).empty()) return false;
    saveImage(png);
    if (clipWritePNGDual(png).empty()) {
      logInfo("[固化剪贴板] PNG+DIB 实数据（补写缺失的 PNG 格式）");
      return true;
    }
    return false;
  }
  std::string text;
  if (clipReadText(&text).empty() && !TrimSpace(text).empty()) {
    Entry e;
    e.Kind = "text";
    e.Text = text;
    e.Size = codePoints(text);
    int64_t n = e.Size;
    if (!st->add(std::move(e)).dedup) logInfo("[捕获文本] %d 字符", n);
    notify();
  }
  return false;
}

void Watcher::step(Clock::time_point now) {
  TickAction a = state.tick(clipSequence(), now, ownerResponsive);
  if (a == TickAction::Retry) {
    if (capture(true)) state.lastSeq = clipSequence();
  } else if (a == TickAction::Capture) {
    bool rewrote = capture(false);
    state.captured(rewrote, rewrote ? clipSequence() : 0);
  }
}

// The listener: a message-only window of the watch thread that the system
// tells of every clipboard change. Null when it cannot be made.
static HWND makeListener() {
  HWND w = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (w && !AddClipboardFormatListener(w)) {
    DestroyWindow(w);
    w = nullptr;
  }
  return w;
}

// Empties the thread's queue; true when it held a clipboard change.
static bool drainQueue() {
  bool changed = false;
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_CLIPBOARDUPDATE) changed = true;
    DispatchMessageW(&m);
  }
  return changed;
}

void Watcher::watchLoop() {
  // Listening starts before the first number is read, so no change falls
  // between the two.
  HWND listener = makeListener();
  state.lastSeq = clipSequence();
  const auto start = Clock::now();
  auto next = start;
  if (!listener) {
    for (;;) {
      next += kTick;
      std::this_thread::sleep_until(next);
      step(Clock::now());
    }
  }
  // The ticks keep the grid they had when they ran every kTick; a tick that
  // would only read an unchanged number with nothing pending is slept
  // through, so the thread waits for a change and wakes on the first tick
  // after it, as that tick would have seen it.
  bool changed = false;
  for (;;) {
    next += kTick;
    for (;;) {
      changed |= drainQueue();
      if (changed || state.pending || state.imgRetryAt) break;
      MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
      auto now = Clock::now();
      if (now >= next) next = start + (now - start) / kTick * kTick + kTick;
    }
    for (;;) {
      changed |= drainQueue();
      auto now = Clock::now();
      if (now >= next) break;
      auto ms = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
      MsgWaitForMultipleObjectsEx(0, nullptr, DWORD(ms), QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    // Cleared before this tick reads the number: a change after the read
    // brings a message of its own.
    changed = false;
    step(Clock::now());
  }
}

}  // namespace hx::clip
