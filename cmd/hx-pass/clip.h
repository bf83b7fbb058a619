#pragma once
// The clipboard as hx-pass uses it: Unicode text in, Unicode text out, a clear,
// and the timed wipe that clears a copied password again only while the
// clipboard still holds it. The Win32 clipboard sits behind a small interface
// so the wipe's timing can be tested without waiting a minute.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "frame/error.h"

namespace hx::pass {

inline constexpr int kWipeSeconds = 60;

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // secret: also put the formats that keep the text out of clipboard
  // histories, the cloud clipboard and clipboard monitors.
  // Each returns the failure, empty on success.
  virtual Error writeText(std::string_view text, bool secret) = 0;
  virtual Error readText(std::string* out) = 0;
  virtual Error clear() = 0;
};

// The process's Windows clipboard (serialised by one process-wide mutex).
Clipboard& systemClipboard();

// Waits the given seconds; tests pass their own.
using Sleeper = std::function<void(int seconds)>;
void realSleep(int seconds);

// Runs on a thread of its own: waits kWipeSeconds, then clears the clipboard
// when it still holds exactly the text. Errors are dropped. onDone, when set,
// runs at the end (the `copy` command waits for it).
void scheduleClipboardWipe(Clipboard& cb, std::string text, const Sleeper& sleep = realSleep,
                           std::function<void()> onDone = nullptr);
// The same work on the calling thread.
void wipeAfter(Clipboard& cb, std::string text, const Sleeper& sleep);

}  // namespace hx::pass
