// Test-only window probe for the end-to-end suites: finds top-level windows by
// class (and optionally title), prints them as JSON lines, and posts or sends
// messages to them, so a test can drive a program as a person would.
//
//   wininfo list                              every top-level window
//   wininfo find <class> [title]              the first match, exit 1 when none
//   wininfo post <class> <msg> <wparam> <lparam>
//   wininfo send <class> <msg> <wparam> <lparam>
//   wininfo close <class> [title]             WM_CLOSE to every match
//   wininfo click <class> <x> <y>             left click at client point
//   wininfo keys <class> <key>...             brings the window forward and types:
//                                             tab, shift+tab, enter, esc, pgdn, end, down, up,
//                                             ctrl+a, ctrl+z, or text:<characters>
//   wininfo focus <class>                     the focused window of that window's
//                                             thread: its class, its toolkit control's
//                                             position and size in the window, text and selection
//   wininfo ping <class>                      milliseconds until the window answered a
//                                             sent WM_NULL (-1 after 5 s without answer)
//   wininfo clip <file>                       puts the UTF-8 file's text on the clipboard
//   wininfo clipread                          the clipboard's text as UTF-8 hex and the
//                                             names of its registered formats, one JSON
//                                             line; {"hex":null,...} when it holds no text
//   wininfo textlen <class> <x> <y>           text length of the edit control at that
//                                             client point (-1 when it does not answer)
//   wininfo texts <class> [title]             the texts the window's latest paint drew
//                                             (its own and its controls'), one JSON line
//                                             each with the window class and the colour;
//                                             only while the layout audit is on
//   wininfo children <class>                  every control of the window, one JSON line each
//   wininfo press <class> <text>              a left click in the middle of the window's visible
//                                             control whose text is <text> (exit 1 when none)
//   wininfo workarea <class>                  the work area of the window's monitor
//   wininfo icon <class> [title]              the window's big and small icons (its own or its
//                                             class's, as the system finds them): their handles
//                                             and hashes of their pictures, and those of its
//                                             program file's first icon, each drawn at its size;
//                                             a hash is null where there is no icon or its
//                                             pixels cannot be read from here
//   wininfo hold                              keeps a hidden window until killed
//   wininfo bare                              shows a captioned window without an icon, titled
//                                             "wininfo bare", until killed: what Wine gives such
//                                             a window is its default icon
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <utility>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

std::string jsonText(const std::string& s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      o += '\\';
      o += char(c);
    } else if (c < 0x20) {
      char b[8];
      std::snprintf(b, sizeof b, "\\u%04x", c);
      o += b;
    } else o += char(c);
  }
  return o + "\"";
}

struct Win {
  HWND h;
  std::wstring cls, title;
};

std::vector<Win> topLevel() {
  std::vector<Win> out;
  EnumWindows(
      [](HWND h, LPARAM p) -> BOOL {
        wchar_t cls[256] = {}, title[512] = {};
        GetClassNameW(h, cls, 256);
        InternalGetWindowText(h, title, 512);  // never waits on a busy window
        reinterpret_cast<std::vector<Win>*>(p)->push_back({h, cls, title});
        return TRUE;
      },
      LPARAM(&out));
  return out;
}

std::vector<Win> matching(int argc, wchar_t** argv, int at) {
  std::vector<Win> out;
  for (auto& w : topLevel()) {
    if (argc > at && w.cls != argv[at]) continue;
    if (argc > at + 1 && w.title != argv[at + 1]) continue;
    out.push_back(w);
  }
  return out;
}

// Whether the window shows that standard scroll bar of its own.
bool barShown(HWND h, LONG which) {
  SCROLLBARINFO si{};
  si.cbSize = sizeof si;
  if (!GetScrollBarInfo(h, which, &si)) return false;
  return !(si.rgstate[0] & (STATE_SYSTEM_INVISIBLE | STATE_SYSTEM_OFFSCREEN));
}

void print(const Win& w) {
  RECT r{};
  GetWindowRect(w.h, &r);
  RECT c{};
  GetClientRect(w.h, &c);
  POINT o{0, 0};
  ClientToScreen(w.h, &o);
  DWORD pid = 0;
  GetWindowThreadProcessId(w.h, &pid);
  std::printf(
      "{\"hwnd\":%llu,\"class\":%s,\"title\":%s,\"pid\":%lu,\"visible\":%s,\"left\":%ld,\"top\":%ld,\"right\":%ld,\"bottom\":%ld,"
      "\"client_left\":%ld,\"client_top\":%ld,\"client_width\":%ld,\"client_height\":%ld,\"owner\":%llu,"
      "\"style\":%lu,\"exstyle\":%lu,\"hscroll\":%s,\"vscroll\":%s}\n",
      (unsigned long long)(uintptr_t)w.h, jsonText(utf8(w.cls)).c_str(), jsonText(utf8(w.title)).c_str(),
      (unsigned long)pid, IsWindowVisible(w.h) ? "true" : "false", r.left, r.top, r.right, r.bottom, o.x, o.y, c.right,
      c.bottom, (unsigned long long)(uintptr_t)GetWindow(w.h, GW_OWNER),
      (unsigned long)GetWindowLongPtrW(w.h, GWL_STYLE), (unsigned long)GetWindowLongPtrW(w.h, GWL_EXSTYLE),
      barShown(w.h, OBJID_HSCROLL) ? "true" : "false", barShown(w.h, OBJID_VSCROLL) ? "true" : "false");
}

long long num(const wchar_t* s) { return std::wcstoll(s, nullptr, 0); }

INPUT keyInput(WORD vk, bool up, WORD scan = 0, DWORD flags = 0) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = vk;
  in.ki.wScan = scan;
  in.ki.dwFlags = flags | (up ? KEYEVENTF_KEYUP : 0);
  return in;
}

// One key spec as key presses: modifiers down, the key, modifiers up.
std::vector<INPUT> keySpec(const std::wstring& spec) {
  std::vector<INPUT> out;
  if (spec.rfind(L"text:", 0) == 0) {
    for (wchar_t c : spec.substr(5)) {
      out.push_back(keyInput(0, false, WORD(c), KEYEVENTF_UNICODE));
      out.push_back(keyInput(0, true, WORD(c), KEYEVENTF_UNICODE));
    }
    return out;
  }
  std::vector<WORD> mods;
  std::wstring rest = spec;
  for (auto [name, vk] : {std::pair{L"ctrl+", WORD(VK_CONTROL)}, std::pair{L"shift+", WORD(VK_SHIFT)}})
    if (rest.rfind(name, 0) == 0) {
      mods.push_back(vk);
      rest = rest.substr(std::wcslen(name));
    }
  WORD vk = rest == L"tab"     ? VK_TAB
            : rest == L"enter" ? VK_RETURN
            : rest == L"esc"   ? VK_ESCAPE
            : rest == L"pgdn"  ? VK_NEXT
            : rest == L"end"   ? VK_END
            : rest == L"down"  ? VK_DOWN
            : rest == L"up"    ? VK_UP
            : rest.size() == 1 ? WORD(towupper(rest[0]))
                               : 0;
  if (!vk) return out;
  for (WORD m : mods) out.push_back(keyInput(m, false));
  out.push_back(keyInput(vk, false));
  out.push_back(keyInput(vk, true));
  for (auto it = mods.rbegin(); it != mods.rend(); ++it) out.push_back(keyInput(*it, true));
  return out;
}

GUITHREADINFO guiOf(HWND h) {
  GUITHREADINFO gi{};
  gi.cbSize = sizeof gi;
  GetGUIThreadInfo(GetWindowThreadProcessId(h, nullptr), &gi);
  return gi;
}

int cmdList(int, wchar_t**) {
  for (auto& w : topLevel()) print(w);
  return 0;
}

int cmdFind(int argc, wchar_t** argv) {
  auto m = matching(argc, argv, 2);
  if (m.empty()) return 1;
  print(m.front());
  return 0;
}

int cmdPostSend(int, wchar_t** argv) {
  std::wstring cmd = argv[1];
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  UINT msg = UINT(num(argv[3]));
  WPARAM wp = WPARAM(num(argv[4]));
  LPARAM lp = LPARAM(num(argv[5]));
  if (cmd == L"post") return PostMessageW(h, msg, wp, lp) ? 0 : 1;
  DWORD_PTR res = 0;
  if (!SendMessageTimeoutW(h, msg, wp, lp, SMTO_ABORTIFHUNG, 5000, &res)) return 1;
  std::printf("%lld\n", (long long)res);
  return 0;
}

int cmdClose(int argc, wchar_t** argv) {
  auto m = matching(argc, argv, 2);
  for (auto& w : m) PostMessageW(w.h, WM_CLOSE, 0, 0);
  return m.empty() ? 1 : 0;
}

int cmdClick(int, wchar_t** argv) {
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  POINT p{LONG(num(argv[3])), LONG(num(argv[4]))};
  HWND target = ChildWindowFromPointEx(h, p, CWP_SKIPINVISIBLE);
  if (!target) target = h;
  if (target != h) MapWindowPoints(h, target, &p, 1);
  LPARAM lp = MAKELPARAM(p.x, p.y);
  SendMessageW(target, WM_MOUSEMOVE, 0, lp);
  SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  SendMessageW(target, WM_LBUTTONUP, 0, lp);
  return 0;
}

int cmdCursor(int, wchar_t** argv) {
  // Puts the pointer at a screen point, for code that asks where it is.
  return SetCursorPos(int(num(argv[2])), int(num(argv[3]))) ? 0 : 1;
}

int cmdType(int, wchar_t** argv) {
  // Replaces the text of the edit box at the point by typing, one character
  // right after the other as a quick typist would.
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  POINT p{LONG(num(argv[3])), LONG(num(argv[4]))};
  ClientToScreen(h, &p);
  HWND target = h;
  for (;;) {
    POINT c = p;
    ScreenToClient(target, &c);
    HWND child = ChildWindowFromPointEx(target, c, CWP_SKIPINVISIBLE);
    if (!child || child == target) break;
    target = child;
  }
  if (target == h) return 1;
  SendMessageW(target, EM_SETSEL, 0, -1);
  for (const wchar_t* c = argv[5]; *c; ++c) SendMessageW(target, WM_CHAR, WPARAM(*c), 1);
  return 0;
}

int cmdKeys(int argc, wchar_t** argv) {
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  DWORD me = GetCurrentThreadId(), them = GetWindowThreadProcessId(h, nullptr);
  AttachThreadInput(me, them, TRUE);
  SetForegroundWindow(h);
  if (!guiOf(h).hwndFocus) SetFocus(h);
  AttachThreadInput(me, them, FALSE);
  for (int i = 3; i < argc; i++) {
    std::vector<INPUT> in = keySpec(argv[i]);
    if (in.empty()) {
      std::fprintf(stderr, "wininfo: unknown key\n");
      return 2;
    }
    SendInput(UINT(in.size()), in.data(), sizeof(INPUT));
    Sleep(150);  // each key reaches the window before the next one
  }
  return 0;
}

int cmdFocus(int, wchar_t** argv) {
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  HWND f = guiOf(h).hwndFocus;
  if (!f) {
    std::printf("{\"class\":\"\"}\n");
    return 0;
  }
  wchar_t cls[64] = {};
  GetClassNameW(f, cls, 64);
  HWND control = f;
  if (std::wstring(cls) == L"Edit" && GetParent(f) && GetParent(f) != h) control = GetParent(f);
  RECT r{};
  GetWindowRect(control, &r);
  MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&r), 2);
  DWORD a = 0, b = 0;
  std::wstring text;
  if (std::wstring(cls) == L"Edit") {
    SendMessageTimeoutW(f, EM_GETSEL, WPARAM(&a), LPARAM(&b), SMTO_ABORTIFHUNG, 5000, nullptr);
    wchar_t buf[512] = {};
    SendMessageTimeoutW(f, WM_GETTEXT, 512, LPARAM(buf), SMTO_ABORTIFHUNG, 5000, nullptr);
    text = buf;
  }
  std::printf(
      "{\"class\":%s,\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld,\"text\":%s,\"sel\":[%lu,%lu],"
      "\"hwnd\":%llu,\"control\":%llu,\"root\":%llu}\n",
      jsonText(utf8(cls)).c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top, jsonText(utf8(text)).c_str(),
      (unsigned long)a, (unsigned long)b, (unsigned long long)(uintptr_t)f, (unsigned long long)(uintptr_t)control,
      (unsigned long long)(uintptr_t)GetAncestor(f, GA_ROOT));
  return 0;
}

int cmdPing(int, wchar_t** argv) {
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  LARGE_INTEGER f, a, b;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&a);
  DWORD_PTR res = 0;
  bool ok = SendMessageTimeoutW(h, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &res) != 0;
  QueryPerformanceCounter(&b);
  std::printf("%lld\n", ok ? (long long)((b.QuadPart - a.QuadPart) * 1000 / f.QuadPart) : -1LL);
  return 0;
}

int cmdClip(int, wchar_t** argv) {
  FILE* f = _wfopen(argv[2], L"rb");
  if (!f) return 1;
  std::string bytes;
  char buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.append(buf, n);
  std::fclose(f);
  int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), nullptr, 0);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, (size_t(n) + 1) * sizeof(wchar_t));
  auto* w = static_cast<wchar_t*>(GlobalLock(mem));
  MultiByteToWideChar(CP_UTF8, 0, bytes.data(), int(bytes.size()), w, n);
  w[n] = 0;
  GlobalUnlock(mem);
  if (!OpenClipboard(nullptr)) return 1;
  EmptyClipboard();
  bool ok = SetClipboardData(CF_UNICODETEXT, mem) != nullptr;
  CloseClipboard();
  return ok ? 0 : 1;
}

int cmdClipread(int, wchar_t**) {
  if (!OpenClipboard(nullptr)) return 1;
  std::string hex = "null";
  if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
    if (auto* w = static_cast<const wchar_t*>(GlobalLock(h))) {
      size_t n = GlobalSize(h) / sizeof(wchar_t);
      while (n > 0 && w[n - 1] == 0) n--;
      int len = WideCharToMultiByte(CP_UTF8, 0, w, int(n), nullptr, 0, nullptr, nullptr);
      std::string u(size_t(len), '\0');
      WideCharToMultiByte(CP_UTF8, 0, w, int(n), u.data(), len, nullptr, nullptr);
      GlobalUnlock(h);
      hex = "\"";
      for (unsigned char c : u) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
      }
      hex += "\"";
    }
  }
  std::string formats;
  for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f)) {
    wchar_t name[256];
    int n = GetClipboardFormatNameW(f, name, 256);
    if (n <= 0) continue;
    int len = WideCharToMultiByte(CP_UTF8, 0, name, n, nullptr, 0, nullptr, nullptr);
    std::string u(size_t(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, n, u.data(), len, nullptr, nullptr);
    formats += (formats.empty() ? "\"" : ",\"") + u + "\"";
  }
  CloseClipboard();
  std::printf("{\"hex\":%s,\"formats\":[%s]}\n", hex.c_str(), formats.c_str());
  return 0;
}

int cmdTextlen(int, wchar_t** argv) {
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  POINT p{LONG(num(argv[3])), LONG(num(argv[4]))};
  HWND c = h;
  for (int depth = 0; depth < 4; depth++) {  // down to the deepest child at the point
    POINT q = p;
    MapWindowPoints(h, c, &q, 1);
    HWND next = ChildWindowFromPointEx(c, q, CWP_SKIPINVISIBLE);
    if (!next || next == c) break;
    c = next;
  }
  DWORD_PTR len = 0;
  if (!SendMessageTimeoutW(c, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &len)) len = DWORD_PTR(-1);
  std::printf("%lld\n", (long long)(LONG_PTR)len);
  return 0;
}

int cmdChildren(int, wchar_t** argv) {
  // Every control of the window in creation order: class, text, rectangle
  // in the window's client coordinates, enabled and visible state.
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  std::vector<HWND> kids;
  EnumChildWindows(
      h,
      [](HWND c, LPARAM lp) -> BOOL {
        reinterpret_cast<std::vector<HWND>*>(lp)->push_back(c);
        return TRUE;
      },
      LPARAM(&kids));
  for (HWND c : kids) {
    wchar_t cls[64] = {}, text[512] = {};
    GetClassNameW(c, cls, 64);
    SendMessageTimeoutW(c, WM_GETTEXT, 512, LPARAM(text), SMTO_ABORTIFHUNG, 5000, nullptr);
    RECT r{};
    GetWindowRect(c, &r);
    MapWindowPoints(nullptr, h, reinterpret_cast<POINT*>(&r), 2);
    std::printf(
        "{\"class\":%s,\"text\":%s,\"x\":%ld,\"y\":%ld,\"w\":%ld,\"h\":%ld,\"enabled\":%s,"
        "\"visible\":%s,\"hwnd\":%llu,\"parent\":%llu,\"style\":%lu}\n",
        jsonText(utf8(cls)).c_str(), jsonText(utf8(text)).c_str(), r.left, r.top, r.right - r.left, r.bottom - r.top,
        IsWindowEnabled(c) ? "true" : "false", IsWindowVisible(c) ? "true" : "false", (unsigned long long)(uintptr_t)c,
        (unsigned long long)(uintptr_t)GetParent(c), (unsigned long)GetWindowLongPtrW(c, GWL_STYLE));
  }
  return 0;
}

int cmdPress(int, wchar_t** argv) {
  // A person's click on a button found by its label, wherever it sits among
  // the window's controls.
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  struct Find {
    const wchar_t* text;
    HWND hit;
  } find{argv[3], nullptr};
  EnumChildWindows(
      h,
      [](HWND c, LPARAM lp) -> BOOL {
        auto* f = reinterpret_cast<Find*>(lp);
        wchar_t text[512] = {};
        SendMessageTimeoutW(c, WM_GETTEXT, 512, LPARAM(text), SMTO_ABORTIFHUNG, 5000, nullptr);
        if (!IsWindowVisible(c) || std::wcscmp(text, f->text) != 0) return TRUE;
        f->hit = c;
        return FALSE;
      },
      LPARAM(&find));
  if (!find.hit) return 1;
  RECT r{};
  GetClientRect(find.hit, &r);
  LPARAM lp = MAKELPARAM(r.right / 2, r.bottom / 2);
  // Posted, not sent: a button that opens a modal dialog runs the dialog's
  // loop inside its click, and a sent click would wait for it to close.
  PostMessageW(find.hit, WM_MOUSEMOVE, 0, lp);
  PostMessageW(find.hit, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  PostMessageW(find.hit, WM_LBUTTONUP, 0, lp);
  return 0;
}

int cmdWorkArea(int, wchar_t** argv) {
  HWND h = FindWindowW(argv[2], nullptr);
  if (!h) return 1;
  MONITORINFO mi{};
  mi.cbSize = sizeof mi;
  if (!GetMonitorInfoW(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi)) return 1;
  std::printf("{\"left\":%ld,\"top\":%ld,\"right\":%ld,\"bottom\":%ld}\n", mi.rcWork.left, mi.rcWork.top,
              mi.rcWork.right, mi.rcWork.bottom);
  return 0;
}

// FNV-1a over the pixels of the icon drawn at side x side on black: two
// icons hash alike when they show the same picture at that size.
std::string iconHash(HICON icon, int side) {
  if (!icon) return "null";
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = side;
  bi.bmiHeader.biHeight = -side;  // top-down
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bmp) {
    DeleteDC(dc);
    return "null";
  }
  HGDIOBJ old = SelectObject(dc, bmp);
  std::memset(bits, 0, size_t(side) * side * 4);
  bool drawn = DrawIconEx(dc, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL) != 0;
  GdiFlush();
  unsigned long long h = 1469598103934665603ULL;
  const auto* p = static_cast<const unsigned char*>(bits);
  for (size_t i = 0; i < size_t(side) * side * 4; i++) h = (h ^ p[i]) * 1099511628211ULL;
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
  if (!drawn) return "null";
  char b[24];
  std::snprintf(b, sizeof b, "\"%016llx\"", h);
  return b;
}

int cmdIcon(int argc, wchar_t** argv) {
  // What a person sees of a window's icon: the one it was given, else its
  // class's; the small one falls back to the big one, as the system draws it.
  auto m = matching(argc, argv, 2);
  if (m.empty()) return 1;
  HWND h = m.front().h;
  auto ask = [h](WPARAM which) {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(h, WM_GETICON, which, 0, SMTO_ABORTIFHUNG, 5000, &r);
    return HICON(r);
  };
  HICON big = ask(ICON_BIG);
  if (!big) big = HICON(GetClassLongPtrW(h, GCLP_HICON));
  HICON small = ask(ICON_SMALL);
  if (!small) small = ask(ICON_SMALL2);
  if (!small) small = HICON(GetClassLongPtrW(h, GCLP_HICONSM));
  if (!small) small = big;
  int bs = GetSystemMetrics(SM_CXICON), ss = GetSystemMetrics(SM_CXSMICON);
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  HICON fileBig = nullptr, fileSmall = nullptr;
  if (HANDLE proc = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
    wchar_t path[MAX_PATH] = {};
    DWORD n = MAX_PATH;
    if (QueryFullProcessImageNameW(proc, 0, path, &n)) ExtractIconExW(path, 0, &fileBig, &fileSmall, 1);
    CloseHandle(proc);
  }
  // Under Wine an icon's pixels live in the process that made it: another
  // process's icon draws nothing here, and only its handle is known. The X
  // window Wine shows the window in holds in _NET_WM_ICON what a window
  // manager shows: the window's icon, or Wine's default one.
  HANDLE xid = GetPropW(h, L"__wine_x11_whole_window");
  std::printf(
      "{\"xid\":%llu,\"big_handle\":%llu,\"small_handle\":%llu,\"big\":%s,\"small\":%s,\"file_big\":%s,"
      "\"file_small\":%s}\n",
      (unsigned long long)(uintptr_t)xid, (unsigned long long)(uintptr_t)big, (unsigned long long)(uintptr_t)small,
      iconHash(big, bs).c_str(), iconHash(small, ss).c_str(), iconHash(fileBig, bs).c_str(),
      iconHash(fileSmall, ss).c_str());
  if (fileBig) DestroyIcon(fileBig);
  if (fileSmall) DestroyIcon(fileSmall);
  return 0;
}

int cmdTexts(int argc, wchar_t** argv) {
  // The toolkit writes the texts beside its layout audit log while the sent
  // message is handled; a window that does not answer leaves no file.
  auto m = matching(argc, argv, 2);
  if (m.empty()) return 1;
  wchar_t base[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", base, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) n = GetTempPathW(MAX_PATH, base);
  std::wstring path(base, n);
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  path += L"\\hxui\\painted-texts.txt";
  DeleteFileW(path.c_str());
  DWORD_PTR res = 0;
  if (!SendMessageTimeoutW(m.front().h, RegisterWindowMessageW(L"HXUI_PAINTED_TEXTS"), 0, 0, SMTO_ABORTIFHUNG, 5000,
                           &res))
    return 1;
  FILE* f = _wfopen(path.c_str(), L"rb");
  if (!f) return 1;
  char buf[65536];
  size_t got;
  while ((got = std::fread(buf, 1, sizeof buf, f)) > 0) std::fwrite(buf, 1, got, stdout);
  std::fclose(f);
  return 0;
}

int cmdHold(int, wchar_t**) {
  // Wine ends its desktop process when the last program on it goes, and the
  // next program to start one hands it its own standard handles. A program
  // that stays keeps the desktop up, so no probe's pipe is ever inherited.
  CreateWindowExW(0, L"STATIC", L"wininfo hold", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
int cmdBare(int, wchar_t**) {
  HWND w = CreateWindowExW(0, L"STATIC", L"wininfo bare", WS_OVERLAPPEDWINDOW, 0, 0, 120, 80, nullptr, nullptr, nullptr,
                           nullptr);
  ShowWindow(w, SW_SHOWNOACTIVATE);
  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
// Each command, the fewest words it takes (the program's name and the
// command among them) and what runs it.
struct Command {
  const wchar_t* name;
  int minArgs;
  int (*run)(int argc, wchar_t** argv);
};
const Command kCommands[] = {
    {L"list", 2, cmdList},         {L"find", 2, cmdFind},       {L"post", 6, cmdPostSend},
    {L"send", 6, cmdPostSend},     {L"close", 2, cmdClose},     {L"click", 5, cmdClick},
    {L"cursor", 4, cmdCursor},     {L"type", 6, cmdType},       {L"keys", 4, cmdKeys},
    {L"focus", 3, cmdFocus},       {L"ping", 3, cmdPing},       {L"clip", 3, cmdClip},
    {L"clipread", 2, cmdClipread}, {L"textlen", 5, cmdTextlen}, {L"children", 3, cmdChildren},
    {L"texts", 3, cmdTexts},       {L"press", 4, cmdPress},     {L"workarea", 3, cmdWorkArea},
    {L"hold", 2, cmdHold},         {L"icon", 3, cmdIcon},       {L"bare", 2, cmdBare},
};

}  // namespace

int run(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: wininfo list|find|post|send|close|click|type ...\n");
    return 2;
  }
  std::wstring cmd = argv[1];
  for (const Command& c : kCommands)
    if (cmd == c.name && argc >= c.minArgs) return c.run(argc, argv);
  std::fprintf(stderr, "wininfo: bad arguments\n");
  return 2;
}

// Every failure says so on standard error, so that a run which wrote nothing
// at all is known to be Wine's loader failing before our code ran.
int wmain(int argc, wchar_t** argv) {
  int rc = run(argc, argv);
  if (rc == 1) std::fputs("wininfo: no such window, or the call failed\n", stderr);
  return rc;
}
