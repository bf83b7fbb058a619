/* The floor of a loopback channel under Wine: a window, a tray icon and one
 * thread per connection answering every keep-alive GET with a fixed reply of
 * about a status reply's size. No parsing beyond the blank line, no
 * allocation per request. usage: wine_floor_server.exe PORT */
#include <winsock2.h>
#include <windows.h>
#include <shellapi.h>
#include <stdio.h>
#include <string.h>

static char reply[1400];
static int replyLen;

static DWORD WINAPI serve(LPVOID arg) {
  SOCKET s = (SOCKET)arg;
  char buf[65536];
  int have = 0;
  for (;;) {
    int n = recv(s, buf + have, (int)sizeof buf - have, 0);
    if (n <= 0) break;
    have += n;
    char* end;
    /* Answer every complete request in the buffer (wrk sends one at a time). */
    while (have >= 4 && (end = strstr(buf, "\r\n\r\n")) != NULL) {
      int used = (int)(end - buf) + 4;
      if (send(s, reply, replyLen, 0) != replyLen) goto done;
      memmove(buf, buf + used, (size_t)(have - used));
      have -= used;
      buf[have] = 0;
    }
    if (have >= (int)sizeof buf - 1) break;
    buf[have] = 0;
  }
done:
  closesocket(s);
  return 0;
}

static DWORD WINAPI acceptLoop(LPVOID arg) {
  SOCKET l = (SOCKET)arg;
  for (;;) {
    SOCKET c = accept(l, NULL, NULL);
    if (c == INVALID_SOCKET) return 0;
    CloseHandle(CreateThread(NULL, 0, serve, (LPVOID)c, 0, NULL));
  }
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  char body[1200];
  memset(body, 'x', sizeof body);
  replyLen = snprintf(reply, sizeof reply,
                      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: %d\r\n\r\n%.*s",
                      (int)sizeof body, (int)sizeof body, body);
  WSADATA wd;
  WSAStartup(MAKEWORD(2, 2), &wd);
  SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((u_short)_wtoi(argv[1]));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(l, (struct sockaddr*)&a, sizeof a) != 0 || listen(l, SOMAXCONN) != 0) return 1;

  HWND w = CreateWindowExW(0, L"STATIC", L"floor", 0, 0, 0, 10, 10, NULL, NULL, GetModuleHandleW(NULL), NULL);
  NOTIFYICONDATAW nid = {0};
  nid.cbSize = sizeof nid;
  nid.hWnd = w;
  nid.uID = 1;
  nid.uFlags = NIF_ICON | NIF_TIP;
  nid.hIcon = LoadIconW(NULL, (LPCWSTR)IDI_APPLICATION);
  wcscpy(nid.szTip, L"floor");
  Shell_NotifyIconW(NIM_ADD, &nid);

  CloseHandle(CreateThread(NULL, 0, acceptLoop, (LPVOID)l, 0, NULL));
  MSG m;
  while (GetMessageW(&m, NULL, 0, 0) > 0) DispatchMessageW(&m);
  return 0;
}
