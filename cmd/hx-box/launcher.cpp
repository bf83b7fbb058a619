/*
 * Starts tool programs, brings their windows forward and ends them, recognising a running tool by
 * its window class. launchTool summons an existing window first and only then starts a process and
 * polls for its window; external rows go to the shell instead. Started processes join one
 * kill-on-close job and are recorded in started_ under toolPidsMu_, while jobMu_ guards the job
 * handle. killToolChildren empties both and ends what was started. Several methods sleep while
 * they wait, so they hold up the calling thread.
 */
#include "cmd/hx-box/launcher.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <thread>

#include "frame/errmsg.h"
#include "frame/fsutil.h"
#include "frame/text.h"

namespace hx::box {
namespace {

std::string sysError(DWORD code) { return hx::SysErrText(code); }

std::string envVar(const wchar_t* name) {
  wchar_t buf[32768];
  // On success this is the length without the terminator, and with too small a buffer the size
  // needed, so an unset and an overlong variable both give "".
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return (n && n < 32768) ? Narrow(std::wstring_view(buf, n)) : "";
}

bool processAlive(HANDLE h) {
  DWORD code = 0;
  // The exit code reads STILL_ACTIVE until the process ends; a null handle counts as ended.
  return h && GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
}

// The search path lookup of a bare program name (with the executable
// extensions), as starting a program by its name does.
std::wstring lookPath(const std::wstring& name) {
  // A name that already carries a path is returned unchecked; CreateProcessW then decides whether
  // it exists.
  if (name.find_first_of(L"\\/:") != std::wstring::npos) return name;
  wchar_t out[MAX_PATH];
  // SearchPathW adds the extension only to a name that has none; the final null looks for the name
  // exactly as written.
  for (const wchar_t* ext : {L".exe", L".com", L".bat", L".cmd", static_cast<const wchar_t*>(nullptr)}) {
    if (SearchPathW(nullptr, name.c_str(), ext, MAX_PATH, out, nullptr)) return out;
  }
  return L"";
}

}  // namespace

// Running here means that a top-level window of the class exists; a process without one is not
// seen.
bool isToolRunning(const std::string& cls) {
  if (cls.empty()) return false;
  return FindWindowW(Widen(cls).c_str(), nullptr) != nullptr;
}

RunWatch::RunWatch(std::vector<std::string> classes) {
  for (auto& c : classes)
    if (!c.empty()) e_.push_back(Entry{c, Widen(c)});
}

RunWatch::~RunWatch() {
  for (Entry& e : e_) drop(e);
}

// Back to the unfollowed state, so the next search in Round may pick up another instance of the
// same class.
void RunWatch::drop(Entry& e) {
  if (e.proc) CloseHandle(e.proc);
  e.proc = nullptr;
  e.own = nullptr;
  e.up = false;
}

// Gives each class with whether it is running. Only entries not known to be up cost a window
// search; one followed by its process stays up until that process ends, even if its window closes
// earlier.
std::unordered_map<std::string, bool> RunWatch::Round() {
  // The processes followed: one wait over them all tells which ended.
  std::vector<Entry*> followed;
  for (Entry& e : e_)
    if (e.proc) followed.push_back(&e);
  for (size_t at = 0; at < followed.size();) {
    // One wait takes at most 64 handles, so 70 followed processes are checked as 64 and then 6.
    // The zero timeout makes it a look, not a wait.
    size_t n = std::min<size_t>(followed.size() - at, MAXIMUM_WAIT_OBJECTS);
    HANDLE hs[MAXIMUM_WAIT_OBJECTS];
    for (size_t i = 0; i < n; ++i) hs[i] = followed[at + i]->proc;
    DWORD r = WaitForMultipleObjects(DWORD(n), hs, FALSE, 0);
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + n) {
      drop(*followed[at + (r - WAIT_OBJECT_0)]);
      followed.erase(followed.begin() + ptrdiff_t(at + (r - WAIT_OBJECT_0)));
      continue;  // the same slice again: another may have ended too
    }
    // Reached when nothing in the slice has ended or the wait failed; either way its entries stay
    // up.
    at += n;
  }
  const DWORD self = GetCurrentProcessId();
  std::unordered_map<std::string, bool> out;
  for (Entry& e : e_) {
    // Dropped before the search below, so a window replaced by another of its class is found in
    // the same round.
    if (e.own && !IsWindow(e.own)) drop(e);
    if (!e.up) {
      HWND h = FindWindowW(e.wcls.c_str(), nullptr);
      if (h) {
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        e.up = true;
        // The hub's own process cannot end while it is watching, so its own windows are followed
        // by handle.
        if (pid == self) e.own = h;
        else if (!(e.proc = OpenProcess(SYNCHRONIZE, FALSE, pid))) e.own = h;
        // A process that cannot be waited on is followed by its window,
        // one look a round (IsWindow asks the server for another's window).
      }
    }
    // Entries may share a class name; the class is up if one of them is.
    out[e.cls] = out[e.cls] || e.up;
  }
  return out;
}

bool summonWindow(const std::string& cls, int delayMs) {
  // The delay comes before the lookup, and is spent even when the class is empty.
  if (delayMs > 0) Sleep(DWORD(delayMs));
  if (cls.empty()) return false;
  HWND h = FindWindowW(Widen(cls).c_str(), nullptr);
  if (!h) return false;
  ShowWindow(h, SW_RESTORE);
  // Going topmost and straight back lifts the window above the others without leaving it pinned,
  // which helps when Windows refuses the SetForegroundWindow below.
  SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
  BringWindowToTop(h);
  SetForegroundWindow(h);
  return true;
}

// The delay is spent once per class tried: with 100 ms and an alternative class, a miss takes
// about 200 ms.
bool summonAnyDelay(const ToolMeta& row, int delayMs) {
  if (summonWindow(row.cls, delayMs)) return true;
  return !row.classAlt.empty() && summonWindow(row.classAlt, delayMs);
}

std::string quoteArg(const std::string& a) {
  if (!a.empty() && a.find_first_of(" \t\"") == std::string::npos) return a;
  std::string out = "\"";
  size_t slashes = 0;
  for (char c : a) {
    if (c == '\\') {
      ++slashes;
      continue;
    }
    // Double the pending backslashes plus one for the quote itself: one backslash before a quote
    // becomes three.
    if (c == '"') out.append(slashes * 2 + 1, '\\');
    else out.append(slashes, '\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, '\\');
  return out + "\"";
}

// The order is the order of preference, as openExternal takes the first path that exists.
std::vector<std::string> browserCandidates() {
  std::vector<std::string> out;
  for (const wchar_t* var : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
    std::string root = envVar(var);
    if (root.empty()) continue;
    out.push_back(joinPath(root, "Google\\Chrome\\Application\\chrome.exe"));
    out.push_back(joinPath(root, "Microsoft\\Edge\\Application\\msedge.exe"));
  }
  return out;
}

Launcher::Launcher(Config c) : cfg_(std::move(c)) {}

Launcher::~Launcher() {
  std::lock_guard<std::mutex> lk(toolPidsMu_);
  // Closing a process handle does not end the process; that is the work of killToolChildren.
  for (auto& s : started_) CloseHandle(s.process);
}

size_t Launcher::startedCount() const {
  std::lock_guard<std::mutex> lk(toolPidsMu_);
  return started_.size();
}

// Tried once for the launcher's life: after a failure, or once takeJobHandle has run, this gives
// null and tools start outside a job.
void* Launcher::ensureJob() {
  std::call_once(jobOnce_, [this] {
    HANDLE j = CreateJobObjectW(nullptr, nullptr);
    if (!j) {
      log("创建作业对象失败（退出时退化为逐个结束进程）: " + sysError(GetLastError()));
      return;
    }
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
    // Windows ends the job's processes when its last handle closes, which also happens if the hub
    // itself dies unexpectedly.
    info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(j, JobObjectExtendedLimitInformation, &info, sizeof info)) {
      log("设置作业对象失败（退出时退化为逐个结束进程）: " + sysError(GetLastError()));
      CloseHandle(j);
      return;
    }
    std::lock_guard<std::mutex> lk(jobMu_);
    job_ = j;
  });
  std::lock_guard<std::mutex> lk(jobMu_);
  return job_;
}

// Passes ownership to the caller, who must close the handle; clearing job_ keeps it from being
// closed twice.
void* Launcher::takeJobHandle() {
  std::lock_guard<std::mutex> lk(jobMu_);
  void* j = job_;
  job_ = nullptr;
  return j;
}

// Returns "" on success, otherwise the text of the error. It does not look for a running instance,
// so callers summon first.
Error Launcher::startToolProc(const ToolMeta& row) {
  std::string root = cfg_.toolsRoot ? cfg_.toolsRoot() : "";
  RunParts p = toolRunParts(row, root);
  if (p.exePath.empty()) return "注册项缺少 run 配置";
  if (endsWithExe(p.exePath)) {
    FileFacts f = fileFacts(p.exePath);
    if (!(f.exists && !f.isDir)) return "未找到 " + baseName(p.exePath) + "（工具根目录：" + dirOf(p.exePath) + "）";
  }
  std::vector<std::string> args = p.args;
  if (row.hiddenOK) args.push_back("-hidden");

  std::wstring app = lookPath(Widen(p.exePath));
  std::string cmd = quoteArg(p.exePath);
  for (const auto& a : args) {
    cmd += ' ';
    cmd += quoteArg(a);
  }
  // CreateProcessW may write into the command line, so it needs a buffer of its own that can be
  // changed.
  std::wstring wcmd = Widen(cmd);

  // Standard input, output and error go to the null device; only these handles
  // are inherited, so the tool never holds the hub's sockets or files.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING,
                           0, nullptr);
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = si.StartupInfo.hStdOutput = si.StartupInfo.hStdError = nul;
  SIZE_T attrSize = 0;
  // This first call is expected to fail; it only reports how many bytes the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &attrSize);
  std::vector<char> attrBuf(attrSize);
  auto* attrs = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attrBuf.data());
  bool haveList =
      nul != INVALID_HANDLE_VALUE && InitializeProcThreadAttributeList(attrs, 1, 0, &attrSize) &&
      UpdateProcThreadAttribute(attrs, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &nul, sizeof nul, nullptr, nullptr);
  DWORD flags = 0;
  if (haveList) {
    si.lpAttributeList = attrs;
    si.StartupInfo.cb = sizeof si;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  } else {
    // The size must match the flags: without EXTENDED_STARTUPINFO_PRESENT the plain structure is
    // what is passed.
    si.StartupInfo.cb = sizeof(STARTUPINFOW);
  }
  PROCESS_INFORMATION pi{};
  std::wstring wdir = Widen(p.workDir);
  BOOL ok = !app.empty() && CreateProcessW(app.c_str(), wcmd.data(), nullptr, nullptr, nul != INVALID_HANDLE_VALUE,
                                           flags, nullptr, wdir.empty() ? nullptr : wdir.c_str(), &si.StartupInfo, &pi);
  // Read before the cleanup calls below, which could overwrite the last error.
  DWORD err = ok ? 0 : (app.empty() ? ERROR_FILE_NOT_FOUND : GetLastError());
  if (haveList) DeleteProcThreadAttributeList(attrs);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    log("启动 " + row.label + " 失败: " + sysError(err));
    return "系统拒绝启动（" + baseName(p.exePath) + "，可能被杀毒软件拦截、被策略禁止或权限不足）";
  }
  CloseHandle(pi.hThread);
  // A tool that cannot join the job still runs; killToolChildren reaches it through its handle in
  // started_.
  if (HANDLE job = ensureJob()) {
    if (!AssignProcessToJobObject(job, pi.hProcess))
      log("工具进程 pid=" + std::to_string(pi.dwProcessId) +
          " 加入作业对象失败（退出时改由逐个结束兜底）: " + sysError(GetLastError()));
  }
  std::lock_guard<std::mutex> lk(toolPidsMu_);
  // started_ now owns the process handle. While it is open, Windows does not give the pid to
  // another process.
  started_.push_back({pi.dwProcessId, pi.hProcess});
  return "";
}

LaunchOutcome Launcher::openExternal(const ToolMeta& row) {
  std::string root = cfg_.toolsRoot ? cfg_.toolsRoot() : "";
  std::string path = toolExternalPath(row, root);
  FileFacts f = fileFacts(path);
  if (!(f.exists && !f.isDir)) {
    log("打开 " + row.label + " 失败：站点文件缺失 " + path);
    return {row.label + " 无法打开：站点文件缺失：" + path + "（请把 hx-site\\index.html 放到工具根目录）", true};
  }
  std::wstring wpath = Widen(path), wdir = Widen(dirOf(path));
  auto r =
      reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wpath.c_str(), nullptr, wdir.c_str(), SW_SHOWNORMAL));
  // ShellExecuteW reports success with a value above 32; lower ones are error codes.
  if (r <= 32) {
    log("打开 " + row.label + " 失败：ShellExecute 返回 " + std::to_string(r) + "（" + sysError(GetLastError()) + "）");
    return {row.label + " 打开失败：系统未能启动浏览器（ShellExecute 返回 " + std::to_string(r) +
                "，请检查默认浏览器关联）",
            true};
  }
  log("已在浏览器打开 " + row.label + "（" + path + "）");
  // The detached thread below may outlive this launcher, so it takes copies and not this. It looks
  // for the prompt 80 times, 250 ms apart, about 20 seconds in all.
  auto logFn = cfg_.log;
  std::thread([path, logFn] {
    // Without an .html association the system shows its open-with prompt
    // instead of a browser: close it and start a known browser directly.
    for (int i = 0; i < 80; ++i) {
      Sleep(250);
      HWND prompt = FindWindowW(L"Open With Dummy Window Class For Interim Dialog", nullptr);
      if (!prompt) continue;
      PostMessageW(prompt, WM_CLOSE, 0, 0);
      std::string browser;
      for (const auto& b : browserCandidates()) {
        FileFacts f = fileFacts(b);
        if (f.exists && !f.isDir) {
          browser = b;
          break;
        }
      }
      if (browser.empty()) {
        if (logFn) logFn("打开站点失败：系统没有可用的浏览器（.html 未关联）");
        return;
      }
      std::wstring param = L"\"" + Widen(path) + L"\"";
      auto r = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", Widen(browser).c_str(), param.c_str(),
                                                       Widen(dirOf(path)).c_str(), SW_SHOWNORMAL));
      if (logFn) {
        if (r > 32) logFn("系统未关联 .html，已改用浏览器直接打开站点（" + browser + "）");
        else logFn("打开站点失败：浏览器启动返回 " + std::to_string(r) + "（" + sysError(GetLastError()) + "）");
      }
      return;
    }
  }).detach();
  // Returned without waiting for the thread, whose later outcome shows only in the log.
  return {row.label + " 已在浏览器打开"};
}

LaunchOutcome Launcher::launchTool(const std::string& id, bool keepMiniPanel) {
  const ToolMeta* row = toolByID(id);
  if (!row) return {"未知工具（注册表缺少 id：" + id + "）", true};
  const std::string& L = row->label;
  if (row->external) {
    if (cfg_.yieldMain) cfg_.yieldMain(keepMiniPanel);
    return openExternal(*row);
  }
  if (summonAnyDelay(*row, 0)) {
    if (cfg_.yieldMain) cfg_.yieldMain(keepMiniPanel);
    // Summoned again, since the panel stepping aside can change which window is in front.
    summonAnyDelay(*row, 0);
    return {L + " 已唤起"};
  }
  std::string root = cfg_.toolsRoot ? cfg_.toolsRoot() : "";
  Availability a = toolAvailability(*row, root, cfg_.nowUnix ? cfg_.nowUnix() : 0);
  if (!a.canRun) return {L + " 无法启动：" + a.text, true};
  // Only after the availability check, so a tool that cannot run leaves the panel where it is.
  if (cfg_.yieldMain) cfg_.yieldMain(keepMiniPanel);
  if (std::string e = startToolProc(*row); !e.empty())
    return {L + " 启动失败：" + (cfg_.errMsg ? cfg_.errMsg(e) : e), true};
  log("已启动 " + L + "（" + toolRunHint(*row, root) + "）");
  if (row->cls.empty() && row->classAlt.empty()) return {L + " 已启动"};
  // Thirty tries of 100 ms for each class: about 3 seconds, or 6 when the row has an alternative
  // class. Running out is still a success, with another text.
  for (int i = 0; i < 30; ++i)
    if (summonAnyDelay(*row, 100)) return {L + " 已打开"};
  return {L + " 已启动，但未检测到窗口（可能仍在初始化，或启动后驻留托盘）"};
}

// Finds the process through its window, so it also ends a tool that this launcher did not start.
// The first class with a window decides, and the process gets no chance to save its work.
std::pair<bool, std::string> Launcher::exitToolProcess(const ToolMeta& row) {
  const std::string& L = row.label;
  if (row.builtin) return {false, L + " 由 hx-box 本体承载，无需单独退出"};
  if (row.external) return {false, L + " 由浏览器外部打开，无需退出"};
  if (row.cls.empty() && row.classAlt.empty()) return {false, L + " 未登记窗口类名，无法定位进程"};
  for (const std::string* cls : {&row.cls, &row.classAlt}) {
    if (cls->empty()) continue;
    std::wstring wc = Widen(*cls);
    HWND h = FindWindowW(wc.c_str(), nullptr);
    if (!h) continue;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    if (!pid) return {false, L + " 结束失败：无法获取进程 id"};
    HANDLE proc = OpenProcess(PROCESS_TERMINATE, FALSE, pid);
    if (!proc) return {false, L + " 正在运行，但当前权限不足以结束该进程"};
    BOOL ok = TerminateProcess(proc, 1);
    DWORD err = ok ? 0 : GetLastError();
    CloseHandle(proc);
    if (!ok) return {false, L + " 结束失败：" + sysError(err)};
    // TerminateProcess returns before the process is fully gone, so up to 2 seconds are given for
    // the window to disappear; a window still there does not change the result.
    for (int i = 0; i < 20 && FindWindowW(wc.c_str(), nullptr); ++i) Sleep(100);
    log("手动退出工具 " + L + " (pid=" + std::to_string(pid) + ")");
    return {true, L + " 已退出"};
  }
  return {false, L + " 当前未运行，无需退出"};
}

void Launcher::startToolIfAbsent(const std::string& id) {
  const ToolMeta* row = toolByID(id);
  // Only rows that accept the "-hidden" argument start by themselves, so that no window is asked
  // for.
  if (!row || !row->resident || !row->hiddenOK) return;
  if (summonAnyDelay(*row, 0)) return;
  if (std::string e = startToolProc(*row); !e.empty()) log("自启动 " + row->label + " 失败: " + e);
  else log("自启动（常驻后台）: " + row->label);
}

// Each enabled resident tool gets a thread of its own, so a slow start does not hold up the
// others. Joining them all keeps this launcher valid for the threads that use it.
void Launcher::autostartTools(const std::function<bool(const std::string&)>& enabled) {
  std::vector<std::thread> tasks;
  for (const auto& row : toolList())
    if (row.resident && enabled(row.id)) tasks.emplace_back([this, id = row.id] { startToolIfAbsent(id); });
  for (auto& t : tasks) t.join();
}

void Launcher::killToolChildren() {
  std::vector<Started> list;
  {
    std::lock_guard<std::mutex> lk(toolPidsMu_);
    // Taking the list out under the lock means each handle is closed once and a second call finds
    // nothing to do.
    list.swap(started_);
  }
  if (list.empty()) return;
  // Closing the job ends its members; killAll then covers the tools that never joined it.
  if (HANDLE job = takeJobHandle()) CloseHandle(job);
  auto killAll = [&] {
    for (auto& s : list)
      if (processAlive(s.process)) TerminateProcess(s.process, 1);
  };
  killAll();
  auto aliveCount = [&] {
    int n = 0;
    for (auto& s : list) n += processAlive(s.process) ? 1 : 0;
    return n;
  };
  bool done = false;
  // Up to 3 seconds in steps of 100 ms, with a second kill halfway for what is still alive.
  for (int i = 0; i < 30; ++i) {
    if (aliveCount() == 0) {
      log("退出清理：已结束 " + std::to_string(list.size()) + " 个工具进程，无残留");
      done = true;
      break;
    }
    if (i == 15) killAll();
    Sleep(100);
  }
  if (!done) {
    // Counted again because the last processes may have ended during the final sleep.
    int alive = aliveCount();
    if (alive > 0) {
      std::string ids;
      for (auto& s : list) {
        if (!ids.empty()) ids += ' ';
        ids += std::to_string(s.pid);
      }
      log("退出清理：仍有 " + std::to_string(alive) + "/" + std::to_string(list.size()) + " 个工具进程未结束（pid=[" +
          ids + "]）");
    }
  }
  // Closed last, as the counts above ask these handles whether their processes live.
  for (auto& s : list) CloseHandle(s.process);
}

}  // namespace hx::box
