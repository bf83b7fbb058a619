// The destructive half of the shredder: overwriting, renaming and deleting
// through the platform's file calls, its random source and clock, and the
// shred log beside the executable.
#include <windows.h>
#include <shlobj.h>
#include <winternl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine.h"
#include "frame/crypto.h"
#include "frame/errmsg.h"
#include "frame/file.h"
#include "frame/text.h"
#include "frame/win/win.h"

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
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (ok()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_;
};

std::string parentOf(const std::string& p) {
  size_t i = p.find_last_of('\\');
  return i == std::string::npos ? std::string() : p.substr(0, i);
}

std::string joinDir(const std::string& dir) { return !dir.empty() && dir.back() == '\\' ? dir : dir + "\\"; }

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

namespace {

const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// What an open handle is. Read through the basic and standard information,
// not GetFileInformationByHandle: that one also asks for the volume's serial
// number, which costs a millisecond per call under Wine.
struct HandleInfo {
  DWORD attrs = 0;
  bool dir = false;
  int64_t size = 0;
  DWORD links = 0;
};
bool handleInfo(HANDLE h, HandleInfo* out) {
  FILE_BASIC_INFO b{};
  FILE_STANDARD_INFO st{};
  if (!GetFileInformationByHandleEx(h, FileBasicInfo, &b, sizeof b) ||
      !GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st))
    return false;
  out->attrs = b.FileAttributes;
  out->dir = st.Directory || (b.FileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  out->size = st.EndOfFile.QuadPart;
  out->links = st.NumberOfLinks;
  return true;
}

// Opens the name itself: on Windows a link is opened as the link, not its
// target. Under Wine the flag does nothing and the handle reaches the target,
// which is why every handle is checked by sameEntry before it is used.
HANDLE openEntry(const std::string& path, DWORD access, DWORD share = kShareAll) {
  return CreateFileW(Widen(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// "" when the open handle is the entry whose own resolved path is own and
// has no other name; else why it must not be written or deleted through.
std::string sameEntry(HANDLE h, const std::string& path, const std::string& own, bool allowLinks = false) {
  std::string fin, err;
  if (!HandleFinalPath(h, &fin, &err)) return Format("拒绝改动: 无法确认 %s 的真实位置（%s），已原样保留", path, err);
  HandleInfo hi;
  if (!handleInfo(h, &hi))
    return Format("拒绝改动: 无法读取 %s 的信息（%s），已原样保留", path, SysErrText(GetLastError()));
  if (!SamePath(fin, own))
    return Format("拒绝改动: %s 打开后实际是 %s（这个名字是链接，或刚被换成了链接），已原样保留", path, fin);
  if (!allowLinks && (hi.attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return Format("拒绝改动: %s 是链接（或刚被换成了链接），已原样保留", path);
  if (!hi.dir && hi.links > 1) return hardLinkMsg(path, hi.links);
  return "";
}

bool setDisposition(HANDLE h) {
  FILE_DISPOSITION_INFO di{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &di, sizeof di);
}

// The file's index on its volume (under Wine the inode number): read from the
// handle itself, without the volume serial that GetFileInformationByHandle
// also fetches at a millisecond a call.
bool fileIndex(HANDLE h, int64_t* index) {
  FILE_INTERNAL_INFORMATION fi{};
  IO_STATUS_BLOCK io{};
  if (!NT_SUCCESS(NtQueryInformationFile(h, &io, &fi, sizeof fi, FileInternalInformation))) return false;
  *index = fi.IndexNumber.QuadPart;
  return true;
}

// An entry held open from the start of its shred: the handle, where it was
// checked to lie and its index. Wine carries a handle's renames and its
// removal out on the path it was opened at, so before each such step the path
// is asked again whether it still leads to this very entry.
struct Held {
  HANDLE h = INVALID_HANDLE_VALUE;  // for the folder: not held when it could not be opened
  std::string at;
  int64_t index = 0;
};

bool stillLeadsTo(const std::string& path, const Held& e) {
  Handle g(openEntry(path, FILE_READ_ATTRIBUTES));
  std::string fin;
  int64_t index = 0;
  return g.ok() && HandleFinalPath(g.get(), &fin) && SamePath(fin, path) && fileIndex(g.get(), &index) &&
         index == e.index;
}

// Where a name leads now (its followed final path), "" when it leads nowhere.
std::string leadsNow(const std::string& path) {
  Handle g(CreateFileW(Widen(path).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  std::string fin;
  return g.ok() && HandleFinalPath(g.get(), &fin) ? fin : "";
}

std::string swappedMsg(const std::string& path, const std::string& planned) {
  std::string now = leadsNow(path);
  std::string where = now.empty() ? "这个名字现在已不存在" : "现在实际位于 " + now;
  return Format(
      "拒绝改名和删除: %s 路径上的文件夹在覆写期间被换成了链接或被移走（%s，覆写时位于 %s），文件已覆写，"
      "未改名也未删除",
      path, where, planned);
}

// Renames the open file to leaf inside the open folder: the new name is given
// relative to the folder's handle, never as a path resolved again.
// Wine's SetFileInformationByHandle makes every name a full path first and
// then refuses one beside a folder handle, so the call goes to the system
// itself, which both Windows and Wine carry out relative to the folder.
bool renameWithin(HANDLE file, HANDLE dir, const std::string& leaf) {
  std::wstring w = Widen(leaf);
  std::vector<unsigned char> buf(sizeof(FILE_RENAME_INFORMATION) + w.size() * sizeof(wchar_t));
  auto* ri = reinterpret_cast<FILE_RENAME_INFORMATION*>(buf.data());
  ri->ReplaceIfExists = FALSE;
  ri->RootDirectory = dir;
  ri->FileNameLength = ULONG(w.size() * sizeof(wchar_t));
  std::copy(w.begin(), w.end(), ri->FileName);
  IO_STATUS_BLOCK io{};
  return NT_SUCCESS(NtSetInformationFile(file, &io, ri, ULONG(buf.size()), FileRenameInformation));
}

// Whether anything at all goes by the name now (the entry's own listing).
bool nameTaken(const std::string& path) {
  WIN32_FIND_DATAW fd;
  HANDLE fh = FindFirstFileExW(Widen(path).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (fh == INVALID_HANDLE_VALUE) return false;
  FindClose(fh);
  return true;
}

// The passes over an open, checked handle; "" or the error.
std::string overwriteHandle(HANDLE f, const std::string& path, int passes) {
  LARGE_INTEGER len{};
  if (!GetFileSizeEx(f, &len)) return "读取文件信息失败: " + lastErr("GetFileInformationByHandle", path);
  std::vector<unsigned char> buf(kChunk);
  for (int p = 0; p < passes; ++p) {
    fillBuf(buf, p, passes);
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(f, zero, nullptr, FILE_BEGIN)) return "定位失败: " + lastErr("seek", path);
    int64_t left = len.QuadPart;
    while (left > 0) {
      DWORD n = DWORD(std::min<int64_t>(left, int64_t(kChunk)));
      DWORD wrote = 0;
      if (!WriteFile(f, buf.data(), n, &wrote, nullptr) || wrote != n)
        return Format("覆写第 %d/%d 遍失败: %v", p + 1, passes, lastErr("write", path));
      left -= n;
    }
    if (!FlushFileBuffers(f)) return Format("刷盘失败（第 %d/%d 遍）: %v", p + 1, passes, lastErr("sync", path));
  }
  return "";
}

// A link that the system lets us delete as itself: deleted through a handle
// on the link, checked to be the link, so its target is never reached.
ShredResult removeLink(ShredResult r, const std::string& own) {
  const std::string& path = r.Path;
  Handle h(openEntry(path, DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
  if (!h.ok()) return fail(r, "删除失败: " + lastErr("remove", path));
  if (std::string refuse = sameEntry(h.get(), path, own, true); !refuse.empty()) return fail(r, refuse);
  HandleInfo hi;
  if (!handleInfo(h.get(), &hi) || !(hi.attrs & FILE_ATTRIBUTE_REPARSE_POINT)) return fail(r, stuckLinkMsg(path, ""));
  if (hi.attrs & FILE_ATTRIBUTE_READONLY) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (hi.attrs & ~DWORD(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL;
    SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic);
  }
  if (!setDisposition(h.get())) return fail(r, "删除失败: " + lastErr("remove", path));
  r.OK = true;
  logResult(r, true);
  return r;
}

}  // namespace

std::vector<Listed> listFolder(const std::string& dir) {
  std::vector<Listed> out;
  WIN32_FIND_DATAW fd;
  HANDLE fh = FindFirstFileExW(Widen(joinDir(dir) + "*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                               FIND_FIRST_EX_LARGE_FETCH);
  if (fh == INVALID_HANDLE_VALUE) return out;
  do {
    std::wstring_view n = fd.cFileName;
    if (n == L"." || n == L"..") continue;
    out.push_back(Listed{Narrow(n), fd.dwFileAttributes});
  } while (FindNextFileW(fh, &fd));
  FindClose(fh);
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return out;
}

EntryFacts inspectEntry(const std::string& path, const std::string& ownHint, uint32_t listedAttrs) {
  EntryFacts f;
  std::wstring w = Widen(path);
  DWORD attrs = listedAttrs;
  if (attrs == kUnknownAttrs || ownHint.empty()) {
    // The entry's own listing: its attributes, never its target's.
    WIN32_FIND_DATAW fd;
    HANDLE fh = FindFirstFileExW(w.c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
    if (fh == INVALID_HANDLE_VALUE) {
      DWORD code = GetLastError();
      f.kind =
          code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? EntryKind::Missing : EntryKind::Unreadable;
      f.err = Format("Lstat %s: %s", path, SysErrText(code));
      return f;
    }
    FindClose(fh);
    attrs = fd.dwFileAttributes;
  }
  f.own = ownHint;
  if (f.own.empty() && !EntryOwnPath(path, &f.own, &f.err)) {
    f.kind = EntryKind::Unreadable;
    return f;
  }
  const bool marked = attrs & FILE_ATTRIBUTE_REPARSE_POINT;
  // Followed: where a handle on the name ends.
  {
    Handle h(CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                         nullptr));
    if (!h.ok() && !marked) {
      DWORD code = GetLastError();
      f.kind = code == ERROR_FILE_NOT_FOUND ? EntryKind::Missing : EntryKind::Unreadable;
      f.err = Format("open %s: %s", path, SysErrText(code));
      return f;
    }
    if (h.ok()) {
      std::string fin;
      HandleInfo hi;
      if (!HandleFinalPath(h.get(), &fin, &f.err) || !handleInfo(h.get(), &hi)) {
        if (f.err.empty()) f.err = lastErr("stat", path);
        f.kind = EntryKind::Unreadable;
        return f;
      }
      if (!marked && SamePath(fin, f.own)) {
        if (hi.dir) {
          f.kind = EntryKind::Folder;
        } else {
          f.size = hi.size;
          f.links = hi.links;
          f.kind = f.links > 1 ? EntryKind::HardLinked : EntryKind::File;
        }
        return f;
      }
      if (!SamePath(fin, f.own)) f.target = fin;
    }
  }
  // A link. It can go as itself only when a handle opened on the name, not
  // followed, is that name (Windows); under Wine such a handle is the target
  // and deleting through it would delete the target.
  Handle l(openEntry(path, FILE_READ_ATTRIBUTES));
  f.kind = EntryKind::StuckLink;
  HandleInfo li;
  if (l.ok() && sameEntry(l.get(), path, f.own, true).empty() && handleInfo(l.get(), &li) &&
      (li.attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    f.kind = EntryKind::Link;
  return f;
}

const std::vector<std::string>& userFolders() {
  static const std::vector<std::string> dirs = [] {
    std::vector<std::string> out{"C:\\Users"};
    // A folder and, when it is a link, where it really lies (Wine points the
    // known folders at the Unix home).
    auto keep = [&out](const std::wstring& dir) {
      out.push_back(Narrow(dir));
      Handle h(CreateFileW(dir.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr));
      std::string fin;
      if (h.ok() && HandleFinalPath(h.get(), &fin) && !SamePath(fin, out.back())) out.push_back(fin);
    };
    const KNOWNFOLDERID* ids[] = {&FOLDERID_UserProfiles, &FOLDERID_Profile,   &FOLDERID_Desktop,
                                  &FOLDERID_Documents,    &FOLDERID_Downloads, &FOLDERID_Pictures,
                                  &FOLDERID_Music,        &FOLDERID_Videos,    &FOLDERID_RoamingAppData,
                                  &FOLDERID_LocalAppData, &FOLDERID_Public};
    for (const KNOWNFOLDERID* id : ids) {
      PWSTR p = nullptr;
      if (SUCCEEDED(SHGetKnownFolderPath(*id, 0, nullptr, &p)) && p && *p) {
        keep(p);
        // The folder that holds the two application-data folders has no
        // known-folder id of its own: it is "AppData" in the profile.
        if (id == &FOLDERID_Profile) keep(std::wstring(p) + L"\\AppData");
      }
      CoTaskMemFree(p);
    }
    return out;
  }();
  return dirs;
}

Error overwrite(const std::string& path, int passes) {
  std::string own, err;
  if (!EntryOwnPath(path, &own, &err)) return "打开文件失败: " + err;
  Handle f(openEntry(path, GENERIC_WRITE));
  if (!f.ok()) return "打开文件失败: " + lastErr("open", path);
  if (std::string refuse = sameEntry(f.get(), path, own); !refuse.empty()) return refuse;
  return overwriteHandle(f.get(), path, passes);
}

ShredResult shredFile(const std::string& path, int passes, const std::string& planned) {
  ShredResult r;
  r.Path = path;
  r.Passes = passes;
  EntryFacts facts = inspectEntry(path);
  if (facts.kind == EntryKind::Missing) return fail(r, "路径已不存在: " + facts.err);
  if (facts.kind == EntryKind::Unreadable) return fail(r, "打开文件失败: " + facts.err);
  // The name may still be a plain file while a folder above it now leads
  // somewhere else; from here on every handle is checked against the
  // planned place, so a folder swapped later is caught as well.
  if (!planned.empty() && !SamePath(facts.own, planned)) return fail(r, movedMsg(path, facts.own, planned));
  switch (facts.kind) {
    case EntryKind::Missing:
    case EntryKind::Unreadable: break;  // answered above
    case EntryKind::Folder: return fail(r, "该路径是目录，应以目录方式粉碎");
    case EntryKind::StuckLink: return fail(r, stuckLinkMsg(path, facts.target));
    case EntryKind::HardLinked: return fail(r, hardLinkMsg(path, facts.links));
    case EntryKind::Link: return removeLink(r, facts.own);
    case EntryKind::File: break;
  }
  r.Size = facts.size;
  // Every step from here goes through the one handle opened and checked
  // below: a link or a second name put in the file's place, or a folder on
  // its path swapped, never leads a write, the rename or the removal to
  // another file.
  const DWORD access = GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  Held file;
  file.at = facts.own;
  Handle f(openEntry(path, access));
  if (!f.ok() && GetLastError() == ERROR_ACCESS_DENIED) {
    // A read-only file takes no write access until its mark is gone: clear
    // it through a handle checked the same way, then open the file again and
    // make sure it is the same one.
    Handle a(openEntry(path, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES));
    if (!a.ok()) return fail(r, "清除只读属性失败: " + lastErr("chmod", path));
    if (std::string refuse = sameEntry(a.get(), path, facts.own); !refuse.empty()) return fail(r, refuse);
    if (!fileIndex(a.get(), &file.index))
      return fail(r, "打开文件失败: " + lastErr("GetFileInformationByHandle", path));
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(a.get(), FileBasicInfo, &basic, sizeof basic))
      return fail(r, "清除只读属性失败: " + lastErr("chmod", path));
    f.reset(openEntry(path, access));
    int64_t again = 0;
    if (f.ok() && (!fileIndex(f.get(), &again) || again != file.index))
      return fail(r, Format("拒绝改动: %s 在清除只读属性之后被换成了另一个文件，内容未改动", path));
  }
  if (!f.ok()) return fail(r, "打开文件失败: " + lastErr("open", path));
  if (std::string refuse = sameEntry(f.get(), path, facts.own); !refuse.empty()) return fail(r, refuse);
  if (!fileIndex(f.get(), &file.index)) return fail(r, "打开文件失败: " + lastErr("GetFileInformationByHandle", path));
  {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileInformationByHandle(f.get(), FileBasicInfo, &basic, sizeof basic))
      return fail(r, "清除只读属性失败: " + lastErr("chmod", path));
  }
  // The folder the file lies in, held for the rename: the random name is
  // given relative to it. A folder that cannot be held costs the rename
  // only, which the file can do without.
  Held dir;
  dir.at = parentOf(facts.own);
  if (dir.at.size() == 2 && dir.at[1] == ':') dir.at += '\\';  // "C:" alone is the working folder of C
  Handle d(openEntry(dir.at, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE));
  if (d.ok() && sameEntry(d.get(), dir.at, dir.at).empty() && fileIndex(d.get(), &dir.index)) dir.h = d.get();
  if (std::string err = overwriteHandle(f.get(), path, passes); !err.empty()) return fail(r, err);
  // The overwrite took its time; a folder on the path may have been swapped
  // for a link meanwhile, and Wine would carry the rename out there.
  if (!stillLeadsTo(file.at, file) || (dir.h != INVALID_HANDLE_VALUE && !stillLeadsTo(dir.at, dir)))
    return fail(r, swappedMsg(path, facts.own));
  std::string cur = file.at;
  if (std::string to = randomSiblingName(path); !to.empty() && dir.h != INVALID_HANDLE_VALUE) {
    std::string leaf = to.substr(to.find_last_of('\\') + 1);
    if (renameWithin(f.get(), dir.h, leaf)) {  // a failed rename carries on under the old name
      cur = joinDir(dir.at) + leaf;
      if (!stillLeadsTo(cur, file))
        return fail(r, Format("拒绝删除: %s 改名之后 %s 已不是这个文件（路径上的文件夹刚被换成了链接或被移走），未删除",
                              path, cur));
    }
  }
  if (!setDisposition(f.get())) return fail(r, "删除失败: " + lastErr("remove", cur));
  f.reset();
  // Shredded means gone from where the request named it.
  if (nameTaken(path)) return fail(r, Format("删除失败: 删除之后 %s 处仍有文件，粉碎未完成", path));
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
  auto failDir = [&](std::string msg) {
    r.Error = "删除目录失败: " + msg;
    logResult(r, false);
    return r;
  };
  std::string own, err;
  if (!EntryOwnPath(item.Path, &own, &err)) return failDir(err);
  if (!item.Own.empty() && !SamePath(own, item.Own)) return failDir(movedMsg(item.Path, own, item.Own));
  // Removed through a handle checked to be this folder: a link put in its
  // place is not followed to an empty folder elsewhere.
  Handle h(openEntry(item.Path, DELETE | FILE_READ_ATTRIBUTES));
  if (!h.ok()) return failDir(lastErr("remove", item.Path));
  if (std::string refuse = sameEntry(h.get(), item.Path, own); !refuse.empty()) return failDir(refuse);
  if (!setDisposition(h.get())) return failDir(lastErr("remove", item.Path));
  r.OK = true;
  logResult(r, true);
  return r;
}

std::string nowStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Format("%04d-%02d-%02d %02d:%02d:%02d", int(t.wYear), int(t.wMonth), int(t.wDay), int(t.wHour), int(t.wMinute),
                int(t.wSecond));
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
