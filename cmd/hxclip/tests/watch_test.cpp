/*
 * Tests the clipboard watcher at two levels. The timing tests feed sequence numbers and made-up
 * times straight into the state machine, so they need neither a clipboard nor a wait. The capture
 * tests put formats on the real clipboard, call capture directly without the settling delay, and
 * compare the store, the log lines or the clipboard's contents with what is expected. They share
 * the session's one clipboard, so another program that writes to it during a run can change the
 * outcome.
 */
#include "watch.h"

#include <gtest/gtest.h>

#include <cstring>

#include <windows.h>

#include "channel.h"
#include "clipboard.h"
#include "codec.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/tests/testdir.h"

using namespace hx::clip;
using hx::testing::TempDir;
using std::chrono::milliseconds;

namespace {

// ---- timing, on the state machine alone ----

TEST(ClipWatchTiming, SettlesAfterQuietTicks) {
  // Ticks every 200 ms; copies at 0, 100 and 200 ms are seen on the ticks at
  // 0 and 200 ms; the content is due 500 ms after the last change was seen.
  struct Tick {
    int ms;
    uint32_t seq;
    bool owner;
    TickAction want;
  } ticks[] = {
      {0, 5, true, TickAction::None},       {200, 7, true, TickAction::None},  {400, 7, true, TickAction::None},
      {600, 7, true, TickAction::None},     {800, 7, false, TickAction::None},  // owner hung: not yet
      {1000, 7, true, TickAction::Capture}, {1200, 0, true, TickAction::None},  // 0 skips the tick
  };
  WatchState w;
  // Starting from 4 makes the first row's 5 count as a change.
  w.lastSeq = 4;
  Clock::time_point t0{};
  for (const auto& t : ticks) {
    // The last change is seen at 200 ms, so the tick at 600 ms has only 400 ms of quiet. Those at
    // 800 and 1000 ms are both past the 500 ms limit and differ only in the owner's answer.
    EXPECT_EQ(w.tick(t.seq, t0 + milliseconds(t.ms), [&] { return t.owner; }), t.want) << t.ms;
    // The capture is reported back as step does it; otherwise pending stays set and the next quiet
    // tick asks for the same content again.
    if (t.want == TickAction::Capture) w.captured(false, 0);
  }
  EXPECT_FALSE(w.pending);
  EXPECT_EQ(w.tick(7, t0 + milliseconds(1400), [] { return true; }), TickAction::None);
}

TEST(ClipWatchTiming, RetryDueAndCancelledByNewCopy) {
  Clock::time_point t0{};
  WatchState w;
  w.lastSeq = 9;
  // The retry fires only strictly after this time: 2400 ms gives nothing, 2600 ms gives Retry, and
  // tick clears the time first so that it fires once.
  w.imgRetryAt = t0 + milliseconds(2500);
  EXPECT_EQ(w.tick(9, t0 + milliseconds(2400), [] { return true; }), TickAction::None);
  EXPECT_EQ(w.tick(9, t0 + milliseconds(2600), [] { return true; }), TickAction::Retry);
  EXPECT_FALSE(w.imgRetryAt);

  w.imgRetryAt = t0 + milliseconds(5000);
  EXPECT_EQ(w.tick(10, t0 + milliseconds(3000), [] { return true; }), TickAction::None);
  EXPECT_FALSE(w.imgRetryAt) << "a new copy cancels the retry";

  // The program's own rewrite is taken as seen.
  w.captured(true, 11);
  // The change seen at 3000 ms is 6 seconds old here, yet nothing is due: captured moved lastSeq
  // to 11 and cleared pending.
  EXPECT_EQ(w.tick(11, t0 + milliseconds(9000), [] { return true; }), TickAction::None);
}

// ---- capture, on the real clipboard ----

UINT fmt(const char* name) { return RegisterClipboardFormatA(name); }

// Empties the clipboard and puts the formats, as another program would.
void put(const std::vector<std::pair<UINT, std::string>>& items) {
  ASSERT_TRUE(OpenClipboard(nullptr));
  EmptyClipboard();
  for (const auto& [f, bytes] : items) {
    // An empty payload still gets one byte, because a movable block of zero bytes comes back
    // discarded and cannot be locked.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    // On success the system owns the block, so it is not freed here.
    ASSERT_TRUE(SetClipboardData(f, h));
  }
  CloseClipboard();
}

std::string dword(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

// One watcher with its own folder, store and log lines. The store is built from dir, so dir has to
// be declared before it.
struct Live {
  TempDir dir;
  Store st{dir.str()};
  Watcher w;
  std::vector<std::string> lines;
  Live() {
    w.st = &st;
    hx::LogToFunc([this](std::string_view l) { lines.emplace_back(l.substr(20)); });  // after the date and time
  }
  // The log function holds this object's address, so it is replaced before lines is destroyed.
  ~Live() { hx::LogToStderr(); }
};

// Two pixels of four bytes each. The PNG made from them is far below 1024 bytes, so the integer
// division in the log line gives 0 KB.
const Image kPic{2, 1, {200, 10, 10, 255, 10, 200, 10, 255}};

TEST(ClipLive, KindsAndExclusions) {
  std::string png = encodePNG(kPic), dib = dibFromImage(kPic);
  // 17 characters with its spaces and line feed (2+6+1+2+1+3+1+1). Trimming only decides whether
  // text is blank; it is stored and counted untrimmed.
  std::string text = unitsFromText("  secret or not \n");
  struct Case {
    const char* name;
    std::vector<std::pair<UINT, std::string>> items;
    const char* kind;  // nullptr: no entry
    const char* log;
  } cases[] = {
      {"text", {{CF_UNICODETEXT, text}}, "text", "[捕获文本] 17 字符\n"},
      {"blank", {{CF_UNICODETEXT, unitsFromText(" \r\n\t ")}}, nullptr, nullptr},
      {"files over text",
       {{CF_HDROP, dropFromFiles({"C:\\a.txt"})}, {CF_UNICODETEXT, text}},
       "files",
       "[捕获文件] 1 个\n"},
      {"png and dib", {{fmt("PNG"), png}, {CF_DIB, dib}}, "image", "[捕获图片] 2x1（0 KB）\n"},
      {"excluded",
       {{fmt("ExcludeClipboardContentFromMonitorProcessing"), ""}, {CF_UNICODETEXT, text}},
       nullptr,
       nullptr},
      {"viewer ignore", {{fmt("Clipboard Viewer Ignore"), ""}, {CF_UNICODETEXT, text}}, nullptr, nullptr},
      {"history 0", {{fmt("CanIncludeInClipboardHistory"), dword(0)}, {CF_UNICODETEXT, text}}, nullptr, nullptr},
      {"history 1",
       {{fmt("CanIncludeInClipboardHistory"), dword(1)}, {CF_UNICODETEXT, text}},
       "text",
       "[捕获文本] 17 字符\n"},
  };
  for (const auto& c : cases) {
    // A fresh store for each case: the same text comes up several times and would otherwise be a
    // duplicate, which is not logged.
    Live l;
    put(c.items);
    // False even for the image case, since its bitmap can be read and the clipboard needs no
    // rewrite.
    EXPECT_FALSE(l.w.capture(false)) << c.name;
    std::vector<Entry> got = l.st.list();
    if (!c.kind) {
      EXPECT_TRUE(got.empty()) << c.name;
      EXPECT_TRUE(l.lines.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Kind, c.kind) << c.name;
    EXPECT_EQ(l.lines, std::vector<std::string>{c.log}) << c.name;
  }
}

TEST(ClipLive, BitmapOnlyTakenOnRetryAndRewritten) {
  Live l;
  put({{CF_DIB, dibFromImage(kPic)}});
  // Without permission to take a bitmap, capture only sets the retry time, leaving the source time
  // to add a PNG.
  EXPECT_FALSE(l.w.capture(false));
  EXPECT_TRUE(l.w.state.imgRetryAt.has_value());
  EXPECT_TRUE(l.st.list().empty());
  EXPECT_TRUE(l.w.capture(true));
  std::vector<Entry> got = l.st.list();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Width, 2);
  // The image is stored before the clipboard is rewritten, so its line comes first; in the repair
  // of a broken bitmap the order is reversed.
  EXPECT_EQ(l.lines, (std::vector<std::string>{"[捕获图片] 2x1（0 KB）\n",
                                               "[固化剪贴板] PNG+DIB 实数据（补写缺失的 PNG 格式）\n"}));
  // The clipboard now holds the stored PNG itself and a bitmap of it.
  std::string stored, onClip;
  ASSERT_TRUE(hx::ReadFileBytes(l.st.imagePath(got[0].Image), &stored));
  ASSERT_EQ(clipReadImagePNG(&onClip), "");
  EXPECT_EQ(onClip, stored);
  Image back;
  ASSERT_EQ(withClipboardRead(CF_DIB, [&](std::string_view b) { EXPECT_EQ(dibToImage(b, &back), ""); }), "");
  EXPECT_EQ(back.px, kPic.px);
}

TEST(ClipLive, BrokenBitmapBesidePngIsRepaired) {
  Live l;
  // 12 bytes are less than the 40 of a BITMAPINFOHEADER, so reading the bitmap fails while the PNG
  // is good.
  put({{fmt("PNG"), encodePNG(kPic)}, {CF_DIB, std::string(12, '\0')}});
  EXPECT_TRUE(l.w.capture(false));
  EXPECT_EQ(l.lines, (std::vector<std::string>{"[固化剪贴板] PNG+DIB 实数据（原 owner 渲染不稳）\n",
                                               "[捕获图片] 2x1（0 KB）\n"}));
  std::string dib;
  ASSERT_EQ(withClipboardRead(CF_DIB, [&](std::string_view b) { dib.assign(b); }), "");
  EXPECT_EQ(dib, dibFromImage(kPic));
}

// An image that cannot be written is still recorded with its size, after a
// log line that says why; copying it back reports the missing image.
TEST(ClipLive, UnwrittenImageIsRecordedAndLogged) {
  TempDir dir;
  // A plain file takes the folder's name before the store is built, which is why this test does
  // not use Live.
  dir.write("images", "a file where the folder goes");
  Store st(dir.str());
  Watcher w;
  w.st = &st;
  std::vector<std::string> lines;
  hx::LogToFunc([&](std::string_view l) { lines.emplace_back(l.substr(20)); });
  put({{fmt("PNG"), encodePNG(kPic)}, {CF_DIB, dibFromImage(kPic)}});
  EXPECT_FALSE(w.capture(false));
  hx::LogToStderr();
  std::vector<Entry> got = st.list();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Width, 2);
  EXPECT_EQ(copyEntry(st, got[0]), "图片缺失");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("图片写入失败: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "[捕获图片] 2x1（0 KB）\n");
}

TEST(ClipLive, ExcludedBitmapIsNeitherTakenNorRewritten) {
  Live l;
  put({{fmt("ExcludeClipboardContentFromMonitorProcessing"), ""}, {CF_DIB, dibFromImage(kPic)}});
  uint32_t before = GetClipboardSequenceNumber();
  // Even with bitmaps allowed the exclusion wins, and the unchanged sequence number shows that
  // nothing was written.
  EXPECT_FALSE(l.w.capture(true));
  EXPECT_TRUE(l.st.list().empty());
  EXPECT_EQ(GetClipboardSequenceNumber(), before);
}

TEST(ClipLive, WritersAndCopyBack) {
  TempDir dir;
  Store st(dir.str());
  // Text and files read back as written.
  ASSERT_EQ(clipWriteText("中文 text"), "");
  std::string t;
  ASSERT_EQ(clipReadText(&t), "");
  EXPECT_EQ(t, "中文 text");
  ASSERT_EQ(clipWriteFiles({"C:\\a b\\1.txt", "D:\\文件"}), "");
  std::vector<std::string> f;
  ASSERT_EQ(clipReadFiles(&f), "");
  EXPECT_EQ(f, (std::vector<std::string>{"C:\\a b\\1.txt", "D:\\文件"}));
  EXPECT_EQ(clipWriteFiles({}), "没有可写回的文件");

  // An image goes back as a bitmap only.
  Store::SavedImage s;
  ASSERT_EQ(st.saveImage(encodePNG(kPic), &s), "");
  Entry img;
  img.Kind = "image";
  img.Image = s.name;
  ASSERT_EQ(copyEntry(st, img), "");
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
  EXPECT_FALSE(IsClipboardFormatAvailable(pngFormat()));
  img.Image = "deadbeef.png";
  EXPECT_EQ(copyEntry(st, img), "图片缺失");
  // A name that leads out of the image folder gets the same answer as a missing file.
  img.Image = "../history.json";
  EXPECT_EQ(copyEntry(st, img), "图片缺失");

  // Bytes that are not a PNG leave the clipboard untouched.
  uint32_t before = GetClipboardSequenceNumber();
  // Both writers must decode before they empty the clipboard, or a bad image would cost the user
  // the current content.
  EXPECT_EQ(clipWritePNGDual("nope").text().rfind("PNG 解码失败: ", 0), 0u);
  EXPECT_EQ(clipWriteImage("nope").text().rfind("图片解码失败: ", 0), 0u);
  EXPECT_EQ(GetClipboardSequenceNumber(), before);
}

}  // namespace
