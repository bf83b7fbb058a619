#include "cmd/hx-box/stopgap.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "frame/text.h"

namespace hx::box::stopgap {
namespace {

std::mutex logMu;
HANDLE logFile = nullptr;

std::string trimBlank(const std::string& s) { return std::string(hx::TrimSpace(s)); }

// Reads "[+-]digits[.digits][e[+-]digits]" from the start; false when no digit.
bool numberPrefix(const std::string& s, double* out) {
  size_t i = 0, n = s.size();
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (!digits) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
    size_t k = j;
    while (k < n && isdigit(static_cast<unsigned char>(s[k]))) ++k;
    if (k > j) i = k;
  }
  *out = std::strtod(s.substr(0, i).c_str(), nullptr);
  return true;
}

}  // namespace

void logLine(const std::string& msg) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char head[32];
  std::snprintf(head, sizeof head, "%04d/%02d/%02d %02d:%02d:%02d ", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                t.wSecond);
  std::string line = head + msg;
  if (line.empty() || line.back() != '\n') line += '\n';
  std::lock_guard<std::mutex> lk(logMu);
  HANDLE h = logFile ? logFile : GetStdHandle(STD_ERROR_HANDLE);
  if (!h || h == INVALID_HANDLE_VALUE) return;
  DWORD put = 0;
  WriteFile(h, line.data(), DWORD(line.size()), &put, nullptr);
}

bool openLogFile(const std::string& path) {
  HANDLE h = CreateFileW(hx::Widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  std::lock_guard<std::mutex> lk(logMu);
  logFile = h;
  return true;
}

std::string parseDurFlag(const std::string& text, int64_t def, int64_t* out) {
  std::string t = trimBlank(text);
  if (t.empty()) {
    *out = def;
    return "";
  }
  std::string low = hx::ToLowerASCII(t);
  double v = 0;
  char unit = low.back();
  if (low.size() >= 2 && (unit == 's' || unit == 'm' || unit == 'h') &&
      numberPrefix(low.substr(0, low.size() - 1), &v)) {
    double mult = unit == 's' ? 1e9 : unit == 'm' ? 60e9 : 3600e9;
    *out = int64_t(std::trunc(v * mult));
    return "";
  }
  if (numberPrefix(low, &v) && v > 0) {
    *out = int64_t(std::trunc(v * 60e9));
    return "";
  }
  return "时长应为分钟数或带 s/m/h 后缀，收到: " + hx::Quote(t);
}

std::string fmtDur(int64_t ns) {
  int64_t secs = int64_t(std::trunc(double(ns) / 1e9 + 0.5));
  if (secs > 59 && secs % 60 == 0) return std::to_string(secs / 60) + " 分钟";
  if (secs > 59) return std::to_string(secs / 60) + " 分 " + std::to_string(secs % 60) + " 秒";
  return std::to_string(secs) + " 秒";
}

void aiWriteLine(const std::string& text) {
  std::string line = text + "\r\n";
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD type = (h && h != INVALID_HANDLE_VALUE) ? GetFileType(h) : FILE_TYPE_UNKNOWN;
  DWORD put = 0;
  if (type == FILE_TYPE_CHAR) {
    std::wstring w = hx::Widen(line);
    WriteConsoleW(h, w.c_str(), DWORD(w.size()), &put, nullptr);
    return;
  }
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
    WriteFile(h, line.data(), DWORD(line.size()), &put, nullptr);
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE con = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (con == INVALID_HANDLE_VALUE) return;
  std::wstring w = hx::Widen(line);
  WriteConsoleW(con, w.c_str(), DWORD(w.size()), &put, nullptr);
  CloseHandle(con);
}

std::string errMsg(const std::string& err) {
  std::string t = trimBlank(err);
  if (t.empty()) return "";
  std::string m = hx::ToLowerASCII(t);
  auto has = [&](const char* s) { return m.find(s) != std::string::npos; };
  if (has("permission denied") || has("access is denied")) return "没有访问权限（文件可能只读、被占用，或需要管理员权限）";
  if (has("file exists") || has("already exists")) return "目标已存在（请换个名称或先删除原文件）";
  if (has("no such file") || has("cannot find")) return "文件不存在（可能已被移动或删除）";
  if (has("is a directory")) return "目标是文件夹，不能按文件操作";
  if (has("dial tcp") || has("connection refused")) return "连接失败（目标服务未启动或端口不通）";
  if (has("no such host")) return "无法解析主机名（请检查网络连接）";
  if (has("i/o timeout") || has("timeout")) return "操作超时（网络或磁盘响应过慢）";
  if (has("not found")) return "未找到目标内容";
  if (has("the handle is invalid") || has("invalid handle")) return "操作对象已失效（窗口或文件可能已关闭）";
  if (has("not enough space") || has("disk full")) return "磁盘空间不足";
  std::wstring w = hx::Widen(t);
  for (wchar_t c : w)
    if (c >= 0x4E00 && c <= 0x9FFF) return t;
  logLine("操作失败（原始错误）: " + t);
  return "操作失败（详情见日志）";
}

void* createAppIcon(void* module) {
  HINSTANCE inst = static_cast<HINSTANCE>(module);
  if (HICON h = LoadIconW(inst, MAKEINTRESOURCEW(1))) return h;
  BYTE andMask[32];
  memset(andMask, 0xFF, sizeof andMask);
  BYTE color[16 * 16 * 4];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      bool white = ((x - 8) * (x - 8) + (y - 8) * (y - 8) <= 36 && y <= 10) || ((y == 12 || y == 13) && x >= 5 && x <= 10);
      BYTE* p = color + (y * 16 + x) * 4;
      p[0] = white ? 255 : 255;  // blue
      p[1] = white ? 255 : 92;   // green
      p[2] = white ? 255 : 124;  // red
      p[3] = 255;
    }
  return CreateIcon(inst, 16, 16, 1, 32, andMask, color);
}

FlagResult parseFlags(const std::vector<std::string>& args, const std::vector<FlagSpec>& specs) {
  FlagResult r;
  auto find = [&](const std::string& n) -> const FlagSpec* {
    for (const auto& s : specs)
      if (s.name == n) return &s;
    return nullptr;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') break;  // first non-flag word ends the flags
    size_t dashes = a[1] == '-' ? 2 : 1;
    if (dashes == 2 && a.size() == 2) break;  // "--"
    std::string name = a.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      r.error = "bad flag syntax: " + a;
      return r;
    }
    std::string value;
    bool hasValue = false;
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    if (name == "h" || name == "help") {
      r.help = true;
      return r;
    }
    const FlagSpec* spec = find(name);
    if (!spec) {
      r.error = "flag provided but not defined: -" + name;
      return r;
    }
    if (spec->isSwitch) {
      if (hasValue) {
        std::string v = hx::ToLowerASCII(value);
        if (v == "1" || v == "t" || v == "true") value = "true";
        else if (v == "0" || v == "f" || v == "false") value = "false";
        else {
          r.error = "invalid boolean value \"" + value + "\" for -" + name;
          return r;
        }
      } else {
        value = "true";
      }
    } else if (!hasValue) {
      if (i + 1 >= args.size()) {
        r.error = "flag needs an argument: -" + name;
        return r;
      }
      value = args[++i];
    }
    r.values[name] = value;
  }
  return r;
}

std::string flagUsage(const std::string& prog, const std::vector<FlagSpec>& specs) {
  std::string u = "Usage of " + prog + ":\n";
  for (const auto& s : specs) u += "  -" + s.name + (s.isSwitch ? "" : " string") + "\n    \t" + s.usage + "\n";
  return u;
}

}  // namespace hx::box::stopgap
