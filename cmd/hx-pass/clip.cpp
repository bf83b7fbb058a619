#include "clip.h"

#include <chrono>
#include <thread>

#include "frame/crypto.h"

namespace hx::pass {

void realSleep(int seconds) { std::this_thread::sleep_for(std::chrono::seconds(seconds)); }

void wipeAfter(Clipboard& cb, std::string text, const Sleeper& sleep) {
  sleep(kWipeSeconds);
  std::string now;
  // The wipe runs after the copy was answered: a clear that fails has no one
  // left to tell, and the next copy replaces the text anyway.
  if (cb.readText(&now).empty() && now == text) (void)cb.clear();
  crypto::Wipe(now);
  crypto::Wipe(text);
}

void scheduleClipboardWipe(Clipboard& cb, std::string text, const Sleeper& sleep, std::function<void()> onDone) {
  std::thread([&cb, text = std::move(text), sleep, onDone = std::move(onDone)]() mutable {
    wipeAfter(cb, std::move(text), sleep);
    if (onDone) onDone();
  }).detach();
}

}  // namespace hx::pass
