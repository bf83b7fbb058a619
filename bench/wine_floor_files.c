/* The floor of an archiver's file work under Wine: the least a Windows
 * program can do to lay down or read back a tree of files, with no archive
 * format, no compression and no checks.
 *
 *   wine_floor_files.exe write MANIFEST DEST
 *     MANIFEST holds one line per entry, UTF-8, folders before what they hold:
 *     "D rel\path" or "F size mtime rel\path" (mtime in Unix seconds). Each
 *     folder is made with CreateDirectoryW; each file with CreateFileW, its
 *     size in bytes written by WriteFile from one fixed 1 MiB buffer, its
 *     time set on the open handle, then closed: what an unpacker must do.
 *   wine_floor_files.exe read SRC
 *     Walks SRC with FindFirstFileW/FindNextFileW and reads every file with
 *     ReadFile in 1 MiB calls: what a packer must do before compressing.
 *   wine_floor_files.exe list SRC
 *     The walk alone, adding up the sizes the listing gives: what a disk
 *     usage scan must do.
 * Prints the number of files and bytes. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char buf[1 << 20];
static long long files, bytes;

static wchar_t* widen(const char* s, int n) {
  int w = MultiByteToWideChar(CP_UTF8, 0, s, n, NULL, 0);
  wchar_t* out = (wchar_t*)malloc(sizeof(wchar_t) * (size_t)(w + 1));
  MultiByteToWideChar(CP_UTF8, 0, s, n, out, w);
  out[w] = 0;
  return out;
}

static int writeTree(const wchar_t* manifest, const wchar_t* dest) {
  HANDLE m = CreateFileW(manifest, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
  if (m == INVALID_HANDLE_VALUE) return 1;
  LARGE_INTEGER size;
  GetFileSizeEx(m, &size);
  char* text = (char*)malloc((size_t)size.QuadPart + 1);
  DWORD got = 0;
  ReadFile(m, text, (DWORD)size.QuadPart, &got, NULL);
  CloseHandle(m);
  text[got] = 0;
  CreateDirectoryW(dest, NULL);
  size_t destLen = wcslen(dest);
  wchar_t path[32768];
  wcscpy(path, dest);
  path[destLen] = L'\\';
  for (char* line = text; *line;) {
    char* end = strchr(line, '\n');
    if (!end) end = line + strlen(line);
    char* p = line + 2;
    long long fsize = 0, mtime = 0;
    if (line[0] == 'F') {
      fsize = _strtoi64(p, &p, 10);
      mtime = _strtoi64(p, &p, 10);
      ++p;
    }
    wchar_t* rel = widen(p, (int)(end - p));
    wcscpy(path + destLen + 1, rel);
    free(rel);
    if (line[0] == 'D') {
      CreateDirectoryW(path, NULL);
    } else {
      HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
      if (f == INVALID_HANDLE_VALUE) return 1;
      for (long long left = fsize; left > 0;) {
        DWORD n = left < (long long)sizeof buf ? (DWORD)left : (DWORD)sizeof buf, w = 0;
        if (!WriteFile(f, buf, n, &w, NULL) || w != n) return 1;
        left -= n;
      }
      ULARGE_INTEGER t;
      t.QuadPart = (ULONGLONG)(mtime * 10000000LL + 116444736000000000LL);
      FILETIME ft = {t.LowPart, t.HighPart};
      SetFileTime(f, NULL, &ft, &ft);
      CloseHandle(f);
      ++files;
      bytes += fsize;
    }
    line = *end ? end + 1 : end;
  }
  free(text);
  return 0;
}

static int listOnly;

static void readTree(wchar_t* dir, size_t len) {
  wcscpy(dir + len, L"\\*");
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(dir, &fd);
  if (h == INVALID_HANDLE_VALUE) return;
  do {
    if (!wcscmp(fd.cFileName, L".") || !wcscmp(fd.cFileName, L"..")) continue;
    dir[len] = L'\\';
    wcscpy(dir + len + 1, fd.cFileName);
    size_t sub = len + 1 + wcslen(fd.cFileName);
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      readTree(dir, sub);
      continue;
    }
    if (listOnly) {
      ++files;
      bytes += ((long long)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
      continue;
    }
    HANDLE f = CreateFileW(dir, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
    if (f == INVALID_HANDLE_VALUE) continue;
    DWORD n;
    while (ReadFile(f, buf, sizeof buf, &n, NULL) && n > 0) bytes += n;
    CloseHandle(f);
    ++files;
  } while (FindNextFileW(h, &fd));
  FindClose(h);
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && !wcscmp(argv[1], L"write")) {
    if (writeTree(argv[2], argv[3])) return 1;
  } else if (argc == 3 && (!wcscmp(argv[1], L"read") || !wcscmp(argv[1], L"list"))) {
    listOnly = !wcscmp(argv[1], L"list");
    static wchar_t dir[32768];
    wcscpy(dir, argv[2]);
    readTree(dir, wcslen(dir));
  } else {
    return 2;
  }
  printf("%lld files, %lld bytes\n", files, bytes);
  return 0;
}
