/*
 * Runs Microsoft Edge headless to print a page to PDF or capture it as PNG. renderPDF and
 * renderPNG locate the program with find, hold a ProfileSlot during the run, assemble the
 * arguments and start Edge as an EdgeProcess. runEdge waits for an output file, while runCapture
 * collects what Edge prints, from which the page height for the screenshot is read. An earlier
 * output file must be deleted before runEdge starts, because a non-empty file there counts as
 * success.
 */
#include "edge.h"

#include <windows.h>

#include <re2/re2.h>

#include <chrono>
#include <thread>

#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/text.h"
#include "naming.h"

namespace hx::xport {
namespace {

const char* const kEdgeTail = "Microsoft\\Edge\\Application\\msedge.exe";

std::string envValue(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n == 0 || n >= 32768 ? "" : Narrow(std::wstring_view(buf, n));
}

// The result ends in a separator, so a folder name can be appended directly; the current folder
// stands in when GetTempPathW fails.
std::string tempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::string t = n ? Narrow(std::wstring_view(buf, n)) : ".\\";
  if (!t.empty() && t.back() != '\\' && t.back() != '/') t += '\\';
  return t;
}

bool fileExists(const std::string& p) {
  DWORD a = GetFileAttributesW(Widen(p).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Runs that overlap (request threads, the window's worker, other hxexport
// processes) each get a profile folder of their own: the first free one of
// hxexport-edge-profile, -1, -2... held by a named mutex for the run.
class ProfileSlot {
 public:
  // A mutex belongs to the thread that waited for it, so a slot must be made and destroyed on the
  // same thread.
  ProfileSlot() {
    for (int k = 0; k < 64; k++) {
      std::wstring name = L"HexiuExportEdgeProfile-" + std::to_wstring(k);
      HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
      if (!m) continue;
      DWORD w = WaitForSingleObject(m, 0);
      // An abandoned mutex, left by a thread that ended without releasing it, still passes
      // ownership to this wait, so its folder can be taken again.
      if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
        mutex_ = m;
        dir_ = tempDir() + "hxexport-edge-profile" + (k ? "-" + std::to_string(k) : "");
        return;
      }
      CloseHandle(m);
    }
    // With none of the 64 mutexes obtained, the first folder is used without holding one.
    dir_ = tempDir() + "hxexport-edge-profile";
  }
  ~ProfileSlot() {
    if (mutex_) {
      ReleaseMutex(mutex_);
      CloseHandle(mutex_);
    }
  }
  const std::string& dir() const { return dir_; }

 private:
  HANDLE mutex_ = nullptr;
  std::string dir_;
};

// A started Edge inside a job that ends it and its children when closed.
struct EdgeProcess {
  HANDLE job = nullptr;
  PROCESS_INFORMATION pi{};
  ~EdgeProcess() {
    if (pi.hThread) CloseHandle(pi.hThread);
    if (pi.hProcess) CloseHandle(pi.hProcess);
    if (job) CloseHandle(job);  // kill-on-close: whatever still runs ends here
  }
  // Ending the job takes Edge's child processes with it; without a job only the main process is
  // ended.
  void kill() {
    if (job) TerminateJobObject(job, 1);
    else if (pi.hProcess) TerminateProcess(pi.hProcess, 1);
  }
  // "" or the cause.
  std::string start(const std::vector<std::string>& args, HANDLE out) {
    job = CreateJobObjectW(nullptr, nullptr);
    if (job) {
      JOBOBJECT_EXTENDED_LIMIT_INFORMATION li{};
      li.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
      SetInformationJobObject(job, JobObjectExtendedLimitInformation, &li, sizeof li);
    }
    std::wstring cmd = windowsCommandLine(args);
    std::wstring exe = Widen(args[0]);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    HANDLE nul = INVALID_HANDLE_VALUE;
    // Handles are inherited only when output is captured. Input is then tied to NUL, and errors go
    // into the same pipe as normal output.
    if (out) {
      si.dwFlags = STARTF_USESTDHANDLES;
      SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
      nul = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
      si.hStdInput = nul;
      si.hStdOutput = out;
      si.hStdError = out;
    }
    // Edge starts suspended so that it is in the job before it can create children, which then
    // belong to the job too. The command line is passed as a writable buffer because
    // CreateProcessW may change it.
    BOOL ok = CreateProcessW(exe.c_str(), cmd.data(), nullptr, nullptr, out ? TRUE : FALSE,
                             CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    DWORD code = GetLastError();
    if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
    if (!ok) {
      pi = {};
      return SysErrText(code);
    }
    // A job that cannot take the process is dropped, which makes kill fall back to
    // TerminateProcess.
    if (job && !AssignProcessToJobObject(job, pi.hProcess)) {
      CloseHandle(job);
      job = nullptr;
    }
    ResumeThread(pi.hThread);
    return "";
  }
  DWORD exitCode() {
    DWORD c = 0;
    GetExitCodeProcess(pi.hProcess, &c);
    return c;
  }
};

std::string exitText(DWORD code) { return "exit status " + std::to_string(code); }

}  // namespace

std::vector<std::string> edgeCandidates(const std::string& programFilesX86, const std::string& programFiles,
                                        const std::string& localAppData) {
  std::vector<std::string> out;
  // This is also the order in which find tries the places, and an empty base is left out.
  // C:\Program Files gives C:\Program Files\Microsoft\Edge\Application\msedge.exe.
  for (const std::string& base : {programFilesX86, programFiles, localAppData}) {
    if (base.empty()) continue;
    std::string p = base;
    if (p.back() != '\\' && p.back() != '/') p += '\\';
    out.push_back(p + kEdgeTail);
  }
  return out;
}

std::vector<std::string> edgeCommonArgs(const std::string& profileDir) {
  return {"--headless=new", "--disable-gpu", "--no-first-run", "--disable-extensions", "--user-data-dir=" + profileDir};
}
std::vector<std::string> pdfArgs(const std::string& pdf, const std::string& pageURL) {
  return {"--print-to-pdf=" + pdf, "--no-pdf-header-footer", pageURL};
}
std::vector<std::string> measureArgs(const std::string& pageURL) { return {"--dump-dom", pageURL}; }
std::vector<std::string> pngArgs(int width, int height, const std::string& png, const std::string& pageURL) {
  return {"--window-size=" + std::to_string(width) + "," + std::to_string(height), "--hide-scrollbars",
          "--screenshot=" + png, pageURL};
}

int heightFromDump(const std::string& dump, std::string* err) {
  // At most six digits keep stoi in range. A title of 1840 gives 1840, while 150 is refused below
  // as too small and 1234567 does not match at all.
  static const re2::RE2 title(R"(<title>\s*(\d{2,6})\s*</title>)");
  std::string digits;
  if (!re2::RE2::PartialMatch(dump, title, &digits)) {
    *err = "无法获取页面高度";
    return 0;
  }
  int h = std::stoi(digits);
  if (h < 200) {
    *err = "页面高度异常";
    return 0;
  }
  return h;
}

// Joins the arguments so that the started program can split them back into the same words; an
// empty argument becomes a pair of quotes.
std::wstring windowsCommandLine(const std::vector<std::string>& args) {
  std::wstring out;
  for (size_t i = 0; i < args.size(); i++) {
    if (i) out += L' ';
    std::wstring a = Widen(args[i]);
    if (!a.empty() && a.find_first_of(L" \t\"") == std::wstring::npos) {
      out += a;
      continue;
    }
    out += L'"';
    size_t slashes = 0;
    for (wchar_t c : a) {
      if (c == L'\\') {
        slashes++;
      } else {
        // Backslashes are special only in front of a quote: the run already copied is doubled and
        // one more escapes the quote, so a"b becomes a\"b and x\"y becomes x\\\"y.
        if (c == L'"') out.append(slashes + 1, L'\\');
        slashes = 0;
      }
      out += c;
    }
    out.append(slashes, L'\\');
    out += L'"';
  }
  return out;
}

bool EdgeRenderer::find(std::string* path, std::string* err) {
  for (const std::string& c :
       edgeCandidates(envValue(L"ProgramFiles(x86)"), envValue(L"ProgramFiles"), envValue(L"LocalAppData")))
    if (fileExists(c)) {
      *path = c;
      return true;
    }
  *err = kNoEdge;
  return false;
}

Error EdgeRenderer::runEdge(const std::vector<std::string>& args, const std::string& out) {
  EdgeProcess p;
  if (std::string e = p.start(args, nullptr); !e.empty()) return "启动 Edge 失败: " + e;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(o_.limitMs);
  for (;;) {
    // The wait ends on exit or after pollMs, and the file is looked at afterwards, so output
    // written just before the exit is still seen.
    DWORD w = WaitForSingleObject(p.pi.hProcess, DWORD(o_.pollMs));
    bool written = fileSize(out) > 0;
    if (w == WAIT_OBJECT_0) {
      if (written) return "";
      DWORD code = p.exitCode();
      // A normal end without the file is no success either.
      return "Edge 退出异常: " + (code ? exitText(code) : std::string("未生成输出文件"));
    }
    if (written) {
      p.kill();
      return "";
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      p.kill();
      return "渲染超时";
    }
  }
}

Error EdgeRenderer::runCapture(const std::vector<std::string>& args, std::string* text) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &sa, 0)) return SysErrText(GetLastError());
  SetHandleInformation(rd, HANDLE_FLAG_INHERIT, 0);
  EdgeProcess p;
  std::string e = p.start(args, wr);
  // The parent's copy of the write end has to go, or ReadFile would not report the end of the
  // pipe.
  CloseHandle(wr);
  if (!e.empty()) {
    CloseHandle(rd);
    return e;
  }
  // The reader ends when every writer has gone: Edge and its children, which
  // the job ends at the limit.
  std::thread reader([rd, text] {
    char buf[8192];
    DWORD n = 0;
    while (ReadFile(rd, buf, sizeof buf, &n, nullptr) && n > 0) text->append(buf, n);
  });
  // The reader thread empties the pipe during this wait; otherwise a full pipe would block Edge
  // until the limit.
  DWORD w = WaitForSingleObject(p.pi.hProcess, DWORD(o_.limitMs));
  std::string result;
  if (w != WAIT_OBJECT_0) {
    p.kill();
    result = "渲染超时";
  } else if (DWORD code = p.exitCode(); code != 0) {
    result = exitText(code);
  }
  // Closing the job before join ends children that still hold the write end, which lets the reader
  // finish. The null keeps the destructor from closing the handle twice.
  CloseHandle(p.job);
  p.job = nullptr;
  reader.join();
  CloseHandle(rd);
  return result;
}

Error EdgeRenderer::renderPDF(const std::string& page, const std::string& pdf) {
  std::string exe, err;
  if (!find(&exe, &err)) return err;
  ProfileSlot slot;
  std::vector<std::string> args{exe};
  for (auto& a : edgeCommonArgs(slot.dir())) args.push_back(a);
  for (auto& a : pdfArgs(pdf, fileURL(page))) args.push_back(a);
  DeleteFileW(Widen(pdf).c_str());
  return runEdge(args, pdf);
}

Error EdgeRenderer::renderPNG(const std::string& page, const std::string& measurePage, const std::string& png,
                              int width, int* height) {
  *height = 0;
  std::string exe, err;
  if (!find(&exe, &err)) return err;
  ProfileSlot slot;
  std::vector<std::string> common{exe};
  for (auto& a : edgeCommonArgs(slot.dir())) common.push_back(a);
  std::vector<std::string> m = common;
  for (auto& a : measureArgs(fileURL(measurePage))) m.push_back(a);
  std::string dump;
  if (Error e = runCapture(m, &dump)) return "Edge 测高失败: " + e.text();
  int h = heightFromDump(dump, &err);
  if (!h) return err;
  int winH = h > kMaxHeight ? kMaxHeight : h;
  std::vector<std::string> s = common;
  for (auto& a : pngArgs(width, winH, png, fileURL(page))) s.push_back(a);
  DeleteFileW(Widen(png).c_str());
  if (Error e = runEdge(s, png)) return e;
  *height = winH;
  // The warning comes back as a text although the picture exists. Failures return with the height
  // still 0, and it is set only after the screenshot run succeeded, so a caller can tell the two
  // apart.
  return h > kMaxHeight ? kCutWarning : "";
}

}  // namespace hx::xport
