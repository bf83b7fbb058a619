// cliptool put FORMAT=FILE ...   empties the clipboard and puts each file's
//                                bytes under its format (a number or a
//                                registered name); FILE may be empty ("")
// cliptool get FORMAT OUT        writes the format's bytes to OUT; exit 1
//                                when the format is absent
// cliptool formats               prints the available formats, one a line:
//                                number and registered name
// cliptool seq                   prints the clipboard sequence number
// cliptool hotkey                presses Ctrl+Alt+V as the keyboard would
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/file.h"
#include "frame/text.h"

namespace {

UINT formatOf(const std::string& s) {
  if (!s.empty() && hx::AllDigits(s)) return UINT(std::stoul(s));
  return RegisterClipboardFormatW(hx::Widen(s).c_str());
}

bool openRetry() {
  for (int i = 0; i < 40; i++) {
    if (OpenClipboard(nullptr)) return true;
    Sleep(25);
  }
  return false;
}

void out(const std::string& s) {
  DWORD n;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), DWORD(s.size()), &n, nullptr);
}

int put(const std::vector<std::string>& args) {
  std::vector<std::pair<UINT, std::string>> items;
  for (const std::string& a : args) {
    size_t eq = a.find('=');
    if (eq == std::string::npos) return 2;
    std::string bytes;
    std::string file = a.substr(eq + 1);
    if (!file.empty() && !hx::ReadFileBytes(file, &bytes)) {
      out("cannot read " + file + "\n");
      return 1;
    }
    items.push_back({formatOf(a.substr(0, eq)), bytes});
  }
  if (!openRetry()) return 1;
  EmptyClipboard();
  for (auto& [fmt, bytes] : items) {
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
    void* p = GlobalLock(h);
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    GlobalUnlock(h);
    if (!SetClipboardData(fmt, h)) {
      CloseClipboard();
      return 1;
    }
  }
  CloseClipboard();
  return 0;
}

int get(const std::string& fmtName, const std::string& path) {
  UINT fmt = formatOf(fmtName);
  if (!openRetry()) return 1;
  HANDLE h = GetClipboardData(fmt);
  std::string bytes;
  if (h) {
    void* p = GlobalLock(h);
    if (p) bytes.assign(static_cast<const char*>(p), GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  if (!h) return 1;
  return hx::WriteFileAtomic(path, bytes) ? 0 : 1;
}

int formats() {
  if (!openRetry()) return 1;
  std::string s;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
    wchar_t name[256] = {0};
    GetClipboardFormatNameW(f, name, 255);
    s += std::to_string(f) + " " + hx::Narrow(name) + "\n";
  }
  CloseClipboard();
  out(s);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> a;
  for (int i = 1; i < argc; i++) a.push_back(hx::Narrow(argv[i]));
  if (a.empty()) return 2;
  if (a[0] == "put") return put({a.begin() + 1, a.end()});
  if (a[0] == "get" && a.size() == 3) return get(a[1], a[2]);
  if (a[0] == "formats") return formats();
  if (a[0] == "hotkey") {
    WORD keys[] = {VK_CONTROL, VK_MENU, 'V'};
    INPUT in[6] = {};
    for (int i = 0; i < 3; i++) {
      in[i].type = in[5 - i].type = INPUT_KEYBOARD;
      in[i].ki.wVk = in[5 - i].ki.wVk = keys[i];
      in[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    return SendInput(6, in, sizeof(INPUT)) == 6 ? 0 : 1;
  }
  if (a[0] == "seq") {
    out(std::to_string(GetClipboardSequenceNumber()) + "\n");
    return 0;
  }
  return 2;
}
