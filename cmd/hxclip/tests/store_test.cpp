/*
 * Runs Store against a temporary folder, with a clock set by hand and a counter in place of random
 * numbers, so ids, times and file bytes can be written out in advance. A typical test opens a
 * store, makes changes through it, then checks the list, the file or the images folder; some open
 * a second store on the same folder, which sees only what was saved. The text and files helpers
 * build entries without id or time, which add fills in.
 */
#include "store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "codec.h"
#include "frame/log.h"
#include "frame/tests/testdir.h"

using namespace hx::clip;
using hx::testing::TempDir;

namespace {

// The options capture this, so the fixture must outlive the stores it opens; the tests declare it
// first. Stores from one fixture share the clock and the counter, whose first three draws give
// 00000010, 00000011 and 00000012.
struct Fixture {
  TempDir dir;
  int64_t now = 1000;
  uint32_t next = 0x10;
  StoreOptions opts() {
    StoreOptions o;
    o.now = [this] { return now; };
    o.random32 = [this] { return next++; };
    return o;
  }
  std::unique_ptr<Store> open() { return std::make_unique<Store>(dir.str(), opts()); }
};

Entry text(const std::string& t) {
  Entry e;
  e.Kind = "text";
  e.Text = t;
  // Counts characters, not bytes: the text " <a&b> 中\n" below gives 9, though 中 takes three bytes
  // in UTF-8.
  e.Size = codePoints(t);
  return e;
}
Entry files(std::vector<std::string> f) {
  Entry e;
  e.Kind = "files";
  e.Files = std::move(f);
  return e;
}

std::vector<std::string> ids(const std::vector<Entry>& l) {
  std::vector<std::string> out;
  for (const Entry& e : l) out.push_back(e.ID);
  return out;
}

TEST(ClipStore, FileFormIsExact) {
  Fixture f;
  auto st = f.open();
  Entry img;
  img.Kind = "image";
  img.Image = "0000abcd.png";
  img.Width = 3, img.Height = 2, img.Size = 70;
  st->add(img);
  f.now = 1001;
  st->add(text(" <a&b> 中\n"));
  f.now = 1002;
  st->add(files({"C:\\x", "D:\\y"}));
  // 00000011 is the second draw, the text entry. Pinning sets its flag but does not move it in the
  // file, where it stays between the other two. Fields that are empty or 0 are absent there, such
  // as size for the files entry.
  st->pin("00000011", true);
  EXPECT_EQ(
      f.dir.read("history.json"),
      "[\n"
      " {\n  \"id\": \"00000012\",\n  \"kind\": \"files\",\n  \"files\": [\n   \"C:\\\\x\",\n   \"D:\\\\y\"\n  ],\n"
      "  \"pinned\": false,\n  \"at\": 1002\n },\n"
      " {\n  \"id\": \"00000011\",\n  \"kind\": \"text\",\n  \"text\": \" \\u003ca\\u0026b\\u003e 中\\n\",\n"
      "  \"pinned\": true,\n  \"size\": 9,\n  \"at\": 1001\n },\n"
      " {\n  \"id\": \"00000010\",\n  \"kind\": \"image\",\n  \"image\": \"0000abcd.png\",\n  \"w\": 3,\n"
      "  \"h\": 2,\n  \"pinned\": false,\n  \"size\": 70,\n  \"at\": 1000\n }\n"
      "]");
  // Read back by a second store, in the same order.
  auto again = f.open();
  // The file order is 12, 11, 10; list() moves the pinned 11 to the front and leaves the rest by
  // time, 1002 before 1000.
  EXPECT_EQ(ids(again->list()), (std::vector<std::string>{"00000011", "00000012", "00000010"}));
}

TEST(ClipStore, DedupRenewsInPlaceOfOld) {
  Fixture f;
  auto st = f.open();
  std::string first = st->add(text("same")).id;
  st->pin(first, true);
  f.now = 2000;
  st->add(text("other"));
  f.now = 3000;
  // This call draws 00000012 and discards it: the renewed entry keeps the first id, 00000010, and
  // its pin, and takes the new time.
  Store::Added again = st->add(text("same"));
  EXPECT_TRUE(again.dedup);
  EXPECT_EQ(again.id, first);
  Entry e;
  ASSERT_TRUE(st->find(first, &e));
  EXPECT_TRUE(e.Pinned);
  EXPECT_EQ(e.At, 3000);
  EXPECT_EQ(st->count(), 2);

  struct Case {
    std::vector<std::string> a, b;
    bool same;
  } cases[] = {
      {{"a|b"}, {"a", "b"}, true},
      {{"a", "b"}, {"b", "a"}, false},
  };
  for (const auto& c : cases) {
    // A fresh folder for each case, so a match can only come from the entry added just before.
    Fixture g;
    auto s = g.open();
    s->add(files(c.a));
    EXPECT_EQ(s->add(files(c.b)).dedup, c.same);
  }
  // Images are never the same content.
  Entry img;
  img.Kind = "image";
  img.Image = "00000001.png";
  EXPECT_FALSE(st->add(img).dedup);
  EXPECT_FALSE(st->add(img).dedup);
}

TEST(ClipStore, CapKeepsPinnedAndDropsOldestImage) {
  Fixture f;
  auto st = f.open();
  std::vector<std::string> pinned;
  for (int i = 0; i < 3; i++) {
    pinned.push_back(st->add(text("pinned " + std::to_string(i))).id);
    st->pin(pinned.back(), true);
  }
  Store::SavedImage oldest;
  ASSERT_EQ(st->saveImage(encodePNG(Image{1, 1, {1, 2, 3, 255}}), &oldest), "");
  Entry img;
  img.Kind = "image";
  img.Image = oldest.name;
  std::string oldestId = st->add(img).id;
  ASSERT_TRUE(f.dir.exists("images/" + oldest.name));
  // Adds 499 texts, which with the image make 500 unpinned; the 3 pinned ones come on top, hence
  // 503.
  for (int i = 1; i < kMaxUnpinned; i++) st->add(text("t" + std::to_string(i)));
  EXPECT_EQ(st->count(), 503);
  // A renewed duplicate at the cap drops nothing.
  st->add(text("t7"));
  EXPECT_EQ(st->count(), 503);
  // This is unpinned entry 501. The clock never moved, so the image goes because it was inserted
  // first among the unpinned, and its file goes with it.
  st->add(text("one more"));
  EXPECT_EQ(st->count(), 503);
  Entry e;
  EXPECT_FALSE(st->find(oldestId, &e));
  EXPECT_FALSE(f.dir.exists("images/" + oldest.name));
  for (const std::string& id : pinned) EXPECT_TRUE(st->find(id, &e));
}

TEST(ClipStore, EmptyFormsAndWrites) {
  Fixture f;
  auto st = f.open();
  st->pin("nothing", true);  // an unknown id still writes the file
  EXPECT_EQ(f.dir.read("history.json"), "null");
  std::string id = st->add(text("x")).id;
  st->del(id);
  // The add lowered the null flag and del does not raise it, so the emptied list is written as []
  // and not null.
  EXPECT_EQ(f.dir.read("history.json"), "[]");
  st->add(text("a"));
  Store::SavedImage s;
  ASSERT_EQ(st->saveImage(encodePNG(Image{2, 1, {0, 0, 0, 255, 0, 0, 0, 255}}), &s), "");
  EXPECT_EQ(s.w, 2);
  EXPECT_EQ(s.h, 1);
  Entry img;
  img.Kind = "image";
  img.Image = s.name;
  st->pin(st->add(img).id, true);
  EXPECT_EQ(st->clearAll(), 2);
  EXPECT_EQ(f.dir.read("history.json"), "null");
  EXPECT_FALSE(f.dir.exists("images/" + s.name));
}

TEST(ClipStore, ListOrderPinnedThenNewestStable) {
  Fixture f;
  auto st = f.open();
  std::string a = st->add(text("a")).id;
  std::string b = st->add(text("b")).id;  // the same second as a: stored order decides
  f.now = 900;                            // a clock set back: c is the oldest
  std::string c = st->add(text("c")).id;
  // Stored order is c, b, a, the last insertion in front; sorting by time puts c at 900 behind the
  // two at 1000.
  EXPECT_EQ(ids(st->list()), (std::vector<std::string>{b, a, c}));
  st->pin(c, true);
  EXPECT_EQ(ids(st->list()), (std::vector<std::string>{c, b, a}));
}

TEST(ClipStore, ImageNamesOnlyInOwnForm) {
  Fixture f;
  auto st = f.open();
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {
      {"0123abcd.png", true},     {"0123ABCD.png", false},
      {"../history.json", false}, {"a/b.png", false},
      {"..\\x.png", false},       {"0123abc.png", false},
      {"0123abcde.png", false},   {"0123abcd.PNG", false},
      {"C:x1234567.png", false},  {"", false},
  };
  for (const auto& c : cases) {
    std::string p = st->imagePath(c.name);
    EXPECT_EQ(!p.empty(), c.ok) << c.name;
    if (c.ok) EXPECT_EQ(p, f.dir.str() + "\\images\\" + c.name);
  }
  // A tampered file naming something outside the images folder never deletes it.
  f.dir.write("keep.txt", "mine");
  f.dir.write("history.json", R"([{"id":"00000001","kind":"image","image":"..\\keep.txt","pinned":false,"at":1}])");
  auto t = f.open();
  // The entry goes, but imagePath gives no path for its name, so dropImage removes no file.
  t->del("00000001");
  EXPECT_EQ(f.dir.read("keep.txt"), "mine");
}

TEST(ClipStore, CorruptFileKeptAsBad) {
  // In turn: a number where id is text, broken JSON, an object instead of a list, and a fraction
  // where at is an integer. One bad field refuses the whole file.
  struct Case {
    const char* text;
  } cases[] = {{"[{\"id\": 1}]"}, {"{not json"}, {"{}"}, {"[{\"at\": 1.5}]"}};
  for (const auto& c : cases) {
    Fixture f;
    f.dir.write("history.json", c.text);
    auto st = f.open();
    EXPECT_EQ(st->count(), 0) << c.text;
    EXPECT_EQ(f.dir.read("history.json"), c.text) << "opening alone writes nothing";
    // The first change is what triggers the copy; the second store below then reads a file holding
    // just the new entry.
    st->add(text("new"));
    EXPECT_EQ(f.dir.read("history.json.bad"), c.text);
    auto again = f.open();
    EXPECT_EQ(again->count(), 1);
  }
}

// When the unreadable file cannot be kept aside it stays as it is, and the
// log says that the history was not written, not only that the copy failed.
TEST(ClipStore, UnkeptCorruptFileIsNotOverwrittenAndSaysSo) {
  Fixture f;
  f.dir.write("history.json", "{not json");
  std::filesystem::create_directories(f.dir.path() / L"history.json.bad");  // no file can be copied over it
  std::vector<std::string> lines;
  // Drops the first 20 bytes of each line before the comparison; substr would throw on a line
  // shorter than that.
  hx::LogToFunc([&](std::string_view l) { lines.emplace_back(l.substr(20)); });
  auto st = f.open();
  st->add(text("new"));
  // Put back before lines goes out of scope, as the log function holds a reference to it.
  hx::LogToStderr();
  EXPECT_EQ(st->count(), 1);
  EXPECT_EQ(f.dir.read("history.json"), "{not json");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "历史文件未写入：无法解析的原文件未能另存\n");
}

TEST(ClipStore, HaystackAndLowerCase) {
  EXPECT_EQ(haystack(files({"C:\\Abc\\1.txt", "D:\\b"})), "C:\\Abc\\1.txt\nD:\\b");
  Entry img;
  img.Kind = "image";
  img.Image = "abcdef01.png";
  EXPECT_EQ(haystack(img), "");
  EXPECT_EQ(lowerText("ABC Ä Ω Straße"), "abc ä ω straße");
}

}  // namespace

namespace {

TEST(ClipStore, QueryFiltersInListOrder) {
  Fixture f;
  auto st = f.open();
  Entry img;
  img.Kind = "image";
  img.Image = "abcabc01.png";
  std::string i = st->add(img).id;
  f.now = 1001;
  std::string fl = st->add(files({"C:\\Abc\\1.txt"})).id;
  f.now = 1002;
  std::string t = st->add(text("xAbCx 中文")).id;
  struct Case {
    const char* kind;
    const char* term;
    std::vector<std::string> want;
  } cases[] = {
      {"", "abc", {t, fl}}, {"all", "", {t, fl, i}}, {"files", "", {fl}},  {"text", "abc", {t}},
      {"unknown", "", {}},  {"", "中文", {t}},       {"image", "abc", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids(st->query(c.kind, c.term)), c.want) << c.kind << "/" << c.term;
  // A renewed entry is searched by its new text.
  st->pin(t, true);
  f.now = 1003;
  st->add(text("xAbCx 中文"));
  EXPECT_EQ(ids(st->query("", "abc")), (std::vector<std::string>{t, fl}));
}

}  // namespace

namespace {

// The search reply is written straight from the store; its bytes are those
// of the entries' JSON forms written by the JSON writer, for every field and
// every text the writer escapes.
TEST(ClipStore, QueryJSONIsTheWritersBytes) {
  Fixture f;
  auto st = f.open();
  EXPECT_EQ(st->queryJSON("", ""), "[]");
  Entry img;
  img.Kind = "image";
  img.Image = "abcabc01.png";
  img.Width = 640;
  img.Height = 480;
  // Larger than 32 bits can hold, as is the time set below, so a narrowing in one of the two
  // writers would show.
  img.Size = 1234567890123;
  st->add(img);
  f.now = 1700000000123;
  st->add(files({"C:\\Abc\\1.txt", "D:\\\"q\"\\<a>&b", "E:\\中文\\x"}));
  f.now = -5;
  st->add(text("abc \"quoted\" \\ back\nline\r\ttab \x01\x1f <b>&amp; 中文 \xe2\x80\xa8 \xe2\x80\xa9 \xff\xfe end"));
  f.now = 7;
  std::string p = st->add(text("ABC pinned")).id;
  st->pin(p, true);
  Entry empty;
  // With no text the key is left out, and the entry answers only to the empty term.
  empty.Kind = "text";
  st->add(empty);
  // Six kinds by five terms give 30 comparisons, among them filters that match nothing and must
  // give [].
  for (const char* kind : {"", "all", "text", "files", "image", "none"})
    for (const char* term : {"", "abc", "中文", "<a>", "zzz"}) {
      hx::json::Value a = hx::json::Value::array();
      for (const Entry& e : st->query(kind, term)) a.push_back(entryJSON(e));
      EXPECT_EQ(st->queryJSON(kind, term), hx::json::Write(a)) << kind << "/" << term;
    }
}

}  // namespace
