// The tools admin window: every catalogue row grouped by category and
// filtered by a search box, with its status line, on/off switch and exit
// button; two buttons switch all tools at once. Launches and exits run on a
// worker and report back through the panel's launch queue, so the window
// keeps answering while a tool starts.
#include <windows.h>

#include "cmd/hx-box/admin_model.h"
#include "cmd/hx-box/commands.h"
#include "cmd/hx-box/icons.h"
#include "cmd/hx-box/launcher.h"
#include "cmd/hx-box/window.h"
#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/panel.h"
#include "hxui/theme.h"

namespace hx::box {

using namespace hxui;

namespace {

constexpr DWORD kStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr UINT_PTR kTimerBulk = 1;
constexpr UINT kLine = DTSingle | DTVCenter | DTNoPrefix;

// The tools admin window's state, one record; the main thread owns it.
struct ToolsAdminWindow {
  HWND hwnd = nullptr;
  Edit* search = nullptr;
  Button *allOn = nullptr, *allOff = nullptr, *close = nullptr;
  std::vector<TaLine> rows;
  int contentH = 0, scroll = 0, hover = -1;
  std::string hint;
  bool hintErr = false;
  bool busy = false;  // a bulk switch is pending
  int bulkOn = 0;     // its direction: 1 on, -1 off
};
// Process-wide: the process has one tools admin window; its window procedure,
// which the system calls without our context, reaches its state here.
ToolsAdminWindow ta;

ToolState* store() { return hubToolStore(); }

void repaint() {
  if (ta.hwnd) InvalidateRect(ta.hwnd, nullptr, FALSE);
}

void setHint(const std::string& text, bool err) {
  ta.hint = text;
  ta.hintErr = err;
  repaint();
}

rectT taListRect() {
  int cw = ui.taW, ch = ui.taH;
  if (ta.hwnd) {
    rectT cr = clientRect(ta.hwnd);
    if (cr.W() > 0 && cr.H() > 0) {
      cw = cr.W();
      ch = cr.H();
    }
  }
  return Rect(ui.taPad, ui.taHeadH, cw - 2 * ui.taPad, ch - ui.taHeadH - ui.taFootH);
}

void taRebuild() {
  if (!ta.hwnd) return;
  ta.rows = taBuildLines(ta.search ? ta.search->Text() : "", ui.taGroupH, ui.taRowH);
  ta.contentH = taContentHeight(ta.rows);
  ta.scroll = taClampScroll(ta.scroll, ta.contentH, taListRect().H());
  if (ta.hover >= int(ta.rows.size())) ta.hover = -1;
  repaint();
}

void taScrollBy(int d) {
  int v = taClampScroll(ta.scroll + d, ta.contentH, taListRect().H());
  if (v != ta.scroll) {
    ta.scroll = v;
    repaint();
  }
}

int taRowAt(int x, int y) {
  rectT lr = taListRect();
  if (x < lr.L || x > lr.R || y < lr.T || y > lr.B) return -1;
  return taLineAt(ta.rows, y - lr.T + ta.scroll);
}

// The exit button for a list of width w and a line whose top is y.
rectT taExitGeom(int w, int y) {
  int x = w - 8 - Scale(16) - ui.taPillW - Scale(8) - Scale(72);
  int top = y + Scale(4) + (ui.taRowH - Scale(36) - 8) / 2;
  return Rect(x, top, Scale(72), Scale(36));
}

// The switch keeps 16 pixels inside the row card's right border (the card
// spans 8 .. w - 8 of the list).
rectT taPillGeom(int w, int y) {
  int x = w - 8 - Scale(16) - ui.taPillW;
  int top = y + Scale(6) + (ui.taRowH - ui.taPillH - 8) / 2;
  return Rect(x, top, ui.taPillW, ui.taPillH);
}

bool inRect(const rectT& r, int x, int y) { return x >= r.L && x <= r.R && y >= r.T && y <= r.B; }

void taToggle(const std::string& id, bool on) {
  ToolSwitch sw = switchTool(store(), id, on);
  if (sw.outcome == ToolSwitch::NotReady) {
    setHint("工具配置尚未就绪，请稍后再试", true);
    return;
  }
  if (sw.outcome == ToolSwitch::UnknownTool) {
    setHint("未知工具（注册表缺少 id：" + id + "）", true);
    return;
  }
  if (sw.outcome == ToolSwitch::SaveFailed) {
    setHint("保存工具开关失败：" + hx::errMsg(sw.error), true);
    return;
  }
  if (sw.startResident)
    if (Launcher* l = hubLauncher()) l->startToolIfAbsent(id);
  hx::LogLine(std::string("工具管理开关: id=") + id + " on=" + (on ? "true" : "false") + "（重启后保留）");
  refreshAfterToolConfig();
  taRebuild();
  setHint(sw.row->label + (on ? " 已启用（主面板/极简面板/右键菜单同步出现）"
                              : " 已停用（三处入口同步消失；已在运行的实例不会自动退出）"),
          false);
}

void taStartBulk(bool on) {
  if (!store()) {
    setHint("工具配置尚未就绪，请稍后再试", true);
    return;
  }
  if (ta.busy) return;
  ta.busy = true;
  ta.bulkOn = on ? 1 : -1;
  for (Button* b : {ta.allOn, ta.allOff}) {
    if (!b) continue;
    b->SetLoading(true, kBusyLabel);
    b->SetEnabled(false);
  }
  SetTimer(ta.hwnd, kTimerBulk, 120, nullptr);
}

void taFinishBulk() {
  KillTimer(ta.hwnd, kTimerBulk);
  bool on = ta.bulkOn > 0;
  std::string root = currentToolsRoot();
  TaBulk plan = taBulkPlan(
      toolList(), on, [&](const ToolMeta& r) { return toolAvailability(r, root, hubNowUnix()).canRun; },
      [](const std::string& id) { return toolEnabled(store(), id); });
  const std::vector<std::string>& ids = plan.ids;
  int skipped = plan.keptOff;
  std::string err;
  if (ToolState* st = store(); st && !ids.empty()) err = st->SetMany(ids, on);
  ta.busy = false;
  ta.bulkOn = 0;
  for (Button* b : {ta.allOn, ta.allOff}) {
    if (!b) continue;
    b->SetLoading(false, "");
    b->SetEnabled(true);
  }
  if (!err.empty()) {
    setHint("批量保存失败：" + hx::errMsg(err), true);
    return;
  }
  if (on)
    for (const auto& r : toolList())
      if (r.resident)
        if (Launcher* l = hubLauncher()) l->startToolIfAbsent(r.id);
  refreshAfterToolConfig();
  taRebuild();
  setHint(on ? taBulkOnHint(int(ids.size()), skipped) : std::string(kTaBulkOffHint), false);
}

void taClick(int x, int y) {
  if (ta.busy) return;
  int i = taRowAt(x, y);
  if (i < 0 || ta.rows[size_t(i)].group) return;
  const ToolMeta& row = *ta.rows[size_t(i)].t;
  rectT lr = taListRect();
  int top = ta.rows[size_t(i)].y + ui.taHeadH - ta.scroll;
  rectT ex = taExitGeom(lr.W(), top);
  ex.L += lr.L;
  ex.R += lr.L;
  if (inRect(ex, x, y)) {
    if (row.external) {
      setHint(row.label + " 由浏览器外部打开，无需退出", false);
    } else if (toolRunState(row, cachedWindowRunning(row), nullptr).canExit) {
      setHint(row.label + " 正在退出…", false);
      launchOnWorker(row.id, LaunchFrom::AdminExit);
    } else {
      setHint(row.label + " 当前未运行，无需退出", false);
    }
    return;
  }
  rectT pill = taPillGeom(lr.W(), top);
  pill.L += lr.L;
  pill.R += lr.L;
  if (inRect(pill, x, y)) {
    taToggle(row.id, !toolEnabled(store(), row.id));
    return;
  }
  setHint("正在启动 " + row.label + "…", false);
  launchOnWorker(row.id, LaunchFrom::Admin);
}

// ---- painting ----
// Lines are drawn straight into the window's buffer at their window
// positions, clipped to the list card, so the text audit sees where they are.
// Headers use the section size; their band (taGroupH) is tall enough for it,
// and the accent bar is centred on the band.
// A text whose rectangle the list card cuts is left out: half a line is no
// help to read, and the layout audit would measure the hidden part against
// the buttons below the card.
bool wholeIn(const rectT& r, const rectT& list) { return r.T >= list.T && r.B <= list.B; }

void drawTAGroup(HDC dc, const TaLine& l, int ox, int w, int y, const rectT& list) {
  FillRounded(dc, ACCENT, ox + 12, y + (l.h - Scale(18)) / 2, 3, Scale(18), 2);
  if (wholeIn(rectT{ox + 24, y + 4, ox + w - 16, y + l.h - 2}, list))
    Text(dc, l.cat, rectT{ox + 24, y + 4, ox + w - 16, y + l.h - 2}, kLine, TEXT, FontAt(-28, 600, kFaceUI));
}

void drawTARow(HDC dc, const ToolMeta& r, int ox, int w, int y, bool hover, const rectT& list) {
  int rowH = ui.taRowH;
  FillRounded(dc, hover ? CARDHover : CARD, ox + 8, y + 4, w - 16, rowH - 8, 10);
  StrokeRounded(dc, Mix(r.color, CARD, 0.4), 1, ox + 8, y + 4, w - 16, rowH - 8, 10);
  int is = Scale(40);
  int ix = ox + Scale(12) + 8, iy = y + Scale(4) + (rowH - is - 8) / 2;
  std::string icon = r.iconFile.empty() ? r.id + ".ico" : r.iconFile;
  if (!drawToolIcon(dc, icon, currentToolsRoot(), ix, iy, is)) {
    FillRounded(dc, Mix(r.color, CARD, 0.7), ix, iy, is, is, 9);
    StrokeRounded(dc, Mix(r.color, CARD, 0.45), 1, ix, iy, is, is, 9);
    Text(dc, "◆", Rect(ix, iy, is, is), kLine | DTCenter, TEXT, FontAt(-20, 400, kFaceIcon));
  }
  bool on = toolEnabled(store(), r.id);
  rectT ex = taExitGeom(w, y);
  ex.L += ox;
  ex.R += ox;
  int tx = ix + is + Scale(12), tr = ex.L - Scale(12);
  // One pixel more above and below than the name's font needs, so it is not cut.
  if (wholeIn(rectT{tx, y + Scale(9), tr, y + Scale(33)}, list))
    Text(dc, r.label, rectT{tx, y + Scale(9), tr, y + Scale(33)}, kLine | DTEllipsis, on ? TEXT : MUTED,
         FontAt(-19, 600, kFaceUI));
  Availability a = toolAvailability(r, currentToolsRoot(), hubNowUnix());
  std::string st = r.desc + " · " + a.text;
  COLORREF sc = a.color;
  bool running = cachedToolRunning(r);
  if (r.external) {
    st = r.desc + " · 外部程序（浏览器打开）";
    sc = MUTED;
  } else if (running) {
    st = r.desc + " · 运行中";
    sc = GREEN;
  }
  if (!a.canRun) {
    st = r.desc + " · 产物缺失/不可用：" + a.text;
    sc = RED;
  }
  if (!on) {
    st = (!r.external && running ? "已停用 · 仍在运行 · 点右侧开关启用 · " : "已停用 · 点右侧开关启用 · ") + r.desc;
    sc = AMBER;
  }
  if (wholeIn(rectT{tx, y + Scale(36), tr, y + Scale(60)}, list))
    Text(dc, st, rectT{tx, y + Scale(36), tr, y + Scale(60)}, kLine | DTEllipsis, sc, FontAt(-17, 400, kFaceUI));
  rectT pill = taPillGeom(w, y);
  drawPill(dc, ox + pill.L, pill.T, pill.W(), pill.H(), on);
  bool canExit = toolRunState(r, cachedWindowRunning(r), nullptr).canExit;
  FillRounded(dc, canExit ? Mix(RED, CARD, 0.82) : CARD, ex.L, ex.T, ex.W(), ex.H(), 10);
  StrokeRounded(dc, canExit ? Mix(RED, CARD, 0.55) : BORDER, 1, ex.L, ex.T, ex.W(), ex.H(), 10);
  if (wholeIn(ex, list)) Text(dc, "退出", ex, kLine | DTCenter, canExit ? RED : MUTED, FontAt(-17, 400, kFaceUI));
}

void paintToolsAdmin(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  rectT cr = clientRect(hwnd);
  if (!p.dc || cr.W() <= 0 || cr.H() <= 0) {
    EndPaintB(hwnd, p);
    return;
  }
  MemDC mem = NewMemDC(p.dc, cr.W(), cr.H());
  HDC dc = mem.DC;
  FillSolid(dc, BG, Rect(0, 0, cr.W(), cr.H()));
  DrawPanelTitle(dc, ui.taPad, 14, "工具管理");
  int en = int(enabledToolIDs(store()).size());
  DrawHint(dc, ui.taPad, 44,
           "已启用 " + std::to_string(en) + " / " + std::to_string(toolList().size()) +
               " · 新增集成工具默认关闭；开关写入用户级配置，重启后保留",
           MUTED);
  rectT lr = taListRect();
  FillRounded(dc, CARD, lr.L, lr.T, lr.W(), lr.H(), 10);
  StrokeRounded(dc, BORDER, 1, lr.L, lr.T, lr.W(), lr.H(), 10);
  if (!ta.rows.empty()) {
    int saved = SaveDC(dc);
    IntersectClipRect(dc, lr.L, lr.T, lr.R, lr.B);
    for (size_t i = 0; i < ta.rows.size(); ++i) {
      const TaLine& l = ta.rows[i];
      int y = l.y - ta.scroll;
      if (y + l.h < 0 || y > lr.H()) continue;
      if (l.group) drawTAGroup(dc, l, lr.L, lr.W(), lr.T + y, lr);
      else drawTARow(dc, *l.t, lr.L, lr.W(), lr.T + y, int(i) == ta.hover, lr);
    }
    RestoreDC(dc, saved);
  } else {
    EmptyState{"🔍", "没有匹配的工具", "换个关键词，或清空搜索框"}.DrawCentered(dc, lr.L, lr.T, lr.W(), lr.H());
  }
  std::string foot =
      ta.hint.empty() ? "工具根目录：" + currentToolsRoot() + "（缺失 exe 时把产物放这里，或到设置里改路径）" : ta.hint;
  int fy = cr.H() - ui.taFootH + 4;
  Text(dc, foot, rectT{ui.taPad, fy, cr.W() - ui.taPad - 112 - 16, fy + 36}, kLine | DTEllipsis,
       ta.hintErr ? RED : MUTED, FontAt(-17, 400, kFaceUI));
  mem.BlitTo(p.dc, 0, 0);
  mem.Free();
  EndPaintB(hwnd, p);
}

LRESULT CALLBACK toolsAdminProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  int x = int(short(LOWORD(lp))), y = int(short(HIWORD(lp)));
  switch (msg) {
    case WM_SIZE:
      if (wp != SIZE_MINIMIZED) {
        ClampClientMin(h, 900, 700);
        InvalidateRect(h, nullptr, FALSE);
      }
      return 0;
    case WM_PAINT: paintToolsAdmin(h); return 0;
    case WM_CLOSE: ShowWindow(h, SW_HIDE); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_GETMINMAXINFO: SetMinTrack(lp, 900, 700); return 0;
    case WM_TIMER:
      if (wp == kTimerBulk) taFinishBulk();
      return 0;
    case WM_MOUSEMOVE: {
      int i = taRowAt(x, y);
      if (i >= 0 && ta.rows[size_t(i)].group) i = -1;
      if (i != ta.hover) {
        ta.hover = i;
        repaint();
      }
      return 0;
    }
    case WM_LBUTTONDOWN: taClick(x, y); return 0;
    case WM_KEYDOWN:
    case WM_CHAR:
      if (HandleWindowKey(h, msg, wp)) return 0;  // Esc closes, Tab moves
      break;
    case WM_MOUSEWHEEL: taScrollBy(wheelScrollStep(int(short(HIWORD(wp))))); return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

}  // namespace

void createToolsAdminWindow(HINSTANCE inst) {
  HWND h = createOwnedWindow(inst, toolsAdminProc, L"HexiuBoxToolsAdmin", L"工具管理", kStyle, ui.taW, ui.taH,
                             "工具管理", &ta.hwnd);
  if (!h) return;
  EditOptions eo;
  eo.Placeholder = "搜索工具名 / 用途 / id";
  eo.OnChange = taRebuild;
  // The search row sits 4 pixels lower than the summary line's end so the two
  // keep the toolkit's minimum distance.
  int rowY = Scale(70);
  ta.search = NewEdit(h, inst, ui.taPad, rowY, Scale(320), Scale(36), eo);
  int bw = Scale(112), bh = Scale(36);
  ta.allOn = NewButtonFit(h, inst, ui.taW - ui.taPad - 2 * bw - Scale(8), rowY, bw, bh, "全部开启", BtnGhost,
                          [] { taStartBulk(true); });
  ta.allOff =
      NewButtonFit(h, inst, ui.taW - ui.taPad - bw, rowY, bw, bh, "全部关闭", BtnGhost, [] { taStartBulk(false); });
  ta.close = NewButtonFit(h, inst, ui.taW - ui.taPad - bw, ui.taH - ui.taFootH + Scale(4), bw, bh, "关 闭", BtnPrimary,
                          [] { ShowWindow(ta.hwnd, SW_HIDE); });
  for (Button* b : {ta.allOn, ta.allOff, ta.close}) b->Surface = BG;
  SetMainButton(h, nullptr);  // Enter in the search box must not close the window

  taRebuild();
}

void openToolsAdmin() {
  if (!ta.hwnd) {
    panelHint("工具管理窗口尚未创建");
    return;
  }
  taRebuild();
  hx::showChild(ta.hwnd);
  InvalidateRect(ta.hwnd, nullptr, FALSE);
  kickStatusWorker();  // run states are looked up again while this window shows them
}

void toolsAdminOutcome(const std::string& text, bool failed, LaunchFrom) { setHint(text, failed); }

HWND toolsAdminWindow() { return ta.hwnd; }

}  // namespace hx::box
