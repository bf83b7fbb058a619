// Info, merge and split on small documents made by our own writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "frame/file.h"
#include "frame/text.h"
#include "pdfops.h"
#include "pdfwrite.h"

using namespace hx::pdf;

namespace {

std::string docOf(const std::vector<std::pair<int64_t, std::string>>& objs, const std::string& ver = "1.4") {
  pdfDoc d(ver);
  for (const auto& [n, b] : objs) d.add(n, b);
  return d.finish(1);
}

std::string tempDir(const char* name) {
  auto d = std::filesystem::temp_directory_path() / ("hxpdf-" + std::string(name));
  std::filesystem::remove_all(d);
  std::filesystem::create_directories(d);
  return hx::Narrow(d.wstring());
}

std::string put(const std::string& dir, const std::string& name, const std::string& bytes) {
  std::string p = dir + "\\" + name;
  EXPECT_TRUE(hx::WriteFileAtomic(p, bytes));
  return p;
}

std::string readAll(const std::string& p) {
  std::string s;
  EXPECT_TRUE(hx::ReadFileBytes(p, &s));
  return s;
}

// Three pages under an intermediate node that carries the box, resources,
// crop box and rotation; page 3 overrides the box.
std::string inheritingDoc(const std::string& ver = "1.3") {
  return docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                {2, "<< /Type /Pages /Kids [3 0 R] /Count 3 /Resources 9 0 R >>"},
                {3,
                 "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R 6 0 R] /MediaBox [0 0 300 400] "
                 "/CropBox [10 10 290 390] /Rotate 90 >>"},
                {4, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>"},
                {5, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>"},
                {6, "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 50 60] /Contents 8 0 R >>"},
                {7, "<< /Length 8 >>\nstream\n9 0 R q \nendstream"},
                {8, "<< /Length 0 >>\nstream\n\nendstream"},
                {9, "<< /Font << >> >>"}},
               ver);
}

}  // namespace

TEST(PdfOps, Ranges) {
  struct Case {
    const char* text;
    std::vector<std::vector<int64_t>> segs;
    const char* err;
  } cases[] = {
      {"", {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}}, nullptr},
      {"1-3,5", {{1, 2, 3}, {5}}, nullptr},
      {"1-3,,5", {{1, 2, 3}, {5}}, nullptr},
      {" 2x ", {{2}}, nullptr},
      {"3-1", {}, "页范围无效: 3-1（起始页大于结束页）"},
      {"0", {}, "页码 0 超出范围（文档共 12 页）"},
      {"13", {}, "页码 13 超出范围（文档共 12 页）"},
      {"x-2", {}, "页码无效: \"x\""},
      {" , ", {}, "页范围为空"},
      // As many segments as pages, empty pieces not counted; one more is refused
      // before any piece is read.
      {"1,2,3,4,5,6,7,8,9,10,11,12,,", {{1}, {2}, {3}, {4}, {5}, {6}, {7}, {8}, {9}, {10}, {11}, {12}}, nullptr},
      {"1,1,1,1,1,1,1,1,1,1,1,1,x", {}, "页范围段过多：共 13 段，文档只有 12 页（段数不能多于页数）"},
  };
  for (const Case& c : cases) {
    auto r = parseRangeSegments(c.text, 12);
    if (c.err) {
      EXPECT_EQ(r.error().text(), c.err) << c.text;
    } else {
      ASSERT_TRUE(r.ok()) << c.text << r.error().text();
      EXPECT_EQ(*r, c.segs) << c.text;
    }
  }
  EXPECT_EQ(*parsePageRanges("3,1-3", 5), (std::vector<int64_t>{3, 1, 2}));
}

TEST(PdfOps, SmallHelpers) {
  for (auto [v, m] : std::vector<std::pair<const char*, int>>{{"1.7", 7}, {"PDF-1.3", 3}, {"2", 4}, {"1.x", 4}})
    EXPECT_EQ(versionMinor(v), m) << v;
  Mapper plus100 = [](int64_t n) -> std::optional<int64_t> {
    if (n == 9) return std::nullopt;
    return n + 100;
  };
  EXPECT_EQ(remapRefsWith("<< /A 1 3 R /B [2 0 R 9 0 R] >>\nstream\n4 0 R\nendstream", plus100),
            "<< /A 101 0 R /B [102 0 R 9 0 R] >>\nstream\n4 0 R\nendstream");
  EXPECT_EQ(*rawValueOf("<< /MediaBoxX 1 /MediaBox [0 0 1 2] >>", "MediaBox"), " [0 0 1 2]");
  EXPECT_FALSE(rawValueOf("<< /MediaBox >>", "MediaBox").has_value());
  EXPECT_EQ(fixupPageBody("<< /Type /Page /Parent 7 0 R >>", {{5, 8}}, "<< /MediaBox [0 0 9 9] /Resources 5 0 R >>", 2),
            "<< /Type /Page /Parent 2 0 R  /MediaBox  [0 0 9 9] /Resources  8 0 R>>");
}

TEST(PdfOps, InfoOnDamagedAndEstimatedFiles) {
  const std::string dir = tempDir("info");
  auto ok = runInfo(put(dir, "a.pdf", inheritingDoc("1.4")));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(
      hx::json::Write(infoJSON(*ok)).rfind(R"({"ok":true,"version":"1.4","pages":3,"encrypted":false,"size":)", 0), 0u);
  EXPECT_EQ(ok->MediaBoxes.size(), 3u);
  EXPECT_EQ(ok->PageSize, (std::vector<double>{0, 0, 300, 400}));

  // A broken tree whose root still counts 12 pages.
  auto counted = runInfo(
      put(dir, "c.pdf",
          docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [5 0 R] /Count 12 >>"}})));
  ASSERT_TRUE(counted.ok());
  EXPECT_EQ(counted->Pages, 12);
  EXPECT_FALSE(counted->MaybeEstimated);
  std::string j = hx::json::Write(infoJSON(*counted));
  EXPECT_EQ(j.find("page_size"), std::string::npos);
  EXPECT_EQ(j.find("mediaboxes"), std::string::npos);

  auto est = runInfo(put(dir, "e.pdf", "%PDF-1.5\n1 0 obj << /Type /Page >> << /Type/Page>> /Type /Pages\n"));
  ASSERT_TRUE(est.ok());
  EXPECT_EQ(est->Pages, 2);
  EXPECT_TRUE(est->MaybeEstimated);
  EXPECT_EQ(est->Note, "该文件使用对象流/交叉引用流或页树异常，页数为正则估算值");

  EXPECT_EQ(runInfo(dir + "\\none.pdf").error().text(), "文件不存在: " + dir + "\\none.pdf");
  EXPECT_EQ(runInfo(dir).error().text(), "路径是目录而非文件: " + dir);
  EXPECT_EQ(runInfo(put(dir, "t.txt", "hello world")).error().text(), "不是有效的 PDF 文件（缺少 %PDF 头）");
}

TEST(PdfOps, MergeJoinsPagesAndRefusesItsOwnInput) {
  const std::string dir = tempDir("merge");
  const std::string a = put(dir, "a.pdf", inheritingDoc("1.3"));
  const std::string b = put(dir, "b.pdf",
                            docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                                   {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 7 8] >>"},
                                   {3, "<< /Type /Page /Parent 2 0 R >>"}},
                                  "1.6"));
  const std::string out = dir + "\\m.pdf";
  auto r = runMerge({a, b, a}, out);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->pages, 7);
  auto f = loadPDF(out);
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ((*f)->version, "1.6");
  EXPECT_EQ((*f)->pageList()->size(), 7u);
  // The page that inherited its box from the root node carries it itself.
  EXPECT_NE(readAll(out).find("/Parent 2 0 R  /MediaBox  [0 0 7 8]>>"), std::string::npos);

  auto same = runMerge({a, b}, out);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(readAll(out).substr(0, 8), "%PDF-1.6");
  auto low = runMerge({a, a}, out);
  EXPECT_EQ(loadPDF(out).ok() && low.ok(), true);
  auto minor = runMerge({a, a}, dir + "\\v.pdf");
  ASSERT_TRUE(minor.ok());
  EXPECT_EQ(readAll(dir + "\\v.pdf").substr(0, 8), "%PDF-1.4");

  std::string upper = dir + "\\A.PDF";
  EXPECT_EQ(runMerge({a, b}, upper).error().text(), "输出文件不能是输入文件之一: " + a);
  EXPECT_EQ(runMerge({a}, out).error().text(), "合并至少需要两个输入文件（--src 以分号分隔）");
  EXPECT_EQ(runMerge({a, b}, " ").error().text(), "输出路径为空");
}

TEST(PdfOps, MergeRefusalsLeaveTheOutputAlone) {
  const std::string dir = tempDir("refuse");
  std::string good = inheritingDoc();
  std::string broken = good;
  // Object 8's entry points at object 9: the copy fails the self-check.
  size_t at = broken.find("0000000", broken.rfind("\nxref\n"));
  for (int i = 0; i < 8; ++i) at = broken.find('\n', at) + 1;
  broken.replace(at, 10, broken.substr(broken.find('\n', at) + 1, 10));
  std::string enc = good;
  enc.replace(enc.rfind("/Root"), 5, "/Encrypt 1 0 R /Root");
  std::string stm = good;
  stm.replace(stm.find("/Font << >>"), 11, "/ObjStm 1  ");
  const std::string out = put(dir, "out.pdf", "keep me");
  struct Case {
    std::string bytes, msg;
  } cases[] = {
      {broken, "合并结果未通过结构自校验: 自校验失败：xref 条目格式错误"},
      {enc, "x.pdf 是加密 PDF，合并 暂不支持加密文件（本工具不破解加密）"},
      {stm, "x.pdf 使用了对象流（ObjStm）/ 交叉引用流，合并 暂不支持此类 PDF，请先用其他工具另存为普通 PDF"},
  };
  for (const Case& c : cases) {
    const std::string x = put(dir, "x.pdf", c.bytes);
    auto r = runMerge({x, x}, out);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text().substr(0, c.msg.size()), c.msg);
    EXPECT_EQ(readAll(out), "keep me");
  }
}

TEST(PdfOps, SplitCarriesInheritedEntriesDown) {
  const std::string dir = tempDir("split");
  const std::string src = put(dir, "report.final.pdf", inheritingDoc("1.3"));
  auto r = runSplit(src, "1-2,3", dir + "\\out\\deep");
  ASSERT_TRUE(r.ok()) << r.error().text();
  ASSERT_EQ(r->size(), 2u);
  EXPECT_EQ((*r)[0], dir + "\\out\\deep\\report.final_1.pdf");
  EXPECT_EQ((*r)[1], dir + "\\out\\deep\\report.final_2.pdf");

  auto first = loadPDF((*r)[0]);
  ASSERT_TRUE(first.ok()) << first.error().text();
  EXPECT_EQ((*first)->version, "1.3");
  EXPECT_EQ((*first)->pageList()->size(), 2u);
  EXPECT_EQ((*first)->mediaboxes(), (std::vector<std::vector<double>>{{0, 0, 300, 400}, {0, 0, 300, 400}}));
  auto page = (*first)->objDict((*(*first)->pageList())[0]);
  EXPECT_EQ(page->get("Rotate").i, 90);
  EXPECT_EQ(page->get("CropBox").arr.size(), 4u);
  // Resources came from the root node as a reference: its object is copied
  // and renumbered with the page.
  ASSERT_EQ(page->get("Resources").kind, 'r');
  EXPECT_TRUE((*first)->objDict(page->get("Resources").num)->has("Font"));

  auto second = loadPDF((*r)[1]);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ((*second)->mediaboxes(), (std::vector<std::vector<double>>{{0, 0, 50, 60}}));  // its own box wins

  auto all = runSplit(src, "", dir);
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(all->size(), 1u);
  EXPECT_EQ((*loadPDF((*all)[0]))->pageList()->size(), 3u);
  EXPECT_EQ(runSplit(src, "2-1", dir).error().text(), "页范围无效: 2-1（起始页大于结束页）");
  EXPECT_EQ(runSplit(src, "", "  ").error().text(), "输出目录为空");
}

namespace {

std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(hx::Widen(dir))))
    out.push_back(hx::Narrow(e.path().filename().wstring()));
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// A split writes all of its files or none: a refused range list creates
// nothing, and a run cancelled between segments or failing at its last file
// takes back what it wrote.
TEST(PdfOps, SplitIsWholeOrAbsent) {
  const std::string dir = tempDir("split-whole");
  const std::string src = put(dir, "report.pdf", inheritingDoc());

  const std::string fresh = dir + "\\fresh";
  EXPECT_EQ(runSplit(src, "1,2,3,1", fresh).error().text(), "页范围段过多：共 4 段，文档只有 3 页（段数不能多于页数）");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(hx::Widen(fresh))));

  const std::string out = dir + "\\out";
  int asked = 0;
  auto r = runSplit(src, "1,2,3", out, [&] { return ++asked > 2; });
  EXPECT_EQ(r.error().text(), "拆分已取消");
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(entries(out), std::vector<std::string>{});

  // The third file cannot take its name: the first two do not stay either.
  std::filesystem::create_directories(std::filesystem::path(hx::Widen(out + "\\report_3.pdf")));
  r = runSplit(src, "1,2,3", out);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text().rfind("写入 " + out + "\\report_3.pdf 失败: ", 0), 0u) << r.error().text();
  EXPECT_EQ(entries(out), std::vector<std::string>{"report_3.pdf"});

  std::filesystem::remove(std::filesystem::path(hx::Widen(out + "\\report_3.pdf")));
  r = runSplit(src, "1,2,3", out, [] { return false; });
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(entries(out), (std::vector<std::string>{"report_1.pdf", "report_2.pdf", "report_3.pdf"}));
}
