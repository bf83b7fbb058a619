/*
 * Decides whether the layout audit runs and appends its text to a log file. The switch is an
 * environment variable that counts as on when it trims to "1"; each write works out the log path
 * again, creating its folder if needed.
 */
#include <windows.h>

#include <cstdio>

#include "frame/text.h"
#include "hxui/layout_audit.h"

namespace hxui {
namespace {

std::wstring envVar(const wchar_t* name) {
  // The first call returns the size with the closing null, the second the length without it, so
  // "1" gives 2, then 1, and the resize drops the spare character.
  DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
  if (n == 0) return {};
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(name, v.data(), n);
  v.resize(n);
  return v;
}

}  // namespace

// Read once: the audit is on or off for the whole life of the process.
bool AuditEnabled() {
  static const bool on = parseAuditFlag(hx::Narrow(envVar(L"HXUI_LAYOUT_DEBUG")));
  return on;
}

bool parseAuditFlag(std::string_view value) { return hx::TrimSpace(value) == "1"; }

std::wstring layoutLogPath() {
  std::wstring base = envVar(L"LOCALAPPDATA");
  if (base.empty()) {
    wchar_t tmp[MAX_PATH + 1];
    DWORD n = GetTempPathW(MAX_PATH + 1, tmp);
    base.assign(tmp, n);
  }
  while (!base.empty() && (base.back() == L'\\' || base.back() == L'/')) base.pop_back();
  std::wstring dir = base + L"\\hxui";
  // CreateDirectoryW makes one level at a time, so the parent comes first; a folder that already
  // exists just fails here, harmlessly.
  CreateDirectoryW(base.c_str(), nullptr);
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"\\layout-audit.log";
}

void writeLog(std::string_view text) {
  HANDLE f = CreateFileW(layoutLogPath().c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &put, nullptr);
  CloseHandle(f);
}

std::string auditTimestamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  return buf;
}

}  // namespace hxui
