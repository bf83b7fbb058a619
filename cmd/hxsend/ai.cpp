// The `ai` machine commands: status, inbox and get ask the running instance
// on this machine; send-file and send-text push straight to another device.
#include <windows.h>

#include "frame/ai.h"
#include "frame/errmsg.h"
#include "frame/flags.h"
#include "frame/text.h"
#include "service.h"

namespace hx::send {

namespace {

// GET on the own instance: "" and the body, or the error.
std::string aiGetJSON(int port, const std::string& path, int timeoutMs, std::string* body) {
  // *body is written on success alone, so a caller that reuses one string still holds the earlier
  // text after an error. A body over 32 MiB (32 << 20 = 33554432 bytes) is cut there, not refused.
  auto r = http::Fetch("127.0.0.1", uint16_t(port), "GET", path, nullptr, "", timeoutMs);
  if (!r.ok) return r.error;
  if (r.status != 200) return "HTTP " + statusLine(r.status);
  *body = r.body.substr(0, size_t(32) << 20);
  return "";
}

// Ordinal comparison folds case without regard to the user's locale. A failed call returns 0,
// which differs from CSTR_EQUAL and so counts as no match.
bool foldEqual(const std::string& a, const std::string& b) {
  std::wstring wa = Widen(a), wb = Widen(b);
  return CompareStringOrdinal(wa.c_str(), int(wa.size()), wb.c_str(), int(wb.size()), TRUE) == CSTR_EQUAL;
}

int status(const Config& c, int port) {
  json::Value o = json::Value::object();
  o["app"] = "禾岫互传";
  o["exe"] = exeName();
  o["version"] = kVersion;
  o["deviceName"] = c.deviceName;
  o["deviceID"] = c.deviceID;
  o["httpPort"] = port;
  o["udpPort"] = c.udpPort;
  o["saveDir"] = c.saveDir;
  std::string body;
  // A 200 answer counts as online, whatever the body holds. A stopped service is a normal result
  // here: the settings are still printed, with a hint, and the return value stays 0.
  bool online = aiGetJSON(port, "/api/self", 2000, &body).empty();
  int64_t count = 0;
  if (online) {
    if (auto v = json::ParseFirst(body); v && v->is_object()) o["self"] = *v;
    std::vector<Item> items;
    // A failed or undecodable inbox leaves the count at 0 while online stays true.
    if (aiGetJSON(port, "/api/inbox", 2000, &body).empty() && DecodeItems(body, &items)) count = int64_t(items.size());
  } else {
    o["hint"] = Format("本机服务未运行（127.0.0.1:%d 无响应），以上为配置信息", port);
  }
  o["online"] = online;
  o["inboxCount"] = count;
  aiOut(json::SortedKeys(o));
  return 0;
}

int get(int port, const std::string& name) {
  if (TrimSpace(name).empty()) return aiFail("缺少 --name（文件名或收件条目 ID）");
  std::string body;
  if (std::string e = aiGetJSON(port, "/api/inbox", 5000, &body); !e.empty())
    return aiFail("本机服务未运行或不可达（127.0.0.1:%d）: %s", port, e);
  std::vector<Item> items;
  if (!DecodeItems(body, &items)) return aiFail("收件箱数据解析失败");
  // Three passes set the precedence: exact file name, file name in any letter case, then text item
  // by id. With "a.txt" listed before "A.TXT", the name "A.TXT" picks the second, though the first
  // would match the looser pass. Within a pass the first match wins. hit points into items, which
  // must not change until the output is done.
  const Item* hit = nullptr;
  for (const Item& it : items)
    if (!hit && it.kind == "file" && it.file == name) hit = &it;
  for (const Item& it : items)
    if (!hit && it.kind == "file" && foldEqual(it.file, name)) hit = &it;
  for (const Item& it : items)
    if (!hit && it.kind == "text" && it.id == name) hit = &it;
  if (!hit) return aiFail("收件箱中未找到: %s", name);
  if (hit->kind == "file")
    aiOut(json::Map({{"from", hit->from},
                     {"id", hit->id},
                     {"kind", "file"},
                     {"name", hit->file},
                     {"path", hit->path},
                     {"size", hit->size}}));
  else aiOut(json::Map({{"from", hit->from}, {"id", hit->id}, {"kind", "text"}, {"text", hit->text}}));
  return 0;
}

int sendFile(const Config& c, const std::string& path, const std::string& to) {
  if (TrimSpace(to).empty()) return aiFail("缺少 --to host:port");
  Utf16Ptr w(path);
  WIN32_FILE_ATTRIBUTE_DATA fa;
  // Opening first yields the system's own reason when the file is missing or locked.
  // FILE_FLAG_BACKUP_SEMANTICS lets a directory open too, so it gets past this step and meets the
  // clearer message below.
  HANDLE f = w.get() ? CreateFileW(w, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr)
                     : INVALID_HANDLE_VALUE;
  if (f == INVALID_HANDLE_VALUE) return aiFail("无法打开文件: open %s: %s", path, SysErrText(GetLastError()));
  CloseHandle(f);
  if (!GetFileAttributesExW(w, GetFileExInfoStandard, &fa) || (fa.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return aiFail("路径无效或为目录，请指定文件");
  // High 1 and low 5 give 4294967296 + 5 = 4294967301. This is the size before the push, though it
  // is printed afterwards.
  int64_t size = int64_t(fa.nFileSizeHigh) << 32 | fa.nFileSizeLow;
  Target t;
  if (std::string e = parseTarget(to, &t); !e.empty()) return aiFail("%s", e);
  if (std::string e = pushLocalFile(t, c.deviceName, path); !e.empty()) return aiFail("%s", e);
  aiOut(json::Map({{"file", lastElement(path)}, {"ok", true}, {"size", size}, {"to", to}}));
  return 0;
}

int sendText(const Config& c, const std::string& text, const std::string& to) {
  if (TrimSpace(to).empty()) return aiFail("缺少 --to host:port");
  if (TrimSpace(text).empty()) return aiFail("缺少 --text 内容");
  Target t;
  if (std::string e = parseTarget(to, &t); !e.empty()) return aiFail("对方不可达: %s", e);
  if (std::string e = pushText(t, c.deviceName, text, 30000); !e.empty()) return aiFail("%s", e);
  // chars counts code points, not bytes: "你好" gives 2, though it takes 6 bytes in UTF-8.
  aiOut(json::Map({{"chars", int64_t(runeCount(text))}, {"ok", true}, {"to", to}}));
  return 0;
}

}  // namespace

int aiRun(const std::string& action, const std::vector<std::string>& rest) {
  // Reads the settings file, not the running process, so a port set there with SetHTTPPort is not
  // seen; --port can name it.
  Config c = loadConfig(configPath());
  FlagSet fs("hxsend ai " + action);
  int64_t* port = fs.Int("port", c.httpPort, "本机服务端口（默认读配置）");
  // Each stays null unless the word declares its flag, so it may be dereferenced only in that
  // word's branch.
  std::string *name = nullptr, *path = nullptr, *to = nullptr, *text = nullptr;
  if (action == "get") name = fs.String("name", "", "文件名或收件条目 ID");
  if (action == "send-file") {
    path = fs.String("path", "", "本地文件路径");
    to = fs.String("to", "", "目标地址 host:port");
  }
  if (action == "send-text") {
    text = fs.String("text", "", "要发送的文本");
    to = fs.String("to", "", "目标地址 host:port");
  }
  auto res = fs.Parse(rest);
  if (!res.ok()) {
    PrintStderr(res.output);
    if (res.kind == FlagSet::Result::Help) return aiFail("参数错误: %s", "flag: help requested");
    std::string first = res.output.substr(0, res.output.find('\n'));
    return aiFail("参数错误: %s", first);
  }
  int p = int(*port);
  if (action == "status") return status(c, p);
  if (action == "inbox") {
    std::string body;
    if (std::string e = aiGetJSON(p, "/api/inbox", 5000, &body); !e.empty())
      return aiFail("本机服务未运行或不可达（127.0.0.1:%d）: %s", p, e);
    aiWriteText(body + "\n");
    return 0;
  }
  if (action == "get") return get(p, *name);
  if (action == "send-file") return sendFile(c, *path, *to);
  // Reached by send-text. A new word needs its own branch above, since text and to would be null
  // here.
  return sendText(c, *text, *to);
}

}  // namespace hx::send
