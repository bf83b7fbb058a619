/*
 * Manages a folder of .hxvault files: lists them, encrypts new files into it, exports them and
 * tests a password against them. The folder is the only state, read again on each call, so nothing
 * here can go stale. listBox feeds both countVaults and passwordOpensBox, and uniqueVaultPath
 * picks the target for encryptIntoBox. Reading and writing stream through InFile and OutFile, with
 * Commit as the last step.
 */
#include "box.h"

#include <windows.h>

#include <algorithm>

#include "container.h"
#include "files.h"
#include "frame/errmsg.h"
#include "frame/fsutil.h"
#include "frame/text.h"

namespace hx::vault {
namespace {

constexpr char kExt[] = ".hxvault";
// sizeof counts the closing zero, so 9 - 1 = 8.
constexpr size_t kExtLen = sizeof kExt - 1;

bool endsWithExt(const std::string& n) {
  // The length test comes first because the unsigned subtraction would wrap on a shorter name. The
  // match is case-sensitive.
  return n.size() >= kExtLen && n.compare(n.size() - kExtLen, kExtLen, kExt) == 0;
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return dir + (last == '\\' || last == '/' ? "" : "\\") + name;
}

// Gives three answers: true for present, false for absent, and false with *unsure set when the
// query failed for another reason, such as denied access. *unsure is written only when the result
// is false.
bool exists(const std::string& path, bool* unsure) {
  DWORD a = GetFileAttributesW(Widen(path).c_str());
  if (a != INVALID_FILE_ATTRIBUTES) return true;
  DWORD e = GetLastError();
  *unsure = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
  return false;
}

}  // namespace

// A folder that cannot be searched gives the same empty list as one without vaults.
std::vector<BoxFile> listBox(const std::string& dir) {
  std::vector<BoxFile> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(Widen(join(dir, "*")).c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    std::string name = Narrow(fd.cFileName);
    if (!endsWithExt(name)) continue;
    BoxFile f;
    f.Vault = join(dir, name);
    f.Name = name.substr(0, name.size() - kExtLen);
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 0
    // give 4294967296 bytes.
    f.Size = int64_t((uint64_t(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow);
    FILETIME local;
    SYSTEMTIME st;
    if (FileTimeToLocalFileTime(&fd.ftLastWriteTime, &local) && FileTimeToSystemTime(&local, &st))
      f.Mod = Format("%04d-%02d-%02d %02d:%02d", int(st.wYear), int(st.wMonth), int(st.wDay), int(st.wHour),
                     int(st.wMinute));
    out.push_back(std::move(f));
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  // The search promises no order of its own.
  std::sort(out.begin(), out.end(), [](const BoxFile& a, const BoxFile& b) { return a.Vault < b.Vault; });
  return out;
}

int countVaults(const std::string& dir) { return int(listBox(dir).size()); }

// If "a.txt.hxvault" is taken, tries "a.txt(1).hxvault", then "(2)" and so on. Names known to be
// taken do not count towards the limit of 100, only doubtful ones do; an empty result means that
// limit was reached.
std::string uniqueVaultPath(const std::string& dir, const std::string& name) {
  std::string p = join(dir, name);
  bool unsure = false;
  if (!exists(p, &unsure) && !unsure) return p;
  std::string base = endsWithExt(name) ? name.substr(0, name.size() - kExtLen) : name;
  // A folder whose entries cannot be queried would answer "unsure" forever.
  for (int n = 1, doubtful = 0; doubtful < 100; n++) {
    p = join(dir, base + "(" + std::to_string(n) + ")" + kExt);
    unsure = false;
    if (!exists(p, &unsure)) {
      if (!unsure) return p;
      doubtful++;
    }
  }
  return {};
}

Error encryptIntoBox(const std::string& dir, const std::string& path, const std::string& password) {
  std::string base = baseName(path), err;
  InFile src;
  if (!src.Open(path, &err)) return Format("无法读取 %s: %s", base, err);
  // Appends to the full name, so "report.pdf" becomes "report.pdf.hxvault" and keeps its own
  // extension.
  std::string target = uniqueVaultPath(dir, base + kExt);
  if (target.empty()) return Format("无法写入 %s: %s", base + kExt, "找不到可用的文件名");
  OutFile dst;
  if (!dst.Create(target, &err)) return Format("无法写入 %s: %s", baseName(target), err);
  if (SealError e = Encrypt(src.pull(), dst.push(), password, base)) return Format("加密 %s 失败: %s", base, e.msg);
  if (!dst.Commit(&err)) return Format("加密 %s 失败: %s", base, err);
  return {};
}

Error exportVault(const std::string& vault, const std::string& dest, const std::string& password,
                  std::string* origName) {
  std::string err;
  InFile src;
  if (!src.Open(vault, &err)) return "无法读取密文: " + err;
  Decrypter d;
  // Fills *origName and rejects a wrong password before dest is created.
  if (SealError e = DecryptOpen(src.pull(), password, origName, &d)) return e.msg;
  OutFile dst;
  if (!dst.Create(dest, &err)) return "无法写出: " + err;
  if (SealError e = d.CopyTo(dst.push())) return "解密失败: " + e.msg;
  if (!dst.Commit(&err)) return "解密失败: " + err;
  return {};
}

// One vault that opens is enough, so the box may also hold files under other passwords. With no
// vaults listed, any password is accepted.
bool passwordOpensBox(const std::string& dir, const std::string& password) {
  std::vector<BoxFile> files = listBox(dir);
  if (files.empty()) return true;
  for (const BoxFile& f : files) {
    InFile src;
    std::string err, name;
    Decrypter d;
    // DecryptOpen returns an error, so "!" means it succeeded. A vault that cannot be read is
    // passed over, and no content is copied out.
    if (src.Open(f.Vault, &err) && !DecryptOpen(src.pull(), password, &name, &d)) return true;
  }
  return false;
}

}  // namespace hx::vault
