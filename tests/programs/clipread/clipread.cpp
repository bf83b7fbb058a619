// Test-only clipboard reader: writes the clipboard's "HTML Format" bytes to
// <dir>\html.bin and its Unicode text as UTF-8 to <dir>\text.bin (a missing
// flavour leaves no file). Exit 1 when the clipboard cannot be opened.
#include <windows.h>

#include <string>

namespace {

void save(const std::wstring& path, const void* p, size_t n) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD w = 0;
  WriteFile(h, p, DWORD(n), &w, nullptr);
  CloseHandle(h);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  std::wstring dir = argv[1];
  bool open = false;
  for (int i = 0; i < 20 && !open; i++) {
    if (i) Sleep(100);
    open = OpenClipboard(nullptr);
  }
  if (!open) return 1;
  UINT fmt = RegisterClipboardFormatW(L"HTML Format");
  if (HANDLE h = GetClipboardData(fmt)) {
    const char* p = static_cast<const char*>(GlobalLock(h));
    if (p) save(dir + L"\\html.bin", p, GlobalSize(h));
    GlobalUnlock(h);
  }
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(h));
    if (p) {
      int n = WideCharToMultiByte(CP_UTF8, 0, p, -1, nullptr, 0, nullptr, nullptr);
      std::string s(size_t(n > 0 ? n - 1 : 0), '\0');
      WideCharToMultiByte(CP_UTF8, 0, p, -1, s.data(), n, nullptr, nullptr);
      save(dir + L"\\text.bin", s.data(), s.size());
    }
    GlobalUnlock(h);
  }
  CloseClipboard();
  return 0;
}
