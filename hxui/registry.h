#pragma once
// The two registries every toolkit control keeps: its window class, registered
// once per module instance, and the map from a window handle to the control
// object, each under a mutex of its own. A control passes its object as the
// creation parameter; Attach picks it up on WM_NCCREATE, so every message of
// the window, the creation messages included, reaches the right object.
#include <windows.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace hxui {

class ClassRegistry {
 public:
  // Registers the class for wc.hInstance unless done before. The instance
  // counts as registered whatever the registration returns: it is not retried.
  void Ensure(const WNDCLASSEXW& wc) {
    std::lock_guard lk(mu_);
    if (!done_.insert(wc.hInstance).second) return;
    RegisterClassExW(&wc);
  }

 private:
  std::mutex mu_;
  std::unordered_set<HINSTANCE> done_;
};

template <class T>
class WindowRegistry {
 public:
  // Call first in the window procedure. Returns the object of the window, or
  // nullptr for a window without one (its messages go to DefWindowProcW).
  // The entry is dropped when the window is finally destroyed, so a later
  // window that gets the same handle value never reaches a stale object;
  // the object itself stays alive for whoever still holds it.
  T* Attach(HWND hwnd, UINT msg, LPARAM lp) {
    std::lock_guard lk(mu_);
    if (msg == WM_NCCREATE) {
      auto* obj = static_cast<T*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
      if (obj) {
        obj->Hwnd = hwnd;
        map_[hwnd] = obj;
      }
      return obj;
    }
    auto it = map_.find(hwnd);
    if (it == map_.end()) return nullptr;
    T* obj = it->second;
    if (msg == WM_NCDESTROY) map_.erase(it);
    return obj;
  }

  T* Find(HWND hwnd) {
    std::lock_guard lk(mu_);
    auto it = map_.find(hwnd);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mu_;
  std::unordered_map<HWND, T*> map_;
};

// The one record a control's file keeps: its class and its windows' objects.
// It is process-wide by nature: a class is registered once per module
// instance of the process, and a window handle names one window in the whole
// process, whichever thread made it.
template <class T>
struct ControlClass {
  ClassRegistry cls;
  WindowRegistry<T> objects;
};

}  // namespace hxui
