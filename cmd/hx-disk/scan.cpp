/*
 * Walks a folder tree with several threads and lets others read the result while it grows.
 * StartScanTask checks the path, registers the task and starts a thread for Scanner::Run, which
 * starts workers and seeds a dirQueue; each worker lists one folder at a time in scanDir, which
 * hangs subfolders into the tree and queues them. File sizes are added to a folder and those above
 * it, so a node holds the total of what has been listed below it. Counters are atomics, while
 * child lists, the current path and the largest files each have a lock. The tree is sorted only
 * once the workers have ended.
 */
#include "scan.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <deque>
#include <thread>

#include "frame/errmsg.h"
#include "frame/fsutil.h"
#include "settings.h"
#include "state.h"

namespace hx::disk {

struct dirJob {
  DirNode* node;
  int depth;
};

// Jobs handed to the workers of one scan; drained once nothing is queued and
// nothing is being listed. A job's subfolders are pushed before it is
// reported done, so the queue never looks drained while work remains.
struct dirQueue {
  std::mutex mu;
  std::condition_variable cond;
  std::vector<dirJob> items;
  size_t head = 0;
  int inflight = 0;
  bool drained = false;

  void push(dirJob j) {
    {
      std::lock_guard<std::mutex> lk(mu);
      items.push_back(j);
    }
    cond.notify_one();
  }
  // Waits for a job; false means the queue has drained and the worker should end. The job is
  // counted as in flight under the same lock that takes it, so no other worker can see an empty
  // queue without it.
  bool pop(dirJob* out) {
    std::unique_lock<std::mutex> lk(mu);
    cond.wait(lk, [&] { return drained || head < items.size(); });
    if (head >= items.size()) return false;
    *out = items[head++];
    if (head == items.size()) {
      items.clear();
      items.shrink_to_fit();
      head = 0;
    }
    ++inflight;
    return true;
  }
  void doneOne() {
    {
      std::lock_guard<std::mutex> lk(mu);
      --inflight;
      // Both tests are needed: a root job that pushed three subfolders brings inflight to 0 while
      // three jobs wait.
      if (inflight <= 0 && head >= items.size()) drained = true;
    }
    cond.notify_all();
  }
};

namespace {

int64_t steadyMS() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

json::Value progressJSON(const ScanProgress& p) {
  json::Value v = json::Value::object();
  v["files"] = p.Files;
  v["dirs"] = p.Dirs;
  v["bytes"] = p.Bytes;
  v["denied"] = p.Denied;
  v["elapsed_ms"] = p.ElapsedMS;
  v["current"] = p.Current;
  v["aborted"] = p.Aborted;
  v["done"] = p.Done;
  return v;
}

json::Value volumeJSON(const VolumeInfo& v) {
  json::Value o = json::Value::object();
  o["root"] = v.Root;
  o["total"] = v.Total;
  o["free"] = v.Free;
  o["used"] = v.Used;
  o["free_known"] = v.FreeKnown;
  return o;
}

void DirNode::addChild(std::shared_ptr<DirNode> c) {
  std::lock_guard<std::mutex> lk(mu);
  Children.push_back(std::move(c));
}

std::vector<std::shared_ptr<DirNode>> DirNode::children() const {
  std::lock_guard<std::mutex> lk(mu);
  return Children;
}

// To be called once no sizes change any more: a size moving during the sort would break the
// comparison's order. The lock is released before going down, so only one node is locked at a
// time.
void DirNode::sortChildren() {
  std::vector<std::shared_ptr<DirNode>> kids;
  {
    std::lock_guard<std::mutex> lk(mu);
    std::stable_sort(Children.begin(), Children.end(),
                     [](const auto& a, const auto& b) { return a->Size.load() > b->Size.load(); });
    kids = Children;
  }
  for (auto& k : kids) k->sortChildren();
}

// Keeps the list from largest to smallest. Equal sizes go behind those already there: 5 offered to
// 9, 5, 5, 2 lands before the 2. A full list turns away a size equal to its last.
void offerTopInto(std::vector<FileHit>& top, const std::string& path, int64_t size) {
  if (top.size() >= kTopFiles && top[kTopFiles - 1].Size >= size) return;
  auto at = std::upper_bound(top.begin(), top.end(), size, [](int64_t s, const FileHit& h) { return h.Size < s; });
  top.insert(at, FileHit{path, size});
  if (top.size() > kTopFiles) top.resize(kTopFiles);
}

// The test for a ready prefix comes first, since such a path also starts with two backslashes and
// would otherwise be taken for a share. \\srv\data becomes \\?\UNC\srv\data. The length is counted
// in bytes and leaves a margin under the 260-character limit.
std::string longPath(const std::string& p) {
  if (p.rfind("\\\\?\\", 0) == 0) return p;
  if (p.rfind("\\\\", 0) == 0) return "\\\\?\\UNC\\" + p.substr(2);
  if (p.size() >= 240 || p.find("\\\\") != std::string::npos) return "\\\\?\\" + p;
  return p;
}

std::string win32Name(const wchar_t* field, size_t units) {
  size_t n = 0;
  while (n < units && field[n]) ++n;
  return Narrow(std::wstring_view(field, n));
}

std::string rootName(const std::string& absPath) {
  std::string p = absPath;
  while (p.size() > 1 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  size_t cut = p.find_last_of("\\/");
  std::string last = cut == std::string::npos ? p : p.substr(cut + 1);
  if (last.empty() || last == "." || last == "\\" || (last.size() == 2 && last[1] == ':')) return absPath;
  return last;
}

// hardware_concurrency may return 0, which gives 8 here; 6 processors give 12 and 12 give 16.
int workerCount(unsigned cpus) { return std::clamp(int(cpus) * 2, 8, 16); }

namespace {

// Under Wine the folder listings of one process do not run side by side, and
// each worker past the second only waits its turn: on 300,000 files sixteen
// workers took 1.4 to 1.6 times as long as two, which overlap one folder's
// opening and closing with another's listing.
int scanWorkers() {
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine ? 2 : workerCount(std::thread::hardware_concurrency());
}

}  // namespace

int pathKind(const std::string& p) {
  DWORD a = GetFileAttributesW(Widen(longPath(p)).c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return -1;
  return (a & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

Scanner::Scanner(ScanOptions opt) : opt_(std::move(opt)) {}
Scanner::~Scanner() = default;

void Scanner::setCurrent(const std::string& p) {
  auto s = std::make_shared<const std::string>(p);
  std::lock_guard<std::mutex> lk(curMu_);
  current_ = std::move(s);
}

std::shared_ptr<DirNode> Scanner::Root() const {
  std::lock_guard<std::mutex> lk(rootMu_);
  return root_;
}

// Blocks until the workers have ended; an empty result means success. A stopped scan returns an
// error but keeps its partial tree.
Error Scanner::Run() {
  if (pathKind(opt_.Path) != 1) return Format("目录不存在或无法访问：%s", opt_.Path);
  started_.store(steadyMS());
  setCurrent(opt_.Path);
  std::string abs = systemFullPath(opt_.Path);
  if (abs.empty()) abs = opt_.Path;
  auto root = std::make_shared<DirNode>();
  root->Name = rootName(abs);
  root->Path = abs;
  {
    std::lock_guard<std::mutex> lk(rootMu_);
    root_ = root;
  }
  q_ = std::make_unique<dirQueue>();
  int n = scanWorkers();
  std::vector<std::thread> workers;
  for (int i = 0; i < n; ++i)
    workers.emplace_back([this] {
      dirJob j{};
      while (q_->pop(&j)) {
        scanDir(j.node, j.depth);
        q_->doneOne();
      }
    });
  q_->push(dirJob{root.get(), 0});
  for (auto& t : workers) t.join();
  done_.store(true);
  root->sortChildren();
  if (stop_.load()) {
    logf("扫描已中止：%s，已扫 %d 文件 / %s", opt_.Path, files_.load(), humanSize(bytes_.load()));
    return "扫描已中止";
  }
  logf("扫描完成：%s，%d 文件 / %d 目录 / %s / 拒绝访问 %d，耗时 %dms", opt_.Path, files_.load(), dirs_.load(),
       humanSize(bytes_.load()), denied_.load(), steadyMS() - started_.load());
  return {};
}

namespace {

bool dotName(const wchar_t* n) { return n[0] == L'.' && (!n[1] || (n[1] == L'.' && !n[2])); }

}  // namespace

void Scanner::offerTop(const std::string& dir, const wchar_t* name, int64_t size) {
  // Most files are smaller than the 30th of a full list: they are turned
  // away before any path is made or lock taken. The bar only rises.
  if (size <= topBar_.load(std::memory_order_relaxed)) return;
  std::string path = JoinListed(dir, win32Name(name, MAX_PATH));
  std::lock_guard<std::mutex> lk(topMu_);
  offerTopInto(top_, path, size);
  // The bar read above may be out of date, but it is then too low and costs only a lock, as
  // offerTopInto compares again.
  if (top_.size() >= kTopFiles) topBar_.store(top_[kTopFiles - 1].Size, std::memory_order_relaxed);
}

void Scanner::scanDir(DirNode* node, int depth) {
  if (stop_.load()) return;
  setCurrent(node->Path);
  std::string pattern = longPath(node->Path);
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW fd{};
  HANDLE h = FindFirstFileExW(Widen(pattern).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    if (e != ERROR_FILE_NOT_FOUND && e != ERROR_NO_MORE_FILES) {
      denied_.fetch_add(1);
      node->Err = "无法读取目录（权限或文件系统限制）";
    }
    logf("目录无法读取：%s（%v）", node->Path, SysErrText(e));
    return;
  }
  // The folder's files are added up here and handed to the counters and to
  // every folder above once per batch: one atomic addition per folder and
  // ancestor instead of one per file, which many workers made contend.
  int64_t files = 0, bytes = 0;
  // Adds the batch to the scan's counters and to the node and each ancestor up to the root, whose
  // parent is null. The test is on files, not bytes, so a batch of empty files still counts.
  auto flush = [&] {
    if (!files) return;
    bytes_.fetch_add(bytes);
    files_.fetch_add(files);
    for (DirNode* n = node; n; n = n->parent) {
      n->Size.fetch_add(bytes);
      n->Files.fetch_add(files);
    }
    files = bytes = 0;
  };
  do {
    // A continue in a do loop goes to its condition, so FindNextFileW still moves on.
    if (dotName(fd.cFileName)) {
      ZeroMemory(&fd, sizeof fd);
      continue;
    }
    if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      int64_t size = (int64_t(fd.nFileSizeHigh) << 32) + int64_t(fd.nFileSizeLow);
      bytes += size;
      ++files;
      // A large batch reaches the readers before the folder ends.
      if (files >= 4096) flush();
      offerTop(node->Path, fd.cFileName, size);
    } else if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
      // A Depth of 0 has no limit. With 1, the root at depth 0 still gets children, but their
      // subfolders are neither added nor counted in any size.
      if (opt_.Depth <= 0 || depth < opt_.Depth) {
        std::string name = win32Name(fd.cFileName, MAX_PATH);
        auto child = std::make_shared<DirNode>();
        child->Path = JoinListed(node->Path, name);
        child->Name = std::move(name);
        child->parent = node;
        DirNode* raw = child.get();
        // The child gets its parent and its place in the tree before it is queued, as another
        // worker may take the job at once and add sizes upward through it.
        node->addChild(std::move(child));
        dirs_.fetch_add(1);
        q_->push(dirJob{raw, depth + 1});
      }
    }
    if (stop_.load()) break;
    ZeroMemory(&fd, sizeof fd);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  flush();
}

ScanProgress Scanner::Progress() const {
  ScanProgress p;
  p.Files = files_.load();
  p.Dirs = dirs_.load();
  p.Bytes = bytes_.load();
  p.Denied = denied_.load();
  int64_t s = started_.load();
  p.ElapsedMS = s ? steadyMS() - s : 0;
  {
    std::lock_guard<std::mutex> lk(curMu_);
    if (current_) p.Current = *current_;
  }
  p.Aborted = stop_.load() != 0;
  p.Done = done_.load();
  return p;
}

std::vector<FileHit> Scanner::TopFiles() const {
  std::lock_guard<std::mutex> lk(topMu_);
  return top_;
}

Error ValidateScanOptions(const ScanOptions& opt) {
  if (TrimSpace(opt.Path).empty()) return "缺少 path 参数：请给出要扫描的盘符或目录，如 \"C:\\\\\" 或 \"D:\\\\data\"";
  if (opt.Depth < 0) return "depth 不能为负数（0 表示不限制层数）";
  return {};
}

std::string newTaskID() {
  unsigned char b[8];
  if (BCryptGenRandom(nullptr, b, sizeof b, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0)
    return "t" + std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count());
  std::string s;
  for (unsigned char c : b) s += Format("%02x", int(c));
  return s;
}

// Returns null with err filled on failure; otherwise the task is registered before its thread
// starts, so its ID can be looked up at once.
std::shared_ptr<ScanTask> StartScanTask(ScanOptions opt, std::string* err) {
  if (TrimSpace(opt.Path).empty()) {
    *err = "扫描路径不能为空";
    return nullptr;
  }
  const std::string abs = systemFullPath(opt.Path);
  if (abs.empty()) {
    *err = Format("路径无法解析：%v", "GetFullPathNameW failed");
    return nullptr;
  }
  int kind = pathKind(abs);
  if (kind < 0) {
    *err = Format("路径不存在或无法访问：%s", abs);
    return nullptr;
  }
  if (kind == 0) {
    *err = Format("不是目录：%s", abs);
    return nullptr;
  }
  opt.Path = abs;
  auto t = std::make_shared<ScanTask>();
  t->ID = newTaskID();
  t->Opt = opt;
  t->SC = std::make_shared<Scanner>(opt);
  t->CreatedAt = unixNow();
  {
    DiskState::Tasks& ts = diskState().tasks;
    std::lock_guard<std::mutex> lk(ts.mu);
    ts.all.push_back(t);
    ts.last = t;
    if (ts.all.size() > kMaxTasks) {
      auto oldest = std::min_element(ts.all.begin(), ts.all.end(),
                                     [](const auto& a, const auto& b) { return a->CreatedAt < b->CreatedAt; });
      // CreatedAt counts whole seconds; on a tie min_element takes the one registered first.
      // Erasing drops only the list's reference, and a scan still running is kept alive by its
      // thread.
      if (*oldest != t) ts.all.erase(oldest);
    }
  }
  std::thread([t] {
    std::string e = t->SC->Run();
    {
      std::lock_guard<std::mutex> lk(t->mu);
      t->FinishedAt = unixNow();
      t->Err = e;
    }
    logf("任务 %s 结束，err=%q", t->ID, e);
  }).detach();
  return t;
}

std::shared_ptr<ScanTask> findTask(const std::string& id) {
  DiskState::Tasks& ts = diskState().tasks;
  std::lock_guard<std::mutex> lk(ts.mu);
  for (auto& t : ts.all)
    if (t->ID == id) return t;
  return nullptr;
}

std::shared_ptr<ScanTask> lastScanTask() {
  DiskState::Tasks& ts = diskState().tasks;
  std::lock_guard<std::mutex> lk(ts.mu);
  return ts.last;
}

// Run marks the scan done shortly before the thread stores its error, so the Aborted test covers a
// stopped scan in between. A path that Run refuses is never marked done and turns from running to
// failed once the error is stored.
std::string taskState(const ScanTask& t) {
  std::string e = t.err();
  ScanProgress p = t.SC->Progress();
  // Matches the message Run returns after a stop; changing that wording would report stopped scans
  // as failed.
  if (!e.empty()) return e.find("中止") != std::string::npos ? "aborted" : "failed";
  if (!p.Done) return "running";
  if (p.Aborted) return "aborted";
  return "done";
}

VolumeInfo volumeOf(const std::string& path) {
  VolumeInfo v;
  std::string vol;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    vol = path.substr(0, 2);
  } else if (path.rfind("\\\\", 0) == 0) {
    size_t a = path.find('\\', 2);
    if (a != std::string::npos && a > 2) {
      size_t b = path.find('\\', a + 1);
      vol = path.substr(0, b == std::string::npos ? path.size() : b);
      if (b == a + 1) vol.clear();
    }
  }
  if (vol.empty()) return v;
  v.Root = vol + "\\";
  ULARGE_INTEGER avail, total, free;
  if (!GetDiskFreeSpaceExW(Widen(v.Root).c_str(), &avail, &total, &free)) return v;
  v.Total = int64_t(total.QuadPart);
  // Free is what the caller may use, while Used goes by all free space. With a quota, a total of
  // 100, 40 free and 30 available give Used 60 and Free 30.
  v.Free = int64_t(avail.QuadPart);
  v.Used = int64_t(total.QuadPart - free.QuadPart);
  v.FreeKnown = true;
  return v;
}

std::vector<std::string> driveList() {
  std::vector<std::string> out;
  for (char c = 'A'; c <= 'Z'; ++c) {
    std::string r = std::string(1, c) + ":\\";
    if (pathKind(r) == 1) out.push_back(r);
  }
  return out;
}

}  // namespace hx::disk
