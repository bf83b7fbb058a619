// Our splitter against the system's own on the lines that tell the rules apart.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "frame/cmdline.h"

namespace {

std::vector<std::wstring> System(const std::wstring& line) {
  int n = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &n);
  std::vector<std::wstring> out;
  // argv is null when the call fails; the list then stays empty, which the comparison would show.
  for (int i = 0; argv && i < n; ++i) out.emplace_back(argv[i]);
  // The strings lie in one block with the array, so a single LocalFree releases them; they were
  // copied out above.
  LocalFree(argv);
  return out;
}

// The lines vary backslashes before quotes, doubled quotes, an open quote and the program name,
// which follows rules of its own.
TEST(SplitCommandLine, AgreesWithTheSystem) {
  const wchar_t* lines[] = {
      L"a.exe",
      L"a.exe ai uuid --count 1",
      L"\"C:\\Program Files\\hx\\a.exe\" -port 9790",
      L"C:\\dir\\a.exe\t  x \t y  ",
      L"\"C:\\a b\\\"x.exe y",
      L"a.exe \"two words\" \"\" end",
      L"a.exe a\\\\b \"c\\\\\" d",
      L"a.exe \\\"quoted\\\" \\\\\\\"x",
      L"a.exe \"a\\\\\\\"b\" c",
      L"a.exe \"say \"\"hi\"\"\" next",
      L"a.exe ab\"c d\"ef g",
      L"a.exe \"open to the end",
      L"a.exe trailing\\\\",
      L"a.exe --text=你好 \"-scale=1.5\"",
  };
  for (const wchar_t* l : lines) {
    EXPECT_EQ(hx::SplitCommandLine(l), System(l)) << "line: " << testing::PrintToString(std::wstring(l));
  }
}

}  // namespace
