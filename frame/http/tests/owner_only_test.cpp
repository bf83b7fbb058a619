// Stores holding secrets are readable by their owner alone.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <string>

#include "frame/file.h"
#include "frame/tests/testdir.h"
#include "frame/text.h"

namespace {

// No entry of the file's access list lets anyone but the process's user (and
// the system account, which Windows and Wine always let in) touch it, and the
// user has full access.
void ExpectOwnerOnly(const std::string& path) {
  // The list and the SIDs in it point into the descriptor, so sd is the one thing to free, and
  // only after the loop is done with them.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  std::wstring w = hx::Widen(path);
  ASSERT_EQ(GetNamedSecurityInfoW(w.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &sd),
            DWORD(ERROR_SUCCESS));
  ASSERT_NE(dacl, nullptr) << "a null list lets everyone in";
  HANDLE tok = nullptr;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tok));
  char buf[256];
  DWORD n = 0;
  ASSERT_TRUE(GetTokenInformation(tok, TokenUser, buf, sizeof buf, &n));
  CloseHandle(tok);
  // The SID this points to lies in buf too, so it outlives the closed token handle.
  PSID user = reinterpret_cast<TOKEN_USER*>(buf)->User.Sid;
  bool userFull = false;
  for (DWORD i = 0; i < dacl->AceCount; i++) {
    void* a = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, &a));
    auto* ace = static_cast<ACCESS_ALLOWED_ACE*>(a);
    // Only allow entries grant access, so entries of other types are passed over.
    if (ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    PSID sid = &ace->SidStart;
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(sid, &text);
    // If the conversion fails the text is empty, which can't equal the system SID below, so an
    // unreadable entry of another account fails the check.
    std::wstring s = text ? text : L"";
    LocalFree(text);
    if (EqualSid(sid, user)) {
      userFull = (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
      continue;
    }
    // S-1-5-18 is the local system account. A non-fatal check lets the loop report every other
    // account it finds.
    EXPECT_EQ(s, L"S-1-5-18") << hx::Narrow(s) << " may reach " << path;
  }
  EXPECT_TRUE(userFull) << path;
  LocalFree(sd);
}

TEST(OwnerOnlyFiles, AtomicWriteAppendAndEnsureAllGiveOwnerOnly) {
  hx::testing::TempDir dir;
  hx::AtomicWriteOptions o;
  o.ownerOnly = true;
  ASSERT_TRUE(hx::WriteFileAtomic(dir.file("vault.dat"), "v1", nullptr, o));
  // The second write replaces an existing file, and the access list is examined after it, so the
  // replacement has to be restricted too.
  ASSERT_TRUE(hx::WriteFileAtomic(dir.file("vault.dat"), "v2", nullptr, o));
  EXPECT_EQ(dir.read("vault.dat"), "v2");
  ExpectOwnerOnly(dir.file("vault.dat"));

  ASSERT_TRUE(hx::AppendFileOwnerOnly(dir.file("a.log"), "one\n"));
  ASSERT_TRUE(hx::AppendFileOwnerOnly(dir.file("a.log"), "two\n"));
  EXPECT_EQ(dir.read("a.log"), "one\ntwo\n");
  ExpectOwnerOnly(dir.file("a.log"));

  // Created by a plain write, so EnsureOwnerOnlyFile has to restrict a file that already exists
  // and leave its contents alone.
  dir.write("old.log", "kept\n");
  ASSERT_TRUE(hx::EnsureOwnerOnlyFile(dir.file("old.log")));
  EXPECT_EQ(dir.read("old.log"), "kept\n");
  ExpectOwnerOnly(dir.file("old.log"));
}

}  // namespace
