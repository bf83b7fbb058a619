#include "service.h"

#include <windows.h>

#include <atomic>
#include <chrono>

#include "clip.h"
#include "clipfmt.h"
#include "frame/file.h"
#include "frame/json.h"
#include "frame/log.h"
#include "frame/text.h"
#include "md.h"

namespace hx::xport {
namespace {

std::string envText(const wchar_t* name) {
  wchar_t buf[32768];
  DWORD n = GetEnvironmentVariableW(name, buf, 32768);
  return n == 0 || n >= 32768 ? "" : Narrow(std::wstring_view(buf, n));
}

std::string join(std::string dir, std::string_view name) {
  if (!dir.empty() && dir.back() != '\\' && dir.back() != '/') dir += '\\';
  return dir + std::string(name);
}

// Nanoseconds since 1970 for a temporary name, never the same twice in
// this process even when two threads ask within one clock step.
int64_t uniqueNanos() {
  static std::atomic<int64_t> last{0};
  int64_t now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  int64_t prev = last.load();
  for (;;) {
    int64_t next = now > prev ? now : prev + 1;
    if (last.compare_exchange_weak(prev, next)) return next;
  }
}

bool writeWhole(const std::string& path, std::string_view bytes, std::string* err) {
  AtomicWriteOptions o;
  o.tempPath = path + "." + std::to_string(uniqueNanos()) + ".tmp";
  return WriteFileAtomic(path, bytes, err, o);
}

struct TmpFile {
  std::string path;
  ~TmpFile() {
    if (!path.empty()) DeleteFileW(Widen(path).c_str());
  }
};

}  // namespace

bool isDir(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFile(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::string recentPath() {
  std::string app = envText(L"APPDATA");
  if (app.empty()) return "";
  return join(join(app, "HexiuExport"), "recent.json");
}

std::string defaultOutDir() {
  std::string home = envText(L"USERPROFILE");
  if (home.empty()) return ".";
  std::string dl = join(home, "Downloads");
  return isDir(dl) ? dl : home;
}

std::string systemTempDir() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  std::string t = n ? Narrow(std::wstring_view(buf, n)) : ".\\";
  if (t.back() != '\\' && t.back() != '/') t += '\\';
  return t;
}

std::optional<std::vector<std::string>> RecentList::loadLocked(bool* malformed) const {
  *malformed = false;
  if (path_.empty()) return std::nullopt;
  std::string bytes;
  if (!ReadFileBytes(path_, &bytes)) return std::nullopt;
  auto v = json::Parse(bytes);
  if (!v || !v->is_array()) {
    *malformed = true;
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& e : *v) {
    if (!e.is_string()) {
      *malformed = true;
      return std::nullopt;
    }
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::optional<std::vector<std::string>> RecentList::load() const {
  std::lock_guard<std::mutex> lk(mu_);
  bool bad = false;
  return loadLocked(&bad);
}

void RecentList::push(const std::string& entry) {
  if (path_.empty()) return;
  std::lock_guard<std::mutex> lk(mu_);
  bool bad = false;
  std::vector<std::string> list = loadLocked(&bad).value_or(std::vector<std::string>{});
  if (bad && !KeepBadCopy(path_)) return;
  std::vector<std::string> next{entry};
  for (const std::string& e : list)
    if (e != entry && next.size() < 12) next.push_back(e);
  CreateDirectoryW(Widen(path_.substr(0, path_.find_last_of("\\/"))).c_str(), nullptr);
  json::Value arr = json::Value::array();
  for (const std::string& e : next) arr.push_back(e);
  std::string err;
  if (!writeWhole(path_, json::Write(arr, {2, true}), &err)) logInfo("最近文件写入失败: %s", err);
}

ExportDeps& realDeps() {
  static EdgeRenderer edge;
  static RecentList recent(recentPath());
  static ExportDeps d{&edge, copyHTMLToClipboard, &recent, systemTempDir(), defaultOutDir};
  return d;
}

Error writeTmpPage(const ExportDeps& d, const std::string& prefix, std::string_view title, std::string_view fragment,
                   bool measuring, std::string* path) {
  // A fresh profile may not have its temporary folder yet.
  CreateDirectoryW(Widen(d.tempDir).c_str(), nullptr);
  std::string p = d.tempDir + prefix + (measuring ? "m-" : "") + std::to_string(uniqueNanos()) + ".html";
  std::string err;
  if (!writeWhole(p, exportPage(title, fragment, measuring), &err)) return err;
  *path = p;
  return {};
}

Outcome exportTo(const ExportDeps& d, std::string_view mode, std::string_view fragment, std::string_view title,
                 const std::string& out, const std::string& tmpPrefix) {
  Outcome o;
  auto fail = [&](Failure k, std::string e) {
    o.kind = k;
    o.err = std::move(e);
    return o;
  };
  if (mode == "wx") {
    if (Error e = d.clip(clipWrap(fragment))) return fail(Failure::Clip, e);
    return o;
  }
  if (mode == "html") {
    std::string e;
    if (!writeWhole(out, exportPage(title, fragment), &e)) return fail(Failure::Write, e);
    o.size = fileSize(out);
    return o;
  }
  TmpFile page, measure;
  if (std::string e = writeTmpPage(d, tmpPrefix, title, fragment, false, &page.path); !e.empty())
    return fail(Failure::Temp, e);
  if (mode == "pdf") {
    if (Error e = d.edge->renderPDF(page.path, out)) {
      DeleteFileW(Widen(out).c_str());
      return fail(Failure::Render, e);
    }
    o.size = fileSize(out);
    return o;
  }
  if (std::string e = writeTmpPage(d, tmpPrefix, "m", fragment, true, &measure.path); !e.empty())
    return fail(Failure::Temp, e);
  if (Error e = d.edge->renderPNG(page.path, measure.path, out, 800, &o.height)) {
    if (!isFile(out)) return fail(Failure::Render, e);
    o.warning = std::move(e).text();
  }
  o.size = fileSize(out);
  return o;
}

}  // namespace hx::xport
