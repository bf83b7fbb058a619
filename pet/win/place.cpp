/*
 * Lines up the placing of pet windows through a named mutex and finds a free spot by measuring the
 * suite's existing windows.
 */
#include "pet/win/place.h"

namespace hx::pet {

PetPlaceLock::PetPlaceLock() {
  mutex_ = CreateMutexW(nullptr, FALSE, L"Local\\HexiuPetPlace");
  if (!mutex_) return;
  // Another pet holds it only while it makes its window: a few milliseconds.
  DWORD r = WaitForSingleObject(mutex_, 3000);
  // An abandoned mutex, whose owner ended without releasing it, still passes to this thread, so it
  // counts as held.
  held_ = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

PetPlaceLock::~PetPlaceLock() { release(); }

void PetPlaceLock::release() {
  if (held_) ReleaseMutex(mutex_);
  if (mutex_) CloseHandle(mutex_);
  // Cleared so that the destructor's call after an early release does nothing.
  held_ = false;
  mutex_ = nullptr;
}

std::vector<Rect> suitePetRects() {
  std::vector<Rect> out;
  for (const wchar_t* cls : kSuitePetClasses)
    for (HWND w = FindWindowExW(nullptr, nullptr, cls, nullptr); w; w = FindWindowExW(nullptr, w, cls, nullptr)) {
      RECT r{};
      if (GetWindowRect(w, &r)) out.push_back({r.left, r.top, r.right, r.bottom});
    }
  return out;
}

Point freePetSpotOnScreen(Point want, int w, int h) {
  Rect screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  return freePetSpot(want, w, h, suitePetRects(), screen, kPetGap);
}

}  // namespace hx::pet
