// Planning a shred and keeping its log: no window system here, so the rules
// (what is refused, what a folder expands to, what each pass writes, what a
// log line holds) are reached by tests on tables.
#include "engine.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"

namespace hx::shred {
namespace fs = std::filesystem;

namespace {

// The four system folders no target may lie in, whatever drive the system
// runs from.
const char* const kProtectedDirs[] = {"C:\\Windows", "C:\\Program Files", "C:\\Program Files (x86)", "C:\\ProgramData"};

std::string trimQuotes(std::string_view p) {
  std::string_view s = TrimSpace(p);
  while (!s.empty() && s.front() == '"') s.remove_prefix(1);
  while (!s.empty() && s.back() == '"') s.remove_suffix(1);
  return std::string(TrimSpace(s));
}

std::string parentOf(const std::string& p) {
  size_t i = p.find_last_of('\\');
  return i == std::string::npos ? std::string() : p.substr(0, i);
}

// Depth first, the names of each folder in byte order. Links are never
// followed: one that can be removed as itself becomes a target, one that
// cannot is refused, and so is a file with other names. Entries that vanish
// are skipped; one whose details cannot be read becomes a file target of
// size 0 (the shred itself checks it again before writing).
void walk(const std::string& dir, const std::string& dirOwn, std::vector<shredItem>& files,
          std::vector<shredItem>& dirs, std::vector<std::string>& errors) {
  for (const Listed& e : listFolder(dir)) {
    const std::string& n = e.name;
    std::string p = joinPath(dir, n);
    std::string own = joinPath(dirOwn, n);
    EntryFacts f = inspectEntry(p, own, e.attrs);
    switch (f.kind) {
      case EntryKind::Missing: break;
      case EntryKind::Unreadable: files.push_back(shredItem{p, false, 0, 0, false, own}); break;
      case EntryKind::File: files.push_back(shredItem{p, false, f.size, 0, false, own}); break;
      case EntryKind::Link: files.push_back(shredItem{p, false, 0, 0, true, own}); break;
      case EntryKind::StuckLink: errors.push_back(stuckLinkMsg(p, f.target)); break;
      case EntryKind::HardLinked: errors.push_back(hardLinkMsg(p, f.links)); break;
      case EntryKind::Folder:
        dirs.push_back(shredItem{p, true, 0, 0, false, own});
        walk(p, own, files, dirs, errors);
        break;
    }
  }
}

}  // namespace

std::vector<std::string> SplitPaths(std::string_view text) { return splitPaths(text); }

std::string foldCase(std::string_view s) {
  std::wstring w = Widen(s);
  for (wchar_t& c : w) c = wchar_t(std::towlower(c));
  return Narrow(w);
}

std::string volumeName(std::string_view p) {
  if (p.size() >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z'))
    return std::string(p.substr(0, 2));
  auto sep = [](char c) { return c == '\\' || c == '/'; };
  if (p.size() >= 5 && sep(p[0]) && sep(p[1]) && !sep(p[2])) {
    // \\server\share: two elements after the leading pair.
    size_t i = 2;
    while (i < p.size() && !sep(p[i])) ++i;
    if (i >= p.size() || i == 2) return "";
    size_t j = i + 1;
    while (j < p.size() && !sep(p[j])) ++j;
    if (j == i + 1) return "";
    return std::string(p.substr(0, j));
  }
  return "";
}

bool sameOrUnder(const std::string& path, const std::string& dir) {
  std::string p = foldCase(path), d = foldCase(dir);
  std::replace(p.begin(), p.end(), '/', '\\');
  std::replace(d.begin(), d.end(), '/', '\\');
  if (!p.empty() && p.back() == '\\') p.pop_back();
  if (!d.empty() && d.back() == '\\') d.pop_back();
  return p == d || (p.size() > d.size() && p.compare(0, d.size(), d) == 0 && p[d.size()] == '\\');
}

std::string hardLinkMsg(const std::string& path, unsigned long links) {
  return Format("拒绝粉碎有多个硬链接的文件: %s（共 %d 个名字，覆写会改掉其他名字下的同一内容，已原样保留）", path,
                int64_t(links));
}

std::string stuckLinkMsg(const std::string& path, const std::string& target) {
  if (target.empty()) return Format("拒绝粉碎链接: %s（在本系统上删除这个名字会删掉它指向的内容，已原样保留）", path);
  return Format("拒绝粉碎链接: %s（指向 %s；在本系统上删除这个名字会删掉它指向的内容，已原样保留）", path, target);
}

std::string movedMsg(const std::string& path, const std::string& now, const std::string& planned) {
  return Format(
      "拒绝改动: %s 路径上的文件夹在计划粉碎之后被换成了链接或被移走（现在实际位于 %s，计划时位于 %s），已原样保留",
      path, now, planned);
}

Error checkProtected(const std::string& abs) { return checkProtected(abs, userFolders()); }

Error checkProtected(const std::string& abs, const std::vector<std::string>& userDirs) {
  std::string vol = volumeName(abs);
  if (!vol.empty()) {
    bool unc = vol[0] == '\\';
    if (EqualFoldASCII(abs, vol + "\\") || (unc && EqualFoldASCII(abs, vol)))
      return Format("拒绝粉碎磁盘根目录: %s", abs);
  }
  for (const char* d : kProtectedDirs)
    if (sameOrUnder(abs, d)) return Format("拒绝粉碎系统关键目录内的路径: %s（位于保护目录 %s）", abs, d);
  // The user's own folders are kept themselves; what lies in them may go.
  // Shredding a folder empties it, so a folder that holds one of them (a
  // known folder moved elsewhere) is kept too.
  for (const std::string& d : userDirs)
    if (sameOrUnder(abs, d) && sameOrUnder(d, abs))
      return Format("拒绝粉碎用户个人文件夹本身: %s（其中的文件和子目录可以粉碎）", abs);
  for (const std::string& d : userDirs)
    if (sameOrUnder(d, abs)) return Format("拒绝粉碎包含用户个人文件夹的目录: %s（内含 %s）", abs, d);
  return "";
}

Expansion expandItems(const std::vector<std::string>& paths) {
  Expansion out;
  std::set<std::string> seen;
  auto add = [&](const shredItem& it) {
    if (seen.insert(foldCase(it.Path)).second) out.items.push_back(it);
  };
  for (const std::string& raw : paths) {
    std::string p = trimQuotes(raw);
    if (p.empty()) continue;
    if (p.find_first_of("*?") != std::string::npos) {
      out.errors.push_back(Format("路径包含通配符，拒绝粉碎: %s", p));
      continue;
    }
    std::string abs;
    if (Error err = absPath(p, &abs)) {
      out.errors.push_back(Format("路径无效: %s（%v）", p, err.text()));
      continue;
    }
    if (std::string refuse = checkProtected(abs); !refuse.empty()) {
      out.errors.push_back(refuse);
      continue;
    }
    EntryFacts f = inspectEntry(abs);
    if (f.kind == EntryKind::Missing || f.kind == EntryKind::Unreadable) {
      out.errors.push_back(Format("路径不存在: %s", abs));
      continue;
    }
    // Where the name really lies once the folders above it are resolved (a
    // linked folder, an 8.3 name) is held to the same protection.
    if (!f.own.empty() && !SamePath(f.own, abs)) {
      if (std::string refuse = checkProtected(f.own); !refuse.empty()) {
        out.errors.push_back(refuse);
        continue;
      }
    }
    if (f.kind == EntryKind::StuckLink) {
      out.errors.push_back(stuckLinkMsg(abs, f.target));
      continue;
    }
    if (f.kind == EntryKind::HardLinked) {
      out.errors.push_back(hardLinkMsg(abs, f.links));
      continue;
    }
    if (f.kind != EntryKind::Folder) {
      add(shredItem{abs, false, f.kind == EntryKind::File ? f.size : 0, 0, f.kind == EntryKind::Link, f.own});
      continue;
    }
    std::vector<shredItem> files, dirs;
    walk(abs, f.own, files, dirs, out.errors);
    // Deeper folders first, so every folder is empty when its turn comes.
    std::stable_sort(dirs.begin(), dirs.end(),
                     [](const shredItem& a, const shredItem& b) { return a.Path.size() > b.Path.size(); });
    for (const shredItem& fi : files) add(fi);
    for (const shredItem& d : dirs) add(d);
  }
  for (shredItem& d : out.items) {
    if (!d.IsDir) continue;
    std::string key = foldCase(d.Path);
    for (const shredItem& f : out.items)
      if (!f.IsDir && foldCase(parentOf(f.Path)) == key) ++d.Files;
  }
  return out;
}

Pattern passPattern(int p, int passes) {
  if (passes == 1) return Pattern::Zero;
  if (passes == 3) return p == 0 ? Pattern::Zero : p == 1 ? Pattern::One : Pattern::Random;
  if (p % 2 == 1) return Pattern::Random;
  return (p / 2) % 2 == 1 ? Pattern::One : Pattern::Zero;
}

void fillBuf(std::vector<unsigned char>& buf, int p, int passes) {
  switch (passPattern(p, passes)) {
    case Pattern::Zero: std::fill(buf.begin(), buf.end(), 0x00); break;
    case Pattern::One: std::fill(buf.begin(), buf.end(), 0xFF); break;
    // A failed draw is ignored: the pass still writes over every byte.
    case Pattern::Random: (void)randomBytes(buf.data(), buf.size()); break;
  }
}

std::vector<ShredResult> execItems(const std::vector<shredItem>& items, int passes, const Progress& progress) {
  static std::mutex jobMu;
  std::unique_lock<std::mutex> lk(jobMu, std::try_to_lock);
  if (!lk.owns_lock()) {
    ShredResult busy;
    busy.Error = "已有粉碎任务正在执行，请稍后再试";
    return {busy};
  }
  std::vector<ShredResult> out;
  out.reserve(items.size());
  int total = int(items.size());
  for (int i = 0; i < total; ++i) {
    const shredItem& it = items[size_t(i)];
    out.push_back(it.IsDir ? removeDirLeaf(it, passes) : shredFile(it.Path, passes, it.Own));
    if (progress) progress(i + 1, total);
  }
  return out;
}

json::Value itemJSON(const shredItem& it) {
  json::Value v = json::Value::object();
  v["path"] = it.Path;
  if (it.IsDir) v["is_dir"] = true;
  if (it.Size) v["size"] = it.Size;
  if (it.Files) v["files"] = it.Files;
  if (it.IsLink) v["is_link"] = true;
  return v;
}

json::Value resultJSON(const ShredResult& r) {
  json::Value v = json::Value::object();
  v["path"] = r.Path;
  if (r.IsDir) v["is_dir"] = true;
  if (r.Size) v["size"] = r.Size;
  if (r.Files) v["files"] = r.Files;
  if (r.Passes) v["passes"] = r.Passes;
  v["ok"] = r.OK;
  if (!r.Error.empty()) v["error"] = r.Error;
  return v;
}

json::Value entryJSON(const logEntry& e) {
  json::Value v = json::Value::object();
  v["time"] = e.Time;
  v["path"] = e.Path;
  if (e.IsDir) v["is_dir"] = true;
  if (e.Size) v["size"] = e.Size;
  if (e.Files) v["files"] = e.Files;
  if (e.Passes) v["passes"] = e.Passes;
  v["ok"] = e.OK;
  if (!e.Error.empty()) v["error"] = e.Error;
  return v;
}

std::string encodeEntry(const logEntry& e) { return json::Write(entryJSON(e)); }

bool parseEntry(std::string_view line, logEntry* e) {
  auto v = json::Parse(line);
  if (!v || !v->is_object()) return false;
  logEntry x;
  if (!json::Get(*v, "time", x.Time) || !json::Get(*v, "path", x.Path) || !json::Get(*v, "is_dir", x.IsDir) ||
      !json::Get(*v, "size", x.Size) || !json::Get(*v, "files", x.Files) || !json::Get(*v, "passes", x.Passes) ||
      !json::Get(*v, "ok", x.OK) || !json::Get(*v, "error", x.Error))
    return false;
  *e = std::move(x);
  return true;
}

std::vector<logEntry> tailText(std::string_view text, int n) {
  std::vector<logEntry> all;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  if (text.empty() || n <= 0) return all;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimSpace(text.substr(start, end - start));
    logEntry e;
    if (!line.empty() && parseEntry(line, &e)) all.push_back(std::move(e));
    start = end + 1;
  }
  if (all.size() > size_t(n)) all.erase(all.begin(), all.end() - n);
  return all;
}

}  // namespace hx::shred
