/*
 * Words errors for people and for logs. SysErrText gives a Win32 code a stable English wording,
 * errMsg recognises fragments of such wordings and answers in Chinese, and SysMessage gives the
 * system's own text instead. A message usually reaches errMsg after a caller has put its own words
 * in front, which is why matching looks for fragments and not for whole texts.
 */
#include "frame/errmsg.h"

#include <windows.h>

#include "frame/log.h"
#include "frame/text.h"

namespace hx {
namespace {

// Looks for the three-byte UTF-8 form of an ideograph at each byte offset. Full-width punctuation
// such as U+FF0C starts with EF and does not count.
bool HasHan(std::string_view s) {
  // U+4E00..U+9FFF is E4 B8 80 .. E9 BF BF in UTF-8.
  for (size_t i = 0; i + 2 < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0xE4 || c > 0xE9) continue;
    unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
    unsigned char c2 = static_cast<unsigned char>(s[i + 2]);
    if ((c1 & 0xC0) != 0x80 || (c2 & 0xC0) != 0x80) continue;
    // E4 also leads characters below U+4E00: U+4DFF is E4 B7 BF, so a second byte under B8 is
    // passed over.
    if (c == 0xE4 && c1 < 0xB8) continue;
    return true;
  }
  return false;
}

}  // namespace

std::string errMsg(std::string_view message) {
  if (message.empty()) return {};
  std::string_view t = TrimSpace(message);
  std::string low = ToLowerASCII(t);
  // Fragments are compared with the lowercased text, so the ones in the table must be lowercase
  // themselves.
  auto has = [&](const char* frag) { return low.find(frag) != std::string::npos; };
  static const struct {
    const char* a;
    const char* b;
    const char* text;
  } rows[] = {
      {"permission denied", "access is denied", "没有访问权限（文件可能只读、被占用，或需要管理员权限）"},
      {"file exists", "already exists", "目标已存在（请换个名称或先删除原文件）"},
      {"no such file", "cannot find", "文件不存在（可能已被移动或删除）"},
      {"is a directory", nullptr, "目标是文件夹，不能按文件操作"},
      {"dial tcp", "connection refused", "连接失败（目标服务未启动或端口不通）"},
      {"no such host", nullptr, "无法解析主机名（请检查网络连接）"},
      {"i/o timeout", "timeout", "操作超时（网络或磁盘响应过慢）"},
      {"not found", nullptr, "未找到目标内容"},
      {"the handle is invalid", "invalid handle", "操作对象已失效（窗口或文件可能已关闭）"},
      {"not enough space", "disk full", "磁盘空间不足"},
  };
  // The first matching row wins, so order matters: "dial tcp: i/o timeout" reads as a failed
  // connection, not as a timeout. The table also comes before the ideograph test, so a Chinese
  // message holding "timeout" is replaced by the row's text.
  for (const auto& r : rows) {
    if (has(r.a) || (r.b && has(r.b))) return r.text;
  }
  if (HasHan(t)) return std::string(t);
  logInfo("操作失败（原始错误）: %s", message);
  return "操作失败（详情见日志）";
}

std::string SysMessage(unsigned long code) {
  wchar_t* buf = nullptr;
  // The system allocates the buffer and LocalFree must release it. Inserts are ignored because no
  // arguments are passed for placeholders such as %1.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s = n ? Narrow(std::wstring_view(buf, n)) : Format("error %d", int(code));
  if (buf) LocalFree(buf);
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

std::string SysErrText(unsigned long code) {
  // The common codes in the words of an English Windows, which errMsg's table
  // is written against; Wine's own texts for them differ ("File not found.").
  static const struct {
    unsigned long code;
    const char* text;
  } known[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
      {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
      {ERROR_ACCESS_DENIED, "Access is denied."},
      {ERROR_INVALID_HANDLE, "The handle is invalid."},
      {ERROR_SHARING_VIOLATION, "The process cannot access the file because it is being used by another process."},
      {ERROR_FILE_EXISTS, "The file exists."},
      {ERROR_DISK_FULL, "There is not enough space on the disk."},
      {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
      {ERROR_DIRECTORY, "The directory name is invalid."},
      {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
      {10060,
       "A connection attempt failed because the connected party did not properly respond after a period "
       "of time, or established connection failed because connected host has failed to respond."},
      {10061, "No connection could be made because the target machine actively refused it."},
  };
  for (const auto& k : known)
    if (k.code == code) return k.text;
  wchar_t buf[512];
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_IGNORE_INSERTS;
  // US English is asked for first, then whatever language the system picks. A message too long for
  // the buffer makes the call return 0, just like an unknown code.
  DWORD n = FormatMessageW(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buf, 512, nullptr);
  if (n == 0) n = FormatMessageW(flags, nullptr, code, 0, buf, 512, nullptr);
  if (n == 0) return "winapi error #" + std::to_string(code);
  while (n > 0 && (buf[n - 1] == L'\n' || buf[n - 1] == L'\r')) --n;
  return Narrow(std::wstring_view(buf, n));
}

}  // namespace hx
