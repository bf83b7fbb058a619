/*
 * Checks the tidying rules against fixed cases, the recognition path against a scripted engine,
 * and the Windows engine for the form of its error messages. The engine slot and the remembered
 * largest side belong to the process, so the tests that use them share state. ThroughTheEngine has
 * to make the first read of the largest side, since it expects its own limit of 100 and exactly
 * one read. The Windows test after it then works with that remembered limit, which its 2×2 image
 * meets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../ocr.h"

namespace hx::ocr {
namespace {

// In the first case the spaces between 中 and 文, 文 and 1, and 1 and 2 go, while those before A and
// B stay because a Latin letter never joins.
TEST(Tidy, Lines) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"中 文 1 2 A B", "中文12 A B"},
      {"Hello ，world ！", "Hello,world!"},
      {"a  ,", "a ,"},
      {"中文，句子。", "中文，句子。"},
      {"中  文", "中  文"},  // the first space kept becomes the previous character
      {"中 a", "中 a"},
      {"中\u3000文", "中文"},
      {"  （注） ok ", "（注） ok"},  // a line with Han keeps its fullwidth punctuation
      {" (x) ; y ", "(x); y"},
      {"1 2", "1 2"},  // no Han: spaces between digits stay
      {"第 1 章", "第1章"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tidyLine(c.in), c.want) << c.in;
}

TEST(Tidy, CharacterClasses) {
  EXPECT_TRUE(isCJKPunct(U'，'));
  EXPECT_TRUE(isCJKPunct(U'、'));
  EXPECT_TRUE(isCJKPunct(U'￥'));
  // The ideographic space lies in the punctuation block but is no punctuation; fullwidth letters
  // and digits are likewise excluded from theirs.
  EXPECT_FALSE(isCJKPunct(0x3000));
  EXPECT_FALSE(isCJKPunct(U'Ａ'));
  EXPECT_FALSE(isCJKPunct(U'１'));
  EXPECT_TRUE(isHan(U'中'));
  EXPECT_TRUE(isHan(0x20000));
  EXPECT_FALSE(isHan(U'あ'));
  // 0 stands for the edge of the line, where this rule drops nothing and trimming does the work.
  EXPECT_FALSE(dropCJKSpace(0, U'中'));
  EXPECT_TRUE(dropCJKSpace(U'。', U'7'));
  EXPECT_FALSE(dropCJKSpace(U'7', U'a'));
}

TEST(Tidy, Hints) {
  // The mixed case shows that the "zh" prefix is matched without regard to case.
  EXPECT_EQ(langHint("ZH-hant"),
            "系统未安装中文 OCR 语言包，请在“设置 → 时间和语言 → 语言”中添加“中文（简体）”并安装语言功能后重试");
  EXPECT_EQ(langHint(""), "系统未安装可用的 OCR 语言包，请在“设置 → 时间和语言 → 语言”中添加需要的语言后重试");
  EXPECT_EQ(langHint("de-DE"), "系统未安装 de-DE 的 OCR 语言包，请在“设置 → 时间和语言 → 语言”中添加该语言后重试");
}

// A stand-in engine: answers from its fields and records what it was given.
struct Fake : Backend {
  // The empty tag is there to be filtered out by AvailableLanguages.
  std::vector<std::string> tags = {"en-US", "", "zh-Hans-CN"};
  uint32_t limit = 100;
  std::string limitErr;
  RawResult result;
  std::vector<uint8_t> got;
  // Atomic because two threads call the engine at the end of the test; without the lock a plain
  // counter would itself be a race.
  std::atomic<int> running{0}, overlap{0}, maxReads{0};
  std::string languages(std::vector<std::string>* t) override {
    *t = tags;
    return "";
  }
  std::string maxDimension(uint32_t* n) override {
    ++maxReads;
    *n = limit;
    return limitErr;
  }
  std::string recognize(const std::vector<uint8_t>& bgra, int, int, const std::string& lang, RawResult* out) override {
    // The old value is non-zero only if another call is still inside, and the sleep makes calls
    // long enough for such an overlap to show.
    if (running++) ++overlap;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    got = bgra;
    *out = result;
    // Echoing the requested language lets the test see that it reached the engine.
    if (out->language.empty()) out->language = lang;
    --running;
    return "";
  }
};

Image solid(int w, int h, uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  Image im;
  im.w = w, im.h = h;
  im.rgba.resize(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < im.rgba.size(); i += 4) {
    im.rgba[i] = r, im.rgba[i + 1] = g, im.rgba[i + 2] = b, im.rgba[i + 3] = a;
  }
  return im;
}

TEST(Recognize, ThroughTheEngine) {
  auto owned = std::make_unique<Fake>();
  // The raw pointer stays valid after the move because the engine slot owns the object until the
  // next setBackend.
  Fake* fake = owned.get();
  fake->result.lines = {{"Hello ，world", {{"Hello", 3.7f, 0.5f, 10.9f, 4.2f}}}, {"中 文", {}}};
  fake->result.text = "ignored when there are lines";
  setBackend(std::move(owned));

  std::vector<std::string> tags;
  ASSERT_EQ(AvailableLanguages(&tags), "");
  EXPECT_EQ(tags, (std::vector<std::string>{"en-US", "zh-Hans-CN"}));

  Recognition r;
  EXPECT_EQ(Recognize(nullptr, "auto", &r), "没有可识别的图片");
  Image empty;
  EXPECT_EQ(Recognize(&empty, "auto", &r), "图片尺寸无效");
  // One pixel over the limit on one side is refused; the next image, exactly 100 on both, passes.
  Image wide = solid(101, 5, 0, 0, 0, 255);
  EXPECT_EQ(Recognize(&wide, "auto", &r), "图片过大（101×5 像素，引擎上限 100 像素），请先缩小后再识别");
  Image edge = solid(100, 100, 200, 100, 50, 0);  // fully transparent: black
  ASSERT_EQ(Recognize(&edge, "zh-Hans", &r), "");
  EXPECT_EQ(fake->got[0], 0);
  EXPECT_EQ(fake->got[3], 255);
  EXPECT_EQ(r.Language, "zh-Hans");
  EXPECT_EQ(r.Text, "Hello,world\n中文");
  ASSERT_EQ(r.Lines.size(), 2u);
  EXPECT_EQ(r.Lines[0].Words[0].Text, "Hello");
  EXPECT_EQ((std::vector<int>{r.Lines[0].Words[0].X, r.Lines[0].Words[0].Y, r.Lines[0].Words[0].Width,
                              r.Lines[0].Words[0].Height}),
            (std::vector<int>{3, 0, 10, 4}));
  EXPECT_EQ(r.Width, 100);

  // Alpha 128 roughly halves each channel, and the order turns to blue, green, red: 50, 100, 200
  // become 25, 50, 100.
  Image half = solid(1, 1, 200, 100, 50, 128);
  ASSERT_EQ(Recognize(&half, "", &r), "");
  EXPECT_EQ(std::vector<uint8_t>(fake->got.begin(), fake->got.end()), (std::vector<uint8_t>{25, 50, 100, 255}));

  // With no lines left, Recognize has to split and tidy the whole text instead.
  fake->result.lines.clear();
  fake->result.text = "a ,b\n中 文";
  ASSERT_EQ(Recognize(&half, "", &r), "");
  EXPECT_EQ(r.Text, "a,b\n中文");

  // Two at once run one after the other.
  Error e1, e2;
  std::thread t1([&] {
    Recognition x;
    e1 = Recognize(&half, "", &x);
  });
  std::thread t2([&] {
    Recognition x;
    e2 = Recognize(&half, "", &x);
  });
  t1.join();
  t2.join();
  EXPECT_EQ(e1, "");
  EXPECT_EQ(e2, "");
  EXPECT_EQ(fake->overlap.load(), 0);
  // Six of the calls above reach the size check, yet the engine was asked once.
  EXPECT_EQ(fake->maxReads.load(), 1);  // read once for the process
}

}  // namespace
}  // namespace hx::ocr

namespace hx::ocr {
namespace {

// Where the Windows Runtime has no OCR (Wine: class not registered) every
// call comes back as its message, never as a crash.
TEST(WindowsEngine, FailuresBecomeMessages) {
  // Destroys the Fake, so its pointer must not be used after the previous test.
  setBackend(windowsBackend());
  std::vector<std::string> tags;
  const std::string e = AvailableLanguages(&tags);
  if (!e.empty()) EXPECT_EQ(e.rfind("读取系统 OCR 语言列表失败：", 0), 0u) << e;
  Image im;
  im.w = im.h = 2;
  im.rgba.assign(16, 255);
  Recognition r;
  // An explicit tag takes the branch that builds a language object; where German is not installed
  // the install hint is the expected answer.
  const std::string re = Recognize(&im, "de-DE", &r);
  if (!re.empty()) {
    const bool known = re.rfind("准备图像缓冲失败：", 0) == 0 || re.rfind("创建位图失败：", 0) == 0 ||
                       re.rfind("创建 OCR 引擎失败：", 0) == 0 || re.rfind("系统未安装 de-DE", 0) == 0;
    EXPECT_TRUE(known) << re;
  }
}

}  // namespace
}  // namespace hx::ocr
