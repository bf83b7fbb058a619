#include "service.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "edge.h"
#include "frame/file.h"
#include "frame/text.h"
#include "md.h"
#include "naming.h"

using namespace hx::xport;
namespace fs = std::filesystem;

namespace {

// The limit is 80 bytes of UTF-8. After 79 letters a three-byte character would reach 82, so it is
// dropped whole. A reserved device name gets an underscore even with an extension, while "console"
// merely begins like one and stays. Names with nothing left after trimming fall back to the
// default title.
TEST(Naming, SanitizeName) {
  struct Case {
    std::string in, want;
  } table[] = {
      {"", "导出文档"},
      {"  \t ", "导出文档"},
      {"a/b:c.", "a_b_c"},
      {R"(x\y*z?"<>|)", "x_y_z_____"},
      {std::string(100, 'a'), std::string(80, 'a')},
      {std::string(79, 'a') + "中文", std::string(79, 'a')},  // never half a character
      {"..", "导出文档"},
      {"..\\..\\evil", ".._.._evil"},
      {"name. . ", "name"},
      {"CON", "_CON"},
      {"nul.txt", "_nul.txt"},
      {"COM1", "_COM1"},
      {"console", "console"},
      {"a\x01"
       "b",
       "a_b"},
      {" 报告 ", "报告"},
  };
  for (const auto& c : table) EXPECT_EQ(sanitizeName(c.in), c.want) << c.in;
}

// Backslashes turn into slashes and a drive path gains a third slash after "file:". The percent
// sign has to be encoded as well, so 50% becomes 50%25; other characters are encoded byte by byte
// from their UTF-8 form.
TEST(Naming, FileURL) {
  struct Case {
    std::string in, want;
  } table[] = {
      {R"(D:\My Docs\a.html)", "file:///D:/My%20Docs/a.html"},
      {"/tmp/x", "file:///tmp/x"},
      {R"(C:\a#b\50%.html)", "file:///C:/a%23b/50%25.html"},
      {R"(C:\文档\a?.md)", "file:///C:/%E6%96%87%E6%A1%A3/a%3F.md"},
  };
  for (const auto& c : table) EXPECT_EQ(fileURL(c.in), c.want) << c.in;
}

// Decides whether pasted text names a file or is the Markdown itself. It takes a folder part, a
// known extension in either letter case, a single line and at most 300 bytes.
TEST(Naming, PathTest) {
  struct Case {
    std::string text;
    bool path;
  } table[] = {
      {"a.md", false},
      {R"(C:\docs\a.md)", true},
      {"/docs/a.MD", true},
      {"D:/x/readme.markdown", true},
      {"D:/x/notes.txt", true},
      {"D:/x/a.doc", false},
      {"D:/x.y/readme", false},
      {"D:/x/a.md\nmore", false},
      {"D:/" + std::string(295, 'a') + ".md", false},  // 301 bytes
      {"D:/" + std::string(294, 'a') + ".md", true},   // 300 bytes
  };
  for (const auto& c : table) EXPECT_EQ(isPathLike(c.text), c.path) << c.text;
  // Just the last extension is cut, so "a.b.md" gives "a.b". Dots in folder names do not count,
  // and extOf returns lower case.
  EXPECT_EQ(titleOf("x/a.b.md"), "a.b");
  EXPECT_EQ(titleOf(R"(x.y\name)"), "name");
  EXPECT_EQ(extOf(R"(C:\d.x\A.MD)"), ".md");
  EXPECT_EQ(extOf("C:/d.x/noext"), "");
}

// An empty variable must add no candidate, otherwise the lookup would try a path with no root. A
// trailing backslash on a folder is not doubled.
TEST(Edge, CandidatesSkipUnsetVariables) {
  EXPECT_EQ(edgeCandidates(R"(C:\PF86)", R"(C:\PF\)", ""),
            (std::vector<std::string>{R"(C:\PF86\Microsoft\Edge\Application\msedge.exe)",
                                      R"(C:\PF\Microsoft\Edge\Application\msedge.exe)"}));
  EXPECT_TRUE(edgeCandidates("", "", "").empty());
}

TEST(Edge, CommandLines) {
  EXPECT_EQ(edgeCommonArgs("T\\p"), (std::vector<std::string>{"--headless=new", "--disable-gpu", "--no-first-run",
                                                              "--disable-extensions", "--user-data-dir=T\\p"}));
  EXPECT_EQ(pdfArgs("o.pdf", "file:///p"),
            (std::vector<std::string>{"--print-to-pdf=o.pdf", "--no-pdf-header-footer", "file:///p"}));
  EXPECT_EQ(measureArgs("file:///m"), (std::vector<std::string>{"--dump-dom", "file:///m"}));
  EXPECT_EQ(
      pngArgs(800, 16000, "o.png", "file:///p"),
      (std::vector<std::string>{"--window-size=800,16000", "--hide-scrollbars", "--screenshot=o.png", "file:///p"}));
  // An argument with a space or a quote is quoted, and an empty one becomes a pair of quotes so
  // that it is not lost. A backslash right before the closing quote is doubled, since it would
  // otherwise escape that quote.
  EXPECT_EQ(windowsCommandLine({R"(C:\Program Files\e.exe)", "--a=b c", "", R"(x"y)", R"(d\ e\)"}),
            LR"("C:\Program Files\e.exe" "--a=b c" "" "x\"y" "d\ e\\")");
}

// The height arrives as the page title. Spaces around the digits are accepted, seven digits count
// as unreadable, and 150 is readable but out of range. 20000 passes here because cutting to 16000
// happens later, in renderPNG.
TEST(Edge, HeightFromDump) {
  struct Case {
    std::string dump;
    int height;
    std::string err;
  } table[] = {
      {"<html><head><title>1234</title>", 1234, ""},     {"<title> 20000 \n</title>", 20000, ""},
      {"<title>150</title>", 0, "页面高度异常"},         {"<title>m</title>", 0, "无法获取页面高度"},
      {"<title>1234567</title>", 0, "无法获取页面高度"}, {"", 0, "无法获取页面高度"},
  };
  for (const auto& c : table) {
    std::string err;
    EXPECT_EQ(heightFromDump(c.dump, &err), c.height) << c.dump;
    EXPECT_EQ(err, c.err) << c.dump;
  }
}

// A folder of its own under the temporary folder, removed afterwards.
struct TempDir {
  fs::path path;
  TempDir() {
    static int seq = 0;
    // The process id separates test programs running at the same time, and the counter separates
    // folders within one process.
    path = fs::temp_directory_path() /
           ("hxexport-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++seq));
    fs::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form does not throw when a file is still in use, which matters in a
    // destructor.
    fs::remove_all(path, ec);
  }
  // With an empty name the join still adds a separator, so str() gives the folder with a trailing
  // backslash.
  std::string str(const std::string& name = "") const { return hx::Narrow((path / hx::Widen(name)).wstring()); }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(path)) out.push_back(hx::Narrow(e.path().filename().wstring()));
    // Directory iteration has no promised order, so the names are sorted to make them comparable.
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string slurp(const std::string& p) {
  std::string b;
  (void)hx::ReadFileBytes(p, &b);  // a missing file reads as empty
  return b;
}

// Records what the service hands to Edge and whether the pages existed then.
struct FakeRenderer : Renderer {
  // Does not hold back the output: with writeOutput set a file is written even when this is an
  // error, as if a run had failed halfway.
  std::string err;  // returned by the next render
  int height = 1200;
  bool writeOutput = true;
  std::vector<std::string> pages;  // the page contents seen
  bool find(std::string* path, std::string*) override {
    *path = "C:\\edge.exe";
    return true;
  }
  hx::Error renderPDF(const std::string& page, const std::string& pdf) override {
    // The page has to be read during the call, because exportTo has removed it by the time it
    // returns.
    pages.push_back(slurp(page));
    if (writeOutput) EXPECT_TRUE(hx::WriteFileAtomic(pdf, "%PDF"));
    return err;
  }
  hx::Error renderPNG(const std::string& page, const std::string& m, const std::string& png, int width,
                      int* h) override {
    // One PNG export adds two entries, first the page to shoot and then the page to measure.
    pages.push_back(slurp(page));
    pages.push_back(slurp(m));
    EXPECT_EQ(width, 800);
    if (writeOutput) EXPECT_TRUE(hx::WriteFileAtomic(png, "PNG"));
    *h = height;
    return err;
  }
};

struct Service {
  TempDir tmp, out;
  FakeRenderer edge;
  std::string clipped, clipErr;
  ExportDeps d;
  // Both callbacks capture this, so a Service must stay where it was built and not be copied. The
  // recent list stays null, as these exports do without it.
  Service() {
    d.edge = &edge;
    d.clip = [this](std::string_view html) -> hx::Error {
      // The view is copied, since the test looks at the text after the export has returned.
      clipped = std::string(html);
      return clipErr;
    };
    d.tempDir = tmp.str() + "\\";
    d.defaultDir = [this] { return out.str(); };
  }
};

// Runs the four modes on one Service, so the fake's pages add up: one after the PDF, three after
// the PNG. The clipboard mode gets no output path and leaves no file.
TEST(ExportService, ModesWriteTheirOutputAndNoTemporaryPage) {
  Service s;
  Outcome html = exportTo(s.d, "html", "<p>x</p>\n", "a<b", s.out.str("a.html"), "hxexport-");
  ASSERT_TRUE(html.ok()) << html.err;
  EXPECT_EQ(slurp(s.out.str("a.html")), exportPage("a<b", "<p>x</p>\n"));
  EXPECT_EQ(html.size, int64_t(exportPage("a<b", "<p>x</p>\n").size()));

  Outcome pdf = exportTo(s.d, "pdf", "<p>y</p>\n", "t", s.out.str("a.pdf"), "hxexport-");
  ASSERT_TRUE(pdf.ok()) << pdf.err;
  ASSERT_EQ(s.edge.pages.size(), 1u);
  EXPECT_EQ(s.edge.pages[0], exportPage("t", "<p>y</p>\n"));
  // The fake writes "%PDF", four bytes, so this shows that the size is taken from the written
  // file.
  EXPECT_EQ(pdf.size, 4);

  Outcome png = exportTo(s.d, "png", "<p>z</p>\n", "t", s.out.str("a.png"), "hxexport-");
  ASSERT_TRUE(png.ok()) << png.err;
  EXPECT_EQ(png.height, 1200);
  ASSERT_EQ(s.edge.pages.size(), 3u);
  EXPECT_EQ(s.edge.pages[1], exportPage("t", "<p>z</p>\n"));
  // The measuring page is titled "m", a title heightFromDump refuses. A script that did not run
  // therefore cannot pass for a height.
  EXPECT_EQ(s.edge.pages[2], exportPage("m", "<p>z</p>\n", true));

  Outcome wx = exportTo(s.d, "wx", "<p>w</p>\n", "t", "", "hxexport-");
  ASSERT_TRUE(wx.ok());
  EXPECT_EQ(s.clipped.rfind("<div style=", 0), 0u);
  EXPECT_NE(s.clipped.find("<p style=\"margin:10px 0;"), std::string::npos);

  EXPECT_TRUE(s.tmp.names().empty());
  EXPECT_EQ(s.out.names(), (std::vector<std::string>{"a.html", "a.pdf", "a.png"}));
}

TEST(ExportService, FailuresLeaveNoOutputAndNoTemporaryPage) {
  struct Case {
    std::string mode, err;
    // Whether the fake leaves a file behind. The first row sets it together with an error, so the
    // export has to delete that file itself.
    bool writes;
    Failure kind;
    bool kept;
  } table[] = {
      {"pdf", "渲染超时", true, Failure::Render, false},
      {"pdf", kNoEdge, false, Failure::Render, false},
      {"png", "页面高度异常", false, Failure::Render, false},
      {"png", kCutWarning, true, Failure::None, true},  // a cut image is kept, with its warning
  };
  for (const auto& c : table) {
    // A fresh Service for each row keeps files of an earlier row out of the folder checks.
    Service s;
    s.edge.err = c.err;
    s.edge.writeOutput = c.writes;
    std::string out = s.out.str("o" + std::string(c.mode == "pdf" ? ".pdf" : ".png"));
    Outcome o = exportTo(s.d, c.mode, "<p>x</p>\n", "t", out, "hxexport-");
    EXPECT_EQ(o.kind, c.kind) << c.err;
    // The cut-image text comes back from the renderer as an error but leaves exportTo as a warning
    // on a successful outcome.
    EXPECT_EQ(c.kind == Failure::None ? o.warning : o.err, c.err);
    EXPECT_EQ(isFile(out), c.kept) << c.err;
    EXPECT_TRUE(s.tmp.names().empty()) << c.err;
  }
  Service s;
  s.clipErr = "打开剪贴板失败";
  Outcome o = exportTo(s.d, "wx", "<p>x</p>\n", "t", "", "hxexport-");
  EXPECT_EQ(o.kind, Failure::Clip);
  EXPECT_EQ(o.err, "打开剪贴板失败");
  // The parent folder does not exist. The write has to fail and must not create the folder, which
  // the empty listing below confirms.
  Outcome w = exportTo(s.d, "html", "<p>x</p>\n", "t", s.out.str("missing\\a.html"), "hxexport-");
  EXPECT_EQ(w.kind, Failure::Write);
  EXPECT_TRUE(s.out.names().empty());
}

// After thirteen pushes f1 has dropped out and f13 to f2 remain. Pushing f5 moves it to the head
// without growing the list; pushing F5 adds a new entry and drops f2, so f3 ends up last.
TEST(RecentList, PushKeepsTwelveNewestFirst) {
  TempDir d;
  // The subfolder does not exist yet, so the first push has to create it.
  RecentList r(d.str("HexiuExport\\recent.json"));
  EXPECT_FALSE(r.load().has_value());
  for (int i = 1; i <= 13; i++) r.push("f" + std::to_string(i) + ".md");
  r.push("f5.md");
  r.push("F5.md");  // another entry: letter case counts
  auto list = r.load();
  ASSERT_TRUE(list.has_value());
  EXPECT_EQ(*list, (std::vector<std::string>{"F5.md", "f5.md", "f13.md", "f12.md", "f11.md", "f10.md", "f9.md", "f8.md",
                                             "f7.md", "f6.md", "f4.md", "f3.md"}));
  std::string text = slurp(r.path());
  // Thirteen bytes cover the bracket, the two-space indent and the first entry. The file ends
  // without a newline.
  EXPECT_EQ(text.substr(0, 13), "[\n  \"F5.md\",\n");
  EXPECT_NE(text.back(), '\n');
}

// Broken JSON, an array of numbers and an object all count as malformed. load gives nothing, and
// the next push moves the old bytes to ".bad" and starts a list with its one entry; each round
// replaces the ".bad" of the round before.
TEST(RecentList, MalformedFileIsKeptBesideTheNewOne) {
  TempDir d;
  fs::create_directories(d.path / "HexiuExport");
  std::string path = d.str("HexiuExport\\recent.json");
  for (std::string bad : {"{not json", "[1,2]", "{}"}) {
    ASSERT_TRUE(hx::WriteFileAtomic(path, bad));
    RecentList r(path);
    EXPECT_FALSE(r.load().has_value());
    r.push("a.md");
    EXPECT_EQ(slurp(path + ".bad"), bad);
    EXPECT_EQ(r.load().value_or(std::vector<std::string>{}), std::vector<std::string>{"a.md"});
  }
  ASSERT_TRUE(hx::WriteFileAtomic(path, "[]"));
  // An empty array is a valid empty list. The fallback "x" would show up if load had returned
  // nothing.
  EXPECT_EQ(RecentList(path).load().value_or(std::vector<std::string>{"x"}), std::vector<std::string>{});
}

// The real binding against the test-only fake msedge.exe, installed where
// the lookup finds it.
struct FakeEdge {
  TempDir pf;
  std::string exe;
  FakeEdge() {
    std::string testbin =
        hx::Narrow(fs::path(hx::Widen(std::getenv("HX_TESTBIN") ? std::getenv("HX_TESTBIN") : "")).wstring());
    // The folder of test programs comes without a drive, so it is reached through drive Z.
    fs::path src = fs::path(L"Z:" + hx::Widen(testbin)) / L"fake-msedge.exe";
    fs::path dir = pf.path / L"Microsoft" / L"Edge" / L"Application";
    fs::create_directories(dir);
    fs::copy_file(src, dir / L"msedge.exe");
    exe = hx::Narrow((dir / L"msedge.exe").wstring());
    // A null value deletes the variable. With the other two gone, ProgramFiles is the one place
    // left where the lookup can find an Edge.
    SetEnvironmentVariableW(L"ProgramFiles(x86)", nullptr);
    // The value ends in a backslash, yet the path found has to equal exe exactly.
    SetEnvironmentVariableW(L"ProgramFiles", hx::Widen(pf.str()).c_str());
    SetEnvironmentVariableW(L"LocalAppData", nullptr);
  }
  std::vector<std::string> log() const {
    std::vector<std::string> lines;
    std::string all = slurp(hx::Narrow((fs::path(hx::Widen(exe)).parent_path() / L"msedge-log.txt").wstring()));
    for (size_t at = 0; at < all.size();) {
      size_t nl = all.find('\n', at);
      // Without a final newline nl is npos; the count is then still larger than the rest, and
      // substr stops at the end of the text.
      lines.push_back(all.substr(at, nl - at));
      at = nl == std::string::npos ? all.size() : nl + 1;
    }
    return lines;
  }
  // The started process inherits this environment, so the mode has to be set before the run
  // begins.
  static void mode(const char* m) { SetEnvironmentVariableA("FAKE_EDGE_MODE", m); }
};

TEST(EdgeBinding, FindsTheInstalledEdgeOnly) {
  {
    FakeEdge f;
    EdgeRenderer e;
    std::string path, err;
    ASSERT_TRUE(e.find(&path, &err));
    EXPECT_EQ(path, f.exe);
  }
  // Variables unset: nothing is looked up from the working folder.
  for (const wchar_t* v : {L"ProgramFiles(x86)", L"ProgramFiles", L"LocalAppData"}) SetEnvironmentVariableW(v, nullptr);
  TempDir cwd;
  fs::create_directories(cwd.path / L"Microsoft" / L"Edge" / L"Application");
  // A decoy at the relative path. With the variables unset, a lookup built from empty folders
  // would find it in the current folder.
  ASSERT_TRUE(hx::WriteFileAtomic(cwd.str("Microsoft\\Edge\\Application\\msedge.exe"), "MZ"));
  SetCurrentDirectoryW(cwd.path.c_str());
  EdgeRenderer e;
  std::string path, err;
  EXPECT_FALSE(e.find(&path, &err));
  EXPECT_EQ(err, kNoEdge);
  // Windows does not delete a folder that is a process's current one, so this moves away before
  // cwd is removed.
  SetCurrentDirectoryW(fs::temp_directory_path().c_str());
  EXPECT_EQ(e.renderPDF("p.html", cwd.str("o.pdf")), kNoEdge);
}

// Covers how a run can end: normal exit, output present but process still alive, bad exit code, no
// output, empty output and timeout. A run counts as good by its output file, not by its exit code
// alone.
TEST(EdgeBinding, RunsAreSupervised) {
  FakeEdge f;
  TempDir out;
  ASSERT_TRUE(hx::WriteFileAtomic(out.str("p.html"), "<p>page</p>"));
  struct Case {
    const char* mode;
    std::string want;
    bool file;
  } table[] = {
      {"", "", true},
      {"linger", "", true},  // ended at the first tick after the file appears
      {"fail", "Edge 退出异常: exit status 3", false},
      {"nofile", "Edge 退出异常: 未生成输出文件", false},
      {"empty", "Edge 退出异常: 未生成输出文件", true},  // an empty file is no output
      {"hang", "渲染超时", false},
  };
  for (const auto& c : table) {
    FakeEdge::mode(c.mode);
    // Only the hanging run meets the limit; the others get room for a slow
    // start on a busy machine.
    bool hang = std::string(c.mode) == "hang";
    EdgeRenderer e(EdgeOptions{hang ? 2000 : 20000, 100});
    std::string pdf = out.str("o.pdf");
    // An old file lies at the target before each run. The rows that expect no file prove that it
    // is cleared first and cannot pass for a fresh result.
    ASSERT_TRUE(hx::WriteFileAtomic(pdf, "old"));
    auto t0 = GetTickCount64();
    EXPECT_EQ(e.renderPDF(out.str("p.html"), pdf), c.want) << c.mode;
    if (hang) EXPECT_LT(GetTickCount64() - t0, 10000u);
    EXPECT_EQ(isFile(pdf), c.file) << c.mode;
    // The output repeats the page's text, which shows that the run opened the page it was given.
    if (c.file && c.want.empty()) EXPECT_EQ(slurp(pdf), "%PDF-1.4\n<p>page</p>");
  }
  FakeEdge::mode("");
  auto log = f.log();
  ASSERT_GE(log.size(), 1u);
  std::string url = fileURL(out.str("p.html"));
  for (char& ch : url)
    if (ch == '\\') ch = '/';
  EXPECT_NE(
      log[0].find(R"(["--headless=new","--disable-gpu","--no-first-run","--disable-extensions","--user-data-dir=)"),
      std::string::npos);
  // The profile folder: hxexport-edge-profile, or -1, -2... while another
  // run (another test here) holds the first.
  size_t prof = log[0].find("\\hxexport-edge-profile");
  ASSERT_NE(prof, std::string::npos) << log[0];
  size_t end = log[0].find("\",\"--print-to-pdf=", prof);
  ASSERT_NE(end, std::string::npos) << log[0];
  // 22 is the length of the profile folder's name with its leading backslash; what follows up to
  // the quote is the suffix, empty or such as "-1".
  std::string suffix = log[0].substr(prof + 22, end - prof - 22);
  EXPECT_TRUE(suffix.empty() || (suffix[0] == '-' && hx::AllDigits(suffix.substr(1)))) << log[0];
  EXPECT_NE(log[0].find("\",\"--no-pdf-header-footer\",\"" + url + "\"]"), std::string::npos) << log[0];
}

// A picture takes two runs, one to measure and one to shoot. An unusable height ends the work
// after the first, so no picture appears.
TEST(EdgeBinding, LongImageMeasuresThenShoots) {
  FakeEdge f;
  TempDir out;
  ASSERT_TRUE(hx::WriteFileAtomic(out.str("p.html"), "<p>page</p>"));
  ASSERT_TRUE(hx::WriteFileAtomic(out.str("m.html"), "<p>measure</p>"));
  struct Case {
    const char* height;
    int want;
    std::string err;
    bool file;
  } table[] = {
      {"1234", 1234, "", true},
      {"20000", 16000, kCutWarning, true},
      {"150", 0, "页面高度异常", false},
      {"none", 0, "无法获取页面高度", false},
  };
  for (const auto& c : table) {
    SetEnvironmentVariableA("FAKE_EDGE_HEIGHT", c.height);
    EdgeRenderer e(EdgeOptions{20000, 100});
    // Starts at -1 so that a row expecting 0 proves the renderer wrote the value.
    int h = -1;
    std::string png = out.str("o.png");
    // The rows share one target, so the picture of the row before is removed to keep the file
    // check honest.
    DeleteFileW(hx::Widen(png).c_str());
    EXPECT_EQ(e.renderPNG(out.str("p.html"), out.str("m.html"), png, 800, &h), c.err) << c.height;
    EXPECT_EQ(h, c.want) << c.height;
    EXPECT_EQ(isFile(png), c.file) << c.height;
  }
  auto log = f.log();
  // The first two rows log two runs each, so entry 0 is the first measurement and entry 3 the
  // second shot, where 20000 was cut to 16000.
  ASSERT_GE(log.size(), 4u);
  EXPECT_NE(log[0].find("\"--dump-dom\",\"" + fileURL(out.str("m.html")) + "\"]"), std::string::npos) << log[0];
  EXPECT_NE(log[3].find("\"--window-size=800,16000\",\"--hide-scrollbars\",\"--screenshot="), std::string::npos)
      << log[3];
}

}  // namespace

namespace {

// Takes the argument from its name up to the closing quote of the logged string.
std::string profileOf(const std::string& logLine) {
  size_t at = logLine.find("--user-data-dir=");
  return logLine.substr(at, logLine.find('"', at) - at);
}

// Both runs hang until their limit, so they are sure to overlap. They share one renderer, and the
// second has to choose another profile folder while the first is held.
TEST(EdgeBinding, OverlappingRunsHaveProfilesOfTheirOwn) {
  FakeEdge f;
  TempDir out;
  ASSERT_TRUE(hx::WriteFileAtomic(out.str("p.html"), "<p>page</p>"));
  FakeEdge::mode("hang");
  EdgeRenderer e(EdgeOptions{3000, 100});
  std::string r1, r2;
  std::thread t1([&] { r1 = e.renderPDF(out.str("p.html"), out.str("1.pdf")); });
  std::thread t2([&] { r2 = e.renderPDF(out.str("p.html"), out.str("2.pdf")); });
  // Both results are written by the threads, so they may be read only after the joins.
  t1.join();
  t2.join();
  FakeEdge::mode("");
  EXPECT_EQ(r1, "渲染超时");
  EXPECT_EQ(r2, "渲染超时");
  auto log = f.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(profileOf(log[0]), profileOf(log[1]));
}

}  // namespace
