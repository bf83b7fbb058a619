// The spreadsheet's pieces; the end-to-end suite opens whole exports with
// Python's zipfile and an XML parser.
#include "export.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "frame/tests/testdir.h"
#include "frame/text.h"

namespace hx::pass {
namespace {

TEST(Export, EscapeAndColumnNames) {
  EXPECT_EQ(xmlEscape("<b>&'x'</b>\""), "&lt;b&gt;&amp;&apos;x&apos;&lt;/b&gt;&quot;");
  EXPECT_EQ(xmlEscape("&amp;"), "&amp;amp;");
  struct Case {
    int i;
    const char* name;
  } cases[] = {{0, "A"},   {6, "G"},   {25, "Z"},   {26, "AA"},  {27, "AB"},
               {51, "AZ"}, {52, "BA"}, {701, "ZZ"}, {702, "AAA"}};
  for (const Case& c : cases) EXPECT_EQ(xlsxColName(c.i), c.name) << c.i;
}

TEST(Export, FileNameFromLocalTime) {
  Clock c;
  c.nowSec = [] { return int64_t(1740792645); };  // 2025-03-01 01:30:45 UTC
  c.offset = [](int64_t) { return 8 * 3600; };
  EXPECT_EQ(exportFileName(c), "禾岫密码库-20250301-093045.xlsx");
}

TEST(Export, FailureLeavesNoFile) {
  testing::TempDir dir;
  std::vector<Entry> one = {{1, "t", "u", "p", "", "", "", ""}};
  // The target is a folder: the rename fails and nothing stays behind.
  std::filesystem::create_directory(dir.path() / L"taken.xlsx");
  EXPECT_NE(exportXlsx(dir.file("taken.xlsx"), one), "");
  EXPECT_FALSE(dir.exists("taken.xlsx.tmp"));
  // The folder cannot be made (a file holds its name).
  dir.write("file", "x");
  EXPECT_NE(exportXlsx(dir.file("file") + "\\sub\\out.xlsx", one), "");
  // Folders are made as needed.
  EXPECT_EQ(exportXlsx(dir.file("a") + "\\b\\out.xlsx", one), "");
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path() / L"a" / L"b" / L"out.xlsx"));
}

}  // namespace
}  // namespace hx::pass
