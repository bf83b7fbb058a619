// The destructive half of the shredder: overwriting, renaming and deleting
// through the platform's file calls, its random source and clock, and the
// shred log beside the executable.
#include <windows.h>

#include <string>
#include <vector>

#include "engine.h"
#include "frame/crypto.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/text.h"
#include "frame/win.h"

namespace hx::shred {
namespace {

// The system's text for the last error, after the operation and its path.
std::string lastErr(const char* op, const std::string& path) {
  DWORD code = GetLastError();
  return Format("%s %s: %s", op, path, SysErrText(code));
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }

 private:
  HANDLE h_;
};

void logResult(const ShredResult& r, bool withPasses) {
  logEntry e;
  e.Path = r.Path;
  e.IsDir = r.IsDir;
  e.Size = r.Size;
  e.Files = r.Files;
  e.Passes = withPasses ? r.Passes : 0;
  e.OK = r.OK;
  e.Error = r.Error;
  logShred(std::move(e));
}

ShredResult fail(ShredResult r, std::string msg) {
  r.Error = std::move(msg);
  logResult(r, true);
  return r;
}

}  // namespace

bool absPath(const std::string& in, std::string* abs, std::string* err) {
  std::wstring w = Widen(in);
  if (w.find(L'\0') != std::wstring::npos) {
    *err = "invalid argument";
    return false;
  }
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) {
    *err = SysErrText(GetLastError());
    return false;
  }
  std::wstring buf(n, L'\0');
  DWORD got = GetFullPathNameW(w.c_str(), n, buf.data(), nullptr);
  if (got == 0 || got >= n) {
    *err = SysErrText(GetLastError());
    return false;
  }
  buf.resize(got);
  // A trailing separator is dropped but for a root ("C:\").
  while (buf.size() > 3 && (buf.back() == L'\\' || buf.back() == L'/'))
    buf.pop_back();
  *abs = Narrow(buf);
  return true;
}

bool isLinkEntry(const std::string& path) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

bool randomBytes(unsigned char* p, size_t n) {
  std::string r;
  if (!crypto::RandomBytes(n, &r) || r.size() != n) return false;
  std::copy(r.begin(), r.end(), p);
  return true;
}

std::string randomSiblingName(const std::string& path) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char b[8];
  if (!randomBytes(b, sizeof b)) return "";
  std::string name;
  for (unsigned char c : b) name += kAlphabet[c % 36];
  size_t i = path.find_last_of('\\');
  std::string dir = i == std::string::npos ? std::string(".") : path.substr(0, i);
  return dir + "\\" + name + ".tmp";
}

std::string overwrite(const std::string& path, int passes) {
  // Opened as itself: a link put in the file's place is not followed.
  Handle f(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!f.ok()) return "打开文件失败: " + lastErr("open", path);
  LARGE_INTEGER len{};
  if (!GetFileSizeEx(f.get(), &len)) return "读取文件信息失败: " + lastErr("GetFileInformationByHandle", path);
  std::vector<unsigned char> buf(kChunk);
  for (int p = 0; p < passes; ++p) {
    fillBuf(buf, p, passes);
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(f.get(), zero, nullptr, FILE_BEGIN)) return "定位失败: " + lastErr("seek", path);
    int64_t left = len.QuadPart;
    while (left > 0) {
      DWORD n = DWORD(std::min<int64_t>(left, int64_t(kChunk)));
      DWORD wrote = 0;
      if (!WriteFile(f.get(), buf.data(), n, &wrote, nullptr) || wrote != n)
        return Format("覆写第 %d/%d 遍失败: %v", p + 1, passes, lastErr("write", path));
      left -= n;
    }
    if (!FlushFileBuffers(f.get()))
      return Format("刷盘失败（第 %d/%d 遍）: %v", p + 1, passes, lastErr("sync", path));
  }
  return "";
}

ShredResult shredFile(const std::string& path, int passes) {
  ShredResult r;
  r.Path = path;
  r.Passes = passes;
  std::wstring w = Widen(path);
  WIN32_FILE_ATTRIBUTE_DATA info{};
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &info))
    return fail(r, "路径已不存在: " + lastErr("Lstat", path));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // A link or junction: its own entry is removed and whatever it points
    // at is left alone, so nothing outside the named targets is written.
    bool dir = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL | (dir ? FILE_ATTRIBUTE_DIRECTORY : 0));
    if (!(dir ? RemoveDirectoryW(w.c_str()) : DeleteFileW(w.c_str())))
      return fail(r, "删除失败: " + lastErr("remove", path));
    r.OK = true;
    logResult(r, true);
    return r;
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail(r, "该路径是目录，应以目录方式粉碎");
  r.Size = (int64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  if (!SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL))
    return fail(r, "清除只读属性失败: " + lastErr("chmod", path));
  if (std::string err = overwrite(path, passes); !err.empty()) return fail(r, err);
  std::string cur = path;
  if (std::string to = randomSiblingName(path); !to.empty()) {
    if (MoveFileW(w.c_str(), Widen(to).c_str())) cur = to;
  }
  if (!DeleteFileW(Widen(cur).c_str())) return fail(r, "删除失败: " + lastErr("remove", cur));
  r.OK = true;
  logResult(r, true);
  return r;
}

ShredResult removeDirLeaf(const shredItem& item, int passes) {
  ShredResult r;
  r.Path = item.Path;
  r.IsDir = true;
  r.Files = item.Files;
  r.Passes = passes;
  if (!RemoveDirectoryW(Widen(item.Path).c_str())) {
    r.Error = "删除目录失败: " + lastErr("remove", item.Path);
    logResult(r, false);
    return r;
  }
  r.OK = true;
  logResult(r, true);
  return r;
}

std::string nowStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Format("%04d-%02d-%02d %02d:%02d:%02d", int(t.wYear), int(t.wMonth), int(t.wDay), int(t.wHour),
                int(t.wMinute), int(t.wSecond));
}

std::string logFilePath() {
  std::string dir = exeDir();
  if (dir.empty()) return ".\\shred_log.jsonl";
  if (dir.back() != '\\') dir.push_back('\\');
  dir.append("shred_log.jsonl");
  return dir;
}

void logShred(logEntry e) {
  if (e.Time.empty()) e.Time = nowStamp();
  std::string line;
  if (!json::TryWrite(entryJSON(e), &line)) return;
  line += '\n';
  Handle f(CreateFileW(Widen(logFilePath()).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return;
  DWORD wrote = 0;
  WriteFile(f.get(), line.data(), DWORD(line.size()), &wrote, nullptr);  // a shred never fails because of its log
}

std::vector<logEntry> tailEntries(int n) {
  std::string text;
  if (!ReadFileBytes(logFilePath(), &text)) return {};
  return tailText(text, n);
}

}  // namespace hx::shred
