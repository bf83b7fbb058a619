#include "hxui/handover.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "hxui/frame_proc.h"

namespace hxui {
namespace {

// A hidden window that answers only through FrameMessage with a hand-over,
// as a tool window does, and counts the wake-ups and the batches.
struct Host {
  UiHandover queue;
  int wakes = 0, refreshes = 0;
  HWND hwnd = nullptr;

  Host() {
    static const ATOM cls = [] {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = proc;
      wc.hInstance = GetModuleHandleW(nullptr);
      wc.lpszClassName = L"HXUI_HandoverHost";
      return RegisterClassExW(&wc);
    }();
    (void)cls;
    hwnd = CreateWindowExW(0, L"HXUI_HandoverHost", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                           GetModuleHandleW(nullptr), this);
    queue.attach(hwnd);
  }
  ~Host() {
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  static Host* current;
  static LRESULT CALLBACK proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_NCCREATE)
      SetWindowLongPtrW(h, GWLP_USERDATA, LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams));
    auto* self = reinterpret_cast<Host*>(GetWindowLongPtrW(h, GWLP_USERDATA));
    if (!self) return DefWindowProcW(h, msg, wp, lp);
    if (msg == kUiDrain) ++self->wakes;
    current = self;
    const FrameRules rules{.quitOnDestroy = false, .handover = &self->queue, .drained = [] { ++current->refreshes; }};
    if (LRESULT r; FrameMessage(rules, h, msg, wp, lp, &r)) return r;
    return DefWindowProcW(h, msg, wp, lp);
  }

  // Handles what is waiting for this thread's windows.
  void pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  }
};
Host* Host::current = nullptr;

TEST(UiHandover, RunsInOrderOnTheWindowsThreadWithOneWakeUpPerBatch) {
  Host host;
  std::vector<int> seen;
  DWORD uiThread = GetCurrentThreadId(), ranOn = 0;
  std::thread worker([&] {
    for (int i = 0; i < 5; ++i)
      host.queue.postToUi([&, i] {
        seen.push_back(i);
        ranOn = GetCurrentThreadId();
      });
  });
  worker.join();
  EXPECT_TRUE(seen.empty());  // nothing runs before the window's thread drains
  host.pump();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(ranOn, uiThread);
  EXPECT_EQ(host.wakes, 1);
  EXPECT_EQ(host.refreshes, 1);

  // A closure queued by a running one waits for a wake-up of its own.
  host.queue.postToUi([&] {
    seen.push_back(5);
    host.queue.postToUi([&] { seen.push_back(6); });
    EXPECT_EQ(seen.back(), 5);
  });
  host.pump();
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(host.wakes, 3);
  EXPECT_EQ(host.queue.pending(), 0u);
}

TEST(UiHandover, LosesNothingFromManyThreads) {
  Host host;
  constexpr int kThreads = 4, kEach = 3000;
  std::vector<std::vector<int>> got(kThreads);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) host.queue.postToUi([&, t, i] { got[size_t(t)].push_back(i); });
    });
  // Drained while the workers still post, as a window does.
  size_t total = 0;
  for (DWORD start = GetTickCount(); total < size_t(kThreads * kEach) && GetTickCount() - start < 20000;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    host.pump();
    total = 0;
    for (const auto& g : got) total += g.size();
  }
  for (std::thread& w : workers) w.join();
  host.pump();
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(got[size_t(t)].size(), size_t(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(got[size_t(t)][size_t(i)], i) << "thread " << t;
  }
}

TEST(UiHandover, AfterTheWindowIsGoneClosuresWaitForTheNextDrain) {
  int ran = 0;
  {
    Host host;
    DestroyWindow(host.hwnd);  // WM_DESTROY detaches the queue
    std::thread([&] { host.queue.postToUi([&] { ++ran; }); }).join();
    host.pump();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(host.wakes, 0);
    EXPECT_EQ(host.queue.pending(), 1u);

    // A window attached later is woken for what waited.
    Host next;
    host.queue.attach(next.hwnd);
    MSG m;
    EXPECT_TRUE(PeekMessageW(&m, next.hwnd, kUiDrain, kUiDrain, PM_REMOVE));
    EXPECT_EQ(host.queue.drain(), 1u);
    EXPECT_EQ(ran, 1);

    // Whoever drains at the end runs what came after the last window.
    host.queue.detach();
    host.queue.postToUi([&] { ++ran; });
    EXPECT_EQ(host.queue.drain(), 1u);
    EXPECT_EQ(ran, 2);
  }
}

}  // namespace
}  // namespace hxui
