/* The floor of file work under Wine: the least a Windows program can do to
 * lay down, read back or walk a tree of files, with no archive format, no
 * compression, no hashing and no checks.
 *
 *   wine_floor_files.exe write MANIFEST DEST
 *     MANIFEST holds one line per entry, UTF-8, folders before what they hold:
 *     "D rel\path" or "F size mtime rel\path" (mtime in Unix seconds). Each
 *     folder is made with CreateDirectoryW; each file with CreateFileW, its
 *     size in bytes written by WriteFile from one fixed 1 MiB buffer, its
 *     time set on the open handle, then closed: what an unpacker must do.
 *   wine_floor_files.exe read SRC [MINSIZE [THREADS [API]]]
 *     Walks SRC and reads every file of at least MINSIZE bytes (default 0)
 *     with ReadFile in 1 MiB calls: what a packer must do before
 *     compressing, and a duplicate finder at most.
 *   wine_floor_files.exe list SRC [THREADS [API]]
 *     The walk alone, adding up the sizes the listing gives: what a disk
 *     usage scan must do.
 * THREADS (default 1) threads take folders from one queue, each listing a
 * folder whole and reading its files. API is "find" (default) for
 * FindFirstFileExW with the basic level and the large fetch, or "info" for
 * GetFileInformationByHandleEx(FileFullDirectoryInfo) on a folder handle,
 * many entries per call into a 64 KiB buffer; both end in the same
 * directory query of the system, and the benches take the faster.
 * Prints the number of files and bytes. */
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char buf[1 << 20];
static volatile LONG64 files, bytes;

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

static int listOnly, useInfo;
static long long minSize;

/* Folders waiting to be walked, shared by the threads; the walk ends when
 * none is queued and none is being listed. */
static CRITICAL_SECTION mu;
static CONDITION_VARIABLE cv;
static wchar_t** queue;
static size_t qHead, qTail, qCap;
static int busy, drained;

static void push(wchar_t* dir) {
  EnterCriticalSection(&mu);
  if (qTail == qCap) {
    qCap = qCap ? qCap * 2 : 4096;
    queue = (wchar_t**)realloc(queue, qCap * sizeof *queue);
  }
  queue[qTail++] = dir;
  LeaveCriticalSection(&mu);
  WakeConditionVariable(&cv);
}

static wchar_t* pop(void) {
  wchar_t* dir = NULL;
  EnterCriticalSection(&mu);
  while (!drained && qHead == qTail) SleepConditionVariableCS(&cv, &mu, INFINITE);
  if (qHead < qTail) {
    dir = queue[qHead++];
    ++busy;
  }
  LeaveCriticalSection(&mu);
  return dir;
}

static void finished(void) {
  EnterCriticalSection(&mu);
  if (--busy == 0 && qHead == qTail) drained = 1;
  LeaveCriticalSection(&mu);
  WakeAllConditionVariable(&cv);
}

static wchar_t* join(const wchar_t* dir, const wchar_t* name, size_t n) {
  size_t d = wcslen(dir);
  wchar_t* out = (wchar_t*)malloc(sizeof(wchar_t) * (d + n + 2));
  memcpy(out, dir, sizeof(wchar_t) * d);
  out[d] = L'\\';
  memcpy(out + d + 1, name, sizeof(wchar_t) * n);
  out[d + 1 + n] = 0;
  return out;
}

/* One entry of a listing: a folder is queued, a file counted (and read). */
static void entry(const wchar_t* dir, const wchar_t* name, size_t n, DWORD attrs, long long size, char* buf,
                  long long* f, long long* b) {
  if (name[0] == L'.' && (n == 1 || (n == 2 && name[1] == L'.'))) return;
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    if (!(attrs & FILE_ATTRIBUTE_REPARSE_POINT)) push(join(dir, name, n));
    return;
  }
  if (listOnly) {
    ++*f;
    *b += size;
    return;
  }
  if (size < minSize) return;
  wchar_t* path = join(dir, name, n);
  HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, NULL);
  free(path);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD got;
  while (ReadFile(h, buf, 1 << 20, &got, NULL) && got > 0) *b += got;
  CloseHandle(h);
  ++*f;
}

static void listDir(const wchar_t* dir, char* buf, char* info) {
  long long f = 0, b = 0;
  if (useInfo) {
    HANDLE h = CreateFileW(dir, FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, NULL);
    if (h == INVALID_HANDLE_VALUE) return;
    for (FILE_INFO_BY_HANDLE_CLASS c = FileFullDirectoryRestartInfo; GetFileInformationByHandleEx(h, c, info, 1 << 16);
         c = FileFullDirectoryInfo) {
      for (char* p = info;;) {
        FILE_FULL_DIR_INFO* e = (FILE_FULL_DIR_INFO*)p;
        entry(dir, e->FileName, e->FileNameLength / sizeof(wchar_t), e->FileAttributes, e->EndOfFile.QuadPart, buf, &f,
              &b);
        if (!e->NextEntryOffset) break;
        p += e->NextEntryOffset;
      }
    }
    CloseHandle(h);
  } else {
    size_t d = wcslen(dir);
    wchar_t* pattern = (wchar_t*)malloc(sizeof(wchar_t) * (d + 3));
    memcpy(pattern, dir, sizeof(wchar_t) * d);
    wcscpy(pattern + d, L"\\*");
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, NULL, FIND_FIRST_EX_LARGE_FETCH);
    free(pattern);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
      entry(dir, fd.cFileName, wcslen(fd.cFileName), fd.dwFileAttributes,
            ((long long)fd.nFileSizeHigh << 32) | fd.nFileSizeLow, buf, &f, &b);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
  }
  InterlockedAdd64(&files, f);
  InterlockedAdd64(&bytes, b);
}

static DWORD WINAPI worker(void* arg) {
  (void)arg;
  char* buf = (char*)malloc(1 << 20);
  char* info = (char*)malloc(1 << 16);
  for (wchar_t* dir; (dir = pop());) {
    listDir(dir, buf, info);
    free(dir);
    finished();
  }
  free(buf);
  free(info);
  return 0;
}

static void walkTree(const wchar_t* root, int threads) {
  InitializeCriticalSection(&mu);
  InitializeConditionVariable(&cv);
  push(_wcsdup(root));
  HANDLE* t = (HANDLE*)calloc((size_t)threads, sizeof(HANDLE));
  for (int i = 1; i < threads; ++i) t[i] = CreateThread(NULL, 0, worker, NULL, 0, NULL);
  worker(NULL);
  for (int i = 1; i < threads; ++i) WaitForSingleObject(t[i], INFINITE);
}

int wmain(int argc, wchar_t** argv) {
  if (argc == 4 && !wcscmp(argv[1], L"write")) {
    if (writeTree(argv[2], argv[3])) return 1;
  } else if (argc >= 3 && (!wcscmp(argv[1], L"read") || !wcscmp(argv[1], L"list"))) {
    listOnly = !wcscmp(argv[1], L"list");
    int at = 3;
    if (!listOnly && argc > at) minSize = _wtoi64(argv[at++]);
    int threads = argc > at ? _wtoi(argv[at++]) : 1;
    if (argc > at) useInfo = !wcscmp(argv[at++], L"info");
    if (argc > at || threads < 1) return 2;
    walkTree(argv[2], threads);
  } else {
    return 2;
  }
  printf("%lld files, %lld bytes\n", files, bytes);
  return 0;
}
