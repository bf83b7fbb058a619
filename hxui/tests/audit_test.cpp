#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "hxui/button.h"
#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/edit.h"
#include "hxui/layout_audit.h"
#include "hxui/panel.h"
#include "hxui/profile.h"
#include "hxui/scale_forced.h"
#include "hxui/select.h"
#include "hxui/tests/controls_support.h"
#include "hxui/tests/test_support.h"
#include "hxui/text_measure.h"
#include "hxui/textaudit.h"
#include "hxui/theme.h"

namespace hxui {
namespace {

// The audit is decided once per process: switch it on before anything asks.
const bool kAuditOn = [] { return SetEnvironmentVariableW(L"HXUI_LAYOUT_DEBUG", L" 1 ") != 0; }();

// A private log folder for one test; the log's text read back.
struct LogDir {
  std::wstring dir = testing::makeTempDir();
  LogDir() { SetEnvironmentVariableW(L"LOCALAPPDATA", dir.c_str()); }
  ~LogDir() { SetEnvironmentVariableW(L"LOCALAPPDATA", nullptr); }
  std::string text() const {
    std::ifstream f(std::filesystem::path(dir + L"\\hxui\\layout-audit.log"), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  static int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1)) n++;
    return n;
  }
};

TEST(Audit, SwitchReadsTheVariable) {
  ASSERT_TRUE(kAuditOn);
  EXPECT_TRUE(AuditEnabled());
  struct Row {
    const char* v;
    bool on;
  };
  const Row rows[] = {{"1", true}, {" 1\n", true}, {"true", false}, {"01", false}, {"", false}, {"2", false}};
  for (const Row& r : rows) EXPECT_EQ(parseAuditFlag(r.v), r.on) << r.v;
}

Box button(const char* name, int x, int y, int w, int h) {
  return Box{std::string("按钮《") + name + "》", x, y, w, h, "", nullptr, Scale(BtnMinHitD), true, true};
}

std::vector<Issue> check(std::vector<Box> boxes, Frame f = {0, 0, 400, 300}) {
  Audit a;
  for (const Box& b : boxes) a.Add(b);
  return a.Check(f);
}

TEST(Audit, BoxChecks) {
  hxui::testing::ScaleState guard;
  using I = std::vector<Issue>;
  // On the bottom edge: bottom-tight 0px and the bottom margin.
  EXPECT_EQ(check({button("甲", 100, 264, 80, 36)}), (I{{"bottom-tight", "按钮《甲》", "距客户区底 0px < min 12px"},
                                                        {"pad-small", "按钮《甲》", "下边距 0px < min 8"}}));
  // One pixel below: outside instead.
  EXPECT_EQ(check({button("甲", 100, 265, 80, 36)}),
            (I{{"outside", "按钮《甲》", "box=(100,265,80,36) container=(0,0,400,300)"}}));
  // Side by side 7 pixels apart: one too-dense.
  EXPECT_EQ(check({button("甲", 20, 20, 80, 36), button("乙", 107, 20, 80, 36)}),
            (I{{"too-dense", "按钮《甲》 / 按钮《乙》", "水平间距 7px < min 8"}}));
  EXPECT_TRUE(check({button("甲", 20, 20, 80, 36), button("乙", 108, 20, 80, 36)}).empty());
  // Stacked, overlapping, and a list touching a button (lists have no hit size).
  EXPECT_EQ(check({button("甲", 20, 20, 80, 36), button("乙", 20, 60, 80, 36)})[0].Detail, "垂直间距 4px < min 8");
  EXPECT_EQ(check({button("甲", 20, 20, 80, 36), button("乙", 30, 30, 80, 36)})[0].Kind, "overlap");
  EXPECT_TRUE(
      check({button("甲", 20, 20, 80, 36), Box{"列表", 100, 20, 100, 100, "", nullptr, 0, false, true}}).empty());
  // Small and with a label wider than the button.
  Box small = button("丙", 20, 20, 80, 20);
  EXPECT_EQ(check({small})[0].Detail, "80x20 < min 30");
  Box label = button("一个放不下的很长的标题", 20, 20, 80, 36);
  label.Text = "一个放不下的很长的标题";
  label.Font = FontUI();
  auto li = check({label});
  ASSERT_EQ(li.size(), 1u);
  EXPECT_EQ(li[0].Kind, "truncated");

  // Under a forced 1.5: 29 high passes (44 is not below 45 - 2), 28 fails (42).
  SetForcedScale(1.5);
  EXPECT_TRUE(check({button("甲", 20, 20, 80, 29)}).empty());
  EXPECT_EQ(check({button("甲", 20, 20, 80, 28)}), (I{{"too-small", "按钮《甲》", "120x42 < min 45"}}));
}

// Label measures that do not depend on the machine's fonts: 20 pixels a
// character, 22 high, except texts beginning with "小字", which are 12 high.
struct FixedMeasure {
  FixedMeasure() {
    setBoxTextMeasure([](HFONT, std::string_view t) {
      int chars = 0;
      for (unsigned char c : t) chars += (c & 0xC0) != 0x80;
      return SIZE{20 * chars, t.rfind("小字", 0) == 0 ? 12 : 22};
    });
  }
  ~FixedMeasure() { setBoxTextMeasure(nullptr); }
};

Box labelled(const char* name, int x, int y, int w, int h) {
  Box b = button(name, x, y, w, h);
  b.Text = name;
  b.Font = FontUI();
  return b;
}

TEST(Audit, CrowdedLayoutGivesEachKindOfFinding) {
  hxui::testing::ScaleState guard;
  FixedMeasure fixed;
  using I = std::vector<Issue>;
  // The gallery's crowded page, plus a label in a tiny font.
  const std::vector<Box> crowded = {
      labelled("靠边", 4, 20, 80, 36),
      labelled("挤", 88, 20, 60, 36),
      labelled("重叠", 140, 30, 60, 36),
      labelled("小", 260, 20, 60, 20),
      labelled("一个放不下的很长很长的按钮文字", 20, 100, 90, 36),
      labelled("贴底", 140, 224, 80, 36),
      labelled("越界", 380, 200, 80, 36),
      labelled("小字", 300, 100, 100, 36),
  };
  struct Row {
    const char* name;
    std::vector<Box> boxes;
    I want;
  };
  const Row rows[] = {
      {"crowded", crowded,
       I{{"pad-small", "按钮《靠边》", "左边距 4px < min 8"},
         {"too-small", "按钮《小》", "60x20 < min 30"},
         {"truncated", "按钮《一个放不下的很长很长的按钮文字》", "text 300px > box 78px"},
         {"bottom-tight", "按钮《贴底》", "距客户区底 0px < min 12px"},
         {"pad-small", "按钮《贴底》", "下边距 0px < min 8"},
         {"outside", "按钮《越界》", "box=(380,200,80,36) container=(0,0,420,260)"},
         {"font-small", "按钮《小字》", "字高 12px < 下限 14px"},
         {"too-dense", "按钮《靠边》 / 按钮《挤》", "水平间距 4px < min 8"},
         {"overlap", "按钮《挤》 / 按钮《重叠》", "(88,20,60,36) vs (140,30,60,36)"}}},
      // The same controls spaced out: nothing to find.
      {"tidy",
       {labelled("靠边", 16, 20, 80, 36), labelled("挤", 104, 20, 60, 36), labelled("小", 260, 20, 60, 36),
        labelled("一个放不下的很长很长的按钮文字", 20, 100, 320, 36), labelled("贴底", 140, 200, 80, 36)},
       I{}},
      // A label exactly as wide as the room inside its face still fits; one pixel more does not.
      {"label edge",
       {labelled("四个字符", 16, 20, 92, 36), labelled("五个字符了", 16, 80, 111, 36)},
       I{{"truncated", "按钮《五个字符了》", "text 100px > box 99px"}}},
  };
  for (const Row& r : rows) EXPECT_EQ(check(r.boxes, Frame{0, 0, 420, 260}), r.want) << r.name;
}

// A text any box cuts, not only a button's label: an edit box's hint between
// its insets, a select's widest option beside its arrow, at the edge and one
// pixel over; a text taller than its box is cut at the bottom.
TEST(Audit, TextsTheirBoxesCut) {
  hxui::testing::ScaleState guard;
  FixedMeasure fixed;
  using I = std::vector<Issue>;
  auto box = [](const char* label, const char* text, int w, int h, int room) {
    return Box{label, 20, 20, w, h, text, FontUI(), 0, false, true, room};
  };
  struct Row {
    const char* what;
    Box b;
    I want;
  };
  const Row rows[] = {
      {"hint fits", box("输入框", "五个字符了", 122, 36, 22), I{}},
      {"hint one over", box("输入框", "五个字符了", 121, 36, 22),
       I{{"truncated", "输入框", "text 100px > box 99px \"五个字符了\""}}},
      {"option fits", box("下拉框", "三个字", 96, 36, 36), I{}},
      {"option one over", box("下拉框", "三个字", 95, 36, 36),
       I{{"truncated", "下拉框", "text 60px > box 59px \"三个字\""}}},
      {"cut at the bottom", box("输入框", "两字", 200, 21, 22),
       I{{"truncated", "输入框", "字高 22px > 框高 21px \"两字\""}}},
      {"as high as its box", box("输入框", "两字", 200, 22, 22), I{}},
  };
  for (const Row& r : rows) EXPECT_EQ(check({r.b}), r.want) << r.what;
}

TEST(Audit, ReportLogsAHeaderEvenWithoutFindings) {
  LogDir log;
  Audit a;
  a.Add(button("甲", 100, 100, 80, 36));
  EXPECT_TRUE(a.Report("host=Test boxes=1", Frame{0, 0, 400, 300}).empty());
  a.Add(button("乙", 100, 290, 80, 36));
  EXPECT_EQ(a.Report("host=Test boxes=2", Frame{0, 0, 400, 300}).size(), 1u);
  std::string t = log.text();
  EXPECT_NE(t.find("] host=Test boxes=1 issues=0\n"), std::string::npos) << t;
  EXPECT_NE(t.find("] host=Test boxes=2 issues=1\n  outside    按钮《乙》                    box="), std::string::npos)
      << t;
}

// A hidden top-level window that owns the draws of a test.
struct Root {
  HWND h = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 300, 100, nullptr, nullptr, GetModuleHandleW(nullptr),
                           nullptr);
  HDC screen = GetDC(nullptr);
  MemDC m;
  Root(int w = 400, int hgt = 60) {
    m = NewMemDC(screen, w, hgt);
    SetTextOwner(h);
    drainTextDraws(h);
    drainTextFaults(h);
    drainTextClipFaults(h);
    drainTextCutFaults(h);
  }
  ~Root() {
    SetTextOwner(nullptr);
    m.Free();
    ReleaseDC(nullptr, screen);
    DestroyWindow(h);
  }
  int width(const char* t) { return measureOn(m.DC, FontUI(), t).cx; }
  void draw(const char* t, int l, int r, UINT fmt = DTSingle | DTNoPrefix) {
    Text(m.DC, t, rectT{l, 0, r, 40}, fmt, TEXT, FontUI());
  }
};

TEST(TextAudit, OverflowFaultsOncePerKind) {
  Root root;
  int w = root.width("文字溢出");
  root.draw("文字溢出", 0, w - 1);  // one pixel of slack
  EXPECT_TRUE(drainTextFaults(root.h).empty());
  root.draw("文字溢出", 0, w - 2);
  root.draw("文字溢出", 50, 50 + w - 2);  // same key wherever it is drawn
  root.draw("文字溢出", 0, w - 2, DTSingle | DTNoPrefix | DTEllipsis);
  auto f = drainTextFaults(root.h);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].Owner, "Static");
  EXPECT_EQ(f[0].Over, 2);
  EXPECT_FALSE(f[0].Ellipsis);
  EXPECT_TRUE(f[1].Ellipsis);
  EXPECT_TRUE(drainTextFaults(root.h).empty());
}

TEST(TextAudit, WhichDrawsAreRecorded) {
  Root root;
  root.draw("甲\t乙", 0, 300);
  root.draw("自动换行的文字", 0, 300, DTWordBreak);
  root.draw("丙", 0, 300);
  root.draw("丙", 0, 200);  // the right edge is not part of the key
  auto d = drainTextDraws(root.h);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].Text, "丙");
  EXPECT_GT(d[0].MeasH, 0);

  UseProfile("hxbox");  // the hub keeps wrapped draws for the vertical checks
  root.draw("自动换行的文字", 0, 300, DTWordBreak);
  d = drainTextDraws(root.h);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].MeasW, 0);
  EXPECT_GE(d[0].MeasH, 1);
  SetProfile(Profile{});
}

TEST(TextAudit, AFieldErrorIsDrawnWholeAboutItsBand) {
  // The small face is taller than the error's band: the vertical check once
  // found such a message cut whenever a window was audited while it showed.
  Root root(600, 60);
  DrawFieldError(root.m.DC, 10, 20, 500, "「每月日期」应为 1–31 的整数");
  auto d = drainTextDraws(root.h);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_GE(d[0].B - d[0].T, d[0].MeasH + Scale(2));
  EXPECT_EQ((d[0].T + d[0].B) / 2, 20 + FieldErrorHeight() / 2);
}

TEST(TextAudit, DrawListIsCapped) {
  Root root;
  HWND r = root.h;
  for (int i = 0; i < 4003; i++)
    recordTextDraw(r, TextDraw{"Static", r, "t" + std::to_string(i), 10, 5, 10, 0, 0, 5, 10, 0});
  EXPECT_EQ(drainTextDraws(r).size(), 4001u);
  recordTextDraw(r, TextDraw{"Static", r, "t4002", 10, 5, 10, 0, 0, 5, 10, 0});
  EXPECT_EQ(drainTextDraws(r).size(), 1u);  // a dropped draw is recorded after the drain
}

TEST(TextAudit, CanvasClipInTheProgramsThatKeepIt) {
  UseProfile("hx-tool");
  {
    Root root(100, 40);
    int w = root.width("标签");
    root.draw("标签", 100 - w + 5, 100 + 5);  // fits its rectangle, runs 5 past the canvas
    root.draw("标签", 10, 10 + w);            // fully visible
    auto c = drainTextClipFaults(root.h);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].ClipW, w - 5);
    EXPECT_EQ(c[0].OverW, 5);
  }
  SetProfile(Profile{});
  Root root(100, 40);
  int w = root.width("标签");
  root.draw("标签", 100 - w + 5, 100 + 5);
  EXPECT_TRUE(drainTextClipFaults(root.h).empty());
}

// A host window that paints one text line above its button.
LRESULT CALLBACK hostProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    PaintPass p = BeginPaintB(h);
    SIZE sz = ClientSize(h);
    MemDC m = NewMemDC(p.dc, sz.cx, sz.cy);
    FillSolid(m.DC, BG, Rect(0, 0, sz.cx, sz.cy));
    int lh = TextLineHeight(FontUI());
    Text(m.DC, "上方的说明", Rect(20, 100 - 3 - lh, 200, lh + 2), DTSingle | DTNoPrefix, TEXT, FontUI());
    m.BlitTo(p.dc, 0, 0);
    m.Free();
    EndPaintB(h, p);
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

// A shown popup of the given class (registered on its first use) and size.
HWND makeHost(int w, int h, WNDPROC proc = hostProc, const wchar_t* cls = L"HXUI_AuditHost") {
  WNDCLASSEXW wc{sizeof wc};
  if (!GetClassInfoExW(GetModuleHandleW(nullptr), cls, &wc)) {
    wc = WNDCLASSEXW{sizeof wc};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = cls;
    RegisterClassExW(&wc);
  }
  return CreateWindowExW(0, cls, L"", WS_POPUP | WS_VISIBLE, 0, 0, w, h, nullptr, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

TEST(Audit, HostAuditFindsTextTooCloseAboveAControl) {
  hxui::testing::ScaleState guard;
  LogDir log;
  HWND host = makeHost(400, 300);
  Button* b = NewButton(host, GetModuleHandleW(nullptr), 20, 100, 120, 36, "确定", BtnPrimary, nullptr);
  std::vector<Issue> issues = AuditNow(host);
  bool vgap = false;
  for (const Issue& i : issues)
    if (i.Kind == "text-vgap") {
      vgap = true;
      EXPECT_EQ(i.Label, "文本《上方的说明》");
      EXPECT_EQ(i.Detail, "下方 按钮《确定》 gap=3px < min 4px");
    }
  std::string t = log.text();
  EXPECT_TRUE(vgap) << t;
  EXPECT_NE(t.find("] host=HXUI_AuditHost boxes=1 issues="), std::string::npos) << t;
  EXPECT_NE(t.find("auto-watch start pid="), std::string::npos) << t;
  EXPECT_NE(t.find("  vscan draws="), std::string::npos) << t;

  // The watch: audited when first seen, then only after a change held for two passes.
  auto autos = [&] { return LogDir::count(log.text(), "] auto host=HXUI_AuditHost boxes=1 issues="); };
  watchTick();
  EXPECT_EQ(autos(), 1);
  watchTick();
  EXPECT_EQ(autos(), 1);
  MoveWindow(b->Hwnd, 30, 100, 120, 36, FALSE);
  watchTick();
  EXPECT_EQ(autos(), 1);  // pending
  MoveWindow(b->Hwnd, 20, 100, 120, 36, FALSE);
  watchTick();
  EXPECT_EQ(autos(), 1);  // changed back: nothing new
  MoveWindow(b->Hwnd, 40, 100, 120, 36, FALSE);
  watchTick();
  watchTick();
  EXPECT_EQ(autos(), 2);
  ShowWindow(host, SW_HIDE);
  watchTick();
  EXPECT_EQ(autos(), 2);
  DestroyWindow(host);
}

// A text the host paints under one of its controls is reported, whether the
// control starts above the text (the next row over an inline error) or below
// its top; a control just below it is only the gap finding.
TEST(Audit, HostAuditFindsTextCoveredByAControl) {
  hxui::testing::ScaleState guard;
  LogDir log;
  int lh = TextLineHeight(FontUI());
  int textTop = 100 - 3 - lh;
  struct Row {
    int y;
    const char* kind;
  };
  const Row rows[] = {{textTop - 10, "text-covered"}, {textTop + 4, "text-covered"}, {100, "text-vgap"}};
  for (const Row& r : rows) {
    HWND host = makeHost(400, 300);
    NewButton(host, GetModuleHandleW(nullptr), 20, r.y, 120, 36, "确定", BtnPrimary, nullptr);
    std::vector<Issue> issues = AuditNow(host);
    std::vector<std::string> kinds;
    for (const Issue& i : issues)
      if (i.Label == "文本《上方的说明》") kinds.push_back(i.Kind);
    EXPECT_EQ(kinds, std::vector<std::string>{r.kind}) << "button at y=" << r.y << "\n" << log.text();
    DestroyWindow(host);
  }
  EXPECT_NE(log.text().find("  text-covered  text=\"上方的说明\" 遮挡控件=按钮《确定》"), std::string::npos)
      << log.text();
}

TEST(Audit, PartialPaintAfterAResize) {
  LogDir log;
  HWND w = makeHost(800, 600);
  notePaintScope(w, rectT{0, 0, 800, 600});  // the first paint records the size only
  SetWindowPos(w, nullptr, 0, 0, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  notePaintScope(w, rectT{800, 0, 900, 600});
  notePaintScope(w, rectT{800, 0, 900, 600});  // same size again: silent
  std::string t = log.text();
  EXPECT_EQ(LogDir::count(t, "  paint-partial host=HXUI_AuditHost size=900x600 paint=100x600 ("), 1) << t;
  SetWindowPos(w, nullptr, 0, 0, 1000, 600, SWP_NOZORDER | SWP_NOACTIVATE);
  notePaintScope(w, rectT{0, 0, 1000, 600});  // a full repaint writes nothing
  EXPECT_EQ(LogDir::count(log.text(), "paint-partial"), 1);
  DestroyWindow(w);
}

// A face painted the way an unbuffered control paints: the logical client
// rectangle straight onto the window, so under an enlarged host it covers
// only the top-left part of its box.
LRESULT CALLBACK logicalPainterProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != WM_PAINT) return DefWindowProcW(h, msg, wp, lp);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  rectT cr = clientRect(h);
  StrokeRounded(dc, BORDER, 1, 0, 0, cr.W(), cr.H(), 6);
  notePaintedSize(h, SIZE{cr.W(), cr.H()});
  EndPaint(h, &ps);
  return 0;
}

std::vector<Issue> ofKind(const std::vector<Issue>& all, const std::string& kind) {
  std::vector<Issue> out;
  for (const Issue& i : all)
    if (i.Kind == kind) out.push_back(i);
  return out;
}

TEST(Audit, FacesPaintedAtTheWrongSizeUnderForcedEnlargement) {
  hxui::testing::ScaleState guard;
  LogDir log;
  SetForcedScale(1.5);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{sizeof wc};
  wc.lpfnWndProc = logicalPainterProc;
  wc.hInstance = inst;
  wc.lpszClassName = L"HXUI_LogicalPainter";
  RegisterClassExW(&wc);

  HWND host = makeHost(400, 300);
  Edit* e = NewEdit(host, inst, 20, 20, 200, 36, {});
  e->SetText("禾岫");
  Edit* multi = NewEdit(host, inst, 20, 100, 200, 80, {.Multiline = true});
  HWND bad = CreateWindowExW(0, L"HXUI_LogicalPainter", L"", WS_CHILD | WS_VISIBLE, 240, 20, 100, 40, host, nullptr,
                             inst, nullptr);
  AuditHost(host);

  // The edit boxes are enlarged whole: frame, inner insets and font.
  RECT box = testing::rectInParent(e->Box), in = testing::rectInParent(e->HwndEdit());
  EXPECT_EQ(box.right - box.left, 300);
  EXPECT_EQ(box.bottom - box.top, 54);
  EXPECT_EQ(in.left, 15);
  EXPECT_EQ(in.right, 285);
  EXPECT_EQ(in.bottom - in.top, 36);
  LOGFONTW lf{};
  GetObjectW(HFONT(SendMessageW(e->HwndEdit(), WM_GETFONT, 0, 0)), sizeof lf, &lf);
  EXPECT_EQ(lf.lfHeight, -29);
  RECT min = testing::rectInParent(multi->HwndEdit());
  EXPECT_EQ(min.left, 12);
  EXPECT_EQ(min.top, 12);

  // Only the unbuffered face is reported, with both sizes.
  std::vector<Issue> sized = ofKind(AuditNow(host), "paint-size");
  ASSERT_EQ(sized.size(), 1u) << log.text();
  EXPECT_EQ(sized[0], (Issue{"paint-size", "HXUI_LogicalPainter", "painted=100x40 window=150x60"}));
  EXPECT_NE(log.text().find("  paint-size    window=HXUI_LogicalPainter painted=100x40 window=150x60"),
            std::string::npos)
      << log.text();
  DestroyWindow(bad);
  EXPECT_TRUE(ofKind(AuditNow(host), "paint-size").empty());
  DestroyWindow(host);
}

// A title one pixel short of its room by the rounding of a fractional
// factor is let pass; the same draw unenlarged, or at a whole factor, is not.
TEST(Audit, TextHeightRoundedUpByAFractionalFactor) {
  hxui::testing::ScaleState guard;
  struct Row {
    double factor;
    bool found;
  };
  for (Row r : {Row{0, true}, Row{1.3, false}, Row{2, true}}) {
    SetForcedScale(r.factor);
    HWND host = makeHost(400, 300);
    if (r.factor > 1) markForcedScaled(host);
    recordTextDraw(host, TextDraw{"HXUI_TestHost", host, "禾岫穿透", 28, 120, 32, 10, 10, 300, 43, 0});
    std::vector<Issue> issues;
    auditTextVertical(host, {}, issues);
    EXPECT_EQ(!ofKind(issues, "text-clip-v").empty(), r.found) << r.factor;
    DestroyWindow(host);
  }
}

// The host audit reads the texts of its boxes: a hint longer than its box
// and a select whose longest option does not fit are named.
TEST(Audit, HostAuditReadsHintsAndOptions) {
  hxui::testing::ScaleState guard;
  LogDir log;
  FixedMeasure fixed;
  HWND host = makeHost(400, 300);
  HINSTANCE inst = GetModuleHandleW(nullptr);
  NewEdit(host, inst, 20, 20, 160, 36, {.Placeholder = "一个比输入框更宽的提示"});  // 220 px in 138
  NewEdit(host, inst, 20, 80, 160, 36, {.Placeholder = "短提示"});
  NewSelect(host, inst, 200, 20, 120, 36, {"短", "一个很长的选项"}, 0, nullptr);  // 140 px in 84
  std::vector<Issue> issues = AuditNow(host);
  std::vector<Issue> cut;
  for (const Issue& i : issues)
    if (i.Kind == "truncated") cut.push_back(i);
  EXPECT_EQ(cut, (std::vector<Issue>{{"truncated", "输入框", "text 220px > box 138px \"一个比输入框更宽的提示\""},
                                     {"truncated", "下拉框", "text 140px > box 84px \"一个很长的选项\""}}))
      << log.text();
  DestroyWindow(host);
}

// A window's own text past its right or bottom edge is cut by the window,
// whatever rectangle it was drawn in; a text inside is not.
LRESULT CALLBACK cutProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) {
    ClientPaint p(h, BG);
    constexpr UINT kLine = DTSingle | DTNoPrefix;
    int lh = TextLineHeight(FontUI());
    Text(p.dc(), "窗口里的文字", Rect(20, 20, 300, lh + 2), kLine, TEXT, FontUI());
    Text(p.dc(), "页脚的说明一直写到窗口之外", Rect(250, 60, 400, lh + 2), kLine, TEXT, FontUI());
    Text(p.dc(), "状态行", Rect(20, p.h() - lh / 2, 200, lh + 2), kLine, TEXT, FontUI());
    return 0;
  }
  return DefWindowProcW(h, msg, wp, lp);
}

TEST(Audit, HostAuditFindsTextsTheWindowCuts) {
  hxui::testing::ScaleState guard;
  LogDir log;
  HWND host = makeHost(400, 200, cutProc, L"HXUI_AuditCut");
  NewButton(host, GetModuleHandleW(nullptr), 20, 100, 120, 36, "确定", BtnPrimary, nullptr);
  std::vector<std::string> cut;
  for (const Issue& i : AuditNow(host))
    if (i.Kind == "text-cut") cut.push_back(i.Label);
  EXPECT_EQ(cut, (std::vector<std::string>{"文本《页脚的说明一直写到窗口之外》", "文本《状态行》"})) << log.text();
  std::string t = log.text();
  EXPECT_NE(t.find("  text-cut      text=\"状态行\" window=HXUI_AuditCut "), std::string::npos) << t;
  EXPECT_NE(t.find("  text-cut=2 host=HXUI_AuditCut boxes=1"), std::string::npos) << t;
  DestroyWindow(host);
}

}  // namespace
}  // namespace hxui
