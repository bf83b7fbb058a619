// The Windows clipboard under the wipe. One test case: cases of this
// executable run side by side and would share the one clipboard.
#include "clip.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "frame/text.h"

namespace hx::pass {
namespace {

bool hasFormat(const wchar_t* name) {
  UINT id = RegisterClipboardFormatW(name);
  return id && IsClipboardFormatAvailable(id);
}

TEST(Clipboard, TextRoundTripsSecretFormatsAndTheWipe) {
  Clipboard& cb = systemClipboard();
  for (std::string text : {std::string(), std::string("pass word"), std::string("密码😀\tend")}) {
    ASSERT_EQ(cb.writeText(text, false), "");
    std::string back;
    ASSERT_EQ(cb.readText(&back), "");
    EXPECT_EQ(back, text);
  }
  EXPECT_FALSE(hasFormat(L"CanIncludeInClipboardHistory"));
  ASSERT_EQ(cb.writeText("secret", true), "");
  for (const wchar_t* f :
       {L"ExcludeClipboardContentFromMonitorProcessing", L"CanIncludeInClipboardHistory", L"CanUploadToCloudClipboard"})
    EXPECT_TRUE(hasFormat(f)) << Narrow(f);

  // Nothing copied meanwhile: cleared after the wait.
  int waited = 0;
  wipeAfter(cb, "secret", [&](int s) { waited = s; });
  EXPECT_EQ(waited, 60);
  std::string back;
  EXPECT_EQ(cb.readText(&back), "剪贴板中无文本");

  // Something else copied meanwhile: left alone.
  ASSERT_EQ(cb.writeText("secret", true), "");
  wipeAfter(cb, "secret", [&](int) { EXPECT_EQ(cb.writeText("mine", false), ""); });
  ASSERT_EQ(cb.readText(&back), "");
  EXPECT_EQ(back, "mine");

  // The same password copied twice: the first wipe clears, the second finds nothing.
  ASSERT_EQ(cb.writeText("twice", true), "");
  wipeAfter(cb, "twice", [](int) {});
  wipeAfter(cb, "twice", [](int) {});
  EXPECT_EQ(cb.readText(&back), "剪贴板中无文本");
}

}  // namespace
}  // namespace hx::pass
