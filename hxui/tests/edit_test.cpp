/*
 * Drives Edit controls, each a frame (Box) around an inner edit control (HwndEdit), inside a host
 * window that is not shown. Text, keys and focus go in by direct calls, so tests without a feed
 * check the result at once. Feeding a long text is different: its head goes in at once and the
 * rest comes while the thread's messages run, so those tests wait with pumpUntil. Visibility,
 * read-only state and painted pixels are read from the inner window itself, since nothing appears
 * on the screen.
 */
#include "hxui/edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hxui/canvas.h"
#include "hxui/dpi.h"
#include "hxui/theme.h"
#include "hxui/tests/controls_support.h"

namespace hxui {
namespace {

using testing::HostWindow;
using testing::moduleInstance;
using testing::rectInParent;

// Reads the window's own style bit, because IsWindowVisible also asks for visible parents and the
// host is hidden.
bool shown(HWND h) { return GetWindowLongPtrW(h, GWL_STYLE) & WS_VISIBLE; }
int heightOf(HWND h) {
  RECT r;
  GetWindowRect(h, &r);
  return r.bottom - r.top;
}
// The character goes straight to the inner control's procedure, so neither the focus nor a message
// loop is needed.
void type(Edit* e, wchar_t c) { SendMessageW(e->HwndEdit(), WM_CHAR, c, 1); }

TEST(Edit, HeightsAndInnerLayout) {
  HostWindow host(400, 300);
  Edit* single = NewEdit(host.hwnd, moduleInstance(), 0, 0, 200, 20, {});
  // A single-line box replaces the requested 20 with its own height; a multi-line one keeps it.
  EXPECT_EQ(heightOf(single->Box), Scale(36));
  Edit* multi = NewEdit(host.hwnd, moduleInstance(), 0, 50, 200, 20, {.Multiline = true});
  EXPECT_EQ(heightOf(multi->Box), 20);

  // Single line: 10 pixels each side, at most 24 high, centred.
  RECT in = rectInParent(single->HwndEdit());
  EXPECT_EQ(in.left, Scale(10));
  EXPECT_EQ(in.right, 200 - Scale(10));
  // At standard scale this is min(24, 36 - 12) = 24, which leaves 6 above and below.
  EXPECT_EQ(in.bottom - in.top, std::min(Scale(24), Scale(36) - Scale(12)));
  EXPECT_EQ(in.top, (Scale(36) - (in.bottom - in.top)) / 2);
  // A frame lower than 12 pixels gives the inner control its full height.
  MoveWindow(single->Box, 0, 0, 200, 10, TRUE);
  in = rectInParent(single->HwndEdit());
  EXPECT_EQ(in.top, 0);
  EXPECT_EQ(in.bottom, 10);
  // Multi-line: inset by 8 on every side.
  MoveWindow(multi->Box, 0, 0, 200, 120, TRUE);
  in = rectInParent(multi->HwndEdit());
  EXPECT_EQ(in.left, Scale(8));
  EXPECT_EQ(in.top, Scale(8));
  EXPECT_EQ(in.bottom, 120 - Scale(8));
}

TEST(Edit, LineEndsOfMultiLineText) {
  // The second row holds a lone CR, a CR LF pair and a lone LF, so it makes three line ends, not
  // four.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\nb\r\nc\rd", "a\r\nb\r\nc\r\nd"},
      {"\r\r\n\n", "\r\n\r\n\r\n"},
      {"无换行", "无换行"},
      {"", ""},
  };
  HostWindow host(400, 300);
  Edit* multi = NewEdit(host.hwnd, moduleInstance(), 0, 0, 200, 100, {.Multiline = true});
  for (const auto& c : cases) {
    EXPECT_EQ(crlf(c.in), c.out) << c.in;
    multi->SetText(c.in);
    EXPECT_EQ(multi->Text(), c.out) << c.in;
  }
  Edit* single = NewEdit(host.hwnd, moduleInstance(), 0, 120, 200, 36, {});
  single->SetText("中文 text ✓");
  EXPECT_EQ(single->Text(), "中文 text ✓");
}

TEST(Edit, TypingReportsChangesAndEndsTheInvalidMark) {
  HostWindow host(400, 300);
  int changes = 0;
  Edit* e = NewEdit(host.hwnd, moduleInstance(), 0, 0, 200, 36, {.OnChange = [&] { changes++; }});
  e->SetInvalid(true);
  e->SetText("");
  EXPECT_TRUE(e->Invalid());  // an empty text keeps the mark
  // Setting the text may already have counted changes, so only the rise from here on is checked.
  int before = changes;
  type(e, L'x');
  EXPECT_EQ(e->Text(), "x");
  EXPECT_FALSE(e->Invalid());
  EXPECT_GT(changes, before);
  e->SetInvalid(true);
  e->SetText("y");
  EXPECT_FALSE(e->Invalid());
}

TEST(Edit, ParentHearsTheInnerControl) {
  HostWindow host(400, 300);
  Edit* e = NewEdit(host.hwnd, moduleInstance(), 0, 0, 200, 36, {});
  Edit* other = NewEdit(host.hwnd, moduleInstance(), 0, 50, 200, 36, {});
  SetFocus(e->HwndEdit());
  type(e, L'a');
  SetFocus(other->HwndEdit());
  auto saw = [&](WORD code) {
    for (const auto& c : host.commands)
      if (c.code == code && c.from == e->HwndEdit()) return true;
    return false;
  };
  EXPECT_TRUE(saw(EN_SETFOCUS));
  EXPECT_TRUE(saw(EN_CHANGE));
  EXPECT_TRUE(saw(EN_KILLFOCUS));
  EXPECT_FALSE(e->focused);
  EXPECT_TRUE(other->focused);
}

TEST(Edit, PlaceholderHidesTheInnerControlWhileEmptyAndUnfocused) {
  HostWindow host(400, 300);
  Edit* e = NewEdit(host.hwnd, moduleInstance(), 0, 0, 200, 36, {.Placeholder = "搜索…"});
  Edit* other = NewEdit(host.hwnd, moduleInstance(), 0, 50, 200, 36, {});
  EXPECT_FALSE(shown(e->HwndEdit()));
  // The inner control is hidden here, so the click goes to the frame, which must show it and pass
  // the focus on.
  SendMessageW(e->Box, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(20, 10));
  EXPECT_TRUE(shown(e->HwndEdit()));
  EXPECT_EQ(GetFocus(), e->HwndEdit());
  SetFocus(other->HwndEdit());  // leaving it empty shows the placeholder again
  EXPECT_FALSE(shown(e->HwndEdit()));
  e->SetText("有字");  // text stays visible without the focus
  EXPECT_TRUE(shown(e->HwndEdit()));
  SetFocus(e->HwndEdit());
  SetFocus(other->HwndEdit());
  EXPECT_TRUE(shown(e->HwndEdit()));
  e->SetText("");
  EXPECT_FALSE(shown(e->HwndEdit()));
}

// What the inner control shows, read through its own print: the pixels
// other than the card's, in the left and in the right half.
struct Ink {
  int left = 0, right = 0;
  bool brighterThanHint = false;
};
// Paints the control into a bitmap in memory, so it works without a visible window. The counts are
// of pixels that differ from CARD, split at half the width.
Ink innerInk(HWND inner) {
  RECT c{};
  GetClientRect(inner, &c);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  // The bitmap is made from the screen's DC: a new memory DC holds a monochrome bitmap, and one
  // made from it would lose the colours.
  HBITMAP bmp = CreateCompatibleBitmap(screen, c.right, c.bottom);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  // The background is erased too, so pixels without text compare equal to CARD.
  SendMessageW(inner, WM_PRINTCLIENT, WPARAM(dc), PRF_CLIENT | PRF_ERASEBKGND);
  Ink ink;
  auto sum = [](COLORREF v) { return GetRValue(v) + GetGValue(v) + GetBValue(v); };
  for (int y = 0; y < c.bottom; y++)
    for (int x = 0; x < c.right; x++) {
      COLORREF v = GetPixel(dc, x, y);
      if (v == CARD) continue;
      (x < c.right / 2 ? ink.left : ink.right)++;
      if (sum(v) > sum(MUTED) + 24) ink.brighterThanHint = true;
    }
  // A bitmap cannot be deleted while a DC holds it, so the old one goes back in first.
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  return ink;
}

// A box that has the focus while empty still shows its hint, muted, until
// its first character; deleting that brings the hint back.
TEST(Edit, TheHintStaysInAFocusedBoxUntilItsFirstCharacter) {
  HostWindow host(400, 300);
  Edit* e = NewEdit(host.hwnd, moduleInstance(), 0, 0, 300, 36, {.Placeholder = "搜索工具名 / 用途 / id"});
  e->Focus();
  ASSERT_EQ(GetFocus(), e->HwndEdit());
  ASSERT_TRUE(shown(e->HwndEdit()));
  Ink hint = innerInk(e->HwndEdit());
  EXPECT_GT(hint.left, 40);
  EXPECT_GT(hint.right, 10);  // the hint runs past the middle
  EXPECT_FALSE(hint.brighterThanHint);
  type(e, L'W');
  Ink typed = innerInk(e->HwndEdit());
  EXPECT_GT(typed.left, 0);
  EXPECT_EQ(typed.right, 0);  // one character, and no hint behind it
  // VK_BACK has the value 8, which is also the backspace character that WM_CHAR expects.
  SendMessageW(e->HwndEdit(), WM_CHAR, VK_BACK, 1);
  ASSERT_EQ(e->Text(), "");
  EXPECT_GT(innerInk(e->HwndEdit()).right, 10);
}

TEST(Edit, OptionsReachTheInnerControl) {
  HostWindow host(400, 300);
  Edit* pw = NewEdit(host.hwnd, moduleInstance(), 0, 0, 200, 36, {.Password = true, .ReadOnly = true});
  LONG_PTR style = GetWindowLongPtrW(pw->HwndEdit(), GWL_STYLE);
  EXPECT_TRUE(style & ES_PASSWORD);
  EXPECT_TRUE(style & ES_READONLY);
  EXPECT_FALSE(style & WS_TABSTOP);
  pw->SetReadOnly(false);
  EXPECT_FALSE(GetWindowLongPtrW(pw->HwndEdit(), GWL_STYLE) & ES_READONLY);
  Edit* multi = NewEdit(host.hwnd, moduleInstance(), 0, 50, 200, 80, {.Multiline = true});
  style = GetWindowLongPtrW(multi->HwndEdit(), GWL_STYLE);
  EXPECT_TRUE(style & ES_MULTILINE);
  EXPECT_TRUE(style & ES_WANTRETURN);
  SetFocus(multi->HwndEdit());
  type(multi, L'a');
  SendMessageW(multi->HwndEdit(), WM_CHAR, L'\r', 1);
  type(multi, L'b');
  EXPECT_EQ(multi->Text(), "a\r\nb");
}

// Runs the thread's messages until `until` holds or the time is up.
template <class F>
bool pumpUntil(F until, DWORD ms = 10000) {
  DWORD end = GetTickCount() + ms;
  // Each round empties the queue before it asks again, and the check after the loop still counts a
  // success that came as the time ran out.
  while (!until() && GetTickCount() < end) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    Sleep(1);
  }
  return until();
}

bool readOnly(const Edit* e) { return GetWindowLongPtrW(e->HwndEdit(), GWL_STYLE) & ES_READONLY; }

TEST(Edit, FeedsALongTextInPiecesKeepingThePlace) {
  HostWindow host(400, 300);
  Edit* e = NewEdit(host.hwnd, moduleInstance(), 0, 0, 300, 200, {.Multiline = true});
  std::string text;
  // Mixes both kinds of line end with characters of three and four UTF-8 bytes, the latter a
  // surrogate pair in UTF-16, so that a piece cut inside a pair or a line end could show in the
  // final comparison.
  for (int i = 0; i < 40000; i++) text += "第 " + std::to_string(i) + (i % 3 ? " 行\n" : " line 😀\r\n");
  int done = 0;
  e->FeedText(PrepareBoxText(text), [&] { done++; });
  // The head is there at once and the box takes no typing while the rest
  // comes; between two pieces the box is shown.
  EXPECT_TRUE(e->Feeding());
  EXPECT_TRUE(readOnly(e));
  EXPECT_TRUE(shown(e->HwndEdit()));
  EXPECT_GT(GetWindowTextLengthW(e->HwndEdit()), 0);
  EXPECT_LT(size_t(GetWindowTextLengthW(e->HwndEdit())), text.size());
  ASSERT_TRUE(pumpUntil([&] { return done == 1; }));
  EXPECT_FALSE(e->Feeding());
  EXPECT_FALSE(readOnly(e));
  EXPECT_TRUE(shown(e->HwndEdit()));
  EXPECT_EQ(e->Text(), crlf(text));
  // Starting at 1 shows that the zeros below were written by EM_GETSEL.
  DWORD s = 1, en = 1;
  SendMessageW(e->HwndEdit(), EM_GETSEL, WPARAM(&s), LPARAM(&en));
  EXPECT_EQ(s, 0u);
  EXPECT_EQ(en, 0u);
  EXPECT_EQ(SendMessageW(e->HwndEdit(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // Past the typing limit a multi-line box starts with.
  EXPECT_GT(e->Text().size(), 30000u);
}

TEST(Edit, SetTextEndsAFeedAndAReadOnlyBoxStaysSo) {
  HostWindow host(400, 300);
  Edit* e = NewEdit(host.hwnd, moduleInstance(), 0, 0, 300, 200, {.Multiline = true, .ReadOnly = true});
  std::string text(600000, 'x');
  // Gives lines of 50 characters, with breaks at 50, 101, 152 and so on.
  for (size_t i = 50; i < text.size(); i += 51) text[i] = '\n';
  int done = 0;
  e->FeedText(PrepareBoxText(text), [&] { done++; });
  // If the whole text went in at once, there would be no feed for SetText to end.
  ASSERT_TRUE(e->Feeding());
  e->SetText("short");
  EXPECT_FALSE(e->Feeding());
  pumpUntil([] { return false; }, 300);  // no piece arrives after the end
  EXPECT_EQ(e->Text(), "short");
  EXPECT_EQ(done, 0);
  // A feed makes the box read-only for its own time; ending it must bring back the ReadOnly
  // option, not allow typing.
  EXPECT_TRUE(readOnly(e));
  e->FeedText(PrepareBoxText("a\nb"), [&] { done++; });
  EXPECT_EQ(done, 1);  // a short text goes in at once
  EXPECT_EQ(e->Text(), "a\r\nb");
  EXPECT_TRUE(readOnly(e));
}

TEST(Edit, AChangeNoticeThatSetsTheTextEndsTheFeedWithTheBoxShown) {
  HostWindow host(400, 300);
  // Declared before NewEdit so that the callback can refer to it; it must be set by the time the
  // second notice comes.
  Edit* e = nullptr;
  // Only the second notice sets the text, so any notice raised by that SetText does not set it
  // again.
  int changes = 0;
  e = NewEdit(host.hwnd, moduleInstance(), 0, 0, 300, 200, {.Multiline = true, .OnChange = [&] {
                                                              if (++changes == 2) e->SetText("short");
                                                            }});
  std::string text(600000, 'x');
  for (size_t i = 50; i < text.size(); i += 51) text[i] = '\n';
  int done = 0;
  e->FeedText(PrepareBoxText(text), [&] { done++; });
  // The feed ends from within its own change notice; the further 300 ms give a late piece or a
  // late done call time to appear.
  pumpUntil([&] { return !e->Feeding(); });
  pumpUntil([] { return false; }, 300);
  EXPECT_FALSE(e->Feeding());
  EXPECT_EQ(done, 0);
  EXPECT_EQ(e->Text(), "short");
  EXPECT_TRUE(shown(e->HwndEdit()));
  EXPECT_FALSE(readOnly(e));
}

}  // namespace
}  // namespace hxui
