// The folder browser behind the tools' "/api/browse" routes.
#include <windows.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>

#include "frame/http/api.h"
#include "frame/text.h"

namespace hx::http {

namespace {

// Both failure forms answer 400; only the presence of "ok": false differs, so a page that tests
// just for "error" works with either.
void fail(Response& w, const std::string& msg, const BrowseOptions& b) {
  JSONReply o;
  o.status = 400;
  if (b.failOk) return writeJSON(w, json::Map({{"error", msg}, {"ok", false}}), o);
  writeJSON(w, json::Map({{"error", msg}}), o);
}

// FILETIME counts in UTC, so it is shifted to local time before being split into fields. If either
// conversion fails the text is empty and the file is still listed.
std::string localMinute(const FILETIME& ft) {
  FILETIME local{};
  SYSTEMTIME st{};
  if (!FileTimeToLocalFileTime(&ft, &local) || !FileTimeToSystemTime(&local, &st)) return "";
  return Format("%04d-%02d-%02d %02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute);
}

// The first call returns the size needed including the terminating null, the second the length
// without it, so the resize drops the spare null: for "C:\a" 5, then 4. A path that cannot be
// sized comes back unchanged.
std::wstring fullPath(const std::wstring& p) {
  DWORD n = GetFullPathNameW(p.c_str(), 0, nullptr, nullptr);
  if (!n) return p;
  std::wstring out(n, L'\0');
  n = GetFullPathNameW(p.c_str(), n, out.data(), nullptr);
  out.resize(n);
  return out;
}

// The folder holding p (p absolute); p itself for a root.
std::wstring parentOf(std::wstring p) {
  while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  size_t i = p.find_last_of(L"\\/");
  if (i == std::wstring::npos) return p;
  std::wstring d = p.substr(0, i);
  // A bare "C:" means the current folder on that drive, not its root, so "C:\Users" must yield
  // "C:\".
  if (d.size() == 2 && d[1] == L':') d += L'\\';
  if (d.empty()) d = p.substr(0, 1);
  return d;
}

}  // namespace

void apiBrowseWith(const Request& r, Response& w, const BrowseOptions& b) {
  // A path of nothing but spaces counts as absent and gets the drive list.
  const std::string path(TrimSpace(r.QueryParam("path")));
  if (path.empty()) {
    json::Value drives = json::Value::array();
    for (char c = 'A'; c <= 'Z'; ++c) {
      std::wstring root = {wchar_t(c), L':', L'\\'};
      DWORD a = GetFileAttributesW(root.c_str());
      if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) drives.push_back(Narrow(root));
    }
    return writeJSON(w, json::Map({{"drives", std::move(drives)}, {"ok", true}}));
  }
  const std::wstring wpath = Widen(path);
  DWORD attrs = GetFileAttributesW(wpath.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so the directory test alone would accept a missing
  // path.
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY))
    return fail(w, "路径不存在或不是目录: " + path, b);

  std::error_code ec;
  std::filesystem::directory_iterator it(std::filesystem::path(wpath), ec);
  if (ec) return fail(w, "无法读取目录: " + Narrow(Widen(ec.message())), b);
  std::vector<std::string> dirs;
  struct Row {
    std::string name, lower, mtime;
    int64_t size;
  };
  std::vector<Row> rows;
  // increment(ec) reports an error through ec instead of throwing out of the handler.
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::wstring name = it->path().filename().wstring();
    std::error_code e2;
    // An entry whose type cannot be determined yields false here and is tried as a file.
    if (it->is_directory(e2)) {
      dirs.push_back(Narrow(name));
      continue;
    }
    WIN32_FILE_ATTRIBUTE_DATA fa{};
    // A file whose attributes cannot be read, for example one deleted since it was enumerated, is
    // left out.
    if (!GetFileAttributesExW(it->path().c_str(), GetFileExInfoStandard, &fa)) continue;
    std::wstring low = name;
    for (wchar_t& ch : low) ch = wchar_t(std::towlower(ch));
    // The size comes in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    rows.push_back({Narrow(name), Narrow(low), localMinute(fa.ftLastWriteTime),
                    int64_t((uint64_t(fa.nFileSizeHigh) << 32) | fa.nFileSizeLow)});
  }
  std::sort(dirs.begin(), dirs.end());
  // Files sort by lower-cased name, so "b.txt" precedes "C.txt", while folders sort
  // case-sensitively, "Z" before "a".
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.lower < b.lower; });
  json::Value jd = dirs.empty() ? json::Value(nullptr) : json::Value::array();
  for (const std::string& d : dirs) jd.push_back(d);
  json::Value jf = rows.empty() ? json::Value(nullptr) : json::Value::array();
  for (const Row& row : rows) {
    json::Value f = json::Value::object();
    f["name"] = row.name;
    f["size"] = row.size;
    f["mtime"] = row.mtime;
    jf.push_back(std::move(f));
  }
  std::wstring abs = fullPath(wpath);
  while (abs.size() > 3 && (abs.back() == L'\\' || abs.back() == L'/')) abs.pop_back();
  std::wstring parent = parentOf(abs);
  std::string absText = Narrow(abs);
  // A root is its own parent ("C:\" gives "C:\"), which is reported as an empty parent.
  std::string parentText = parent == abs ? "" : Narrow(parent);
  writeJSON(w, json::Map({{"dirs", std::move(jd)},
                          {"files", std::move(jf)},
                          {"ok", true},
                          {"parent", parentText},
                          {"path", absText}}));
}

void apiBrowse(const Request& r, Response& w) { apiBrowseWith(r, w, BrowseOptions{}); }

void apiBrowseErrorOnly(const Request& r, Response& w) {
  BrowseOptions o;
  o.failOk = false;
  apiBrowseWith(r, w, o);
}

}  // namespace hx::http
