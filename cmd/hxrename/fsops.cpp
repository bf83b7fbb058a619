// Folder listing, renaming and the undo history on the platform's calls.
#include "fsops.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <mutex>

#include "frame/ai.h"
#include "frame/crypto.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::ren {
namespace {

// The 100 ns ticks from 1601, where a FILETIME starts, to 1970, where Unix time starts. A file
// time of 116444736010000000 is 10000000 ticks later, which times 100 gives a modNanos of
// 1000000000, one second.
constexpr int64_t kEpochDiff100ns = 116444736000000000LL;

struct Entry {
  std::string name;
  bool dir = false;
  int64_t size = 0, modNanos = 0;
};

Error readDir(const std::string& dir, std::vector<Entry>* out) {
  std::string pattern = dir;
  if (!pattern.empty() && pattern.back() != '\\' && pattern.back() != '/') pattern += '\\';
  pattern += '*';
  Utf16Ptr w(pattern);
  if (!w.get()) return "open " + dir + ": invalid argument";
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(w, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD e = GetLastError();
    // An ordinary folder yields . and .. even when it is empty, but a drive's root has neither, so
    // an empty root ends here and counts as an empty list, not an error.
    if (e == ERROR_FILE_NOT_FOUND) return "";
    return "open " + dir + ": " + SysErrText(e);
  }
  do {
    std::wstring n = fd.cFileName;
    // continue in a do-while jumps to the condition, so FindNextFileW still moves on.
    if (n == L"." || n == L"..") continue;
    ULARGE_INTEGER u;
    u.LowPart = fd.ftLastWriteTime.dwLowDateTime;
    u.HighPart = fd.ftLastWriteTime.dwHighDateTime;
    Entry e;
    e.name = Narrow(n);
    e.dir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    e.size = int64_t((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    e.modNanos = (int64_t(u.QuadPart) - kEpochDiff100ns) * 100;
    out->push_back(std::move(e));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return "";
}

std::string joinName(const std::string& dir, const std::string& name) {
  if (dir.empty() || dir.back() == '\\' || dir.back() == '/') return dir + name;
  return dir + "\\" + name;
}

// Looks at the entry itself and not at what a link points to, so a link whose target is gone still
// counts as present and can be renamed.
bool existsNoFollow(const std::string& path) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  WIN32_FILE_ATTRIBUTE_DATA d;
  return GetFileAttributesExW(w, GetFileExInfoStandard, &d);
}

// Never replaces: a file that took the target name meanwhile makes the
// rename fail instead of being lost.
Error renameNoReplace(const std::string& from, const std::string& to) {
  Utf16Ptr a(from), b(to);
  if (!a.get() || !b.get()) return "rename " + from + " " + to + ": invalid argument";
  if (from != to && lowerName(from) == lowerName(to)) {
    // A change of letter case only: some file systems take the direct
    // rename as a no-op, so it goes through a free temporary name.
    std::string mid = from + ".hxren-" + newID();
    Utf16Ptr m(mid);
    if (!MoveFileExW(a, m, 0)) return "rename " + from + " " + to + ": " + SysErrText(GetLastError());
    if (MoveFileExW(m, b, 0)) return "";
    DWORD e = GetLastError();
    // The second step failed, so this tries to give the file its old name back instead of leaving
    // it under the temporary one. e is read before this call, which may overwrite the thread's
    // last error.
    MoveFileExW(m, a, 0);
    return "rename " + from + " " + to + ": " + SysErrText(e);
  }
  // Flags of 0 leave out MOVEFILE_REPLACE_EXISTING, which is what makes the call fail when the
  // target exists.
  if (MoveFileExW(a, b, 0)) return "";
  return "rename " + from + " " + to + ": " + SysErrText(GetLastError());
}

// One history update at a time, also across processes (the window, the
// channel and the machine commands may touch the file together).
class HistoryLock {
 public:
  HistoryLock() {
    // Created without ownership and taken by the wait, which works the same whether this call made
    // the mutex or another process already had.
    h_ = CreateMutexW(nullptr, FALSE, L"HexiuRenameHistoryLock");
    if (h_) WaitForSingleObject(h_, 10000);
  }
  ~HistoryLock() {
    if (h_) {
      ReleaseMutex(h_);
      CloseHandle(h_);
    }
  }

 private:
  HANDLE h_ = nullptr;
};
// Process-wide: the process has one history file, written by the window and the
// channel in turn.
std::mutex historyMu;

// Reads the history; *bad is set when the file exists but does not decode.
std::vector<opRecord> readHistory(bool* bad) {
  *bad = false;
  std::string p = historyPath(), bytes;
  if (p.empty() || !ReadFileBytes(p, &bytes)) return {};
  std::vector<opRecord> h;
  if (!decodeHistory(bytes, &h)) {
    *bad = true;
    return {};
  }
  return h;
}

Error writeHistory(const std::vector<opRecord>& all, bool bad) {
  std::string p = historyPath();
  if (p.empty()) return "无法确定配置目录";
  std::string dir = p.substr(0, p.find_last_of('\\'));
  // CreateDirectoryW makes one level at a time, so the parent comes first. The results are ignored
  // because the folders usually exist already; if one is really missing, the write below fails and
  // reports it.
  CreateDirectoryW(Widen(dir.substr(0, dir.find_last_of('\\'))).c_str(), nullptr);
  CreateDirectoryW(Widen(dir).c_str(), nullptr);
  // An unreadable history is kept beside the new one, never silently lost.
  if (bad) {
    std::string err;
    if (!KeepBadCopy(p, &err)) return "历史文件无法解析且无法备份: " + err;
  }
  // The list is newest first, so the cut at 50 drops the oldest records: pushing a 51st loses the
  // last one, which can then no longer be undone by id.
  std::vector<opRecord> h(all.begin(), all.begin() + std::min<size_t>(all.size(), 50));
  std::string err;
  if (!WriteFileAtomic(p, encodeHistory(h), &err)) return err;
  return "";
}

}  // namespace

Error checkDir(const std::string& dir) {
  Utf16Ptr w(dir);
  DWORD a = w.get() ? GetFileAttributesW(w) : INVALID_FILE_ATTRIBUTES;
  if (a == INVALID_FILE_ATTRIBUTES) return "目录不存在: " + dir;
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) return "不是目录: " + dir;
  return "";
}

Error listFiles(const std::string& dir, std::vector<fileRow>* out) {
  out->clear();
  std::vector<Entry> es;
  if (std::string e = readDir(dir, &es); !e.empty()) return e;
  for (const Entry& e : es)
    if (!e.dir) out->push_back({e.name, e.size, e.modNanos});
  std::stable_sort(out->begin(), out->end(),
                   [](const fileRow& a, const fileRow& b) { return lowerName(a.Name) < lowerName(b.Name); });
  return "";
}

Error listNamesLower(const std::string& dir, std::set<std::string>* out) {
  out->clear();
  std::vector<Entry> es;
  if (std::string e = readDir(dir, &es); !e.empty()) return e;
  for (const Entry& e : es) out->insert(lowerName(e.name));
  return "";
}

Error buildPreview(const std::string& dir, const std::vector<std::string>& files, const Rules& r,
                   std::vector<previewItem>* out) {
  out->clear();
  std::set<std::string> existing;
  if (std::string e = listNamesLower(dir, &existing); !e.empty()) return e;
  std::vector<previewItem> rows;
  for (size_t i = 0; i < files.size(); ++i) {
    // The position in files is the number applyRules gets, so the caller's order decides it. A
    // file whose rules fail keeps an empty To with the error as its Reason; checkTargets then
    // judges the rows against the folder's names.
    Result<std::string> to = applyRules(files[i], int64_t(i), r);
    rows.push_back({files[i], to.ok() ? *to : std::string(), to.error().text()});
  }
  checkTargets(rows, existing, true);
  *out = std::move(rows);
  return "";
}

// Works in two phases: the first checks every change and returns before anything is renamed; the
// second renames and carries on after a failure, keeping the first error. An error can therefore
// come with a filled rec->Repo, which the caller still has to record.
Error runRename(const std::string& dir, const std::vector<changeReq>& changes, opRecord* rec) {
  rec->Dir = dir;
  rec->Repo.clear();
  std::set<std::string> existing;
  if (std::string e = listNamesLower(dir, &existing); !e.empty()) return e;
  std::map<std::string, int> wantCount;
  for (const changeReq& c : changes) ++wantCount[lowerName(c.To)];
  for (const changeReq& c : changes) {
    if (illegalName(c.To) || TrimSpace(c.To).empty() || !unsafeName(c.To).empty()) return "非法目标名: " + Quote(c.To);
    if (!unsafeName(c.From).empty()) return "非法源文件名: " + Quote(c.From);
    std::string key = lowerName(c.To);
    // Names compare in lower case, as Windows usually treats them. Renaming a.txt to A.txt passes,
    // since the key is its own source. Renaming a to x and b to X gives wantCount 2 and is
    // refused. Swapping a and b is refused too: existing holds the names from before the batch,
    // even those about to be freed.
    if (key != lowerName(c.From) && (existing.count(key) || wantCount[key] > 1)) return "目标名冲突: " + c.To;
  }
  std::string first;
  for (const changeReq& c : changes) {
    if (c.From == c.To) continue;
    std::string src = joinName(dir, c.From), dst = joinName(dir, c.To);
    if (!existsNoFollow(src)) {
      if (first.empty()) first = "源文件不存在: " + c.From;
      continue;
    }
    if (std::string e = renameNoReplace(src, dst); !e.empty()) {
      if (first.empty()) first = e;
      continue;
    }
    // Stored as the way back: for a.txt renamed to b.txt, From is b.txt and To is a.txt, so undo
    // renames From to To as written.
    rec->Repo.push_back({c.To, c.From});
  }
  return first;
}

std::string historyPath() {
  std::string base = envOr("APPDATA", "");
  if (base.empty()) return "";
  return joinName(joinName(base, "HexiuRename"), "history.json");
}

std::vector<opRecord> loadHistory() {
  // The flag is dropped, so a history that does not decode reads as an empty one here.
  bool bad = false;
  return readHistory(&bad);
}

Error saveHistory(const std::vector<opRecord>& h) {
  std::lock_guard<std::mutex> lk(historyMu);
  HistoryLock lock;
  bool bad = false;
  readHistory(&bad);
  return writeHistory(h, bad);
}

Error pushHistory(const opRecord& r) {
  // historyMu comes before the named mutex here and in the other writers. It is not recursive, so
  // code already holding it must use readHistory and writeHistory, as undoByID does; calling
  // saveHistory or pushHistory there would lock it twice.
  std::lock_guard<std::mutex> lk(historyMu);
  HistoryLock lock;
  bool bad = false;
  std::vector<opRecord> h = readHistory(&bad);
  h.insert(h.begin(), r);
  return writeHistory(h, bad);
}

Error recordApply(opRecord& r) {
  r.ID = newID();
  r.Time = stampLocal(int64_t(std::time(nullptr)));
  std::string d = r.Dir;
  while (d.size() > 1 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  size_t cut = d.find_last_of("\\/");
  r.Note = "重命名 " + (cut == std::string::npos ? d : d.substr(cut + 1));
  return pushHistory(r);
}

FolderListing listFolder(std::string_view raw) {
  FolderListing l;
  l.dir = std::string(TrimSpace(raw));
  if (l.dir.empty()) {
    // why stays empty in this case, so the callers supply their own words for it.
    l.failed = FolderListing::Failed::NoDir;
  } else if (Error e = checkDir(l.dir)) {
    l.failed = FolderListing::Failed::NotADir, l.why = e;
  } else if (Error e2 = listFiles(l.dir, &l.rows)) {
    l.failed = FolderListing::Failed::Unreadable, l.why = e2;
  }
  return l;
}

Applied applyChanges(const std::string& dir, const std::vector<changeReq>& changes) {
  Applied a;
  a.renameErr = runRename(dir, changes, &a.rec);
  // A batch that failed part of the way is recorded too, so the files that did change can be
  // undone.
  if (a.renamed() > 0) a.historyErr = recordApply(a.rec);
  if (a.renameErr && a.historyErr) logInfo("撤销历史保存失败: %s", a.historyErr.text());
  return a;
}

Error undoByID(const std::string& id, int64_t* count) {
  *count = 0;
  std::lock_guard<std::mutex> lk(historyMu);
  HistoryLock lock;
  bool bad = false;
  std::vector<opRecord> h = readHistory(&bad);
  auto it = std::find_if(h.begin(), h.end(), [&](const opRecord& r) { return r.ID == id; });
  if (it == h.end()) return "未找到该操作记录";
  std::string first;
  // Goes backwards through the record, so the last rename is taken back first. A failed item does
  // not stop the loop; the rest are still tried and the first error is kept.
  for (auto item = it->Repo.rbegin(); item != it->Repo.rend(); ++item) {
    // The history file comes from outside: its names are checked before use.
    std::string e;
    if (Error why = unsafeName(item->From)) {
      e = "非法文件名 " + Quote(item->From) + ": " + why.text();
    } else if (Error why2 = unsafeName(item->To)) {
      e = "非法文件名 " + Quote(item->To) + ": " + why2.text();
    } else {
      e = renameNoReplace(joinName(it->Dir, item->From), joinName(it->Dir, item->To));
    }
    if (e.empty()) {
      ++*count;
    } else if (first.empty()) {
      first = e;
    }
  }
  if (!first.empty()) return first;
  // Reached when every item went back. After a failure the return above leaves the record in the
  // history, while *count still tells how many files were restored.
  h.erase(it);
  if (std::string e = writeHistory(h, bad); !e.empty()) return "撤销成功但历史更新失败: " + e;
  return "";
}

std::string newID() {
  std::string b;
  if (!crypto::RandomBytes(8, &b)) b = std::string(8, '\0');
  return crypto::Hex(b);
}

}  // namespace hx::ren
