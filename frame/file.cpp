/*
 * Reads, writes, resolves and compares files by path on Win32, and reports a failure through the
 * return value plus an optional text naming the failed step. Whole-file writes fill a temp file
 * and rename it over the target; a caller can have that done in one call, or fill its own temp
 * file and commit it afterwards. Files meant for one user take their access list from one helper
 * class. Paths are resolved through an open handle, so the system's answer counts and not the
 * spelling given.
 */
#include "frame/file.h"

#include <windows.h>
#include <aclapi.h>

#include <algorithm>
#include <atomic>

#include "frame/errmsg.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx {
namespace {

// Gives "open C:\a.txt: Access is denied." for code 5. The English wording of SysErrText is what
// errMsg's fragments can match later.
std::string OpErr(const char* op, const std::string& path, DWORD code) {
  return std::string(op) + " " + path + ": " + SysErrText(code);
}

// A security descriptor granting the process's user full access and no one
// else anything, inheritance from the folder cut off.
class OwnerOnlySD {
 public:
  // Any failed step leaves ok_ false, and the accessors then return null instead of a half-built
  // descriptor.
  OwnerOnlySD() {
    HANDLE tok = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tok)) return;
    DWORD n = 0;
    // This first call is expected to fail; it only reports in n how many bytes the user record
    // needs.
    GetTokenInformation(tok, TokenUser, nullptr, 0, &n);
    user_.resize(n);
    bool got = n && GetTokenInformation(tok, TokenUser, user_.data(), n, &n);
    CloseHandle(tok);
    if (!got) return;
    PSID sid = reinterpret_cast<TOKEN_USER*>(user_.data())->User.Sid;
    // ACCESS_ALLOWED_ACE already contains the first four bytes of the SID, so the sum is slightly
    // larger than the list needs.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(sid));
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    ok_ = InitializeAcl(acl, DWORD(acl_.size()), ACL_REVISION) &&
          AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) &&
          InitializeSecurityDescriptor(&sd_, SECURITY_DESCRIPTOR_REVISION) &&
          SetSecurityDescriptorDacl(&sd_, TRUE, acl, FALSE) &&
          SetSecurityDescriptorControl(&sd_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // sa_ points at sd_, which points into acl_. The object must therefore stay where it is and
    // outlive the call that uses its attributes; a copy would still point into the original.
    sa_ = {sizeof(sa_), &sd_, FALSE};
  }
  SECURITY_ATTRIBUTES* sa() { return ok_ ? &sa_ : nullptr; }
  PACL acl() { return ok_ ? reinterpret_cast<PACL>(acl_.data()) : nullptr; }
  PSECURITY_DESCRIPTOR sd() { return ok_ ? &sd_ : nullptr; }

 private:
  std::string user_, acl_;
  SECURITY_DESCRIPTOR sd_{};
  SECURITY_ATTRIBUTES sa_{};
  bool ok_ = false;
};

}  // namespace

// Makes sure the file exists and carries the owner-only list, leaving existing contents alone. A
// new file gets the list at creation, so it never carries the folder's inherited one in between.
bool EnsureOwnerOnlyFile(const std::string& path, std::string* err) {
  Utf16Ptr wpath(path);
  if (!wpath.get()) {
    if (err) *err = OpErr("open", path, ERROR_INVALID_NAME);
    return false;
  }
  OwnerOnlySD sd;
  if (!sd.acl()) {
    if (err) *err = OpErr("secure", path, GetLastError());
    return false;
  }
  // OPEN_ALWAYS opens or creates without truncating. The attributes take effect only when the file
  // is created.
  HANDLE h = CreateFileW(wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, sd.sa(), OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = OpErr("open", path, GetLastError());
    return false;
  }
  CloseHandle(h);
  // A file that existed keeps its list unless we set it here.
  if (!SetFileSecurityW(wpath, DACL_SECURITY_INFORMATION, sd.sd())) {
    if (err) *err = OpErr("secure", path, GetLastError());
    return false;
  }
  return true;
}

// Adds bytes at the end, creating the file if needed. An existing file keeps the access list it
// has.
bool AppendFileOwnerOnly(const std::string& path, std::string_view bytes, std::string* err) {
  Utf16Ptr wpath(path);
  if (!wpath.get()) {
    if (err) *err = OpErr("open", path, ERROR_INVALID_NAME);
    return false;
  }
  OwnerOnlySD sd;
  // With append access alone, each write lands at the current end of the file, so programs sharing
  // it do not overwrite each other's text.
  HANDLE h = CreateFileW(wpath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, sd.sa(), OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    if (err) *err = OpErr("open", path, GetLastError());
    return false;
  }
  DWORD n = 0;
  bool ok = WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr) && n == bytes.size();
  // The code is taken before CloseHandle, which may change the thread's last error.
  DWORD code = ok ? 0 : GetLastError();
  CloseHandle(h);
  if (!ok && err) *err = OpErr("write", path, code);
  return ok;
}

// Writes in pieces of at most 256 KiB and returns 0 or the system's code: 600 KiB goes out as 256,
// 256 and 88 when each write is complete. *written is set on failure too, to the bytes that got
// out. Empty input succeeds without a system call.
unsigned long WriteAllInPieces(void* file, std::string_view bytes, size_t* written) {
  constexpr size_t kCall = 256u << 10;
  std::string_view rest = bytes;
  DWORD code = 0;
  while (!rest.empty()) {
    DWORD n = 0;
    if (!WriteFile(file, rest.data(), DWORD(std::min(rest.size(), kCall)), &n, nullptr)) {
      code = GetLastError();
      break;
    }
    // A write that succeeds with no progress would repeat forever, so it is turned into an error.
    if (n == 0) {
      code = ERROR_WRITE_FAULT;
      break;
    }
    // Advancing by the count reported, not the count asked for, lets a short write go on where it
    // stopped.
    rest.remove_prefix(n);
  }
  if (written) *written = bytes.size() - rest.size();
  return code;
}

// Replaces the file as a whole: the target keeps its old contents until the rename, and a failure
// before that removes the temp file. A given tempPath must be on the target's volume, because the
// move is not allowed to fall back to copying.
bool WriteFileAtomic(const std::string& path, std::string_view bytes, std::string* err, const AtomicWriteOptions& o) {
  std::string tmp = o.tempPath.empty() ? path + ".tmp" : o.tempPath;
  auto fail = [&](const char* op, const std::string& p, DWORD code) {
    if (err) *err = OpErr(op, p, code);
    return false;
  };
  Utf16Ptr wtmp(tmp), wpath(path);
  if (!wtmp.get() || !wpath.get()) return fail("open", path, ERROR_INVALID_NAME);
  OwnerOnlySD sd;
  if (o.ownerOnly && !sd.sa()) return fail("secure", tmp, GetLastError());
  // A temp file left by an earlier crash would keep its own list through
  // CREATE_ALWAYS: start from no file so the new list applies.
  if (o.ownerOnly) DeleteFileW(wtmp);
  // Share mode 0 makes a second writer using the same temp name fail at its open instead of mixing
  // its bytes in.
  HANDLE h = CreateFileW(wtmp, GENERIC_WRITE, 0, o.ownerOnly ? sd.sa() : nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return fail("open", tmp, GetLastError());
  DWORD code = WriteAllInPieces(h, bytes);
  // The data must reach the disk before the rename; otherwise a power loss could leave the new
  // name on contents never written.
  if (code == 0 && !FlushFileBuffers(h)) code = GetLastError();
  const char* op = "write";
  // A close error is reported only if nothing failed earlier, so the first cause is kept.
  if (!CloseHandle(h) && code == 0) code = GetLastError(), op = "close";
  if (code != 0) {
    DeleteFileW(wtmp);
    return fail(op, tmp, code);
  }
  // The temp file's access list moves with it and takes the place of the old target's.
  if (!MoveFileExW(wtmp, wpath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    code = GetLastError();
    DeleteFileW(wtmp);
    return fail("rename", path, code);
  }
  return true;
}

// *out changes only when the whole file was read. *notFound separates a missing file or folder
// from other failures, so a caller can treat absence as a normal case.
bool ReadFileBytes(const std::string& path, std::string* out, std::string* err, bool* notFound) {
  if (notFound) *notFound = false;
  Utf16Ptr wpath(path);
  if (!wpath.get()) {
    if (err) *err = OpErr("open", path, ERROR_INVALID_NAME);
    return false;
  }
  // Sharing read, write and delete lets the open succeed beside programs that hold the file for
  // writing or may rename it.
  HANDLE h = CreateFileW(wpath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (notFound) *notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    if (err) *err = OpErr("open", path, code);
    return false;
  }
  std::string data;
  // Grown once to the file's size rather than through copies while reading.
  LARGE_INTEGER size{};
  // An unknown size, 0, or 1 TiB and more reserves nothing; the loop below finds the real length
  // in any case.
  if (GetFileSizeEx(h, &size) && size.QuadPart > 0 && size.QuadPart < (LONGLONG(1) << 40)) {
    try {
      data.reserve(size_t(size.QuadPart));
    } catch (const std::exception&) {
      // Read as it comes; the size was only a hint.
    }
  }
  char buf[65536];
  DWORD code = 0;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      code = GetLastError();
      break;
    }
    // A successful read of zero bytes marks the end of the file.
    if (n == 0) break;
    data.append(buf, n);
  }
  CloseHandle(h);
  if (code != 0) {
    if (err) *err = OpErr("read", path, code);
    return false;
  }
  *out = std::move(data);
  return true;
}

// Returns 0 for a failure as well as for an empty file. *err is not cleared on success, so it must
// be empty beforehand to tell the two apart.
int64_t fileSize(const std::string& path, std::string* err) {
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!GetFileAttributesExW(Widen(path).c_str(), GetFileExInfoStandard, &d)) {
    if (err) *err = OpErr("stat", path, GetLastError());
    return 0;
  }
  // Widening before the shift keeps the high half: high 1 and low 5 give 4294967301.
  return int64_t(uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
}

// Gives the path of what the name leads to, with links followed. The backup flag is what allows a
// folder to be opened as well as a file.
bool FinalPath(const std::string& path, std::string* out, std::string* err, bool* notFound) {
  if (notFound) *notFound = false;
  Utf16Ptr wpath(path);
  if (!wpath.get()) {
    if (err) *err = OpErr("open", path, ERROR_INVALID_NAME);
    return false;
  }
  // Attributes only: no share mode of another process stands in the way.
  HANDLE h = CreateFileW(wpath, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD code = GetLastError();
    if (notFound) *notFound = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
    if (err) *err = OpErr("open", path, code);
    return false;
  }
  std::string why;
  bool ok = HandleFinalPath(h, out, &why);
  CloseHandle(h);
  if (!ok && err) *err = "resolve " + path + ": " + why;
  return ok;
}

// Only builds a name; nothing is created. The process id separates programs and the atomic counter
// separates threads: "a.json" in process 1234 first gives "a.json.1234-1.tmp".
std::string TempPathBeside(const std::string& path) {
  static std::atomic<unsigned> n{0};
  return path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++n) + ".tmp";
}

// Renames a finished temp file over the target. If the move fails, the temp file is deleted and
// the target stays as it was. The contents are not flushed here, so that belongs before the call.
bool CommitTemp(const std::string& tmp, const std::string& path, std::string* err) {
  Utf16Ptr wtmp(tmp), wpath(path);
  DWORD code = ERROR_INVALID_NAME;
  if (wtmp.get() && wpath.get()) {
    if (MoveFileExW(wtmp, wpath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
    // Read before DeleteFileW, which could replace the reason for the failed move.
    code = GetLastError();
    DeleteFileW(wtmp);
  }
  if (err) *err = OpErr("rename", path, code);
  return false;
}

// Copies instead of moving, so the original stays in place. An older ".bad" copy is overwritten,
// and false tells the caller that no new copy was made.
bool KeepBadCopy(const std::string& path, std::string* err) {
  std::string bad = path + ".bad";
  Utf16Ptr wpath(path), wbad(bad);
  if (!wpath.get() || !wbad.get() || !CopyFileW(wpath, wbad, FALSE)) {
    DWORD code = wpath.get() && wbad.get() ? GetLastError() : DWORD(ERROR_INVALID_NAME);
    std::string e = OpErr("copy", path, code);
    logInfo("无法解析的文件未能另存，保留原文件不覆盖: %s", e);
    if (err) *err = e;
    return false;
  }
  logInfo("文件无法解析，已另存为 %s", bad);
  return true;
}

bool HandleFinalPath(void* handle, std::string* out, std::string* err) {
  std::wstring buf(MAX_PATH, L'\0');
  // The needed size can change between calls if the file is renamed meanwhile, so the query is
  // repeated, but at most three times.
  for (int tries = 0; tries < 3; ++tries) {
    DWORD n = GetFinalPathNameByHandleW(handle, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      if (err) *err = "GetFinalPathNameByHandle: " + SysErrText(GetLastError());
      return false;
    }
    // On success n leaves out the terminating null and is below the buffer size; otherwise it is
    // the size required, null included.
    if (n < buf.size()) {
      buf.resize(n);
      std::wstring_view v = buf;
      // The UNC form is tested first because it also begins with the shorter prefix:
      // "\\?\UNC\srv\x" becomes "\\srv\x", and "\\?\C:\a" becomes "C:\a".
      if (v.substr(0, 8) == L"\\\\?\\UNC\\") {
        *out = "\\\\" + Narrow(v.substr(8));
      } else if (v.substr(0, 4) == L"\\\\?\\") {
        *out = Narrow(v.substr(4));
      } else {
        *out = Narrow(v);
      }
      return true;
    }
    buf.assign(n + 1, L'\0');  // n is the size the answer needs
  }
  if (err) *err = "GetFinalPathNameByHandle: path keeps growing";
  return false;
}

unsigned long HandleLinkCount(void* handle) {
  // The standard information, not GetFileInformationByHandle: that one also
  // asks for the volume's serial number, a millisecond per call under Wine.
  FILE_STANDARD_INFO si{};
  // 0 stands for a failed query.
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &si, sizeof si)) return 0;
  return si.NumberOfLinks;
}

// Resolves the folder but not the entry itself, so a link keeps its own name. If C:\in leads to
// D:\data, "C:\in\a.txt" gives "D:\data\a.txt".
bool EntryOwnPath(const std::string& path, std::string* out, std::string* err) {
  std::string p = path;
  while (p.size() > 3 && (p.back() == '\\' || p.back() == '/')) p.pop_back();
  // The trimming above stops at three characters, so "C:\" keeps its separator; nothing follows
  // it, and a drive root is refused here.
  size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos || cut + 1 >= p.size()) {
    if (err) *err = "no folder in path " + path;
    return false;
  }
  // The entry's own listing: its long name, never its target's.
  WIN32_FIND_DATAW fd;
  HANDLE fh = FindFirstFileExW(Widen(p).c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, 0);
  if (fh == INVALID_HANDLE_VALUE) {
    if (err) *err = OpErr("find", p, GetLastError());
    return false;
  }
  FindClose(fh);
  std::string parent = p.substr(0, cut);
  if (parent.size() == 2 && parent[1] == ':') parent += '\\';  // "C:" alone is the working folder of C
  HANDLE dh =
      CreateFileW(Widen(parent).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dh == INVALID_HANDLE_VALUE) {
    if (err) *err = OpErr("open", parent, GetLastError());
    return false;
  }
  std::string dir;
  bool ok = HandleFinalPath(dh, &dir, err);
  CloseHandle(dh);
  if (!ok) return false;
  // A drive root already ends in a backslash, while other folders come back without one.
  if (!dir.empty() && dir.back() != '\\') dir += '\\';
  *out = dir + Narrow(fd.cFileName);
  return true;
}

// Compares spelling only, without touching the disk: "C:/Data/" equals "c:\data". Links, short
// names and relative paths are not resolved.
bool SamePath(std::string_view a, std::string_view b) {
  auto norm = [](std::string_view s) {
    std::wstring w = Widen(s);
    std::replace(w.begin(), w.end(), L'/', L'\\');
    if (!w.empty()) CharLowerBuffW(w.data(), DWORD(w.size()));
    // One trailing separator is dropped, but a lone backslash is kept so that it does not become
    // empty.
    if (w.size() > 1 && w.back() == L'\\') w.pop_back();
    return w;
  };
  return norm(a) == norm(b);
}

}  // namespace hx
