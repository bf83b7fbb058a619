/*
 * Writes a line to the output the process has, supplies an icon, and parses and describes
 * command-line flags. These jobs share no state; the flag functions work from the same FlagSpec
 * list, one to check the words and the other to print the help.
 */
#include "cmd/hx-box/stopgap.h"

#include <windows.h>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "frame/text.h"

namespace hx::box::stopgap {

void aiWriteLine(const std::string& text) {
  std::string line = text + "\r\n";
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  // A missing handle may be null or INVALID_HANDLE_VALUE; both lead to the parent's console below.
  DWORD type = (h && h != INVALID_HANDLE_VALUE) ? GetFileType(h) : FILE_TYPE_UNKNOWN;
  DWORD put = 0;
  if (type == FILE_TYPE_CHAR) {
    // A console gets wide text, which does not depend on its code page; files and pipes get the
    // bytes unchanged.
    std::wstring w = hx::Widen(line);
    WriteConsoleW(h, w.c_str(), DWORD(w.size()), &put, nullptr);
    return;
  }
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
    WriteFile(h, line.data(), DWORD(line.size()), &put, nullptr);
    return;
  }
  // Fails when the parent has no console; the line is then dropped.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE con = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
  if (con == INVALID_HANDLE_VALUE) return;
  std::wstring w = hx::Widen(line);
  WriteConsoleW(con, w.c_str(), DWORD(w.size()), &put, nullptr);
  CloseHandle(con);
}

// Resource 1 is preferred; the drawn 16 × 16 icon serves when it cannot be loaded.
void* createAppIcon(void* module) {
  HINSTANCE inst = static_cast<HINSTANCE>(module);
  if (HICON h = LoadIconW(inst, MAKEINTRESOURCEW(1))) return h;
  // One bit per pixel: 16 rows of 2 bytes.
  BYTE andMask[32];
  memset(andMask, 0xFF, sizeof andMask);
  BYTE color[16 * 16 * 4];
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // A disc of radius 6 around (8, 8), cut off below row 10, and a bar in rows 12 and 13. (8,
      // 2) gives 36 and is white; (8, 11) gives 9 but lies past the cut, so row 11 separates the
      // two shapes.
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
    // A lone "-" is too short to be a flag and ends them as well.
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
    // The first "=" splits: "-a=b=c" gives a the value "b=c", and "-a=" gives it an empty one,
    // which still counts as given.
    if (size_t eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name = name.substr(0, eq);
      hasValue = true;
    }
    // Tested before the specs, so a spec named "h" or "help" is never reached.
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
      // The next word is taken whatever it looks like: "-name -x" sets name to "-x". Switches do
      // not take one, so in "-s false" the word "false" ends the flags.
      value = args[++i];
    }
    // A repeated flag keeps its last value.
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
