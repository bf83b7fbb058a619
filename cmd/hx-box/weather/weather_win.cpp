// The hub's weather on screen: start-up and the background loop, the main
// panel's strip, the weather window "HexiuBoxWeather", the vector icons and
// the hooks of the pet and the mini panel.
#include <windows.h>

#include <cmath>
#include <memory>
#include <thread>

#include "cmd/hx-box/weather/weather_service.h"
#include "cmd/hx-box/weather/weather_ui.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/form_window.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/text_measure.h"
#include "hxui/theme.h"
#include "remind/settings.h"
#include "remind/trigger.h"

namespace hx::box {

using remind::Settings;

using namespace hxui;

namespace {

// The weather window's state and the service it shows. The service is made
// once at start-up; its worker and the channel's threads use it from then on.
struct WeatherWindow {
  // Callbacks are looked up here at each call, some of them from the service's threads, so the
  // host must be set before weatherInit().
  WeatherHost host;
  // Null until weatherInit(), so code that can run earlier tests it first.
  std::unique_ptr<WeatherService> svc;
  HWND hwnd = nullptr;
  // The controls stay null until createWeatherWindow() has made them, hence the null tests
  // wherever they are used.
  Edit *city = nullptr, *at = nullptr;
  // Same index order as kThr and kThrLabels.
  Edit* thr[5] = {};
  Button *toggle = nullptr, *refresh = nullptr;
  std::string foot;
  bool footErr = false;
  bool audited = false;  // the layout audit ran on its first showing
};
// Process-wide: the process has one weather window; its window procedure, which
// the system calls without our context, reaches its state here.
WeatherWindow ww;

constexpr UINT kLine = DTSingle | DTVCenter | DTNoPrefix;
// No sizing border, because weatherGeomNow() lays everything out for one fixed client size.
// WS_CLIPCHILDREN keeps the window's own painting off the boxes and buttons.
constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;

COLORREF colorOf(WxColor c) {
  switch (c) {
    case WxColor::Text: return TEXT;
    case WxColor::Muted: return MUTED;
    case WxColor::Amber: return AMBER;
    case WxColor::Red: return RED;
  }
  return TEXT;
}

// Measures a fixed sample of a Chinese character, Latin letters with a descender and a full-width
// bracket, so the row height depends on the font and not on the text being drawn.
int lineHeight(HDC dc, HFONT f) { return TextSize(dc, "国Ag（", f).cy; }

void wxLineAligned(HDC dc, const std::string& text, int x, int y, int w, COLORREF col, HFONT f, UINT align) {
  int h = lineHeight(dc, f) + Scale(2);
  Text(dc, text, Rect(x, y, w, h), kLine | DTEllipsis | align, col, f);
}

}  // namespace

void wxLine(HDC dc, const std::string& t, int x, int y, int w, COLORREF c, HFONT f) {
  wxLineAligned(dc, t, x, y, w, c, f, DTLeft);
}
void wxLineRight(HDC dc, const std::string& t, int x, int y, int w, COLORREF c, HFONT f) {
  wxLineAligned(dc, t, x, y, w, c, f, DTRight);
}

// Call before weatherInit(): the settings pointer and data folder are copied into the service
// there, so a later host would change the callbacks but not those two.
void setWeatherHost(WeatherHost h) { ww.host = std::move(h); }

WeatherService* weatherService() { return ww.svc.get(); }

void weatherInit() {
  WeatherServiceDeps d;
  d.settings = ww.host.settings;
  d.dataDir = ww.host.dataDir;
  d.get = weatherHTTPGet;
  wchar_t buf[1024];
  // The call returns 0 when the variable is unset and the needed size when the buffer is too
  // small, so only 1 to 1023 means a complete value. A 2000-character value returns 2001 and is
  // ignored, leaving the default bases.
  DWORD n = GetEnvironmentVariableW(L"HX_WEATHER_BASE", buf, DWORD(std::size(buf)));
  if (n > 0 && n < std::size(buf)) {
    std::string err;
    d.bases = weatherBasesFrom(hx::Narrow(std::wstring_view(buf, n)), &err);
    if (!err.empty()) hx::LogLine(err);
  }
  d.enqueue = [](remind::AlertItem a) {
    if (ww.host.enqueue) ww.host.enqueue(std::move(a));
  };
  d.log = [](const std::string& s) { hx::LogLine(s); };
  d.fetched = [] {
    if (ww.host.fetched) ww.host.fetched();
    // May run on a service thread, so it only marks the window dirty; the painting happens later
    // on the window's own thread. A hidden window is skipped, as opening it repaints anyway.
    if (HWND w = weatherWindow(); w && IsWindowVisible(w)) InvalidateRect(w, nullptr, FALSE);
  };
  // The pointer is in place before init() starts the first refresh, so a repaint caused by the end
  // of that refresh already finds the service.
  ww.svc = std::make_unique<WeatherService>(std::move(d));
  ww.svc->init();
}

// The thread is detached and its loop has no exit, so it runs until the process ends. Settings are
// read afresh each round: switching the weather on or moving the reminder time takes effect at the
// next round without a restart.
void weatherStartLoop() {
  std::thread([] {
    Sleep(4000);
    for (;;) {
      if (ww.host.settings) {
        Settings s = ww.host.settings->Get();
        if (s.WeatherOnEnabled() && ww.svc) {
          ww.svc->refresh(false);
          ww.svc->checkDue(s);
        }
      }
      Sleep(20000);
    }
  }).detach();
}

// ---- main panel strip ----

WeatherBlock weatherPanelBlock() {
  WeatherBlock b;
  // Without a settings store the strip counts as on, unlike in weatherOn() and
  // weatherMiniAvailable(), where a missing store means off.
  b.on = !ww.host.settings || ww.host.settings->Get().WeatherOnEnabled();
  int lh = TextLineHeight(FontSmall());
  b.topY = Scale(68) + BadgeHeight(FontSmall()) + Scale(4);
  // Three lines and the two gaps between them, which must agree with the line step and the cap of
  // three in paintWeatherStrip(). With 18 px lines at 100% scaling: 8 + 54 = 62, and the third
  // line starts at 2 × 22 = 44 and ends at 62.
  b.need = 2 * Scale(4) + 3 * lh;
  return b;
}

WxPanel weatherPanelLines(HDC dc, int width) {
  if (!ww.svc) return {};
  // A local copy, so the pointer handed on below stays valid for the whole call; it stays empty
  // when there is no store.
  std::optional<Settings> st;
  if (ww.host.settings) st = ww.host.settings->Get();
  auto [snap, loading] = ww.svc->snapshot();
  // Keeps 2 px in reserve: a width of 200 accepts text up to 198 px. A zero or negative width fits
  // nothing.
  auto fits = [dc, width](const std::string& t) { return width > 0 && width >= TextSize(dc, t, FontSmall()).cx + 2; };
  return weatherPanelLinesFor(st ? &*st : nullptr, snap, loading, fits,
                              [](int64_t u, const char* f) { return ww.svc->localFmt(u, f); });
}

void paintWeatherStrip(HDC dc, int heroY, int wxX, int wxW) {
  if (wxW <= 0) return;
  WxPanel p = weatherPanelLines(dc, wxW);
  if (!p.shown) return;
  int lh = TextLineHeight(FontSmall());
  int top = heroY + weatherPanelBlock().topY;
  // Stops at three lines because weatherPanelBlock() reserves height for no more.
  for (size_t i = 0; i < p.lines.size() && i < 3; ++i)
    wxLineRight(dc, p.lines[i].Text, wxX, top + int(i) * (lh + Scale(4)), wxW, colorOf(p.lines[i].Color), FontSmall());
}

// ---- hooks ----

std::string weatherPetSayLine() { return ww.svc ? ww.svc->petWeatherLine() : ""; }
std::string weatherPetNormalLine() { return ww.svc ? ww.svc->petNormalLine() : ""; }

// True only with a service, a store, the switch on and a snapshot that did not fail; while it is
// false weatherMiniParts() returns its default with ok unset.
bool weatherMiniAvailable() {
  if (!ww.svc || !ww.host.settings || !ww.host.settings->Get().WeatherOnEnabled()) return false;
  auto [snap, loading] = ww.svc->snapshot();
  (void)loading;
  return snap && !snap->failed();
}

WxMiniParts weatherMiniParts(HDC dc, int rowW) {
  if (!weatherMiniAvailable()) return {};
  auto [snap, loading] = ww.svc->snapshot();
  (void)loading;
  int room = wxMiniTextAvail(rowW, [](int v) { return Scale(v); });
  std::string text =
      wxComposeMini(*snap, [&](const std::string& t) { return room >= TextSize(dc, t, FontSmall()).cx; });
  // An empty text leaves ok false, so the row is not offered an icon without words.
  if (text.empty()) return {};
  return {wxIconKindOf(snap->NowCode), text, true};
}

// ---- window ----

namespace {

struct WeatherGeom : FormCards {
  int bigX, bigY, bigW, line2Y, line3Y, line4Y, lineW, refreshX, refreshY, refreshW, sectionY, toggleX, toggleY,
      toggleW, cityLabelY, cityEditY, cityW, atLabelY, atEditY, atW, atHintX, locY, locHintY, thrX, thrLabelW, thrEditX,
      thrEditW, thrY0, thrGap, saveY, saveW, closeX, closeW, footY, attrY, btnH;
};

// Computed afresh for creating the controls and for each paint, so both use the same numbers.
// Values are client pixels for a 760 × 664 design; that size is repeated in createWeatherWindow()
// and weatherProc() and must change together with these.
WeatherGeom weatherGeomNow() {
  WeatherGeom g;
  g.marginX = Scale(24);
  g.cardW = Scale(760) - 2 * g.marginX;
  g.titleY = Scale(14);
  g.card1Y = Scale(50);
  g.card1H = Scale(178);
  // 16 px below the first card, which ends at 50 + 178 = 228. This card ends at 544, again 16 px
  // above the save row.
  g.card2Y = Scale(244);
  g.card2H = Scale(300);
  g.bigX = Scale(40);
  g.bigY = Scale(64);
  g.bigW = Scale(560);
  g.line2Y = Scale(108);
  g.line3Y = Scale(134);
  g.line4Y = Scale(160);
  g.lineW = Scale(672);
  g.refreshX = Scale(600);
  g.refreshY = Scale(176);
  g.refreshW = Scale(120);
  g.sectionY = Scale(262);
  g.toggleX = Scale(552);
  g.toggleY = Scale(257);
  g.toggleW = Scale(160);
  g.cityLabelY = Scale(294);
  g.cityEditY = Scale(316);
  g.cityW = Scale(330);
  g.atLabelY = Scale(368);
  g.atEditY = Scale(390);
  g.atW = Scale(140);
  // 12 px right of the time box: 24 margin + 16 inset + 140 width + 12 = 192.
  g.atHintX = Scale(192);
  g.locY = Scale(444);
  g.locHintY = Scale(468);
  g.thrX = Scale(396);
  g.thrLabelW = Scale(150);
  g.thrEditX = Scale(556);
  g.thrEditW = Scale(140);
  g.thrY0 = Scale(304);  // 8 px clear of the switch above the first box
  // Boxes are 36 high, so 8 px remain between rows. The fifth starts at 304 + 4 × 44 = 480 and
  // ends at 516, inside the second card.
  g.thrGap = Scale(44);
  g.saveY = Scale(560);
  g.saveW = Scale(180);
  g.closeX = Scale(216);
  g.closeW = Scale(110);
  g.footY = Scale(604);
  g.attrY = Scale(634);
  g.btnH = Scale(36);
  return g;
}

struct ThrBox {
  const char* label;
  int lo, hi;
  // Pointer to the settings member, so one table drives filling, checking and saving the boxes.
  int64_t Settings::*field;
};
// The order is shared with kThrLabels and ww.thr; a new threshold needs an entry in all three and
// a change to the loops that count to 5.
const ThrBox kThr[5] = {{"降水概率", 1, 100, &Settings::WeatherRain},
                        {"气温骤降", 1, 30, &Settings::WeatherDrop},
                        {"高温", 25, 45, &Settings::WeatherHot},
                        {"大风", 5, 150, &Settings::WeatherWind},
                        {"雾霾 PM2.5", 10, 500, &Settings::WeatherAQI}};
const char* const kThrLabels[5] = {"降水概率 ≥ (%)", "气温骤降 ≥ (℃)", "高温 ≥ (℃)", "大风 ≥ (km/h)", "雾霾 PM2.5 ≥"};

void repaint() {
  if (ww.hwnd) InvalidateRect(ww.hwnd, nullptr, FALSE);
}

void setFoot(const std::string& t, bool err) {
  hx::LogLine("界面提示[天气] " + t);  // what the user was told, for support and tests
  ww.foot = t;
  ww.footErr = err;
  repaint();
}

bool weatherOn() { return ww.host.settings && ww.host.settings->Get().WeatherOnEnabled(); }

void updateWxToggle() {
  if (!ww.toggle || !ww.host.settings) return;
  ww.toggle->SetText(weatherOn() ? "天气提醒：开" : "天气提醒：关");
}

void repaintMainPanel(bool relayout) {
  if (ww.host.panelChanged) ww.host.panelChanged(relayout);
}

void weatherToggle() {
  if (!ww.host.settings) return;
  bool on = !ww.host.settings->Get().WeatherOnEnabled();
  // Update returns an empty string on success. On failure the function leaves before the button's
  // label changes, so the label keeps showing the stored state.
  if (std::string e = ww.host.settings->Update([&](Settings& s) { s.WeatherOn = on; }); !e.empty()) {
    setFoot("保存失败：" + hx::errMsg(e), true);
    return;
  }
  updateWxToggle();
  if (ww.refresh) ww.refresh->SetEnabled(on);
  if (on) {
    if (ww.svc) {
      ww.svc->refresh(true);
      ww.svc->stateClear();
    }
    setFoot("天气提醒已开启：每天 " + ww.host.settings->Get().WeatherAt + " 自动判断，异常才提醒", false);
  } else {
    setFoot("天气提醒已关闭：面板天气条隐藏，不再请求天气", false);
  }
  // Asks for a new layout because the switch decides whether weatherPanelBlock() takes up room at
  // all.
  repaintMainPanel(true);
}

void weatherManualRefresh() {
  // Tests the stored switch rather than the button's state; with no store this is false and
  // nothing is requested.
  if (!weatherOn()) {
    setFoot("天气提醒已关闭，请先打开开关", true);
    return;
  }
  setFoot("正在刷新天气…", false);
  if (ww.svc) ww.svc->refresh(true);
}

// Checks every box before storing anything. The first bad one is marked and focused, its message
// goes to the footer, and the window stays open with the typed text.
void weatherSave() {
  if (!ww.host.settings) return;
  Settings old = ww.host.settings->Get();
  std::string city(hx::TrimSpace(ww.city ? ww.city->Text() : ""));
  std::string at(hx::TrimSpace(ww.at ? ww.at->Text() : ""));
  int hh = 0, mm = 0;
  // The parsed hour and minute serve only as a check; what gets stored is the trimmed text itself.
  if (!remind::ParseHM(at, &hh, &mm)) {
    if (ww.at) {
      ww.at->SetInvalid(true);
      ww.at->Focus();
    }
    setFoot("提醒时刻格式应为 HH:MM（例如 17:30）", true);
    return;
  }
  if (ww.at) ww.at->SetInvalid(false);
  // Gathered first and written together later. With a wind limit of 200, outside 5 to 150, the
  // loop stops at the fourth box: three values are parsed, but the store is untouched.
  int vals[5] = {};
  for (int i = 0; i < 5; ++i) {
    std::string msg =
        wxParseIntText(ww.thr[i] ? ww.thr[i]->Text() : "", kThr[i].label, kThr[i].lo, kThr[i].hi, &vals[i]);
    if (!msg.empty()) {
      if (ww.thr[i]) {
        ww.thr[i]->SetInvalid(true);
        ww.thr[i]->Focus();
      }
      setFoot(msg, true);
      return;
    }
    if (ww.thr[i]) ww.thr[i]->SetInvalid(false);
  }
  // Both sides are trimmed, so added spaces alone do not count as a new city and do not throw away
  // the saved location.
  bool cityChanged = city != std::string(hx::TrimSpace(old.WeatherCity));
  std::string e = ww.host.settings->Update([&](Settings& s) {
    s.WeatherCity = city;
    s.WeatherAt = at;
    for (int i = 0; i < 5; ++i) s.*(kThr[i].field) = vals[i];
    // Coordinates and location name belong to the previous city; they are cleared in the same
    // Update that stores the new one, so the two cannot be saved out of step.
    if (cityChanged) {
      s.WeatherLat = s.WeatherLon = 0;
      s.WeatherLocName.clear();
      s.WeatherLocSrc.clear();
    }
  });
  if (!e.empty()) {
    setFoot("保存失败：" + hx::errMsg(e), true);
    return;
  }
  // The service was given the same store, so it is told to refresh only after the new settings
  // have been saved.
  if (ww.svc) {
    if (cityChanged) {
      ww.svc->invalidate();
      ww.svc->stateClear();
    }
    ww.svc->refresh(true);
  }
  // Goes to the main panel because this window, footer included, is hidden two steps later.
  if (ww.host.hint) ww.host.hint("天气设置已保存");
  // No new layout is needed: saving leaves the on/off switch alone, so the strip neither comes nor
  // goes.
  repaintMainPanel(false);
  closeWeatherWindow();
}

void paintWeatherBody(HDC dc, const rectT& cr, const WeatherGeom& g) {
  // Without a store the window paints from default settings.
  Settings st = ww.host.settings ? ww.host.settings->Get() : Settings{};
  std::optional<WeatherSnap> snap;
  bool loading = false;
  if (ww.svc) std::tie(snap, loading) = ww.svc->snapshot();
  auto fmt = [](int64_t u, const char* f) { return ww.svc ? ww.svc->localFmt(u, f) : std::string(); };
  auto lines = weatherStatusLines(st.WeatherOnEnabled(), snap, loading, fmt);
  const int ys[4] = {g.bigY, g.line2Y, g.line3Y, g.line4Y};
  for (size_t i = 0; i < lines.size() && i < 4; ++i) {
    // An empty line keeps its row, so the lines after it do not move up.
    if (lines[i].text.empty()) continue;
    // The headline gets the large font and a narrower width that ends at x = 600, while the other
    // lines may run to 712.
    HFONT f = i == 0 ? FontGreeting() : lines[i].small ? FontSmall() : FontUI();
    wxLine(dc, lines[i].text, g.bigX, ys[i], i == 0 ? g.bigW : g.lineW, colorOf(lines[i].color), f);
  }

  int lx = g.marginX + Scale(16);
  DrawLabel(dc, lx, g.sectionY, "异常提醒设置（同一天同一类只提醒一次）", MUTED);
  // Labels sit 4 px higher than their rows so that the boxes below keep a gap.
  DrawLabel(dc, lx, g.cityLabelY - Scale(4), "城市（手动优先；留空才用 IP 自动定位）", MUTED);
  DrawLabel(dc, lx, g.atLabelY - Scale(4), "提醒时刻（下班前判定）", MUTED);
  wxLine(dc, "默认 17:30", g.atHintX, g.atEditY, g.cityW - g.atW - Scale(24), MUTED, FontSmall());
  wxLine(dc, weatherLocationLine(snap, st.WeatherCity), lx, g.locY, g.cityW, TEXT, FontSmall());
  // The hint is longer than the city column: two lines.
  wxLine(dc, "IP 定位可能因代理/VPN 落到别的城市；", lx, g.locHintY, g.cityW, MUTED, FontSmall());
  wxLine(dc, "填了城市就以城市为准。", lx, g.locHintY + Scale(24), g.cityW, MUTED, FontSmall());
  for (int i = 0; i < 5; ++i)
    wxLine(dc, kThrLabels[i], g.thrX, g.thrY0 + i * g.thrGap, g.thrLabelW, MUTED, FontSmall());
  int fw = cr.W() - 2 * g.marginX;
  if (!ww.foot.empty()) wxLine(dc, ww.foot, g.marginX, g.footY, fw, ww.footErr ? RED : MUTED, FontUI());
  // Taken from the bases the service really uses, so an override from HX_WEATHER_BASE is reflected
  // in the credit line.
  std::string host = ww.svc ? weatherIPHost(ww.svc->bases()) : weatherIPHost(WeatherBases{});
  wxLine(dc, "数据来源：Open-Meteo（CC BY 4.0） · IP 定位 " + host, g.marginX, g.attrY, fw, MUTED, FontSmall());
}

void paintWeather(HWND h) {
  WeatherGeom g = weatherGeomNow();
  paintFormWindow(h, "天气", g, [&](HDC dc, const rectT& cr) { paintWeatherBody(dc, cr, g); });
}

LRESULT CALLBACK weatherProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  // A true result means the shared form code has dealt with the message and filled r; all others
  // fall through to the default procedure.
  if (LRESULT r; formWindowMessage(h, msg, wp, lp, 760, 664, paintWeather, closeWeatherWindow, &r)) return r;
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

void createWeatherWindow(HINSTANCE inst) {
  if (!ww.host.createWindow) return;
  // The host also stores the handle in ww.hwnd through the last argument, which is what the rest
  // of the code works from. On failure it stays without controls and the function just returns.
  HWND h = ww.host.createWindow(inst, weatherProc, L"HexiuBoxWeather", L"天气", kStyle, Scale(760), Scale(664), "天气",
                                &ww.hwnd);
  if (!h) return;
  WeatherGeom g = weatherGeomNow();
  EditOptions city;
  city.Placeholder = "留空 = 自动定位（IP）";
  ww.city = NewEdit(h, inst, g.marginX + Scale(16), g.cityEditY, g.cityW, g.btnH, city);
  EditOptions at;
  at.Placeholder = "17:30";
  ww.at = NewEdit(h, inst, g.marginX + Scale(16), g.atEditY, g.atW, g.btnH, at);
  // Uses the same row formula as the labels in paintWeatherBody(), which keeps each box level with
  // its text.
  for (int i = 0; i < 5; ++i) ww.thr[i] = NewEdit(h, inst, g.thrEditX, g.thrY0 + i * g.thrGap, g.thrEditW, g.btnH, {});
  auto make = [&](int x, int y, int w, const char* text, int variant, COLORREF surface, std::function<void()> fn) {
    return formButton(h, inst, x, y, w, g.btnH, text, variant, surface, std::move(fn));
  };
  // The label here is provisional; openWeatherWindow() sets it from the stored switch before the
  // window is shown.
  ww.toggle = make(g.toggleX, g.toggleY, g.toggleW, "天气提醒：开", BtnGhost, CARD, weatherToggle);
  ww.refresh = make(g.refreshX, g.refreshY, g.refreshW, "立即刷新", BtnGhost, CARD, weatherManualRefresh);
  make(g.marginX, g.saveY, g.saveW, "保存并关闭", BtnPrimary, BG, weatherSave);
  make(g.closeX, g.saveY, g.closeW, "关 闭", BtnGhost, BG, closeWeatherWindow);
}

// Refills the boxes from the store at each opening, so edits abandoned with the close button do
// not come back.
void openWeatherWindow() {
  if (!ww.hwnd) return;
  Settings s = ww.host.settings ? ww.host.settings->Get() : Settings{};
  if (ww.city) ww.city->SetText(s.WeatherCity);
  if (ww.at) ww.at->SetText(s.WeatherAt);
  for (int i = 0; i < 5; ++i)
    if (ww.thr[i]) ww.thr[i]->SetText(std::to_string(s.*(kThr[i].field)));
  ww.foot.clear();
  ww.footErr = false;
  updateWxToggle();
  bool on = s.WeatherOnEnabled();
  if (ww.refresh) ww.refresh->SetEnabled(on);
  // Not forced, unlike the manual button and saving, so merely opening the window does not insist
  // on a new fetch.
  if (on && ww.svc) ww.svc->refresh(false);
  hx::showChild(ww.hwnd);
  InvalidateRect(ww.hwnd, nullptr, FALSE);
  // Runs after the window is shown, and once per process at most; the flag stays unset while
  // auditing is disabled.
  if (!ww.audited && AuditEnabled()) {
    ww.audited = true;
    AuditHost(ww.hwnd);
  }
  // With no city saved the cursor goes to the city box, ready for typing; otherwise the window
  // itself takes the focus and no box does.
  if (!hx::TrimSpace(s.WeatherCity).empty() || !ww.city) SetFocus(ww.hwnd);
  else ww.city->Focus();
}

// Only hides the window: the handle and controls live on for the next opening. A non-null
// weatherWindow() therefore does not mean visible, and callers must test that separately.
void closeWeatherWindow() {
  if (ww.hwnd) ShowWindow(ww.hwnd, SW_HIDE);
}

HWND weatherWindow() { return ww.hwnd; }

}  // namespace hx::box
