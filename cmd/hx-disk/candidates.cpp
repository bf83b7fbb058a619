/*
 * Looks through the known places of a Windows system for what could be cleaned and grades each
 * find as a row of tier A, B or C; nothing is deleted here. collectCandidates answers from a cache
 * in diskState() or runs collectCandidatesUncached, where the add functions fill one collection in
 * a fixed order. Most of them pass a candSpec with a file list to buildCandidate, or with measured
 * totals to reportCandidate when the row must not be offered. splitOccupied then takes files found
 * open out of the cleanable rows, and the result is sorted, logged and shared as a read-only list.
 */
#include "candidates.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>

#include "frame/ai.h"
#include "frame/text.h"
#include "scan.h"
#include "settings.h"
#include "state.h"

namespace hx::disk {
namespace {

const char kRestoreNote[] = "删除后进入系统回收站，可从回收站还原";
const char kIdeoSpace[] = "\u3000";

// The detail goes in brackets after the word and is left out when empty, so no empty brackets
// appear.
std::string yesNo(bool b, const std::string& detail) {
  std::string s = b ? "是" : "否";
  if (!detail.empty()) s += "（" + detail + "）";
  return s;
}

// The user's temporary folder without its trailing backslash, or an empty string when Windows
// cannot name it, which addTempFolders takes as nothing to do. Trimming stops at three characters,
// so "C:\Temp\" becomes "C:\Temp" but the root "C:\" keeps its backslash.
std::string tempFolder() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (!n || n > MAX_PATH) return {};
  std::string t = Narrow(std::wstring_view(buf, n));
  while (t.size() > 3 && t.back() == '\\') t.pop_back();
  return t;
}

bool isDirPath(const std::string& p) {
  bool d = false;
  return !p.empty() && statPath(p, &d) && d;
}

}  // namespace

// Only what a client may see. The working lists fileList, lockedFiles and recycleOld stay out, so
// a client names rows by id and does not receive their file lists.
json::Value candidateJSON(const Candidate& c) {
  json::Value v = json::Value::object();
  v["id"] = c.ID;
  v["name"] = c.Name;
  v["path"] = c.Path;
  v["tier"] = c.Tier;
  v["tier_label"] = c.TierLabel;
  v["tier_hint"] = c.TierHint;
  v["category"] = c.Category;
  v["component"] = c.Component;
  v["size"] = c.Size;
  v["files"] = c.Files;
  v["last_write"] = c.LastWrite;
  v["last_access"] = c.LastAccess;
  v["in_use"] = c.InUse;
  v["in_use_detail"] = c.InUseDetail;
  v["rebuildable"] = c.Rebuildable;
  v["rebuild_detail"] = c.RebuildDetail;
  v["restorable"] = c.Restorable;
  v["restore_detail"] = c.RestoreDetail;
  v["selectable"] = c.Selectable;
  v["default_checked"] = c.DefaultChecked;
  v["kind"] = c.Kind;
  v["note"] = c.Note;
  json::Value ev = json::Value::array();
  for (const auto& e : c.Evidence) ev.push_back(e);
  v["evidence"] = c.Evidence.empty() ? json::Value() : ev;
  return v;
}

// Sets the tier together with its label, hint, Selectable and DefaultChecked. Change a row's tier
// through this function only, or a report row could keep the Selectable of its former tier. Any
// text other than A and B is treated as C.
void setTier(Candidate& c, const std::string& tier) {
  c.Tier = tier;
  if (tier == "A") {
    c.TierLabel = "A 放心清", c.TierHint = "默认勾选，可一键清理", c.Selectable = true, c.DefaultChecked = true;
  } else if (tier == "B") {
    c.TierLabel = "B 需确认", c.TierHint = "默认不勾选，必须逐项确认", c.Selectable = true, c.DefaultChecked = false;
  } else {
    c.TierLabel = "C 只报告", c.TierHint = "只报告，不提供删除入口", c.Selectable = false, c.DefaultChecked = false;
  }
}

// Tries at most limit files, spread over the list, because probing every file of a large cache
// would be slow. The result is a lower bound: an open file that was not sampled goes unnoticed
// here. tested receives how many were really tried.
std::vector<metaFile> sampleLocked(const std::vector<metaFile>& files, int limit, int* tested) {
  *tested = 0;
  std::vector<metaFile> locked;
  if (files.empty() || limit <= 0) return locked;
  // With 100 files and a limit of 24 the step is 4 and the files 0, 4, 8 up to 92 are tried.
  // Rounding down would allow a 25th at 96, which the tested check in the loop prevents. Below 48
  // files the step is 1, so only the first 24 are tried.
  size_t step = files.size() > size_t(limit) ? files.size() / size_t(limit) : 1;
  for (size_t i = 0; i < files.size() && *tested < limit; i += step) {
    ++*tested;
    if (probeExclusive(files[i].Path) == "occupied") locked.push_back(files[i]);
  }
  return locked;
}

// Makes a row from its spec and files: sums the sizes, keeps the paths for the later clean,
// samples for open files and writes the evidence lines. The row keeps the tier of its spec even if
// files are in use; splitOccupied deals with those.
Candidate buildCandidate(const candSpec& sp, const std::vector<metaFile>& files,
                         const std::vector<std::string>& extra) {
  Candidate c;
  c.ID = sp.ID, c.Name = sp.Name, c.Path = sp.Path, c.Category = sp.Category, c.Component = sp.Component;
  c.Note = sp.Note, c.Kind = sp.Kind, c.Rebuildable = sp.Rebuildable, c.Restorable = sp.Restorable;
  c.RebuildDetail = sp.RebuildNote, c.RestoreDetail = sp.RestoreNote;
  setTier(c, sp.Tier);
  // The newest stamps of the whole group, so the row looks as recent as its most recently touched
  // file.
  Stamp lw = 0, la = 0;
  for (const metaFile& f : files) {
    c.Size += f.Size;
    ++c.Files;
    c.fileList.push_back(f.Path);
    lw = std::max(lw, f.MTime);
    la = std::max(la, f.ATime);
  }
  c.LastWrite = timeText(lw);
  c.LastAccess = timeText(la);
  int tested = 0;
  c.lockedFiles = sampleLocked(files, 24, &tested);
  c.InUse = !c.lockedFiles.empty();
  int locked = int(c.lockedFiles.size());
  c.InUseDetail = Format("独占打开抽样 %d 个，%d 个被占用", tested, locked);
  c.Evidence = {
      "归属：" + c.Category + " / " + c.Component,
      Format("大小：%s，共 %s 个文件", humanSize(c.Size), humanCount(c.Files)),
      "最后修改：" + c.LastWrite + kIdeoSpace + "最后访问：" + c.LastAccess,
      c.InUse ? Format("占用：检测到 %d 个被占用（这些文件已单列为 C 档只报告，不提供删除入口）", locked)
              : Format("占用：未检测到（%d/%d 抽样）", locked, tested),
      "可重建：" + yesNo(c.Rebuildable, c.RebuildDetail),
      "可还原：" + yesNo(c.Restorable, c.RestoreDetail),
  };
  // The caller's own lines come last, after the fixed ones.
  c.Evidence.insert(c.Evidence.end(), extra.begin(), extra.end());
  return c;
}

// Makes a row that is shown but not offered. Tier C and the kind report are set whatever the spec
// says, and no file list is filled in, so the row has nothing to hand to a clean. The size and
// times come from the caller already measured.
Candidate reportCandidate(const candSpec& sp, int64_t size, int64_t files, const std::string& lastW,
                          const std::string& lastA, const std::vector<std::string>& extra) {
  Candidate c;
  c.ID = sp.ID, c.Name = sp.Name, c.Path = sp.Path, c.Category = sp.Category, c.Component = sp.Component;
  c.Note = sp.Note, c.Rebuildable = sp.Rebuildable, c.RebuildDetail = sp.RebuildNote;
  c.Restorable = sp.Restorable, c.RestoreDetail = sp.RestoreNote;
  setTier(c, "C");
  c.Kind = "report";
  c.Size = size, c.Files = files, c.LastWrite = lastW, c.LastAccess = lastA;
  c.Evidence = {
      "归属：" + c.Category + " / " + c.Component,
      Format("大小：%s，共 %s 个文件", humanSize(size), humanCount(files)),
      "最后修改：" + lastW + kIdeoSpace + "最后访问：" + lastA,
      "占用：报告项不做删除预检",
      "可重建：" + yesNo(c.Rebuildable, c.RebuildDetail),
      "可还原：" + yesNo(c.Restorable, c.RestoreDetail),
  };
  c.Evidence.insert(c.Evidence.end(), extra.begin(), extra.end());
  return c;
}

// Separates files found open from the rest of their group. A group with free files left becomes
// two rows, the reduced one and a report row for the open files; a group with none left becomes a
// report as a whole.
std::vector<Candidate> splitOccupied(const std::vector<Candidate>& list) {
  std::vector<Candidate> out;
  for (const Candidate& c : list) {
    // Report rows need no split because they are not cleaned, and recycle-bin rows work on entries
    // instead of files.
    if (c.lockedFiles.empty() || c.Kind == "report" || c.Kind == "recycle-old") {
      out.push_back(c);
      continue;
    }
    std::set<std::string> locked;
    int64_t lockSize = 0;
    Stamp lw = 0, la = 0;
    for (const metaFile& f : c.lockedFiles) {
      locked.insert(f.Path);
      lockSize += f.Size;
      lw = std::max(lw, f.MTime);
      la = std::max(la, f.ATime);
    }
    std::vector<std::string> rest;
    for (const std::string& p : c.fileList)
      if (!locked.count(p)) rest.push_back(p);
    int n = int(c.lockedFiles.size());
    if (!rest.empty()) {
      // Size and count shrink with the file list so the three stay in step. With 100 files of 500
      // MB, two of them open with 30 MB, this row keeps 98 files and 470 MB, and the report row
      // gets 2 files and 30 MB.
      Candidate k = c;
      k.fileList = rest;
      k.Files -= n;
      k.Size -= lockSize;
      k.InUse = false;
      k.InUseDetail = Format("独占打开抽样后，%d 个被占用文件已单列为 C 档", n);
      k.Evidence.push_back(Format("拆分：%d 个被占用文件已从本组移出，单列为 C 档只报告（不提供删除入口）", n));
      out.push_back(k);
      Candidate l;
      // Derived from the group's id so both rows stay distinct: "temp-user" gives
      // "temp-user-locked".
      l.ID = c.ID + "-locked";
      l.Name = c.Name + "（被占用）";
      l.Path = c.Path, l.Category = c.Category, l.Component = c.Component + " / 被占用文件";
      setTier(l, "C");
      l.Kind = "report";
      l.Size = lockSize, l.Files = n, l.LastWrite = timeText(lw), l.LastAccess = timeText(la);
      l.InUse = true;
      l.InUseDetail = "独占句柄打开失败（无共享模式），进程正在使用";
      l.Rebuildable = c.Rebuildable, l.RebuildDetail = c.RebuildDetail;
      l.Restorable = c.Restorable, l.RestoreDetail = c.RestoreDetail;
      l.Note = "文件正被进程占用，本工具不会删除；关闭占用它的程序后重新打开本工具即可变为可清理";
      l.Evidence = {
          "归属：" + l.Category + " / " + l.Component,
          Format("大小：%s，共 %s 个文件", humanSize(lockSize), humanCount(n)),
          "最后修改：" + l.LastWrite + kIdeoSpace + "最后访问：" + l.LastAccess,
          "占用：是（独占打开返回共享冲突，文件被进程占用）",
          "可重建：" + yesNo(l.Rebuildable, l.RebuildDetail),
          "可还原：" + yesNo(l.Restorable, l.RestoreDetail),
          "硬禁区：被占用文件不提供删除入口（C 档只报告）",
      };
      out.push_back(l);
    } else {
      // Reached only when every file was sampled and found open, so the group has at most 24
      // files.
      Candidate k = c;
      setTier(k, "C");
      k.Kind = "report";
      // Emptied so that a report row carries nothing that could be deleted; its size and count
      // stay for display.
      k.fileList.clear();
      k.recycleOld.clear();
      k.Evidence.push_back("降级原因：全部文件都被进程占用（独占打开失败），整组降级为只报告");
      k.Name += "（被占用）";
      out.push_back(k);
    }
  }
  return out;
}

// Orders by tier A, B, C, then by size with the largest first. In tier C the rows in use come
// before the others whatever their size. The sort is stable, so equal rows keep the order of the
// rule table.
void sortCandidates(std::vector<Candidate>& list) {
  std::stable_sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    auto rank = [](const std::string& t) { return t == "A" ? 0 : t == "B" ? 1 : 2; };
    if (rank(a.Tier) != rank(b.Tier)) return rank(a.Tier) < rank(b.Tier);
    if (rank(a.Tier) == 2 && a.InUse != b.InUse) return a.InUse;
    return a.Size > b.Size;
  });
}

namespace {

// The places the rules look in, read from the environment once per
// collection, and the rows found so far in the table's order.
struct collection {
  // An unset variable leaves an empty string. Each rule has to test for that before joining a
  // path, or it would look in a folder relative to the current one.
  std::string local = envOr("LOCALAPPDATA", ""), prof = envOr("USERPROFILE", ""), sys = envOr("SystemRoot", "");
  bool includeSystem = false;
  std::vector<Candidate> out;
  // The running programs, read once and only when a browser cache exists.
  bool namesTaken = false;
  // Looked up with lower-case names, see addBrowser.
  std::set<std::string> running;

  // An empty cleanable row is left out; a report row always shows.
  void add(Candidate c) {
    if (c.Size != 0 || c.Kind == "report") out.push_back(std::move(c));
  }
};

// The spec of a row that may be cleaned. It is always marked restorable with the recycle-bin note,
// so do not use it for something that is deleted for good.
candSpec cleanable(std::string id, std::string name, std::string path, std::string tier, std::string cat,
                   std::string comp, std::string kind, bool rebuild, std::string rebuildNote, std::string note) {
  candSpec s;
  s.ID = id, s.Name = name, s.Path = path, s.Tier = tier, s.Category = cat, s.Component = comp, s.Kind = kind;
  s.Rebuildable = rebuild, s.RebuildNote = rebuildNote, s.Restorable = true, s.RestoreNote = kRestoreNote;
  s.Note = note;
  return s;
}

// The spec of a row that is only reported. Rebuildable and Restorable keep their defaults; only
// the notes explain them.
candSpec reportSpec(std::string id, std::string name, std::string path, std::string cat, std::string comp,
                    std::string note, std::string rebuildNote, std::string restoreNote) {
  candSpec s;
  s.ID = id, s.Name = name, s.Path = path, s.Tier = "C", s.Category = cat, s.Component = comp, s.Note = note;
  s.Kind = "report", s.RebuildNote = rebuildNote, s.RestoreNote = restoreNote;
  return s;
}

void addTempFolders(collection& k) {
  if (std::string t = tempFolder(); !t.empty())
    k.add(buildCandidate(cleanable("temp-user", "用户临时文件（%TEMP%）", t, "A", "临时文件", "%TEMP%", "contents",
                                   true, "程序会重新生成所需临时文件",
                                   "仅包含修改与访问都超过 7 天的文件；7 天内的文件不动，被占用的自动跳过"),
                         collectOlder(t, 7 * kDay, 200000), {}));
  // The system's own temporary folder is looked at only when system folders are allowed and
  // SystemRoot is known.
  if (k.includeSystem && !k.sys.empty()) {
    std::string p = JoinListed(k.sys, "Temp");
    k.add(buildCandidate(cleanable("temp-windows", "Windows 临时目录", p, "A", "系统临时文件", "Windows\\Temp",
                                   "contents", true, "系统会重新创建所需临时文件",
                                   "系统级临时文件，按 7 天未修改/未访问过滤；无删除权限的项会在 dry-run 中剔除"),
                         collectOlder(p, 7 * kDay, 100000), {}));
  }
}

// The explorer's thumbnail databases; one held open makes the row a report.
void addThumbnails(collection& k) {
  if (k.local.empty()) return;
  std::string dir = JoinListed(k.local, "Microsoft\\Windows\\Explorer");
  bool ok = false;
  std::vector<metaFile> files;
  int occupied = 0;
  for (const std::string& n : listNames(dir, &ok)) {
    // Keeps names that start with "thumbcache_" and end with ".db", such as "thumbcache_32.db".
    // The minimum of 14 is 11 characters of prefix plus 3 of ending; it also keeps the two from
    // overlapping and the subtraction from wrapping.
    if (n.rfind("thumbcache_", 0) != 0 || n.size() < 14 || n.compare(n.size() - 3, 3, ".db") != 0) continue;
    std::string p = JoinListed(dir, n);
    bool isDir = false;
    int64_t size = 0;
    if (!statPath(p, &isDir, &size) || isDir) continue;
    // Tries every database, not a sample, because a single open one turns the whole row into a
    // report.
    if (probeExclusive(p) == "occupied") ++occupied;
    WIN32_FILE_ATTRIBUTE_DATA d{};
    GetFileAttributesExW(Widen(p).c_str(), GetFileExInfoStandard, &d);
    Stamp m = filetimeTime(d.ftLastWriteTime.dwLowDateTime, d.ftLastWriteTime.dwHighDateTime);
    // The write time also fills the access time, so both dates of this row show the same moment.
    files.push_back({p, size, m, m});
  }
  if (files.empty()) return;
  Candidate c =
      buildCandidate(cleanable("thumbcache", "缩略图缓存", dir, "A", "缓存", "Windows 资源管理器缩略图数据库", "files",
                               true, "浏览文件夹时自动重建", "文件系统缩略图数据库，删除后图片首次预览会重算"),
                     files, {});
  if (occupied > 0) {
    // Replaces tier A from the spec. The kind report also makes splitOccupied leave the row alone,
    // so it is not split a second time if the sampling in buildCandidate found open files too.
    setTier(c, "C");
    c.Kind = "report";
    c.fileList.clear();
    c.recycleOld.clear();
    c.Evidence.push_back(Format("降级原因：资源管理器正在占用 %d 个缩略图数据库文件（独占打开失败）", occupied));
  }
  k.add(c);
}

// A browser's cache: cleanable while the browser is closed, a report while
// one of its programs runs.
void addBrowser(collection& k, const std::string& id, const std::string& name, const std::string& path,
                const std::string& category, const std::vector<std::string>& exeNames) {
  // A browser that is not installed, or has no cache yet, gives no row. Leaving here also avoids
  // reading the process list for it.
  if (path.empty() || !statPath(path)) return;
  if (!k.namesTaken) k.running = runningProcessNames(), k.namesTaken = true;
  std::string exe;
  for (const auto& e : exeNames)
    if (k.running.count(ToLowerASCII(e))) {
      exe = e;
      break;
    }
  // A running browser makes the row a report without any file being probed: only size and count
  // are measured, and the dates show a dash.
  if (!exe.empty()) {
    candSpec s;
    s.ID = id, s.Name = name, s.Path = path, s.Tier = "C", s.Category = category, s.Component = name;
    s.Kind = "report", s.Note = "浏览器正在运行，缓存被占用，只报告";
    int64_t size = 0, files = 0;
    measurePath(path, &size, &files);
    k.add(reportCandidate(s, size, files, "—", "—",
                          {"占用：进程 " + exe + " 正在运行（独占打开必然失败），按规则降级 C",
                           "可清理条件：完全退出该浏览器后重新打开本工具即可变为 A"}));
    return;
  }
  k.add(buildCandidate(cleanable(id, name, path, "A", category, name, "contents", true, "浏览器会按需重建缓存",
                                 "仅缓存，删除后网页/脚本首次加载稍慢，不影响登录状态"),
                       collectAll(path, 200000), {}));
}

void addBrowserCaches(collection& k) {
  if (k.local.empty()) return;
  addBrowser(k, "chrome-cache", "Chrome 浏览器缓存", JoinListed(k.local, "Google\\Chrome\\User Data\\Default\\Cache"),
             "浏览器缓存", {"chrome.exe"});
  addBrowser(k, "chrome-code", "Chrome 代码缓存", JoinListed(k.local, "Google\\Chrome\\User Data\\Default\\Code Cache"),
             "浏览器缓存", {"chrome.exe"});
  addBrowser(k, "edge-cache", "Edge 浏览器缓存", JoinListed(k.local, "Microsoft\\Edge\\User Data\\Default\\Cache"),
             "浏览器缓存", {"msedge.exe"});
  bool ok = false;
  // Firefox has one folder per profile, so each gets its own row with the profile's name in the
  // id. The Chrome and Edge rows cover only the profile named Default.
  std::string profiles = JoinListed(k.local, "Mozilla\\Firefox\\Profiles");
  for (const std::string& p : listNames(profiles, &ok))
    if (isDirPath(JoinListed(profiles, p)))
      addBrowser(k, "firefox-" + p, "Firefox 缓存（" + p + "）", JoinListed(JoinListed(profiles, p), "cache2"),
                 "浏览器缓存", {"firefox.exe"});
}

// Crash dumps and this program's own old logs.
void addDumpsAndLogs(collection& k) {
  if (k.local.empty()) return;
  std::string p = JoinListed(k.local, "CrashDumps");
  k.add(buildCandidate(cleanable("crashdumps", "程序崩溃转储", p, "A", "崩溃转储", "CrashDumps", "contents", true,
                                 "下一次崩溃会重新生成转储", "崩溃调试转储，普通用户不需要；被占用的转储会自动跳过"),
                       collectAll(p, 50000), {}));
  // Unlike the crash dumps above, logs are filtered by age, so those of the last 7 days stay.
  p = JoinListed(k.local, "Hexiu\\HxDisk\\logs");
  k.add(buildCandidate(cleanable("old-logs", "旧日志文件", p, "A", "旧日志", "Hexiu 工具日志", "contents", false,
                                 "历史日志不会重建，但仅供排查", "超过 7 天的运行日志（当前日志不动）"),
                       collectLogs(p, 7 * kDay), {}));
}

// Fills its row by hand, because the entries are recycle-bin records and not files found at a
// path. These entries cannot be brought back once cleared, so Restorable is not set and the
// evidence says so. No row is added when nothing is older than 30 days.
void addOldRecycle(collection& k) {
  if (auto entries = listOldRecycle(30 * kDay); !entries.empty()) {
    Candidate c;
    c.ID = "recycle-old", c.Name = "回收站超过 30 天的条目", c.Path = "$Recycle.Bin";
    setTier(c, "A");
    c.Category = "回收站", c.Component = "系统回收站（>30 天）";
    for (const auto& e : entries) c.Size += e.Size;
    c.Files = int64_t(entries.size());
    c.LastWrite = c.LastAccess = "—";
    c.RebuildDetail = "删除内容不会重建";
    c.RestoreDetail = "条目本身已在回收站，清除后不可还原";
    // This kind marks a row whose content is in recycleOld while fileList stays empty;
    // splitOccupied passes it through unchanged.
    c.Kind = "recycle-old";
    c.Note = "只清除删除时间超过 30 天的回收站条目；30 天内的保持不动";
    c.recycleOld = entries;
    c.Evidence = {
        "归属：回收站 / 系统回收站（>30 天）",
        Format("大小：%s，共 %s 个条目", humanSize(c.Size), humanCount(c.Files)),
        std::string("最后修改：—") + kIdeoSpace + "最后访问：—（回收站条目已不在原路径）",
        "占用：条目在回收站内，不被进程占用",
        "可重建：否（删除内容不会重建）",
        "可还原：否（条目本身已在回收站，清除后不可还原）",
        "清理条件：删除时间超过 30 天（逐条读取 $I 元数据时间戳）",
    };
    k.add(c);
  }
}

// Rows to confirm one by one: big and old downloads, application caches,
// error reports and, with system folders allowed, update leftovers.
void addConfirmRows(collection& k) {
  // Both rows read the same Downloads folder with different rules: large files not used for a
  // while, and old installers.
  if (!k.prof.empty()) {
    std::string d = JoinListed(k.prof, "Downloads");
    k.add(buildCandidate(
        cleanable("downloads-big", "下载目录大文件", d, "B", "下载内容", "下载目录（≥100MB，30 天未访问）", "files",
                  false, "需要时须重新下载", "大体积下载文件，可能是安装包/镜像；默认不勾选，请逐项确认"),
        collectDownloadsBig(d), {}));
    k.add(
        buildCandidate(cleanable("downloads-installer", "旧安装包", d, "B", "安装包", "下载目录（90 天前的 exe/msi）",
                                 "files", false, "需要时须重新下载", "超过 90 天的安装包，通常已安装完毕；默认不勾选"),
                       collectOldInstallers(d), {}));
  }
  if (!k.local.empty()) {
    std::string p = JoinListed(k.local, "Microsoft\\Windows\\INetCache");
    k.add(buildCandidate(
        cleanable("inetcache", "AppData 应用缓存（INetCache）", p, "B", "应用缓存", "Windows INetCache", "contents",
                  true, "应用按需重建", "系统组件与部分应用的网络缓存；默认不勾选，请确认没有程序正在使用"),
        collectAll(p, 100000), {}));
    p = JoinListed(k.local, "Microsoft\\Windows\\WER\\ReportArchive");
    k.add(buildCandidate(cleanable("wer-archive", "Windows 错误报告归档", p, "B", "错误报告", "WER ReportArchive",
                                   "contents", false, "历史报告不会重建", "错误报告归档，排查完即可清理；默认不勾选"),
                         collectAll(p, 50000), {}));
  }
  // Update downloads count as leftovers only after 30 days, and only when system folders are
  // allowed, so a recent update is not touched.
  if (k.includeSystem && !k.sys.empty()) {
    std::string p = JoinListed(k.sys, "SoftwareDistribution\\Download");
    k.add(buildCandidate(
        cleanable("wu-download", "Windows 更新下载残留", p, "B", "旧安装包", "Windows 更新下载缓存", "contents", true,
                  "系统需要时会重新下载", "更新安装缓存，删后需要时会重新下载；默认不勾选，请确认系统未在更新"),
        collectOlder(p, 30 * kDay, 50000), {}));
  }
}

// The user's own folders: their size is reported, they are never offered.
void addUserFolders(collection& k) {
  if (k.prof.empty()) return;
  const char* user[][2] = {{"user-documents", "用户文档"}, {"user-pictures", "用户图片"}, {"user-desktop", "用户桌面"}};
  const char* folders[] = {"Documents", "Pictures", "Desktop"};
  // The two arrays run in parallel: entry i gives the id and title in one and the folder name in
  // the other, so a new folder needs a line in both and a higher bound.
  for (int i = 0; i < 3; ++i) {
    std::string p = JoinListed(k.prof, folders[i]);
    if (!isDirPath(p)) continue;
    Stats s = scanStats(p, 50000);
    k.add(reportCandidate(
        reportSpec(user[i][0], user[i][1], p, "用户数据", folders[i], "用户数据，本工具只报告占用，不提供删除入口",
                   "用户数据不可重建", "本工具不会删除用户数据"),
        s.size, s.count, s.lw, s.la, {"硬禁区：用户文档/图片/桌面不进清理候选"}));
  }
}

// Each drive's program folders and restore points, reported.
void addDriveReports(collection& k) {
  for (const std::string& r : driveList()) {
    std::string d = r.substr(0, 1);
    for (const char* name : {"Program Files", "Program Files (x86)"}) {
      std::string p = r + name;
      if (!isDirPath(p)) continue;
      // Drive and folder kind together keep the id unique: "Program Files (x86)" on drive C gives
      // "program-files-C-pf-x86".
      std::string id =
          "program-files-" + d + "-" + (std::string(name).find("(x86)") != std::string::npos ? "pf-x86" : "pf");
      Stats s = scanStats(p, 50000);
      k.add(reportCandidate(
          reportSpec(id, std::string(name) + "（" + r + "）", p, "已安装程序", name,
                     "已安装程序目录，删除会破坏软件；只报告", "需重新安装才能恢复", "本工具不会删除程序文件"),
          s.size, s.count, s.lw, s.la, {"硬禁区：Program Files 不进清理候选"}));
    }
  }
  for (const std::string& r : driveList()) {
    std::string p = r + "System Volume Information";
    // Only tests that the folder exists. Its content is not measured, so the row shows size 0 and
    // a note about administrator rights; it still appears because add keeps empty report rows.
    if (!statPath(p)) continue;
    k.add(reportCandidate(
        reportSpec("restore-points-" + r.substr(0, 1), "系统还原点（" + r + "）", p, "系统保护",
                   "System Volume Information", "由系统保护管理，需在「系统属性 → 系统保护」里调整；本工具只报告",
                   "旧还原点不可重建", "本工具不会删除还原点"),
        0, 0, "需要管理员权限读取", "需要管理员权限读取", {"硬禁区：系统还原点只报告"}));
  }
}

// Runs after the split, so the row counts include the report rows made for open files. The total
// covers all three tiers.
void logTally(const std::vector<Candidate>& out) {
  int a = 0, b = 0, c = 0;
  int64_t total = 0;
  for (const Candidate& x : out) {
    (x.Tier == "A" ? a : x.Tier == "B" ? b : c)++;
    total += x.Size;
  }
  logf("清理候选探测：%d 项（A %d / B %d / C %d），合计 %s", int64_t(out.size()), a, b, c, humanSize(total));
}

}  // namespace

// The rule table in its order: temporary folders, thumbnails, browser
// caches, dumps and logs, old recycle-bin entries, the rows to confirm, then
// the report rows.
std::vector<Candidate> collectCandidatesUncached(bool includeSystem) {
  collection k;
  k.includeSystem = includeSystem;
  addTempFolders(k);
  addThumbnails(k);
  addBrowserCaches(k);
  addDumpsAndLogs(k);
  addOldRecycle(k);
  addConfirmRows(k);
  addUserFolders(k);
  addDriveReports(k);
  // Has to come before sorting, since it adds rows and moves others to tier C.
  std::vector<Candidate> out = splitOccupied(k.out);
  sortCandidates(out);
  logTally(out);
  return out;
}

// The cached list when it is younger than 20 seconds and was made with the same includeSystem,
// else a new collection. The cache has one slot, so callers alternating between the two settings
// replace each other's list. The result is shared and const, and it stays valid for its holder
// after the cache moves on.
CandidateList collectCandidates(bool includeSystem) {
  DiskState::Candidates& cache = diskState().candidates;
  auto fresh = [&]() -> CandidateList {
    // Held only to check and copy the pointer, so readers do not wait for a running collection.
    std::lock_guard<std::mutex> lk(cache.mu);
    if (cache.ok && cache.includeSystem == includeSystem &&
        std::chrono::steady_clock::now() - cache.at < std::chrono::seconds(20))
      return cache.list;
    return nullptr;
  };
  if (auto l = fresh()) return l;
  // Lets one collection run at a time. It is taken before mu, and other code must keep that order
  // to avoid a deadlock.
  std::lock_guard<std::mutex> scan(cache.scanMu);
  // Checked again because another thread may have finished a collection while this one waited;
  // without it every waiter would scan the disk anew.
  if (auto l = fresh()) return l;
  auto list = std::make_shared<const std::vector<Candidate>>(collectCandidatesUncached(includeSystem));
  std::lock_guard<std::mutex> lk(cache.mu);
  cache.list = list;
  // Taken after the collection, so a slow scan does not use up the 20 seconds.
  cache.at = std::chrono::steady_clock::now();
  cache.includeSystem = includeSystem;
  cache.ok = true;
  return list;
}

// Makes the next call collect anew, for use when the files on disk have changed. Callers still
// holding the old list keep it, because only the cache's own reference is dropped.
void invalidateCandidates() {
  DiskState::Candidates& cache = diskState().candidates;
  std::lock_guard<std::mutex> lk(cache.mu);
  cache.ok = false;
  cache.list.reset();
}

}  // namespace hx::disk
