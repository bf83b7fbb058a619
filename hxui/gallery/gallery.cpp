// Test-only gallery of the toolkit's controls: one dark window (class
// "HXUI_Gallery") for screenshots and eyes. Three pages:
//   buttons  (default) a push button in every look and every state, chips,
//            and buttons on a card;
//   controls check boxes, selects, edit boxes, a form with an error line, a
//            list of every row kind with a selected row, and an empty list;
//   crowded  a deliberately faulty layout for the layout audit.
// With -keys an owned window "键盘" (class "HXUI_GalleryKeys") opens over it:
// two edit boxes, a check box, 取消 and the main button 确定, which puts the
// first box's text into the window's title, for the keyboard habits.
//
//   hxui_gallery.exe [-page buttons|controls|crowded] [-open-select] [-confirm]
//                    [-keys] [-exit-after-ms N] [-scale F]
//   (-crowded is short for -page crowded; HXUI_LAYOUT_DEBUG=1 audits the window)
//
// The layout is fixed in design pixels so the end-to-end test can find cells:
// on the buttons page the cell of look r (0..5) and state c (0..4) starts at
// (kLeft + c * kColW, kTop + r * kRowH) and is kCellW x Scale(36).
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/check.h"
#include "hxui/confirm.h"
#include "hxui/control.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/keys.h"
#include "hxui/layout_audit.h"
#include "hxui/list.h"
#include "hxui/panel.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"
#include "hxui/select.h"
#include "hxui/startup.h"
#include "hxui/theme.h"
#include "hxui/validate.h"

namespace {

using namespace hxui;

constexpr int kLeft = 140, kTop = 84, kColW = 170, kRowH = 56, kCellW = 150;
constexpr int kLooks = 6, kStates = 5;
constexpr int kChipRow = kTop + kLooks * kRowH + 16;
constexpr int kCardTop = kChipRow + 60;
constexpr int kClientW = kLeft + kStates * kColW + 10, kClientH = kCardTop + 100;

const char* const kLookNames[kLooks] = {"主要", "幽灵", "危险", "危险幽灵", "描边", "文字"};
const char* const kLabels[kLooks] = {"确定", "取消", "删除", "移除", "稍后10分钟", "今日不再提醒"};
const char* const kStateNames[kStates] = {"常态", "悬停", "按下", "禁用", "加载中"};

void paintButtons(HWND hwnd) {
  PaintPass p = BeginPaintB(hwnd);
  SIZE sz = ClientSize(hwnd);
  MemDC m = NewMemDC(p.dc, sz.cx, sz.cy);
  FillSolid(m.DC, BG, Rect(0, 0, sz.cx, sz.cy));
  Text(m.DC, "按钮与标签", Rect(Scale(16), Scale(12), Scale(400), Scale(36)), DTSingle | DTVCenter | DTNoPrefix, TEXT,
       FontGreeting());
  for (int c = 0; c < kStates; c++)
    Text(m.DC, kStateNames[c], Rect(Scale(kLeft + c * kColW), Scale(kTop - 28), Scale(kCellW), Scale(24)),
         DTSingle | DTBottom | DTNoPrefix, MUTED, FontSmall());
  for (int r = 0; r < kLooks; r++)
    Text(m.DC, kLookNames[r], Rect(Scale(16), Scale(kTop + r * kRowH), Scale(kLeft - 24), Scale(36)),
         DTSingle | DTVCenter | DTNoPrefix, MUTED, FontUI());
  Text(m.DC, "标签", Rect(Scale(16), Scale(kChipRow), Scale(kLeft - 24), Scale(30)), DTSingle | DTVCenter | DTNoPrefix,
       MUTED, FontUI());
  FillRounded(m.DC, CARD, Scale(kLeft - 8), Scale(kCardTop - 12), Scale(3 * kColW), Scale(60), Scale(RadiusCard));
  StrokeRounded(m.DC, BORDER, Scale(1), Scale(kLeft - 8), Scale(kCardTop - 12), Scale(3 * kColW), Scale(60),
                Scale(RadiusCard));
  Text(m.DC, "卡片上", Rect(Scale(16), Scale(kCardTop), Scale(kLeft - 24), Scale(36)),
       DTSingle | DTVCenter | DTNoPrefix, MUTED, FontUI());
  m.BlitTo(p.dc, 0, 0);
  m.Free();
  EndPaintB(hwnd, p);
}

void addButtons(HWND hwnd, HINSTANCE inst) {
  for (int r = 0; r < kLooks; r++) {
    for (int c = 0; c < kStates; c++) {
      Button* b = NewButtonFit(hwnd, inst, Scale(kLeft + c * kColW), Scale(kTop + r * kRowH), Scale(kCellW), 0,
                               kLabels[r], r, nullptr);
      switch (c) {
        case 1: b->hover = true; break;    // shown as if the pointer were over it
        case 2: b->pressed = true; break;  // shown as if held down
        case 3: b->SetEnabled(false); break;
        case 4: b->SetLoading(true, r == 0 ? "" : "保存中…"); break;
      }
    }
  }
  int x = Scale(kLeft);
  const char* chips[] = {"全部", "图片", "文档", "压缩包"};
  for (int i = 0; i < 4; i++) {
    Button* chip = NewChip(hwnd, inst, x, Scale(kChipRow), chips[i], nullptr);
    if (i == 1) chip->hover = true;
    if (i == 3) chip->SetEnabled(false);
    RECT rc;
    GetWindowRect(chip->Hwnd, &rc);
    x += rc.right - rc.left + Scale(8);
  }
  Button* star = NewButtonFit(hwnd, inst, Scale(kLeft), Scale(kCardTop), Scale(kCellW), 0, "收藏", BtnGhost, nullptr);
  star->Icon = "★";
  star->Surface = CARD;
  Button* del = NewButtonFit(hwnd, inst, Scale(kLeft + kColW), Scale(kCardTop), Scale(kCellW), 0, "清空回收站",
                             BtnDangerGhost, nullptr);
  del->Surface = CARD;
  NewButtonFit(hwnd, inst, Scale(kLeft + 2 * kColW), Scale(kCardTop), Scale(kCellW - 40), 0,
               "一个放不下的很长很长的按钮文字", BtnPrimary, nullptr);
}

// ---- controls page -------------------------------------------------------
// Three columns of cards; the second select sits near the top of its card so
// that its option list, when opened, drops into the empty part of the card.
constexpr int kCtlW = 1000, kCtlH = 640;
constexpr int kColA = 16, kColB = 372, kColC = 728, kCardW = 340;
constexpr int kSelCardY = 80, kSelCardH = 200;
constexpr int kChkCardY = 320, kChkCardH = 96;
constexpr int kFormCardY = 456, kFormCardH = 168;
constexpr int kEditCardY = 80, kEditCardH = 412;
constexpr int kEditRow = 48;
const char* const kEditCaptions[] = {"提示", "文本", "密码", "只读", "等宽", "无效", "多行"};

Form galleryForm;  // process-wide, as the one gallery window: the form whose error line the page shows

void sectionTitle(HDC dc, int x, int y, const char* title) { DrawPanelTitle(dc, Scale(x), Scale(y), title); }

void paintControls(HDC dc) {
  constexpr UINT kLine = DTSingle | DTVCenter | DTNoPrefix;
  Text(dc, "控件", Rect(Scale(16), Scale(8), Scale(400), Scale(36)), kLine, TEXT, FontGreeting());
  sectionTitle(dc, kColA, kSelCardY - 32, "下拉框");
  DrawCard(dc, Scale(kColA), Scale(kSelCardY), Scale(kCardW), Scale(kSelCardH), RadiusCard);
  Text(dc, "右边的可以展开", Rect(Scale(kColA + 16), Scale(kSelCardY + 64), Scale(140), Scale(28)), kLine | DTEllipsis,
       MUTED, FontSmall());
  sectionTitle(dc, kColA, kChkCardY - 32, "复选框");
  DrawCard(dc, Scale(kColA), Scale(kChkCardY), Scale(kCardW), Scale(kChkCardH), RadiusCard);
  sectionTitle(dc, kColA, kFormCardY - 32, "表单校验");
  DrawCard(dc, Scale(kColA), Scale(kFormCardY), Scale(kCardW), Scale(kFormCardH), RadiusCard);
  Text(dc, "名称", Rect(Scale(kColA + 16), Scale(kFormCardY + 8), Scale(kCardW - 32), Scale(28)), kLine, MUTED,
       FontUI());
  galleryForm.Draw(dc);
  sectionTitle(dc, kColB, kEditCardY - 32, "输入框");
  DrawCard(dc, Scale(kColB), Scale(kEditCardY), Scale(kCardW), Scale(kEditCardH), RadiusCard);
  for (int i = 0; i < 7; i++)
    Text(dc, kEditCaptions[i], Rect(Scale(kColB + 16), Scale(kEditCardY + 12 + i * kEditRow), Scale(56), Scale(36)),
         kLine, MUTED, FontUI());
  sectionTitle(dc, kColC, 48, "列表");
  sectionTitle(dc, kColC, 424, "空状态");
}

void addControlsPage(HWND hwnd, HINSTANCE inst, bool openSelect) {
  NewSelect(hwnd, inst, Scale(kColA + 16), Scale(kSelCardY + 16), Scale(146), Scale(36), {"标准", "紧凑", "宽松"}, 0,
            nullptr);
  Select* open = NewSelect(hwnd, inst, Scale(kColA + 178), Scale(kSelCardY + 16), Scale(146), Scale(36),
                           {"今天", "本周", "本月", "全部"}, 1, nullptr);
  if (openSelect) open->setExpanded(true);

  const char* names[] = {"关闭", "开启", "禁用", "悬停"};
  for (int i = 0; i < 4; i++) {
    int x = kColA + 16 + (i % 2) * 162, y = kChkCardY + 12 + (i / 2) * 40;
    Check* c = NewCheck(hwnd, inst, Scale(x), Scale(y), Scale(146), Scale(30), names[i], i == 1, nullptr);
    if (i == 2) c->SetEnabled(false);
    if (i == 3) c->hover = true;  // shown as if the pointer were over it
  }

  galleryForm = NewForm(hwnd);
  Edit* name = NewEdit(hwnd, inst, Scale(kColA + 16), Scale(kFormCardY + 44), Scale(kCardW - 32), Scale(36),
                       EditOptions{"例如：周报", false, false, false, false, nullptr});
  galleryForm.Register(name, "名称");
  galleryForm.Fail(name, "请填写名称");
  NewButton(hwnd, inst, Scale(kColA + 16), Scale(kFormCardY + 112), Scale(120), 0, "提交", BtnPrimary, nullptr);

  struct EditRow {
    EditOptions opt;
    const char* text;
    bool invalid;
  };
  const EditRow rows[] = {
      {{"请输入关键字", false, false, false, false, nullptr}, "", false},
      {{"", false, false, false, false, nullptr}, "禾岫工具箱", false},
      {{"", true, false, false, false, nullptr}, "secret12", false},
      {{"", false, false, true, false, nullptr}, "只读内容，不能修改", false},
      {{"", false, false, false, true, nullptr}, "1F 8B 08 00 7A 3C", false},
      {{"必填", false, false, false, false, nullptr}, "", true},
  };
  int x = Scale(kColB + 76), w = Scale(kCardW - 92);
  for (int i = 0; i < 6; i++) {
    Edit* e = NewEdit(hwnd, inst, x, Scale(kEditCardY + 12 + i * kEditRow), w, Scale(36), rows[i].opt);
    if (*rows[i].text) e->SetText(rows[i].text);
    if (rows[i].invalid) e->SetInvalid(true);
  }
  Edit* multi = NewEdit(hwnd, inst, x, Scale(kEditCardY + 12 + 6 * kEditRow), w, Scale(100),
                        EditOptions{"", false, true, false, false, nullptr});
  multi->SetText("第一行：多行输入\r\n第二行\r\n第三行");

  List* list = NewList(hwnd, inst, Scale(kColC), Scale(80), Scale(256), Scale(328), 101);
  std::vector<ListItem> items(7);
  items[0].Sep = "今天";
  items[1].Title = "季度报表.pdf";
  items[1].Sub = "2.4 MB · 已完成";
  items[1].Badge = "PDF";
  items[2].Title = "安装包.zip";
  items[2].Sub = "下载中 62%";
  items[2].Progress = 0.62;
  items[3].Title = "选中的一行";
  items[3].Sub = "点击选中，双击打开";
  items[4].Title = "只有标题";
  items[5].Sep = "更早";
  items[6].Title = "失败的任务";
  items[6].Sub = "网络中断";
  items[6].SubColor = RED;
  items[6].Badge = "失败";
  items[6].BadgeColor = RED;
  list->Reset(items);
  list->Select(3);

  List* empty = NewList(hwnd, inst, Scale(kColC), Scale(456), Scale(256), Scale(168), 102);
  empty->SetEmpty("暂无任务", "点击“新建”添加第一个任务");
}

// ---- crowded page ---------------------------------------------------------
// Every control here breaks a layout rule on purpose, one rule each, so the
// audit's log shows each kind of finding.
constexpr int kCrowdW = 420, kCrowdH = 260;

void paintCrowded(HDC dc) {
  constexpr UINT kLine = DTSingle | DTNoPrefix;
  Text(dc, "用户名", Rect(Scale(240), Scale(80), Scale(160), Scale(37)), kLine | DTBottom, MUTED,
       FontUI());  // 3px above the box
  Text(dc, "被裁掉一半的文字", Rect(Scale(20), Scale(160), Scale(180), Scale(10)), kLine, TEXT, FontUI());
  Text(dc, "这一行文字比它的框宽很多", Rect(Scale(20), Scale(186), Scale(60), Scale(30)), kLine, TEXT, FontUI());
}

void addCrowdedPage(HWND hwnd, HINSTANCE inst) {
  struct Btn {
    int x, y, w, h;
    const char* text;
  };
  const Btn btns[] = {
      {4, 20, 80, 36, "靠边"},                              // left margin 4
      {88, 20, 60, 36, "挤"},                               // 4 from its left neighbour
      {140, 30, 60, 36, "重叠"},                            // on top of its left neighbour
      {260, 20, 60, 20, "小"},                              // below the hit size
      {20, 100, 90, 36, "一个放不下的很长很长的按钮文字"},  // label wider than the face
      {140, kCrowdH - 36, 80, 36, "贴底"},                  // on the bottom edge
      {380, 200, 80, 36, "越界"},                           // past the right edge
  };
  for (const Btn& b : btns)
    NewButtonFit(hwnd, inst, Scale(b.x), Scale(b.y), Scale(b.w), Scale(b.h), b.text, BtnGhost, nullptr);
  NewEdit(hwnd, inst, Scale(240), Scale(120), Scale(160), Scale(36), EditOptions{});
}

// ---- keys window -------------------------------------------------------------
constexpr int kKeysW = 460, kKeysH = 170;

LRESULT CALLBACK keysProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintBuffered(hwnd, [](HDC dc, int w, int h) { FillSolid(dc, BG, Rect(0, 0, w, h)); }); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_KEYDOWN:
    case WM_CHAR:
      if (HandleWindowKey(hwnd, msg, wp)) return 0;
      break;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

void openKeysWindow(HWND owner, HINSTANCE inst) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = keysProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"HXUI_GalleryKeys";
  RegisterClassExW(&wc);
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
  RECT r{0, 0, Scale(kKeysW), Scale(kKeysH)};
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND w = CreateWindowExW(0, L"HXUI_GalleryKeys", L"键盘", style, 120, 120, r.right - r.left, r.bottom - r.top, owner,
                           nullptr, inst, nullptr);
  if (!w) return;
  // Laid out against reading order on purpose: the main button is created
  // first and the second box before the first.
  Edit* second = NewEdit(w, inst, Scale(236), Scale(16), Scale(208), Scale(36),
                         EditOptions{"备注", false, false, false, false, nullptr});
  Edit* first = NewEdit(w, inst, Scale(16), Scale(16), Scale(208), Scale(36),
                        EditOptions{"名称", false, false, false, false, nullptr});
  NewButton(w, inst, Scale(324), Scale(118), Scale(120), 0, "确定", BtnPrimary,
            [w, first] { SetWindowTextW(w, utf16Ptr("已确定：" + first->Text())); });
  NewButton(w, inst, Scale(192), Scale(118), Scale(120), 0, "取消", BtnGhost, [w] { PostMessageW(w, WM_CLOSE, 0, 0); });
  NewCheck(w, inst, Scale(16), Scale(68), Scale(160), Scale(30), "记住选择", false, nullptr);
  (void)second;
  ShowWindow(w, SW_SHOWNORMAL);
  first->Focus();
}

// ---- window ----------------------------------------------------------------
enum class Page { Buttons, Controls, Crowded };
Page page = Page::Buttons;  // process-wide, as the one gallery window: the page it shows

void paintGallery(HWND hwnd) {
  if (page == Page::Buttons) {
    paintButtons(hwnd);
    return;
  }
  PaintPass p = BeginPaintB(hwnd);
  SIZE sz = ClientSize(hwnd);
  MemDC m = NewMemDC(p.dc, sz.cx, sz.cy);
  FillSolid(m.DC, BG, Rect(0, 0, sz.cx, sz.cy));
  if (page == Page::Controls) paintControls(m.DC);
  else paintCrowded(m.DC);
  m.BlitTo(p.dc, 0, 0);
  m.Free();
  EndPaintB(hwnd, p);
}

LRESULT CALLBACK galleryProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: paintGallery(hwnd); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_TIMER: DestroyWindow(hwnd); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
  }
  return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE inst, HINSTANCE, PWSTR, int) {
  std::vector<std::wstring> args = Start("hxbox");  // the hub's profile has all six looks
  InitDpiCompat();
  int exitAfter = 0;
  bool openSelect = false, confirm = false, keys = false;
  for (size_t i = 1; i < args.size(); i++) {
    const std::wstring& a = args[i];
    bool more = i + 1 < args.size();
    if ((a == L"-exit-after-ms" || a == L"--exit-after-ms") && more) {
      exitAfter = _wtoi(args[++i].c_str());
    } else if ((a == L"-page" || a == L"--page") && more) {
      const std::wstring& v = args[++i];
      page = v == L"controls" ? Page::Controls : v == L"crowded" ? Page::Crowded : Page::Buttons;
    } else if (a == L"-crowded" || a == L"--crowded") {
      page = Page::Crowded;
    } else if (a == L"-open-select" || a == L"--open-select") {
      openSelect = true;
    } else if (a == L"-confirm" || a == L"--confirm") {
      confirm = true;
    } else if (a == L"-keys" || a == L"--keys") {
      keys = true;
    }
  }

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = galleryProc;
  wc.hInstance = inst;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"HXUI_Gallery";
  RegisterClassExW(&wc);

  SIZE client = page == Page::Controls  ? SIZE{kCtlW, kCtlH}
                : page == Page::Crowded ? SIZE{kCrowdW, kCrowdH}
                                        : SIZE{kClientW, kClientH};
  RECT r{0, 0, Scale(client.cx), Scale(client.cy)};
  DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  AdjustWindowRectEx(&r, style, FALSE, 0);
  HWND hwnd = CreateWindowExW(0, L"HXUI_Gallery", L"hxui 控件样例", style, 40, 40, r.right - r.left, r.bottom - r.top,
                              nullptr, nullptr, inst, nullptr);
  if (!hwnd) return 1;
  switch (page) {
    case Page::Buttons: addButtons(hwnd, inst); break;
    case Page::Controls: addControlsPage(hwnd, inst, openSelect); break;
    case Page::Crowded: addCrowdedPage(hwnd, inst); break;
  }
  if (ForcedScale() > 1 && !AuditEnabled()) {  // what the host audit does under a forced factor
    FitWindowToWorkArea(hwnd);
    scaleHostForced(hwnd);
  }
  ShowWindow(hwnd, SW_SHOWNORMAL);
  UpdateWindow(hwnd);
  if (AuditEnabled()) AuditHost(hwnd);  // as every tool does after building its main window
  if (confirm)
    Confirm(hwnd, ConfirmOptions{"删除文件", "确定要删除选中的 3 个文件吗？", "删除后可在回收站找回", "删除", "", true},
            nullptr);
  if (keys) openKeysWindow(hwnd, inst);
  if (exitAfter > 0) SetTimer(hwnd, 1, UINT(exitAfter), nullptr);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
