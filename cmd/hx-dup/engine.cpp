// Names, numbers and the scan file's form for hx-dup (no file work here).
#include "engine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "frame/casemap.h"
#include "frame/text.h"
#include "frame/timefmt.h"

namespace hx::dup {
namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

// Letter case ignored the way the file system and people see it.
std::wstring lowerWide(std::string_view s) { return LowerWide(Widen(s)); }

}  // namespace

std::vector<std::string> extSet(const std::vector<std::string>& exts) {
  std::vector<std::string> out;
  for (const std::string& e : exts) {
    std::wstring w = lowerWide(TrimSpace(e));
    if (w.empty()) continue;
    std::string s = Narrow(w);
    if (s[0] != '.') s.insert(s.begin(), '.');
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

std::string extOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (isSep(c)) break;
    if (c == '.') return Narrow(lowerWide(path.substr(i - 1)));
  }
  return "";
}

bool wanted(std::string_view path, int64_t size, int64_t minSize, const std::vector<std::string>& set) {
  if (size < minSize) return false;
  if (set.empty()) return true;
  std::string e = extOf(path);
  return std::find(set.begin(), set.end(), e) != set.end();
}

bool isSkipName(std::string_view name) {
  std::string low = Narrow(lowerWide(name));
  return low == "$recycle.bin" || low == "system volume information";
}

std::string rfc3339Local(int64_t unixSec) {
  __time64_t t = unixSec;
  struct tm lt {};
  int off = 0;
  if (_localtime64_s(&lt, &t) == 0) off = int(_mkgmtime64(&lt) - t);
  return FormatRFC3339Nano(unixSec * 1000000000LL, off);
}

int64_t wastedOf(const dupGroup& g) {
  int64_t live = 0;
  for (const dupFile& f : g.Files) live += f.Deleted ? 0 : 1;
  int64_t w = g.Size * (live - 1);
  return w < 0 ? 0 : w;
}

void orderGroups(std::vector<dupGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(), [](const dupGroup& a, const dupGroup& b) { return a.Wasted > b.Wasted; });
  for (dupGroup& g : groups)
    std::sort(g.Files.begin(), g.Files.end(), [](const dupFile& a, const dupFile& b) {
      if (a.ModUnix != b.ModUnix) return a.ModUnix < b.ModUnix;
      return a.Path < b.Path;
    });
}

json::Value groupJSON(const dupGroup& g) {
  json::Value files = json::Value::array();
  for (const dupFile& f : g.Files) {
    json::Value v = json::Value::object();
    v["path"] = f.Path;
    v["size"] = f.Size;
    v["mod_time"] = f.ModTime;
    v["mod_unix"] = f.ModUnix;
    v["deleted"] = f.Deleted;
    files.push_back(std::move(v));
  }
  json::Value v = json::Value::object();
  v["group_id"] = g.ID;
  v["files"] = g.Files.empty() ? json::Value() : std::move(files);
  v["size"] = g.Size;
  v["wasted_bytes"] = g.Wasted;
  v["cleaned"] = g.Cleaned;
  return v;
}

json::Value groupsJSON(const std::vector<dupGroup>& gs) {
  if (gs.empty()) return json::Value();
  json::Value a = json::Value::array();
  for (const dupGroup& g : gs) a.push_back(groupJSON(g));
  return a;
}

json::Value scanJSON(const scanResult& s) {
  json::Value v = json::Value::object();
  v["dir"] = s.Dir;
  v["scanned_at"] = s.ScannedAt;
  v["files"] = s.Files;
  v["groups"] = groupsJSON(s.Groups);
  v["wasted_bytes"] = s.Wasted;
  return v;
}

std::string encodeScan(const scanResult& s) {
  json::WriteOptions o;
  o.indent = 2;
  o.escapeHTML = true;
  return json::Write(scanJSON(s), o);
}

namespace {

bool isObjectOrNull(const json::Value& v) { return v.is_object() || v.is_null(); }

bool decodeFile(const json::Value& v, dupFile* f) {
  return isObjectOrNull(v) && json::Get(v, "path", f->Path) && json::Get(v, "size", f->Size) &&
         json::Get(v, "mod_time", f->ModTime) && json::Get(v, "mod_unix", f->ModUnix) &&
         json::Get(v, "deleted", f->Deleted);
}

bool decodeGroup(const json::Value& v, dupGroup* g) {
  if (!isObjectOrNull(v) || !json::Get(v, "group_id", g->ID) || !json::Get(v, "size", g->Size) ||
      !json::Get(v, "wasted_bytes", g->Wasted) || !json::Get(v, "cleaned", g->Cleaned))
    return false;
  if (const json::Value* fs = json::Member(v, "files"); fs && !fs->is_null()) {
    if (!fs->is_array()) return false;
    for (const json::Value& f : *fs) {
      dupFile d;
      if (!decodeFile(f, &d)) return false;
      g->Files.push_back(std::move(d));
    }
  }
  return true;
}

}  // namespace

bool decodeScan(std::string_view text, scanResult* out) {
  auto v = json::Parse(text);
  if (!v || !v->is_object()) return false;
  scanResult s;
  if (!json::Get(*v, "dir", s.Dir) || !json::Get(*v, "scanned_at", s.ScannedAt) || !json::Get(*v, "files", s.Files) ||
      !json::Get(*v, "wasted_bytes", s.Wasted))
    return false;
  if (const json::Value* gs = json::Member(*v, "groups"); gs && !gs->is_null()) {
    if (!gs->is_array()) return false;
    for (const json::Value& g : *gs) {
      dupGroup d;
      if (!decodeGroup(g, &d)) return false;
      s.Groups.push_back(std::move(d));
    }
  }
  *out = std::move(s);
  return true;
}

std::string cleanPath(std::string_view in) {
  std::string p(in);
  for (char& c : p)
    if (c == '/') c = '\\';
  // The volume part: "D:" or a UNC "\\server\share".
  std::string vol;
  size_t i = 0;
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
    vol = p.substr(0, 2);
    i = 2;
  } else if (p.size() >= 2 && p[0] == '\\' && p[1] == '\\') {
    size_t a = p.find('\\', 2);
    size_t b = a == std::string::npos ? std::string::npos : p.find('\\', a + 1);
    if (a != std::string::npos && a > 2 && (b == std::string::npos || b > a + 1)) {
      vol = p.substr(0, b == std::string::npos ? p.size() : b);
      i = vol.size();
    }
  }
  bool rooted = i < p.size() && p[i] == '\\';
  std::vector<std::string> parts;
  size_t j = i;
  while (j <= p.size()) {
    size_t k = p.find('\\', j);
    if (k == std::string::npos) k = p.size();
    std::string el = p.substr(j, k - j);
    if (el.empty() || el == ".") {
    } else if (el == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.push_back("..");
      }
    } else {
      parts.push_back(el);
    }
    j = k + 1;
  }
  std::string out = vol;
  if (rooted) out += '\\';
  for (size_t n = 0; n < parts.size(); ++n) {
    if (n) out += '\\';
    out += parts[n];
  }
  if (out.empty()) return ".";
  if (out == vol && !vol.empty() && vol[0] != '\\') return vol + ".";
  return out;
}

std::string normalizePath(std::string_view p) { return cleanPath(TrimSpace(p)); }

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return cleanPath(name);
  return cleanPath(std::string(dir) + "\\" + std::string(name));
}

bool pathEquals(std::string_view a, std::string_view b) {
  return lowerWide(normalizePath(a)) == lowerWide(normalizePath(b));
}

bool underRoot(std::string_view root, std::string_view path) {
  std::wstring r = lowerWide(normalizePath(root)), p = lowerWide(normalizePath(path));
  if (p == r) return false;
  if (r.empty() || r.back() != L'\\') r += L'\\';
  return p.compare(0, r.size(), r) == 0;
}

std::string planDeletion(const dupGroup& g, std::string_view keepPath, plan* out) {
  std::vector<const dupFile*> live;
  for (const dupFile& f : g.Files)
    if (!f.Deleted) live.push_back(&f);
  if (live.size() <= 1) return Format("组 %d 已无可清理的冗余副本（已清理完成）", g.ID);
  std::string keep(TrimSpace(keepPath));
  const dupFile* kept = nullptr;
  if (!keep.empty()) {
    for (const dupFile* f : live)
      if (pathEquals(f->Path, keep)) {
        kept = f;
        break;
      }
    if (!kept) return Format("保留路径不在组 %d 的成员中: %s（组内文件均不存在或已删除）", g.ID, keep);
  } else {
    for (const dupFile* f : live)
      if (!kept || f->ModUnix > kept->ModUnix || (f->ModUnix == kept->ModUnix && f->Path < kept->Path)) kept = f;
  }
  plan p;
  p.Kept = kept->Path;
  for (const dupFile* f : live)
    if (f != kept) p.Delete.push_back(*f);
  *out = std::move(p);
  return "";
}

std::string cleanMode(std::string_view given, std::string* mode) {
  std::string m(TrimSpace(given));
  if (m.empty()) m = "recycle";
  if (m != "recycle" && m != "hard")
    return Format("无效的清理模式 %q（可用: recycle=移入回收站 / hard=直接删除）", std::string(given));
  *mode = m;
  return "";
}

bool parseDecimal(std::string_view s, int64_t* out) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  uint64_t v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    if (v > (uint64_t(1) << 63) / 10) return false;
    v = v * 10 + uint64_t(s[k] - '0');
  }
  bool neg = s[0] == '-';
  if (v > (uint64_t(1) << 63) - (neg ? 0 : 1)) return false;
  *out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

std::string humanSize(int64_t n) { return humanSizeMB(n); }

}  // namespace hx::dup
