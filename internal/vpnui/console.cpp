/*
 * Attaches a window program to its parent's console and writes UTF-8 text to whatever standard
 * output then is; setupConsoleOut goes first, as writeOut looks the handle up at each call.
 */
#include "internal/vpnui/console.h"

#include <windows.h>

#include "frame/text.h"

namespace hx::vpnui {

void setupConsoleOut() {
  auto usable = [](DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
  };
  bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
  if (out && err) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    // A stream that was usable before attaching keeps its handle, so redirected output survives.
    if ((which == STD_OUTPUT_HANDLE ? out : err)) continue;
    HANDLE h =
        CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) SetStdHandle(which, h);
  }
}

void writeOut(std::string_view text) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  DWORD n = 0;
  // A console takes UTF-16 here, independent of its code page; files and pipes get the bytes
  // unchanged.
  if (GetFileType(h) == FILE_TYPE_CHAR) {
    std::wstring w = Widen(text);
    WriteConsoleW(h, w.c_str(), DWORD(w.size()), &n, nullptr);
  } else {
    WriteFile(h, text.data(), DWORD(text.size()), &n, nullptr);
  }
}

}  // namespace hx::vpnui
