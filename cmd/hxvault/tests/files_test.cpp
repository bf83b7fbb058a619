// The one way hxvault writes a result, on files larger than the stretch its
// flushing thread waits for, in the piece sizes the container pushes (a nonce,
// then a sealed chunk).
#include <gtest/gtest.h>
#include <windows.h>

#include "files.h"
#include "frame/file.h"
#include "frame/text.h"

namespace hx::vault {
namespace {

struct TempDir {
  std::string path;
  TempDir() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    path = Narrow(dir) + "hxvault-files-test-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryW(Widen(path).c_str(), nullptr);
  }
  ~TempDir() {
    for (const std::string& n : Names()) DeleteFileW(Widen(path + "\\" + n).c_str());
    RemoveDirectoryW(Widen(path).c_str());
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(Widen(path + "\\*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return out;
    do {
      std::string n = Narrow(fd.cFileName);
      if (n != "." && n != "..") out.push_back(n);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return out;
  }
};

// 40 MiB and a few bytes as a container pushes it: 12-byte nonces between
// pieces of 4 MiB + 16 (not a multiple of any write size), then a short one.
std::string pushAll(OutFile& f, std::string* err) {
  std::string all;
  Push push = f.push();
  for (int i = 0; i < 11; i++) {
    std::string nonce(12, char('a' + i)), piece((i < 10 ? 4 << 20 : 1000) + 16, char(i * 37));
    piece[0] = char(i);
    for (const std::string* p : {&nonce, &piece}) {
      if (!push(*p, err)) return all;
      all += *p;
    }
  }
  return all;
}

TEST(VaultFiles, CommitWritesEveryPieceAndLeavesNoTemporary) {
  TempDir dir;
  std::string target = dir.path + "\\out.bin", err, got;
  ASSERT_TRUE(WriteFileAtomic(target, "older result", &err)) << err;
  OutFile f;
  ASSERT_TRUE(f.Create(target, &err)) << err;
  std::string want = pushAll(f, &err);
  ASSERT_TRUE(err.empty()) << err;
  ASSERT_TRUE(f.Commit(&err)) << err;
  ASSERT_TRUE(ReadFileBytes(target, &got));
  EXPECT_EQ(got.size(), want.size());
  EXPECT_TRUE(got == want);
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bin"});
}

TEST(VaultFiles, AnUncommittedResultLeavesNothing) {
  TempDir dir;
  std::string target = dir.path + "\\out.bin", err, got;
  ASSERT_TRUE(WriteFileAtomic(target, "older result", &err)) << err;
  {
    OutFile f;
    ASSERT_TRUE(f.Create(target, &err)) << err;
    pushAll(f, &err);
    ASSERT_TRUE(err.empty()) << err;
  }
  ASSERT_TRUE(ReadFileBytes(target, &got));
  EXPECT_EQ(got, "older result");
  EXPECT_EQ(dir.Names(), std::vector<std::string>{"out.bin"});
}

}  // namespace
}  // namespace hx::vault
