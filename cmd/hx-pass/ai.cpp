/*
 * Runs one vault command per process and answers with a JSON reply and an exit code. Each command
 * declares its flags, parses them, checks what it needs and then prints its result or returns
 * aiFail's code. Those that need entries go through openForCLI, which resolves the master password
 * and unlocks the vault into a guard that locks it again on return. Copying stays in the process
 * after its reply, until the clipboard wipe is done. Status, strength and generate work without a
 * master password.
 */
#include "ai.h"

#include <windows.h>

#include <memory>

#include "clip.h"
#include "channel.h"
#include "export.h"
#include "frame/ai.h"
#include "frame/crypto.h"
#include "frame/flags.h"
#include "frame/text.h"
#include "gen.h"
#include "paths.h"

namespace hx::pass {
namespace {

// On false the caller must return *code at once; on true *code is untouched. The parser's own
// output goes to standard error, apart from the reply made by aiFail.
bool parse(FlagSet& fs, const std::vector<std::string>& args, int* code) {
  auto r = fs.Parse(args);
  if (r.ok()) return true;
  PrintStderr(r.output);
  *code = aiFail("参数解析失败");
  return false;
}

const char* kMasterHelp = "主密码（- 表示从标准输入读取）";

// The vault opened for one command, locked again on every way out.
struct CLIVault {
  // Stays null when openForCLI stops before creating the vault, which is why the destructor tests
  // it. aiCopy locks early, so the destructor's Lock can be the second one on the same vault.
  std::unique_ptr<Vault> v;
  ~CLIVault() {
    if (v) v->Lock();
  }
};

// The path is checked before secretArg runs, so a missing --vault is reported without waiting on
// standard input. The master password comes by value, giving this function its own copy to
// overwrite.
bool openForCLI(const std::string& path, std::string master, CLIVault* out, int* code) {
  if (path.empty()) {
    *code = aiFail("缺少 --vault 参数（库文件路径）");
    return false;
  }
  master = secretArg(master);
  if (master.empty()) {
    *code = aiFail("缺少 --master 参数（主密码）");
    return false;
  }
  // The vault goes into the guard before the unlock is tried, so a failed unlock also ends in
  // Lock.
  out->v = std::make_unique<Vault>(vaultOptionsFor(path));
  Status s = out->v->Unlock(master);
  // Wiped before the status is looked at, so the success and the failure path are both covered. A
  // Status that tests true is a failure.
  crypto::Wipe(master);
  if (s) {
    *code = aiFail("%s", s.badMaster ? std::string("主密码错误") : s.msg);
    return false;
  }
  return true;
}

}  // namespace

int aiStatus(const std::vector<std::string>& args) {
  FlagSet fs("hx-pass ai status");
  std::string* vault = fs.String("vault", "", "库文件路径");
  if (int code = 0; !parse(fs, args, &code)) return code;
  if (vault->empty()) return aiFail("缺少 --vault 参数（库文件路径）");
  // No unlock happens here, so the command needs no master password and the reply's "unlocked" is
  // a constant false.
  Vault v(vaultOptionsFor(*vault));
  aiOut(json::Map(
      {{"app", "禾岫密码库"}, {"initialized", v.Initialized()}, {"ok", true}, {"unlocked", false}, {"vault", *vault}}));
  return 0;
}

int aiStrength(const std::vector<std::string>& args) {
  FlagSet fs("hx-pass ai strength");
  std::string* pwd = fs.String("pwd", "", "待评估密码（- 表示从标准输入读取）");
  if (int code = 0; !parse(fs, args, &code)) return code;
  std::string p = secretArg(*pwd);
  // secretArg returned a separate string, so the flag's copy and p are wiped one by one. Scoring
  // has to come before the second wipe.
  crypto::Wipe(*pwd);
  // The command refuses an empty password, while the channel's strength route passes one on to be
  // scored.
  if (p.empty()) return aiFail("缺少 --pwd 参数");
  StrengthResult r = scorePassword(p);
  crypto::Wipe(p);
  aiOut(json::Map({{"level", r.level}, {"ok", true}, {"score", r.score}, {"tips", r.tips}}));
  return 0;
}

int aiGenerate(const std::vector<std::string>& args) {
  FlagSet fs("hx-pass ai generate");
  int64_t* length = fs.Int("length", 16, "密码长度");
  std::string* upper = fs.String("upper", "true", "含大写字母 true/false");
  std::string* lower = fs.String("lower", "true", "含小写字母 true/false");
  std::string* digits = fs.String("digits", "true", "含数字 true/false");
  std::string* symbols = fs.String("symbols", "true", "含符号 true/false");
  if (int code = 0; !parse(fs, args, &code)) return code;
  // The switches are text flags, so a value can follow as its own word, as in --symbols false.
  // Exactly "true", "1" and "yes" switch a class on; anything else, "True" included, switches it
  // off.
  auto on = [](const std::string& s) { return s == "true" || s == "1" || s == "yes"; };
  Result<std::string> pwd = genPassword(*length, on(*upper), on(*lower), on(*digits), on(*symbols));
  if (!pwd.ok()) return aiFail("%s", pwd.error().text());
  // The length is counted in characters of the finished password, not echoed from the flag.
  aiOut(json::Map({{"length", int64_t(charCount(*pwd))}, {"ok", true}, {"pwd", *pwd}}));
  return 0;
}

int aiList(const std::vector<std::string>& args) {
  FlagSet fs("hx-pass ai list");
  std::string* vault = fs.String("vault", "", "库文件路径");
  std::string* master = fs.String("master", "", kMasterHelp);
  std::string* q = fs.String("q", "", "搜索关键词");
  if (int code = 0; !parse(fs, args, &code)) return code;
  CLIVault cv;
  if (int code = 0; !openForCLI(*vault, *master, &cv, &code)) return code;
  json::Value list = json::Value::array();
  for (const Entry& e : cv.v->ListEntries(*q)) list.push_back(entryView(e));
  // Taken before the list is moved into the reply, after which its size could no longer be relied
  // on.
  size_t n = list.size();
  aiOut(json::Map({{"count", n}, {"entries", std::move(list)}, {"ok", true}}));
  return 0;
}

int aiAdd(const std::vector<std::string>& args) {
  FlagSet fs("hx-pass ai add");
  std::string* vault = fs.String("vault", "", "库文件路径");
  std::string* master = fs.String("master", "", kMasterHelp);
  Entry in;
  std::string* title = fs.String("title", "", "名称");
  std::string* username = fs.String("username", "", "用户名");
  std::string* password = fs.String("password", "", "密码");
  std::string* url = fs.String("url", "", "网址");
  std::string* note = fs.String("note", "", "备注");
  std::string* category = fs.String("category", "", "分类");
  if (int code = 0; !parse(fs, args, &code)) return code;
  CLIVault cv;
  if (int code = 0; !openForCLI(*vault, *master, &cv, &code)) return code;
  in.Title = *title;
  in.Username = *username;
  // Only the master password goes through secretArg; a "-" given for --password reaches the vault
  // as that character.
  in.Password = *password;
  in.URL = *url;
  in.Note = *note;
  in.Category = *category;
  Entry out;
  if (Status s = cv.v->AddEntry(in, &out)) return aiFail("%s", s.msg);
  // The reply is built from out, the entry as the vault returned it, because the id is not known
  // from the flags.
  aiOut(json::Map({{"category", out.Category}, {"id", out.ID}, {"ok", true}, {"title", out.Title}}));
  return 0;
}

int aiCopy(const std::vector<std::string>& args) {
  FlagSet fs("hx-pass ai copy");
  std::string* vault = fs.String("vault", "", "库文件路径");
  std::string* master = fs.String("master", "", kMasterHelp);
  std::string* idText = fs.String("id", "", "条目 ID");
  if (int code = 0; !parse(fs, args, &code)) return code;
  CLIVault cv;
  if (int code = 0; !openForCLI(*vault, *master, &cv, &code)) return code;
  int64_t id = 0;
  std::string_view t = TrimSpace(*idText);
  // One leading sign is allowed and must be followed by digits: "+7" gives i = 1 and the digits
  // "7", while "-" alone has nothing after the sign and is refused.
  size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
  if (t.size() == i || !AllDigits(t.substr(i)) || t.size() > 19) return aiFail("缺少或错误的 --id 参数");
  id = std::stoll(std::string(t));
  Clipboard& cb = systemClipboard();
  Entry e;
  int status = 0;
  if (Error err = copyPassword(*cv.v, cb, id, &e, &status)) return aiFail("%s", err.text());
  // What the reply and the wipe need is copied out first, so the vault can be locked before the
  // wait instead of staying open through it.
  std::string pwd = e.Password;
  crypto::Wipe(e.Password);
  int64_t eid = e.ID;
  std::string title = e.Title;
  cv.v->Lock();
  // Printed before the wait, so the caller has its answer while the process is still running.
  aiOut(json::Map({{"clear_in", kWipeSeconds}, {"id", eid}, {"ok", true}, {"title", title}}));
  // The process stays until the wipe has looked at the clipboard.
  wipeAfter(cb, std::move(pwd), realSleep);
  return 0;
}

int aiExport(const std::vector<std::string>& args) {
  FlagSet fs("hx-pass ai export");
  std::string* vault = fs.String("vault", "", "库文件路径");
  std::string* master = fs.String("master", "", kMasterHelp);
  std::string* out = fs.String("out", "", "输出 xlsx 文件路径");
  if (int code = 0; !parse(fs, args, &code)) return code;
  // Checked before the vault is opened, so a missing path costs no unlock. Trimming serves the
  // test alone; the path is used as typed.
  if (TrimSpace(*out).empty()) return aiFail("缺少 --out 参数（输出 xlsx 文件路径）");
  CLIVault cv;
  if (int code = 0; !openForCLI(*vault, *master, &cv, &code)) return code;
  std::vector<Entry> entries = cv.v->ListEntries("");
  if (std::string err = exportXlsx(*out, entries); !err.empty()) return aiFail("导出失败: %s", err);
  aiOut(json::Map({{"count", entries.size()}, {"ok", true}, {"path", *out}}));
  return 0;
}

std::string secretArg(const std::string& value) {
  if (value != "-") return value;
  HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
  std::string data;
  char buf[4096];
  DWORD n = 0;
  // Reading ends at end of input, on a failed read or at the size limit. The limit is tested
  // before the append: below 1048576 bytes one more block of up to 4096 is still taken, and a
  // block read after that is discarded.
  while (h && h != INVALID_HANDLE_VALUE && ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0 &&
         data.size() < (1u << 20))
    data.append(buf, n);
  // The buffer held the secret. A plain memset on a local that is not read again may be optimised
  // away; this call is not.
  SecureZeroMemory(buf, sizeof buf);
  // The order matters: "abc\r\n" loses \n and then \r, leaving "abc". "abc\n\n" keeps its first
  // \n, and spaces are kept too.
  if (!data.empty() && data.back() == '\n') data.pop_back();
  if (!data.empty() && data.back() == '\r') data.pop_back();
  return data;
}

}  // namespace hx::pass
