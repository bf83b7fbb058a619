#include "diffcore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

using namespace hx::diff;

namespace {

// A row as "type lno:ltext rno:rtext", short enough to read in a table.
std::string show(const DiffRow& r) {
  return r.Type + " " + std::to_string(r.LNo) + ":" + r.LText + " " + std::to_string(r.RNo) + ":" + r.RText;
}

std::vector<std::string> rowsOf(std::string_view a, std::string_view b, DiffOptions o = {}) {
  DiffResult res;
  std::string err;
  EXPECT_TRUE(DiffText(a, b, o, &res, &err)) << err;
  std::vector<std::string> out;
  for (const DiffRow& r : res.rows) out.push_back(show(r));
  return out;
}

// The alignment as the plain table of directions gives it: one byte per
// cell, ties go up, walked back from the end. The oracle for alignIds.
std::vector<Move> plainTable(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  size_t n = a.size(), m = b.size(), W = m + 1;
  std::vector<uint8_t> dir((n + 1) * W, 0);
  std::vector<uint16_t> prev(m + 1, 0), cur(m + 1, 0);
  for (size_t i = 1; i <= n; ++i) {
    cur[0] = 0;
    for (size_t j = 1; j <= m; ++j) {
      if (a[i - 1] == b[j - 1]) {
        cur[j] = uint16_t(prev[j - 1] + 1);
        dir[i * W + j] = 0;
      } else if (cur[j - 1] > prev[j]) {
        cur[j] = cur[j - 1];
        dir[i * W + j] = 2;
      } else {
        cur[j] = prev[j];
        dir[i * W + j] = 1;
      }
    }
    std::swap(prev, cur);
  }
  std::vector<Move> moves;
  size_t i = n, j = m;
  while (i > 0 && j > 0) {
    uint8_t d = dir[i * W + j];
    if (d == 0) moves.push_back({int32_t(--i), int32_t(--j)});
    else if (d == 2) moves.push_back({-1, int32_t(--j)});
    else moves.push_back({int32_t(--i), -1});
  }
  while (i > 0) moves.push_back({int32_t(--i), -1});
  while (j > 0) moves.push_back({-1, int32_t(--j)});
  std::reverse(moves.begin(), moves.end());
  return moves;
}

}  // namespace

TEST(SplitLines, LineBreaks) {
  using V = std::vector<std::string_view>;
  struct Case {
    std::string_view in;
    V want;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\n\n", {"a", ""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\r\r\n", {"a\rb\r"}},  // a lone CR stays in its line
  };
  for (const auto& c : cases) EXPECT_EQ(SplitLines(c.in), c.want) << c.in;
}

// The word-at-a-time scan against a plain one, on texts made of LF, CR and
// the bytes next to LF in value (where a word trick can mark wrongly).
TEST(SplitLines, SameAsPlainSplit) {
  std::mt19937 rng(5);
  const char alphabet[] = {'\n', '\r', '\x0b', '\x09', 'a', '\x8a', '\0'};
  for (int round = 0; round < 300; ++round) {
    std::string text(rng() % 90, 'a');
    for (char& c : text) c = alphabet[rng() % sizeof alphabet];
    std::vector<std::string_view> want;
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      size_t end = lf == std::string::npos ? text.size() : lf;
      std::string_view line(text.data() + start, end - start);
      if (lf != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      want.push_back(line);
      if (lf == std::string::npos) break;
      start = lf + 1;
    }
    EXPECT_EQ(SplitLines(text), want) << round;
  }
}

TEST(DiffText, Rows) {
  using R = std::vector<std::string>;
  DiffOptions ws{true, false}, blank{false, true};
  struct Case {
    std::string_view a, b;
    DiffOptions o;
    R want;
  } cases[] = {
      {"", "x\n", {}, {"add 0: 1:x"}},
      {"", "1\n2\n3", {}, {"add 0: 1:1", "add 0: 2:2", "add 0: 3:3"}},
      {"a\nb", "a\nb", {}, {"eq 1:a 1:a", "eq 2:b 2:b"}},
      {"a\r\nb", "a\nb\n", {}, {"eq 1:a 1:a", "eq 2:b 2:b"}},
      {"x", "y", {}, {"mod 1:x 1:y"}},
      {"A\nB\nC", "A\nX\nY\nZ\nC", {}, {"eq 1:A 1:A", "mod 2:B 2:X", "add 0: 3:Y", "add 0: 4:Z", "eq 3:C 5:C"}},
      {"p\nq\nr\ns", "p\ns", {}, {"eq 1:p 1:p", "del 2:q 0:", "del 3:r 0:", "eq 4:s 2:s"}},
      // Changes in one stretch come out added first; pairing puts them side by side.
      {"a\nb\nc\nz", "x\ny\nz", {}, {"mod 1:a 1:x", "mod 2:b 2:y", "del 3:c 0:", "eq 4:z 3:z"}},
      {"a  \nb\r", "a\t\nb\r", ws, {"eq 1:a   1:a\t", "eq 2:b\r 2:b\r"}},
      {"b\r", "b", ws, {"mod 1:b\r 1:b"}},  // CR is not a blank
      {"a  ", "a\t", {}, {"mod 1:a   1:a\t"}},
      {"a\n\nb", "a\nb", blank, {"eq 1:a 1:a", "eq 3:b 2:b"}},
      {"a\n \t\nb", "\na\nb\n\n", blank, {"eq 1:a 2:a", "eq 3:b 3:b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(rowsOf(c.a, c.b, c.o), c.want) << c.a << " | " << c.b;
}

TEST(DiffText, Counts) {
  DiffResult res;
  std::string err;
  ASSERT_TRUE(DiffText("A\nB\nC", "A\nX\nY\nZ\nC", {}, &res, &err));
  EXPECT_EQ(res.stat.Add, 2);
  EXPECT_EQ(res.stat.Del, 0);
  EXPECT_EQ(res.stat.Mod, 1);
  EXPECT_EQ(res.stat.Same, 2);
  ASSERT_TRUE(DiffText("", "", {}, &res, &err));
  EXPECT_TRUE(res.rows.empty());
  EXPECT_EQ(res.stat.Same, 0);
}

TEST(PairMods, Runs) {
  auto row = [](const char* t, int64_t l, int64_t r) {
    return DiffRow{t, l, l ? "L" + std::to_string(l) : "", r, r ? "R" + std::to_string(r) : ""};
  };
  std::vector<DiffRow> in = {row("del", 1, 0), row("del", 2, 0), row("add", 0, 1), row("eq", 3, 2),
                             row("add", 0, 3), row("del", 4, 0), row("del", 5, 0), row("add", 0, 4)};
  std::vector<std::string> got;
  for (const DiffRow& r : pairMods(in)) got.push_back(show(r));
  EXPECT_EQ(got, (std::vector<std::string>{"mod 1:L1 1:R1", "del 2:L2 0:", "eq 3:L3 2:R2", "mod 4:L4 3:R3",
                                           "del 5:L5 0:", "add 0: 4:R4"}));
}

TEST(DiffLines, LineLimit) {
  std::vector<std::string_view> at(kMaxLines, "x"), over(kMaxLines + 1, "x"), few(5, "y");
  const std::string tail =
      " 行，超过单侧 2 万行上限（内存保护），请先截短文本，或在 API 传 truncate=true / CLI 加 --truncate 以截断比对";
  struct Case {
    const std::vector<std::string_view>& a;
    const std::vector<std::string_view>& b;
    std::string want;
  } cases[] = {
      {over, few, "左侧 20001" + tail},
      {few, over, "右侧 20001" + tail},
      {over, over, "两侧各 20001" + tail},
      {at, few, ""},
  };
  for (const auto& c : cases) {
    DiffResult res;
    std::string err;
    EXPECT_EQ(DiffLines(c.a, c.b, {}, &res, &err), c.want.empty());
    EXPECT_EQ(err, c.want);
    if (!c.want.empty()) EXPECT_TRUE(res.rows.empty());
  }
}

// Two different 8-byte lines with the same FNV-1a key.
TEST(DiffLines, KeyCollisionIsNotEquality) {
  const std::string x("\x96\xfa\xa9\x5e\x11\xc6\x6b\x42", 8), y("\x31\x42\x67\x8b\x97\x98\xd6\x37", 8);
  ASSERT_EQ(fnv1a(x), fnv1a(y));
  std::vector<uint64_t> keys;
  std::vector<size_t> pos;
  lineKeys({"s", x, y, "t", x}, {}, &keys, &pos);  // the keys the diff itself uses
  ASSERT_EQ(keys.size(), 5u);
  EXPECT_EQ(keys[1], fnv1a(x));
  EXPECT_EQ(keys[2], fnv1a(x));
  EXPECT_EQ(keys[4], fnv1a(x));
  EXPECT_EQ(keys[0], fnv1a("s"));
  std::vector<std::string_view> a = {"s", x, "t"}, b = {"s", y, "t"};
  DiffResult res;
  std::string err;
  ASSERT_TRUE(DiffLines(a, b, {}, &res, &err));
  ASSERT_EQ(res.rows.size(), 3u);
  EXPECT_EQ(res.rows[1].Type, "mod");
  EXPECT_EQ(res.stat.Mod, 1);
  EXPECT_EQ(res.stat.Same, 2);
  // Inside the aligned middle too, not only in the common ends.
  std::vector<std::string_view> c = {x, "u", y}, d = {y, "v", x};
  ASSERT_TRUE(DiffLines(c, d, {}, &res, &err));
  EXPECT_EQ(res.stat.Same, 1);  // keys alone would pair both ends
}

// Both ways of aligning, and the choice between them, against the plain table.
void expectSame(const std::vector<Move>& got, const std::vector<Move>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < want.size(); ++k) {
    ASSERT_EQ(got[k].a, want[k].a) << what << " move " << k;
    ASSERT_EQ(got[k].b, want[k].b) << what << " move " << k;
  }
}

void expectAllSame(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const std::string& what) {
  auto want = plainTable(a, b);
  expectSame(alignBits(a, b), want, what + " bits");
  std::vector<Move> myers;
  ASSERT_TRUE(alignMyers(a, b, a.size() + b.size(), &myers)) << what;
  expectSame(myers, want, what + " edits");
  expectSame(alignIds(a, b), want, what);
}

TEST(AlignIds, SameAsPlainTable) {
  std::mt19937 rng(31);
  // Small alphabets make many equal lines and many ties; sizes cross the
  // 64-cell word edges and the threshold of ready masks.
  for (int round = 0; round < 600; ++round) {
    size_t n = rng() % 150, m = rng() % 150;
    if (round % 50 == 0) n = 64, m = 128;
    uint32_t alpha = 1 + rng() % (round % 3 == 0 ? 3 : 40);
    std::vector<uint32_t> a(n), b(m);
    for (auto& x : a) x = rng() % alpha;
    for (auto& x : b) x = rng() % alpha;
    expectAllSame(a, b, "round " + std::to_string(round));
  }
}

TEST(AlignIds, ScatteredEditsSameAsPlainTable) {
  std::mt19937 rng(7);
  for (uint32_t alpha : {2000u, 40u}) {
    std::vector<uint32_t> a(3000), b;
    for (auto& x : a) x = rng() % alpha;
    for (uint32_t x : a) {
      int r = int(rng() % 20);
      if (r == 0) continue;
      if (r == 1) b.push_back(x + 5000);
      if (r == 2) x = (x + 1) % alpha;
      b.push_back(x);
    }
    expectAllSame(a, b, "alphabet " + std::to_string(alpha));
  }
}

TEST(AlignIds, EditSearchGivesUpPastItsBound) {
  std::vector<uint32_t> a = {1, 2, 3, 4}, b = {5, 6, 7, 8};
  std::vector<Move> moves;
  EXPECT_FALSE(alignMyers(a, b, 7, &moves));
  EXPECT_TRUE(alignMyers(a, b, 8, &moves));
  // Wholly different texts past the bound still come out as the table walks them.
  std::vector<uint32_t> c(3000), d(3000);
  for (uint32_t i = 0; i < 3000; ++i) c[i] = i, d[i] = 10000 + i % 7;
  expectSame(alignIds(c, d), plainTable(c, d), "disjoint");
}
