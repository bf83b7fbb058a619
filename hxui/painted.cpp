#include "hxui/painted.h"

#include <mutex>
#include <unordered_map>

#include "frame/file.h"
#include "frame/text.h"
#include "hxui/layout_audit.h"
#include "hxui/textaudit.h"

namespace hxui {
namespace {

constexpr size_t kPerWindowCap = 2000;  // a window that draws more keeps its first ones

// Each window's texts of its latest paint pass. Process-wide under a lock: a
// window's texts are gathered with its children's, whichever thread paints
// them.
struct Latest {
  std::mutex mu;  // guards byWindow
  std::unordered_map<HWND, std::vector<PaintedText>> byWindow;
};
Latest latest;
// The windows whose paint pass is under way on this thread, innermost last:
// per thread by nature, as a paint pass runs on the thread of its window.
thread_local std::vector<HWND> passes;

std::string hexColour(COLORREF c) {
  return hx::Format("#%02X%02X%02X", int(GetRValue(c)), int(GetGValue(c)), int(GetBValue(c)));
}

std::string jsonText(std::string_view s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += char(c);
    } else if (c < 0x20) {
      o += hx::Format("\\u%04x", int(c));
    } else {
      o += char(c);
    }
  }
  return o + "\"";
}

}  // namespace

bool paintedTextsOn() {
  static const bool on = AuditEnabled();
  return on;
}

void notePaintBegin(HWND hwnd) {
  if (!paintedTextsOn() || !hwnd) return;
  passes.push_back(hwnd);
  std::lock_guard lk(latest.mu);
  latest.byWindow[hwnd].clear();
}

void notePaintEnd(HWND hwnd) {
  if (!paintedTextsOn()) return;
  for (size_t i = passes.size(); i-- > 0;)
    if (passes[i] == hwnd) {
      passes.erase(passes.begin() + std::ptrdiff_t(i));
      break;
    }
}

void notePaintedText(std::wstring_view text, COLORREF color) {
  if (!paintedTextsOn() || passes.empty() || text.empty()) return;
  HWND owner = passes.back();
  std::lock_guard lk(latest.mu);
  auto& l = latest.byWindow[owner];
  if (l.size() < kPerWindowCap) l.push_back({owner, hx::Narrow(text), color});
}

std::vector<PaintedText> PaintedTexts(HWND root) {
  std::vector<PaintedText> out;
  std::lock_guard lk(latest.mu);
  for (auto it = latest.byWindow.begin(); it != latest.byWindow.end();) {
    if (!IsWindow(it->first)) {
      it = latest.byWindow.erase(it);
      continue;
    }
    if (it->first == root) out.insert(out.begin(), it->second.begin(), it->second.end());
    else if (IsChild(root, it->first) && IsWindowVisible(it->first))
      out.insert(out.end(), it->second.begin(), it->second.end());
    ++it;
  }
  return out;
}

std::wstring PaintedTextsPath() {
  std::wstring log = layoutLogPath();
  return log.substr(0, log.find_last_of(L'\\') + 1) + L"painted-texts.txt";
}

void WritePaintedTexts(HWND root) {
  std::string lines;
  for (const PaintedText& t : PaintedTexts(root))
    lines += "{\"window\":" + jsonText(auditClassName(t.Owner)) + ",\"text\":" + jsonText(t.Text) + ",\"color\":\"" +
             hexColour(t.Color) + "\"}\n";
  (void)hx::WriteFileAtomic(hx::Narrow(PaintedTextsPath()), lines);  // the sweep that asked finds no file and says so
}

UINT PaintedTextsMessage() {
  static const UINT msg = RegisterWindowMessageW(kPaintedTextsMessage);
  return msg;
}

}  // namespace hxui
