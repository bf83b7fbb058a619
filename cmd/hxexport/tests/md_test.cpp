/*
 * Compares converted Markdown, inline-styled clipboard HTML, the page wrapper and the clipboard
 * frame with expected strings. Two tests take input and expected output from one JSON table, which
 * is parsed on first use and then shared; the others spell out what they expect. Offsets and
 * lengths count UTF-8 bytes, not characters.
 */
#include "md.h"

#include <gtest/gtest.h>

#include "clipfmt.h"
#include "frame/file.h"
#include "frame/json.h"

using namespace hx::xport;

namespace {

// The case table the end-to-end suite also sends through /api/preview.
const hx::json::Value& cases() {
  // Built on the first call and kept for the process. An unreadable file records a failure, and
  // unparsable bytes become an empty object, so the ASSERT_TRUE at the head of a table test stops
  // it before a missing key is used.
  static const hx::json::Value v = [] {
    std::string path = "Z:" HXEXPORT_CASES;
    for (char& c : path)
      if (c == '/') c = '\\';
    std::string bytes, err;
    if (!hx::ReadFileBytes(path, &bytes, &err)) ADD_FAILURE() << err;
    return hx::json::Parse(bytes).value_or(hx::json::Value::object());
  }();
  return v;
}

TEST(Markdown, CaseTable) {
  ASSERT_TRUE(cases().contains("md"));
  for (const auto& c : cases()["md"]) {
    EXPECT_EQ(MDToHTML(c["md"].get<std::string>(), c["base"].get<std::string>()), c["html"].get<std::string>())
        << c["name"].get<std::string>();
  }
}

TEST(Clipboard, StyleTable) {
  ASSERT_TRUE(cases().contains("clip"));
  for (const auto& c : cases()["clip"]) {
    EXPECT_EQ(styleInline(MDToHTML(c["md"].get<std::string>(), "")), c["styled"].get<std::string>())
        << c["name"].get<std::string>();
  }
}

// FF cannot occur in UTF-8, so it becomes U+FFFD, which is the three bytes EF BF BD.
TEST(Markdown, InvalidUTF8StillConverts) { EXPECT_EQ(MDToHTML("# a\xff", ""), "<h1>a\xEF\xBF\xBD</h1>\n"); }

TEST(Markdown, LongInputStaysLinear) {
  // A hundred thousand unmatched markers: patterns that backtrack would
  // never end here.
  std::string md(100000, '*');
  md += "x\n" + std::string(50000, '[') + "\n" + std::string(50000, '_');
  EXPECT_FALSE(MDToHTML(md, "").empty());
}

TEST(Page, Shape) {
  std::string page = exportPage("a<b", "<p>x</p>\n");
  EXPECT_EQ(
      page.rfind("<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>a&lt;b</title><style>\n", 0),
      0u);
  EXPECT_NE(page.find("\n</style></head><body><article class=\"doc\"><p>x</p>\n</article></body></html>"),
            std::string::npos);
  EXPECT_EQ(page.find("<script>"), std::string::npos);
  std::string m = exportPage("m", "");
  std::string measuring = exportPage("m", "", true);
  EXPECT_NE(measuring.find("</article><script>"), std::string::npos);
  EXPECT_NE(measuring.find("scrollHeight"), std::string::npos);
  // 23 is the length of the three closing tags: 9 + 7 + 7.
  EXPECT_EQ(measuring.substr(measuring.size() - 23), "</script></body></html>");
}

TEST(Clipboard, FrameOffsets) {
  struct Case {
    std::string html;
  } table[] = {{""}, {"<p>x</p>\n"}, {"中文"}};
  for (const auto& c : table) {
    std::string cf = buildCFHTML(c.html);
    size_t n = c.html.size();
    char want[200];
    std::snprintf(
        want, sizeof want,
        "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:%010zu\r\nStartFragment:0000000139\r\nEndFragment:%010zu\r\n",
        105 + n + 68, 139 + n);
    EXPECT_EQ(cf.substr(0, 105), want);
    EXPECT_EQ(cf.size(), 105 + n + 68);
    EXPECT_EQ(cf.substr(105, 34), "<html><body>\r\n<!--StartFragment-->");
    EXPECT_EQ(cf.substr(139, n), c.html);
    EXPECT_EQ(cf.substr(139 + n), "<!--EndFragment-->\r\n</body></html>");
  }
}

TEST(Clipboard, Wrapper) {
  EXPECT_EQ(clipWrap("<p>x</p>\n"),
            "<div style=\"font-family:'Microsoft YaHei',sans-serif;font-size:15px;color:#26282e;\">"
            "<p style=\"margin:10px 0;font-size:15px;line-height:1.85;letter-spacing:.3px;\">x</p>\n</div>");
}

}  // namespace
