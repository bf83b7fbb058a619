// The object reader on byte tables: values, the cross-reference chain and
// the page tree, including the hostile shapes it must survive.
#include <gtest/gtest.h>

#include <chrono>

#include "pdfparse.h"
#include "pdfwrite.h"

using namespace hx::pdf;

namespace {

pdfVal parse(std::string_view s) {
  pdfParser p{s};
  return p.val();
}

// A document made by our own writer from object bodies (1 = catalog).
std::string docOf(const std::vector<std::pair<int64_t, std::string>>& objs, const std::string& ver = "1.4") {
  pdfDoc d(ver);
  for (const auto& [n, b] : objs) d.add(n, b);
  return d.finish(1);
}

}  // namespace

TEST(PdfParse, Values) {
  struct Case {
    const char* in;
    std::string out;  // the value written back
  } cases[] = {
      {"[1 0 R 2 0 R]", "[1 0 R 2 0 R]"},
      {"[1 2 3]", "[1 2 3]"},
      {"[5 0 Rx]", "[5 0 null]"},
      {"<41 42 4>", "<414240>"},
      {"<>", "<>"},
      {"(a(b)c)", "<6128622963>"},
      {"(a\\(b\\)c)", "<6128622963>"},
      {"(\\101)", "<41>"},
      {"(x\\\r\ny)", "<7879>"},
      {"/A#20B", "/A#20B"},
      {"[1 ) 2]", "[1 null 2]"},
      {"-3.5", "-3.5"},
      {"true", "true"},
      {"% comment\n 7", "7"},
      {"endobj", "null"},
      {"99999999999999999999", "100000000000000000000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(writeVal(parse(c.in)), c.out) << c.in;
    // Skipping a value ends exactly where reading it does.
    pdfParser read{c.in}, skip{c.in};
    read.val();
    skip.skip();
    EXPECT_EQ(skip.p, read.p) << c.in;
  }
  for (const char* in : {"<< /A [1 0 R (x\\) y)] /B << /C <4142> >> >> stream", "<< /A 1 /B", "<< /K >> >> x",
                         "[[[ 1 2 R", "<< /S (a(b)c\\\r\n) /T 5 0 R >>"}) {
    pdfParser read{in}, skip{in};
    read.val();
    skip.skip();
    EXPECT_EQ(skip.p, read.p) << in;
  }
}

TEST(PdfParse, DictionariesKeepWhatWasRead) {
  pdfVal d = parse("<< /A 1 /B (x) /A 2 >>");
  ASSERT_EQ(d.kind, 'd');
  EXPECT_EQ(d.get("A").i, 2);  // a later duplicate replaces the earlier value
  EXPECT_EQ(d.get("C").kind, 0);
  d = parse("<< /A 1 /B <41 4");  // a hexadecimal string left open ends with the data
  EXPECT_EQ(d.get("A").i, 1);
  EXPECT_EQ(d.get("B").s, "A@");
  EXPECT_EQ(parse("<< /Type /Page >>").typeName(), "Page");
}

TEST(PdfParse, DeepNestingIsBoundedNotRecursedIntoTheStack) {
  for (const char* open : {"[", "<< /K "}) {
    std::string s;
    for (int i = 0; i < 200000; ++i) s += open;
    pdfParser p{s}, q{s};
    pdfVal v = p.val();
    EXPECT_NE(v.kind, 0);
    EXPECT_EQ(p.p, s.size());
    q.skip();
    EXPECT_EQ(q.p, s.size());
  }
}

TEST(PdfParse, StreamKeywordSkipsEndstream) {
  EXPECT_EQ(indexOfStreamKeyword("<< >>endstream stream"), 15);
  EXPECT_EQ(indexOfStreamKeyword("stream"), 0);
  EXPECT_EQ(indexOfStreamKeyword("xendstream"), -1);
}

TEST(PdfParse, LoadAndPageTree) {
  std::string doc = docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                           {2, "<< /Type /Pages /Kids [3 0 R 4 0 R 9] /Count 3 /MediaBox [0 0 10 20] >>"},
                           {3, "<< /Type /Page /Parent 2 0 R >>"},
                           {4, "<< /Type /Pages /Kids [5 0 R 6 0 R] /MediaBox [0 0 30 40.5] >>"},
                           {5, "<< /Type /Page /MediaBox [0 0 x 1] >>"},
                           {6, "<< /Parent 4 0 R >>"}},
                          "1.6");
  auto f = loadPDFBytes("junk before\n" + doc, "d.pdf");
  ASSERT_FALSE(f.ok());  // offsets now point 12 bytes early
  f = loadPDFBytes(doc, "d.pdf");
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ((*f)->version, "1.6");
  auto pages = (*f)->pageList();
  ASSERT_TRUE(pages.ok());
  EXPECT_EQ(*pages, (std::vector<int64_t>{3, 5}));  // a page without /Type is not counted
  auto boxes = (*f)->mediaboxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], (std::vector<double>{0, 0, 10, 20}));
  EXPECT_EQ(boxes[1], (std::vector<double>{0, 0, 30, 40.5}));  // a bad own box falls back to the inherited one
}

TEST(PdfParse, LoadFailures) {
  std::string good = docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] >>"}});
  std::string xrefStream = "%PDF-1.5\n1 0 obj\n<< /Type /XRef >>\nendobj\nstartxref\n9\n%%EOF\n";
  struct Case {
    std::string data, msg;
  } cases[] = {
      {"%PDF-1", "p.pdf 不是有效的 PDF 文件（内容过短）"},
      {std::string(1030, ' ') + "%PDF-1.4 ...", "p.pdf 不是有效的 PDF 文件（缺少 %PDF 头）"},
      {"%PDF-1.4\nno table here", "p.pdf 解析失败：未找到 startxref（可能为交叉引用流 PDF 或已损坏）"},
      {"%PDF-1.4\nstartxref\nabc", "p.pdf 解析失败：startxref 偏移无效"},
      {"%PDF-1.4\nstartxref\n0\n%%EOF", "p.pdf 解析失败：xref 表为空"},
      {xrefStream, "p.pdf 解析失败：该位置不是经典 xref 表（可能使用了交叉引用流 / XRefStm）"},
      {"%PDF-1.4\nxref\n0 x\ntrailer<<>>\nstartxref\n9\n%%EOF", "p.pdf 解析失败：xref 子段头无效"},
      {"%PDF-1.4\nxref\n0 4194305\nstartxref\n9\n%%EOF", "p.pdf 解析失败：xref 子段过大"},
      {"%PDF-1.4\nxref\n0 1\n0000000000 65535 f \ntrailer 7\nstartxref\n9\n%%EOF",
       "p.pdf 解析失败：trailer 字典解析失败"},
  };
  for (const Case& c : cases) {
    auto f = loadPDFBytes(c.data, "C:\\x\\p.pdf");
    ASSERT_FALSE(f.ok()) << c.msg;
    // The header messages name the path as passed, the chain's the base name.
    std::string want = c.msg.rfind("p.pdf 不是", 0) == 0 ? "C:\\x\\" + c.msg : c.msg;
    EXPECT_EQ(f.error().text(), want);
  }
}

TEST(PdfParse, IncrementalUpdateNewestWinsAndDamagedOlderSectionIsTolerated) {
  std::string base = docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"},
                            {2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>"},
                            {3, "<< /Type /Page /MediaBox [0 0 1 1] >>"}});
  size_t oldXref = base.rfind("xref\n0 ");
  size_t newObj = base.size();
  std::string upd = base + "3 0 obj\n<< /Type /Page /MediaBox [0 0 2 2] >>\nendobj\n";
  size_t newXref = upd.size();
  char entry[32];
  std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", newObj);
  upd += std::string("xref\n3 1\n") + entry + "trailer\n<< /Size 4 /Root 1 0 R /Prev " + std::to_string(oldXref) +
         " /Mark 1 >>\nstartxref\n" + std::to_string(newXref) + "\n%%EOF\n";
  auto f = loadPDFBytes(upd, "u.pdf");
  ASSERT_TRUE(f.ok()) << f.error().text();
  EXPECT_EQ((*f)->trailer.get("Mark").i, 1);
  EXPECT_EQ((*f)->mediaboxes()[0][2], 2.0);

  std::string damaged = upd;
  damaged.replace(oldXref, 4, "XXXX");  // the older section no longer reads
  f = loadPDFBytes(damaged, "u.pdf");
  ASSERT_TRUE(f.ok());
  EXPECT_EQ((*f)->objects.size(), 1u);
}

TEST(PdfParse, ObjectAndTreeErrors) {
  struct Case {
    std::vector<std::pair<int64_t, std::string>> objs;
    std::string msg;
  } cases[] = {
      {{{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [2 0 R 2 0 R] >>"}}, "页树过大"},
      {{{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages >>"}}, "Pages 节点缺少 /Kids"},
      {{{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [] >>"}}, "未找到任何页面"},
      {{{1, "<< /Type /Catalog >>"}}, "文档目录缺少 /Pages"},
      {{{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [7 0 R] >>"}}, "对象 7 不存在或偏移无效"},
  };
  for (const Case& c : cases) {
    auto f = loadPDFBytes(docOf(c.objs), "t.pdf");
    ASSERT_TRUE(f.ok());
    auto pages = (*f)->pageList();
    ASSERT_FALSE(pages.ok()) << c.msg;
    EXPECT_EQ(pages.error().text(), c.msg);
  }
}

TEST(PdfParse, ObjRawChecksTheHeader) {
  std::string doc = docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "(x)"}});
  auto f = loadPDFBytes(doc, "t.pdf");
  ASSERT_TRUE(f.ok());
  pdfFile& d = **f;
  EXPECT_EQ(*d.objRaw(2), "\n(x)\n");
  EXPECT_EQ(d.objDict(2)->kind, 'd');  // a body that is no dictionary reads as an empty one
  d.objects[2] = d.objects[1];
  EXPECT_EQ(d.objRaw(2).error().text(), "对象 2 偏移处内容异常");
  d.data.replace(size_t(d.objects[1]), 7, "1 0 ob ");
  EXPECT_EQ(d.objRaw(1).error().text(), "对象 1 偏移处缺少 obj 关键字");
}

TEST(PdfParse, ALoopingTreeOfWideNodesEndsQuickly) {
  // One node holding itself 50,000 times: every visit must not read it anew.
  std::string kids;
  for (int i = 0; i < 50000; ++i) kids += "2 0 R ";
  auto f = loadPDFBytes(
      docOf({{1, "<< /Type /Catalog /Pages 2 0 R >>"}, {2, "<< /Type /Pages /Kids [" + kids + "] >>"}}), "w.pdf");
  ASSERT_TRUE(f.ok());
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ((*f)->pageList().error().text(), "页树过大");
  EXPECT_TRUE((*f)->mediaboxes().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
}
