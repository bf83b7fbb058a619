/* The floor of a SOCKS5 relay under Wine: accept, the least of SOCKS5 (no
 * authentication, an IPv4 target), connect, then one thread per direction
 * copying recv -> send through a 1 MiB buffer, and a half-close passed on
 * when a side ends. No parsing beyond that, no allocation per transfer.
 * usage: wine_relay_floor.exe PORT */
#include <winsock2.h>
#include <windows.h>
#include <stdlib.h>
#include <string.h>

#define BUF (1 << 20)

typedef struct {
  SOCKET from, to;
} Pair;

static DWORD WINAPI copy(LPVOID arg) {
  Pair* p = (Pair*)arg;
  char* buf = malloc(BUF);
  for (;;) {
    int n = recv(p->from, buf, BUF, 0);
    if (n <= 0) break;
    for (int off = 0; off < n;) {
      int k = send(p->to, buf + off, n - off, 0);
      if (k <= 0) goto out;
      off += k;
    }
  }
out:
  shutdown(p->to, SD_SEND);
  free(buf);
  return 0;
}

static int readFull(SOCKET s, char* b, int n) {
  while (n > 0) {
    int k = recv(s, b, n, 0);
    if (k <= 0) return 0;
    b += k;
    n -= k;
  }
  return 1;
}

static DWORD WINAPI serve(LPVOID arg) {
  SOCKET c = (SOCKET)arg, t = INVALID_SOCKET;
  unsigned char h[300];
  if (!readFull(c, (char*)h, 2) || !readFull(c, (char*)h + 2, h[1])) goto done;
  send(c, "\x05\x00", 2, 0);
  if (!readFull(c, (char*)h, 10) || h[3] != 1) goto done;
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  memcpy(&a.sin_addr, h + 4, 4);
  memcpy(&a.sin_port, h + 8, 2);
  t = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (connect(t, (struct sockaddr*)&a, sizeof a) != 0) goto done;
  send(c, "\x05\x00\x00\x01\0\0\0\0\0\0", 10, 0);
  Pair up = {c, t}, down = {t, c};
  HANDLE th = CreateThread(NULL, 0, copy, &up, 0, NULL);
  copy(&down);
  WaitForSingleObject(th, INFINITE);
  CloseHandle(th);
done:
  if (t != INVALID_SOCKET) closesocket(t);
  closesocket(c);
  return 0;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  WSADATA wd;
  WSAStartup(MAKEWORD(2, 2), &wd);
  SOCKET l = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  struct sockaddr_in a = {0};
  a.sin_family = AF_INET;
  a.sin_port = htons((u_short)atoi(argv[1]));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(l, (struct sockaddr*)&a, sizeof a) != 0 || listen(l, SOMAXCONN) != 0) return 1;
  for (;;) {
    SOCKET c = accept(l, NULL, NULL);
    if (c == INVALID_SOCKET) return 0;
    CloseHandle(CreateThread(NULL, 0, serve, (LPVOID)c, 0, NULL));
  }
}
