#pragma once
// The hub's weather as the windows see it: start-up, the loop, the main
// panel's strip, the weather window, the icons, and the hooks the desktop
// pet and the mini panel call. Main thread unless a comment says otherwise.
#include <windows.h>

#include <functional>
#include <string>

#include "cmd/hx-box/weather/weather_icons.h"
#include "cmd/hx-box/weather/weather.h"
#include "cmd/hx-box/weather/weather_text.h"

namespace hx::remind {
class SettingsStore;
struct AlertItem;
}  // namespace hx::remind

namespace hx::box {

class WeatherService;

// What the weather borrows from the hub: its settings and data folder, its
// alert queue, its main panel and the way it makes an owned window. Set on
// the main thread before the panel is first laid out.
struct WeatherHost {
  remind::SettingsStore* settings = nullptr;  // null: no store (the strip shows, nothing is saved)
  std::string dataDir;
  // Any thread: queues an alert the popup shows.
  std::function<void(remind::AlertItem)> enqueue;
  // Any thread: a fetch ended, the main panel repaints its strip.
  std::function<void()> fetched;
  // The weather settings changed: the main panel repaints, laid out again
  // first when the strip may have come or gone.
  std::function<void(bool relayout)> panelChanged;
  // A line in the main panel's hint.
  std::function<void(const std::string&)> hint;
  // Makes a window owned by the main panel, kept in *slot; null on failure
  // (logged).
  std::function<HWND(HINSTANCE inst, WNDPROC proc, const wchar_t* cls, const wchar_t* title, DWORD style, int clientW,
                     int clientH, const std::string& what, HWND* slot)>
      createWindow;
};
void setWeatherHost(WeatherHost h);

// The WinHTTP GET behind the weather service; any thread.
WeatherGetResult weatherHTTPGet(const std::string& url);

// Memory and cache loaded, a forced refresh started (reads HX_WEATHER_BASE).
void weatherInit();
// The background loop: 4 s, then every 20 s a refresh when due and the daily check.
void weatherStartLoop();
// The process's service; null before weatherInit. Any thread.
WeatherService* weatherService();

// ---- main panel strip ----
WeatherBlock weatherPanelBlock();
WxPanel weatherPanelLines(HDC dc, int width);
void paintWeatherStrip(HDC dc, int heroY, int wxX, int wxW);

// ---- window ----
void createWeatherWindow(HINSTANCE inst);
void openWeatherWindow();
void closeWeatherWindow();
HWND weatherWindow();

// One line in (x, y, w, line height + 2), vertically centred, end ellipsis;
// left or right aligned.
void wxLine(HDC dc, const std::string& text, int x, int y, int w, COLORREF color, HFONT font);
void wxLineRight(HDC dc, const std::string& text, int x, int y, int w, COLORREF color, HFONT font);

// ---- hooks for the desktop pet and the mini panel ----
// The weather line a click on the pet says, or "" (then the pet says
// weatherPetNormalLine). The caller shows a weather line for 6 s, an
// everyday line for 3 s.
std::string weatherPetSayLine();
std::string weatherPetNormalLine();
bool weatherMiniAvailable();
struct WxMiniParts {
  int kind = 2;
  std::string text;
  bool ok = false;
};
WxMiniParts weatherMiniParts(HDC dc, int rowW);

}  // namespace hx::box
