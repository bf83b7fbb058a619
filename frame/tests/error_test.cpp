#include "frame/error.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace hx {
namespace {

Error failsWith(std::string why) { return why; }

TEST(Error, EmptyIsSuccessAndAReasonIsAFailure) {
  EXPECT_FALSE(Error());
  EXPECT_FALSE(Error(""));
  EXPECT_TRUE(Error().ok());
  const Error e = failsWith("写入失败: 磁盘已满");
  EXPECT_TRUE(e);
  EXPECT_TRUE(e.failed());
  EXPECT_EQ(e.text(), "写入失败: 磁盘已满");
}

TEST(Error, ACallerThatReadsTheOutcomeAsTextKeepsTheWords) {
  std::string err = failsWith("解压失败: 文件已损坏");
  EXPECT_EQ(err, "解压失败: 文件已损坏");
  EXPECT_TRUE(Error().empty());
  EXPECT_FALSE(failsWith("x").empty());
}

TEST(Error, TheReasonSurvivesBeingMovedOut) {
  Error e = failsWith("连接失败");
  std::string words = std::move(e).text();
  EXPECT_EQ(words, "连接失败");
}

TEST(Error, ASystemErrorNamesTheStepAndTheSystemsWords) {
  const Error e = SystemError("打开文件", ERROR_FILE_NOT_FOUND);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text().rfind("打开文件: ", 0), 0u) << e.text();
  EXPECT_GT(e.text().size(), std::string("打开文件: ").size()) << e.text();
  EXPECT_EQ(e.text().find("error 2"), std::string::npos) << "the system has words for this code: " << e.text();
}

}  // namespace
}  // namespace hx
