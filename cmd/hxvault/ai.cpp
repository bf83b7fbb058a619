/*
 * Carries out the commands that encrypt a file, decrypt one or rate a password from the command
 * line. Each command parses its flags, then gets the password through passwordArg, which either
 * fills it or hands back the exit code to return. The file commands stream from an InFile to an
 * OutFile and call Commit last, so a failure on the way returns before it. Success prints one JSON
 * object and returns 0.
 */
#include "ai.h"

#include <windows.h>

#include "channel.h"
#include "container.h"
#include "files.h"
#include "frame/ai.h"
#include "frame/crypto.h"
#include "frame/file.h"
#include "frame/fsutil.h"

namespace hx::vault {
namespace {

// The password of --pw: "-" reads standard input (one trailing line break
// dropped). A --pw without a value is refused rather than read as "true",
// which would seal a file under a password nobody chose.
bool passwordArg(const std::vector<std::string>& words, const AiFlags& f, std::string* pw, int* code) {
  // Walks back from the end and checks only the last --pw; testing before the decrement lets the
  // unsigned index stop at 0. In "--pw --out b" the next word starts with "--", so it is refused,
  // while a lone "-" passes. A password that itself begins with "--" must therefore come through
  // standard input.
  for (size_t i = words.size(); i-- > 0;) {
    if (words[i] != "--pw") continue;
    if (i + 1 == words.size() || words[i + 1].rfind("--", 0) == 0) {
      *code = aiFail("--pw 需要密码值（- 表示从标准输入读取）");
      return false;
    }
    break;
  }
  std::string v = AiFlag(f, "pw");
  if (v != "-") {
    *pw = v;
    return true;
  }
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  char buf[4096];
  DWORD n = 0;
  pw->clear();
  // Stops at end of input, on a read error or once 65536 bytes are held.
  while (h && h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0 && pw->size() < 65536)
    pw->append(buf, n);
  SecureZeroMemory(buf, sizeof buf);
  // The order matters: "abcd\r\n" loses the line feed first, which brings the carriage return to
  // the end. Spaces and earlier line breaks stay part of the password.
  if (!pw->empty() && pw->back() == '\n') pw->pop_back();
  if (!pw->empty() && pw->back() == '\r') pw->pop_back();
  return true;
}

}  // namespace

int aiEncrypt(const std::vector<std::string>& words) {
  AiFlags f = aiFlags(words);
  std::string in = AiFlag(f, "in"), out = AiFlag(f, "out"), pw, err;
  // Checked ahead of the password, so a missing path fails without waiting on standard input.
  if (in.empty() || out.empty()) return aiFail("encrypt 需要 --in 输入路径、--out 输出路径与 --pw 密码");
  if (int code = 0; !passwordArg(words, f, &pw, &code)) return code;
  if (pw.size() < 4) return aiFail("密码至少 4 位");
  InFile src;
  if (!src.Open(in, &err)) return aiFail("无法读取输入文件: %v", err);
  OutFile dst;
  if (!dst.Create(out, &err)) return aiFail("无法写出输出文件: %v", err);
  SealError e = Encrypt(src.pull(), dst.push(), pw, baseName(in));
  // Wiped before e is tested, so a failed encryption clears it too.
  crypto::Wipe(pw);
  if (e) return aiFail("加密失败: %v", e.msg);
  if (!dst.Commit(&err)) return aiFail("加密失败: %v", err);
  aiOut(json::Map({{"bytes", fileSize(out)}, {"in", in}, {"mode", "encrypt"}, {"ok", true}, {"out", out}}));
  return 0;
}

int aiDecrypt(const std::vector<std::string>& words) {
  AiFlags f = aiFlags(words);
  std::string in = AiFlag(f, "in"), out = AiFlag(f, "out"), pw, err, name;
  if (in.empty() || out.empty()) return aiFail("decrypt 需要 --in 密文路径、--out 输出路径与 --pw 密码");
  if (int code = 0; !passwordArg(words, f, &pw, &code)) return code;
  if (pw.empty()) return aiFail("请提供 --pw 密码");
  InFile src;
  if (!src.Open(in, &err)) return aiFail("无法读取密文文件: %v", err);
  Decrypter d;
  // A password that fails here returns before the output file is created.
  SealError e = DecryptOpen(src.pull(), pw, &name, &d);
  crypto::Wipe(pw);
  if (e) return aiFail("%s", e.msg);
  OutFile dst;
  if (!dst.Create(out, &err)) return aiFail("无法写出输出文件: %v", err);
  // Plain text appears under the name only once every chunk has opened.
  if (SealError c = d.CopyTo(dst.push())) return aiFail("解密失败: %v", c.msg);
  if (!dst.Commit(&err)) return aiFail("解密失败: %v", err);
  // The stored name is only reported; the output path is the one given by --out.
  aiOut(json::Map(
      {{"bytes", fileSize(out)}, {"in", in}, {"mode", "decrypt"}, {"ok", true}, {"orig_name", name}, {"out", out}}));
  return 0;
}

int aiStrength(const std::vector<std::string>& words) {
  AiFlags f = aiFlags(words);
  std::string pw;
  // An empty password is not refused here, unlike in the other two commands; it goes on to be
  // rated.
  if (int code = 0; !passwordArg(words, f, &pw, &code)) return code;
  int score = Strength(pw);
  crypto::Wipe(pw);
  aiOut(json::Map({{"mode", "strength"}, {"ok", true}, {"score", score}}));
  return 0;
}

}  // namespace hx::vault
