/*
 * Checks the one-time copy of the legacy data files into the new folder, on real files in
 * temporary directories. Each copied file leaves a line in migrate.log, so the tests tell a copy
 * from a skip by counting those lines. The calls within a test build on each other, as a later
 * start finds what an earlier one left.
 */
#include "remind/folders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "frame/tests/testdir.h"

namespace hx::remind {
namespace {

using testing::TempDir;

// Counts matches that do not overlap. The part must not be empty, since the search would then
// never move on.
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

TEST(Migrate, CopiesEachLegacyFileOnceAndKeepsTheSources) {
  TempDir legacy, target, logs;
  for (const std::string& name : legacyFiles()) legacy.write(name, "old " + name);
  legacy.write("trash.json", "[]");
  target.write("pom.json", "mine");  // already there: left alone

  // The folder "new" does not exist yet, so the call has to create it. The "pom.json" in its
  // parent plays no part until the last call.
  migrateLegacyData(legacy.str(), target.str() + "\\new", logs.str());
  std::string dst = target.str() + "\\new";
  // Only the names in legacyFiles() are copied, and the trash is not one of them.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(hx::Widen(dst)) / L"trash.json"));
  for (const std::string& name : legacyFiles()) {
    EXPECT_EQ(legacy.read(name), "old " + name);
    std::ifstream f(std::filesystem::path(hx::Widen(dst)) / hx::Widen(name), std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(f)), {});
    EXPECT_EQ(got, "old " + name);
  }
  std::string log = logs.read("migrate.log");
  EXPECT_EQ(countOf(log, "已迁移 "), 5) << log;
  // The size is that of the content: "old " and "reminders.json" make 4 + 14 = 18 bytes.
  EXPECT_NE(log.find("reminders.json（18 字节，旧文件保留）"), std::string::npos) << log;
  // Searching backwards from position 0 can match only there, so this checks that the log starts
  // with a bracket.
  EXPECT_EQ(log.rfind("[", 0), 0u);

  // A second start copies nothing; a target that is already there is never replaced.
  legacy.write("reminders.json", "changed");
  migrateLegacyData(legacy.str(), dst, logs.str());
  // Still 5: the source has changed, but an existing target is enough to skip it.
  EXPECT_EQ(countOf(logs.read("migrate.log"), "已迁移 "), 5);
  migrateLegacyData(legacy.str(), target.str(), logs.str());
  EXPECT_EQ(target.read("pom.json"), "mine");
}

// An interrupted first copy leaves at most a temporary sibling, never a half
// target, so the next start still copies the file.
TEST(Migrate, AStaleTemporaryFileDoesNotStopTheCopy) {
  TempDir legacy, target, logs;
  legacy.write("reminders.json", "[1,2,3]");
  target.write("reminders.json.tmp", "[1,");
  migrateLegacyData(legacy.str(), target.str(), logs.str());
  EXPECT_EQ(target.read("reminders.json"), "[1,2,3]");
}

TEST(Migrate, SameFolderOrEmptyNamesDoNothing) {
  TempDir legacy, logs;
  legacy.write("reminders.json", "x");
  // The same folder under another spelling, so comparing the bare strings would miss it and copy
  // files onto themselves.
  migrateLegacyData(legacy.str(), legacy.str() + "\\.\\", logs.str());
  migrateLegacyData("", legacy.str(), logs.str());
  EXPECT_FALSE(logs.exists("migrate.log"));
  EXPECT_TRUE(samePath(legacy.str(), legacy.str() + "\\sub\\.."));
  EXPECT_FALSE(samePath(legacy.str(), legacy.str() + "\\sub"));
  std::string upper = legacy.str();
  // toupper is undefined for negative values, which a plain char may hold for bytes above 127.
  for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_TRUE(samePath(legacy.str(), upper));
}

}  // namespace
}  // namespace hx::remind
