/*
 * Pins down how hx::Error and hx::Result<T> report outcomes. An Error is a failure once it holds
 * words, and may also carry a numeric code and a kind. A Result holds either a value or an Error,
 * and there the type it was built from decides, not whether the text is empty. Both convert
 * implicitly from what a function returns, which the small helpers here rely on.
 */
#include "frame/error.h"

#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <string>
#include <vector>

namespace hx {
namespace {

// Returns a plain string through the implicit conversion to Error, so the tests cover that route
// as well as the constructors.
Error failsWith(std::string why) { return why; }

TEST(Error, EmptyIsSuccessAndAReasonIsAFailure) {
  // An Error tests true when it has failed, the opposite sense of ok().
  EXPECT_FALSE(Error());
  EXPECT_FALSE(Error(""));
  EXPECT_TRUE(Error().ok());
  const Error e = failsWith("写入失败: 磁盘已满");
  EXPECT_TRUE(e);
  EXPECT_TRUE(e.failed());
  EXPECT_EQ(e.text(), "写入失败: 磁盘已满");
}

TEST(Error, ACallerThatReadsTheOutcomeAsTextKeepsTheWords) {
  // The Error converts to a string here, so callers that keep outcomes as text lose no words,
  // though a string has no place for the code or the kind.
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
  // ERROR_FILE_NOT_FOUND is 2. The system's wording varies with its language, so the test checks
  // only the prefix, that something follows it, and that it is not the bare number.
  EXPECT_EQ(e.text().find("error 2"), std::string::npos) << "the system has words for this code: " << e.text();
}

TEST(Error, ASystemErrorKeepsItsCodeAndAKindCanBeToldApart) {
  EXPECT_EQ(SystemError("打开文件", ERROR_FILE_NOT_FOUND).code(), unsigned(ERROR_FILE_NOT_FOUND));
  // The kind comes from the constructor argument and is not derived from the code: the
  // WSAECONNREFUSED row has a code but is neither timed out nor not found.
  const struct {
    Error e;
    unsigned long code;
    bool timedOut, notFound;
  } cases[] = {
      {Error("连接超时", WSAETIMEDOUT, ErrorKind::Timeout), WSAETIMEDOUT, true, false},
      {Error("域名不存在", 11001, ErrorKind::NotFound), 11001, false, true},
      {Error("拒绝连接", WSAECONNREFUSED), WSAECONNREFUSED, false, false},
      {Error("格式错误"), 0, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(c.e.failed()) << c.e.text();
    EXPECT_EQ(c.e.code(), c.code) << c.e.text();
    EXPECT_EQ(c.e.timedOut(), c.timedOut) << c.e.text();
    EXPECT_EQ(c.e.notFound(), c.notFound) << c.e.text();
  }
  // What a person sees is the words: the code does not make them differ.
  EXPECT_EQ(Error("连接超时", WSAETIMEDOUT, ErrorKind::Timeout), Error("连接超时"));
}

// Either return converts to the Result: half(8) holds 4, and half(7) holds the reason "不是偶数: 7".
Result<int> half(int n) {
  if (n % 2) return Error("不是偶数: " + std::to_string(n));
  return n / 2;
}

TEST(Result, AValueIsASuccessAndAnErrorIsAFailure) {
  const Result<int> r = half(8);
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r.failed());
  EXPECT_EQ(r.value(), 4);
  EXPECT_EQ(*r, 4);
  // error() may be called on a success too and then gives an empty Error.
  EXPECT_FALSE(r.error()) << "a success has no reason";

  const Result<int> f = half(7);
  ASSERT_FALSE(f.ok());
  EXPECT_TRUE(f.failed());
  EXPECT_EQ(f.error().text(), "不是偶数: 7");
}

// The trap of the two senses: a text value must never read as a reason, nor a
// reason as a value, and an empty reason still fails.
TEST(Result, ATextValueAndAReasonNeverTradePlaces) {
  // The second and fourth rows both have empty text, yet std::string() is a success and Error() a
  // failure.
  const struct {
    Result<std::string> r;
    bool ok;
    std::string value, error;
  } cases[] = {
      {std::string("报告.pdf"), true, "报告.pdf", ""},
      {std::string(), true, "", ""},
      {Error("读取失败"), false, "", "读取失败"},
      {Error(), false, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.r.ok(), c.ok) << c.value << c.error;
    // value() is read only after ok(), whereas error() is read for every row.
    if (c.r.ok()) EXPECT_EQ(c.r.value(), c.value);
    EXPECT_EQ(c.r.error().text(), c.error);
  }
}

TEST(Result, AFailureKeepsItsCodeAndKindOnTheWayOut) {
  Result<std::vector<int>> r = Error("连接超时", WSAETIMEDOUT, ErrorKind::Timeout);
  // Moving the reason out of a Result must bring the code and kind along, so that a function
  // returning another type can pass the failure on.
  const Error e = std::move(r).error();
  EXPECT_EQ(e.text(), "连接超时");
  EXPECT_EQ(e.code(), unsigned(WSAETIMEDOUT));
  EXPECT_TRUE(e.timedOut());
}

TEST(Result, AValueMovesOutWhole) {
  Result<std::vector<std::string>> r = std::vector<std::string>{"a", "b"};
  // The arrow reaches the held vector itself, so "c" must show up in the value moved out below.
  r->push_back("c");
  const std::vector<std::string> v = std::move(r).value();
  EXPECT_EQ(v, (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
}  // namespace hx
