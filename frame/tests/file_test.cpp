/*
 * Runs the file helpers against real files in a temporary folder that each test creates for
 * itself. It covers replacing a file through a temp file beside it, writing in pieces, reading,
 * keeping a copy of a damaged file, and sizes. The later tests compare paths and resolve them to
 * the form the system reports. Failure cases check the error text and also what is left on disk:
 * the target must survive and the temp file must be gone. The file names pass through hx::Widen,
 * since the tests hold paths as narrow strings and call the wide system functions.
 */
#include "frame/file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "frame/log.h"
#include "frame/text.h"

namespace {

// A fresh empty folder under the temp folder, removed with its files.
struct TempDir {
  std::string path;
  TempDir() {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // GetTempPathW returns a path ending in a backslash, so the name is appended directly. The
    // process id keeps test programs running at the same time apart.
    path = hx::Narrow(dir) + "hx-file-test-" + std::to_string(GetCurrentProcessId()) + "-" +
           std::to_string(GetTickCount64());
    CreateDirectoryW(hx::Widen(path).c_str(), nullptr);
  }
  // Only plain files are deleted: DeleteFileW fails on ".", ".." and subfolders, and the result is
  // ignored. A test that makes a subfolder must remove it itself, or the final RemoveDirectoryW
  // finds the folder not empty and leaves it behind.
  ~TempDir() {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(hx::Widen(path + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
      do {
        DeleteFileW(hx::Widen(path + "\\" + hx::Narrow(fd.cFileName)).c_str());
      } while (FindNextFileW(h, &fd));
      // An open search handle can keep the folder in use, so it is closed before the folder is
      // removed.
      FindClose(h);
    }
    RemoveDirectoryW(hx::Widen(path).c_str());
  }
  std::string operator/(const std::string& name) const { return path + "\\" + name; }
  // True for a folder as well as for a file, since only the presence of attributes is checked.
  bool Exists(const std::string& name) const {
    return GetFileAttributesW(hx::Widen(*this / name).c_str()) != INVALID_FILE_ATTRIBUTES;
  }
};

// A failed read is recorded but does not stop the test; the caller then compares whatever is in
// the string.
std::string Read(const std::string& p) {
  std::string s;
  EXPECT_TRUE(hx::ReadFileBytes(p, &s)) << p;
  return s;
}

}  // namespace

TEST(WriteFileAtomic, CreatesAndReplacesLeavingNoTemp) {
  TempDir d;
  std::string p = d / "设置.json";
  ASSERT_TRUE(hx::WriteFileAtomic(p, "one"));
  EXPECT_EQ(Read(p), "one");
  std::string big(3 << 20, 'x');
  // The zero byte shows that the content is written by its length and not cut off at the first
  // NUL.
  big[12345] = '\0';
  ASSERT_TRUE(hx::WriteFileAtomic(p, big));
  EXPECT_EQ(Read(p), big);
  // Going from 3 MiB to nothing shows that no old bytes remain after a replacement.
  ASSERT_TRUE(hx::WriteFileAtomic(p, ""));
  EXPECT_EQ(Read(p), "");
  EXPECT_FALSE(d.Exists("设置.json.tmp"));

  hx::AtomicWriteOptions o;
  // A caller may name the temp file itself; otherwise it is the target's name plus ".tmp", as
  // checked above.
  o.tempPath = d / "store.new";
  ASSERT_TRUE(hx::WriteFileAtomic(p, "two", nullptr, o));
  EXPECT_EQ(Read(p), "two");
  EXPECT_FALSE(d.Exists("store.new"));
}

TEST(WriteFileAtomic, FailureKeepsTarget) {
  TempDir d;
  std::string err;
  // The parent folder is not created on the way, so opening the temp file is the step that fails.
  EXPECT_FALSE(hx::WriteFileAtomic(d / "missing\\x.json", "x", &err));
  EXPECT_NE(err.find("open "), std::string::npos) << err;

  // The target is a folder: the rename fails, the temp file goes away.
  std::string folder = d / "dir.json";
  CreateDirectoryW(hx::Widen(folder).c_str(), nullptr);
  err.clear();
  EXPECT_FALSE(hx::WriteFileAtomic(folder, "x", &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(d.Exists("dir.json.tmp"));
  EXPECT_EQ(GetFileAttributesW(hx::Widen(folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY, DWORD(FILE_ATTRIBUTE_DIRECTORY));
  RemoveDirectoryW(hx::Widen(folder).c_str());

  // The length of 3 keeps the NUL inside the string. Such a path must be refused, because a system
  // call taking a C string would stop at the NUL and see only "a".
  EXPECT_FALSE(hx::WriteFileAtomic(std::string("a\0b", 3), "x", &err));
}

// Writes go out in pieces: a buffer of several pieces and a ragged end must
// land whole and in order, and a handle that cannot write reports its code
// with nothing counted.
TEST(WriteAllInPieces, WholeBufferInOrderOrTheFailingCode) {
  TempDir d;
  std::string bytes((3u << 20) + 12345, '\0');
  // The product alone repeats every 256 bytes. Adding i >> 16 shifts the pattern by one in each 64
  // KiB block, so blocks written in the wrong order would not compare equal.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 131 + (i >> 16));
  HANDLE h = CreateFileW(hx::Widen(d / "big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  size_t put = 0;
  EXPECT_EQ(hx::WriteAllInPieces(h, bytes, &put), 0u);
  EXPECT_EQ(put, bytes.size());
  // The handle was opened without sharing, so it has to be closed before Read can open the file.
  CloseHandle(h);
  EXPECT_TRUE(Read(d / "big.bin") == bytes);

  HANDLE ro = CreateFileW(hx::Widen(d / "big.bin").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(ro, INVALID_HANDLE_VALUE);
  // Starting from 99 shows that the count is reset to 0 even when nothing is written.
  put = 99;
  EXPECT_NE(hx::WriteAllInPieces(ro, bytes, &put), 0u);
  EXPECT_EQ(put, 0u);
  CloseHandle(ro);
}

TEST(ReadFileBytes, TellsMissingApart) {
  TempDir d;
  std::string s, err;
  bool missing = false;
  EXPECT_FALSE(hx::ReadFileBytes(d / "none.json", &s, &err, &missing));
  EXPECT_TRUE(missing);
  // A missing folder on the way counts as missing, just like a missing file.
  EXPECT_FALSE(hx::ReadFileBytes(d / "no\\none.json", &s, &err, &missing));
  EXPECT_TRUE(missing);
  EXPECT_FALSE(hx::ReadFileBytes(d.path, &s, &err, &missing));  // a folder
  // The flag was still true from the call before, so this also proves that it is cleared for other
  // failures.
  EXPECT_FALSE(missing);
}

TEST(KeepBadCopy, CopiesBesideAndLogs) {
  TempDir d;
  std::vector<std::string> lines;
  hx::LogToFunc([&](std::string_view l) { lines.emplace_back(l); });
  std::string p = d / "tools.json";
  ASSERT_TRUE(hx::WriteFileAtomic(p, "{broken"));
  // An older ".bad" copy is there already and must be overwritten by the new one.
  ASSERT_TRUE(hx::WriteFileAtomic(p + ".bad", "older"));
  EXPECT_TRUE(hx::KeepBadCopy(p));
  EXPECT_EQ(Read(p + ".bad"), "{broken");
  EXPECT_EQ(Read(p), "{broken");
  std::string err;
  EXPECT_FALSE(hx::KeepBadCopy(d / "absent.json", &err));
  EXPECT_FALSE(err.empty());
  // The log callback refers to the local vector, so logging is switched back before the vector
  // goes away, and ahead of the ASSERT that could leave the test early.
  hx::LogToStderr();
  // One line comes from the copy that worked and one from the copy that failed.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("tools.json.bad"), std::string::npos);
}

TEST(FileSize, SizeOrZeroWithTheQueryError) {
  TempDir d;
  ASSERT_TRUE(hx::WriteFileAtomic(d / "a.bin", std::string(70000, 'x')));
  ASSERT_TRUE(hx::WriteFileAtomic(d / "empty", ""));
  struct Case {
    std::string path;
    int64_t size;
    bool fails;
  } table[] = {{d / "a.bin", 70000, false}, {d / "empty", 0, false}, {d / "missing", 0, true}};
  for (const auto& c : table) {
    // An empty file and a missing one both give 0; only the error text tells them apart.
    std::string err;
    EXPECT_EQ(hx::fileSize(c.path, &err), c.size) << c.path;
    EXPECT_EQ(!err.empty(), c.fails) << c.path;
    if (c.fails) EXPECT_EQ(err.rfind("stat " + c.path + ": ", 0), 0u) << err;
  }
  EXPECT_EQ(hx::fileSize(d / "missing"), 0);
}

namespace {

// Asks for attributes only and shares everything, so it does not block other users of the file.
// FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open folders too. The caller closes the
// handle.
HANDLE OpenForInfo(const std::string& p) {
  return CreateFileW(hx::Widen(p).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

TEST(FinalPath, OwnPathMatchesTheHandleOfAPlainName) {
  TempDir d;
  ASSERT_TRUE(hx::WriteFileAtomic(d / "a.txt", "shared"));
  HANDLE h = OpenForInfo(d / "a.txt");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string fin, own, err;
  ASSERT_TRUE(hx::HandleFinalPath(h, &fin, &err)) << err;
  CloseHandle(h);
  EXPECT_EQ(fin.rfind("\\\\?\\", 0), std::string::npos) << fin;
  // The substr below needs at least a drive letter, a colon and a backslash.
  ASSERT_GE(fin.size(), 3u);
  EXPECT_EQ(fin.substr(1, 2), ":\\") << fin;
  // The own path takes the name as the folder lists it, whatever case was typed.
  ASSERT_TRUE(hx::EntryOwnPath(d / "A.TXT", &own, &err)) << err;
  EXPECT_TRUE(hx::SamePath(own, fin)) << own << " vs " << fin;
  // The last six characters must be "\a.txt", the stored spelling, although "A.TXT" was asked for.
  EXPECT_EQ(own.substr(own.size() - 6), "\\a.txt");
  EXPECT_FALSE(hx::EntryOwnPath(d / "missing.txt", &own, &err));
  EXPECT_EQ(err.rfind("find " + d / "missing.txt" + ": ", 0), 0u) << err;
  // A bare name without a folder part is refused.
  EXPECT_FALSE(hx::EntryOwnPath("nofolder", &own, &err));
}

TEST(FinalPath, LinkCountSeesEveryName) {
  TempDir d;
  ASSERT_TRUE(hx::WriteFileAtomic(d / "one.txt", "1"));
  ASSERT_TRUE(hx::WriteFileAtomic(d / "a.txt", "shared"));
  // A hard link is a second name for the same file, so both a.txt and b.txt must report 2.
  ASSERT_TRUE(CreateHardLinkW(hx::Widen(d / "b.txt").c_str(), hx::Widen(d / "a.txt").c_str(), nullptr));
  for (auto [name, want] : {std::pair{"one.txt", 1ul}, {"a.txt", 2ul}, {"b.txt", 2ul}}) {
    HANDLE h = OpenForInfo(d / name);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(hx::HandleLinkCount(h), want) << name;
    CloseHandle(h);
  }
  EXPECT_EQ(hx::HandleLinkCount(INVALID_HANDLE_VALUE), 0ul);
}

TEST(FinalPath, SamePathFoldsCaseAndSeparators) {
  // Besides case and slash direction, one trailing separator makes no difference, but a shared
  // beginning is not enough: "C:\Data" and "C:\Database" differ.
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } table[] = {
      {"C:\\Data\\x.txt", "c:/data/X.TXT", true}, {"C:\\Data\\", "c:\\data", true}, {"D:\\Ärger", "d:\\ärger", true},
      {"C:\\Data", "C:\\Database", false},        {"C:\\a\\b", "C:\\a", false},     {"C:\\", "C:\\", true},
  };
  for (const auto& c : table) EXPECT_EQ(hx::SamePath(c.a, c.b), c.same) << c.a << " | " << c.b;
}

// The path as the system reaches it: "." and ".." gone, links followed, a
// missing file or folder on the way told apart from other failures.
TEST(FinalPath, ResolvesOrTellsMissing) {
  TempDir d;
  std::string sub = d / "sub";
  ASSERT_TRUE(CreateDirectoryW(hx::Widen(sub).c_str(), nullptr));
  ASSERT_TRUE(hx::WriteFileAtomic(d / "a.bin", "a"));
  struct Case {
    std::string path, want;
    bool ok, notFound;
  } table[] = {
      {d / "a.bin", d / "a.bin", true, false},
      {d / "sub\\..\\.\\a.bin", d / "a.bin", true, false},
      {sub, sub, true, false},
      {d / "missing.bin", "", false, true},
      {d / "nope\\x.bin", "", false, true},
  };
  for (const auto& c : table) {
    std::string out, err;
    // Starts as the opposite of the expected value, so every row proves that the flag is written,
    // on success as well.
    bool notFound = !c.notFound;
    EXPECT_EQ(hx::FinalPath(c.path, &out, &err, &notFound), c.ok) << c.path << ": " << err;
    EXPECT_EQ(out, c.want) << c.path;
    EXPECT_EQ(notFound, c.notFound) << c.path;
    if (!c.ok) EXPECT_EQ(err.rfind("open " + c.path + ": ", 0), 0u) << err;
  }
  // Through a link to a folder elsewhere: the target's own path. (Wine makes
  // a link here that it cannot go through; the end-to-end tests follow Unix
  // links there.)
  std::string lnk = sub + "\\lnk";
  bool made = CreateSymbolicLinkW(hx::Widen(lnk).c_str(), hx::Widen(d.path).c_str(),
                                  SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Making the link may be refused for lack of rights, and a link that was made may not be
  // passable, so the check runs only if a file can be seen through it.
  if (made && GetFileAttributesW(hx::Widen(lnk + "\\a.bin").c_str()) != INVALID_FILE_ATTRIBUTES) {
    std::string out;
    EXPECT_TRUE(hx::FinalPath(lnk + "\\a.bin", &out));
    EXPECT_EQ(out, d / "a.bin");
  }
  // RemoveDirectoryW takes away the link and not the folder it points to. The link has to go
  // first, because sub can only be removed once it is empty.
  if (made) RemoveDirectoryW(hx::Widen(lnk).c_str());
  RemoveDirectoryW(hx::Widen(sub).c_str());
}

TEST(CommitTemp, ReplacesOrLeavesTargetAndNoTemp) {
  TempDir d;
  std::string p = d / "a.zip";
  // Two calls for one target give different names, both of the form target, dot, something,
  // ".tmp", so two writers do not share a temp file.
  std::string t1 = hx::TempPathBeside(p), t2 = hx::TempPathBeside(p);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(t1.rfind(p + ".", 0), 0u) << t1;
  EXPECT_EQ(t1.substr(t1.size() - 4), ".tmp");
  ASSERT_TRUE(hx::WriteFileAtomic(p, "old"));
  ASSERT_TRUE(hx::WriteFileAtomic(t1, "new"));
  ASSERT_TRUE(hx::CommitTemp(t1, p));
  EXPECT_EQ(Read(p), "new");
  // The temp file became the target, so its old name no longer resolves.
  EXPECT_FALSE(hx::FinalPath(t1, &t1));

  // Onto a folder: refused, the folder stays, the temp file goes.
  std::string folder = d / "dir.zip";
  CreateDirectoryW(hx::Widen(folder).c_str(), nullptr);
  ASSERT_TRUE(hx::WriteFileAtomic(t2, "new"));
  std::string err;
  EXPECT_FALSE(hx::CommitTemp(t2, folder, &err));
  EXPECT_EQ(err.rfind("rename " + folder + ": ", 0), 0u) << err;
  // CommitTemp deletes the temp file on failure too, so the caller has nothing left to clean up.
  EXPECT_EQ(GetFileAttributesW(hx::Widen(t2).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(GetFileAttributesW(hx::Widen(folder).c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  RemoveDirectoryW(hx::Widen(folder).c_str());
}
