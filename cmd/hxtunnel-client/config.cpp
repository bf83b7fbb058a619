/*
 * Decodes, checks, locates and writes the client's settings. JSON is decoded over a Config that
 * already holds values: defaults for the file, the settings in force for the channel. configJSON
 * is the way back, with the caller choosing how the password is written. resolveConfigPath has to
 * run before loadConfig, since it may first copy an older file into place. validateFields finds
 * bad fields, and blockedReason turns them into one line of text.
 */
#include "config.h"

#include <windows.h>

#include <cstdlib>
#include <set>

#include "frame/crypto.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/log.h"
#include "frame/text.h"
#include "internal/vpnui/settings.h"

namespace hx::tunnel {

Mapping builtinMapping() { return {7000, "127.0.0.1:3389", "远程桌面"}; }

namespace {

std::string typeErr(std::string_view key, std::string_view want) {
  return "json: cannot unmarshal " + std::string(key) + " into " + std::string(want);
}

// Collects into a local list, so *out keeps its old mappings when an element is of the wrong kind.
// A null clears the list. Port ranges and duplicates are not looked at here; filterMappings does
// that.
bool readMappings(const json::Value& v, std::vector<Mapping>* out, std::string* err) {
  if (v.is_null()) {
    out->clear();
    return true;
  }
  if (!v.is_array()) {
    *err = typeErr("mappings", "a list");
    return false;
  }
  std::vector<Mapping> list;
  for (const json::Value& e : v) {
    Mapping m;
    m.remote = 0;
    if (!e.is_object() && !e.is_null()) {
      *err = typeErr("mappings", "a list of mappings");
      return false;
    }
    if (!json::Get(e, "remote", m.remote)) {
      *err = typeErr("remote", "an integer");
      return false;
    }
    if (!json::Get(e, "local", m.local) || !json::Get(e, "desc", m.desc)) {
      *err = typeErr("local/desc", "a string");
      return false;
    }
    list.push_back(std::move(m));
  }
  *out = std::move(list);
  return true;
}

// The config's folder and its parents, a failure as "mkdir <folder>: <code>";
// a file under the folder's name is left for the write to report.
bool makeConfigDirs(const std::string& dir, std::string* err) {
  Error e = makeDirs(dir, {.sysText = [](unsigned long code) { return Format("%d", int64_t(code)); }});
  if (!e || e.code() == ERROR_ALREADY_EXISTS) return true;
  *err = e.text();
  return false;
}

// "C:\a\b.json" gives "C:\a"; a bare file name gives an empty folder.
std::string dirOf(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

std::string join(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  char last = dir.back();
  return dir + (last == '\\' || last == '/' ? "" : "\\") + std::string(name);
}

}  // namespace

json::Value mappingJSON(const Mapping& m) {
  json::Value o = json::Value::object();
  o["remote"] = m.remote;
  o["local"] = m.local;
  o["desc"] = m.desc;
  return o;
}

// An empty password skips pw and stays empty, so the masked view still tells whether one is set.
json::Value configJSON(const Config& c, const std::function<std::string(const std::string&)>& pw) {
  json::Value v = json::Value::object();
  v["server"] = c.server;
  v["port"] = c.port;
  v["password"] = c.password.empty() ? c.password : pw(c.password);
  v["fingerprint"] = c.fingerprint;
  v["uiPort"] = c.uiPort;
  v["autoConnect"] = c.autoConnect;
  v["clientID"] = c.clientID;
  json::Value list = json::Value::array();
  for (const Mapping& m : c.mappings) list.push_back(mappingJSON(m));
  v["mappings"] = std::move(list);
  return v;
}

// Fields are stored one after another, so a false return can leave *c partly updated. Callers
// decode into a copy or a scratch Config and drop it on failure.
bool configFromJSON(const json::Value& o, Config* c, const SecretCodec* codec, std::string* err) {
  if (!o.is_object() && !o.is_null()) {
    *err = "json: cannot unmarshal " + std::string(o.type_name()) + " into Config";
    return false;
  }
  if (!json::Get(o, "server", c->server)) return *err = typeErr("server", "a string"), false;
  if (!json::Get(o, "port", c->port)) return *err = typeErr("port", "an integer"), false;
  if (!json::Get(o, "fingerprint", c->fingerprint)) return *err = typeErr("fingerprint", "a string"), false;
  if (!json::Get(o, "uiPort", c->uiPort)) return *err = typeErr("uiPort", "an integer"), false;
  if (!json::Get(o, "autoConnect", c->autoConnect)) return *err = typeErr("autoConnect", "a bool"), false;
  if (!json::Get(o, "clientID", c->clientID)) return *err = typeErr("clientID", "a string"), false;
  std::string pw;
  if (!json::Get(o, "password", pw)) return *err = typeErr("password", "a string"), false;
  // A null password counts as absent and keeps the present one; an empty string replaces it.
  if (const json::Value* p = json::Member(o, "password"); p && !p->is_null()) {
    // Without a codec, or when open fails, the text itself becomes the password.
    if (!codec || !codec->open(pw, &c->password)) c->password = pw;
  }
  if (const json::Value* m = json::Member(o, "mappings")) {
    if (!readMappings(*m, &c->mappings, err)) return false;
  }
  return true;
}

bool loadConfig(const std::string& path, Config* out, const SecretCodec& codec, std::string* err) {
  // Decoding goes into a local, so a failed load leaves *out untouched.
  Config c;
  auto decode = [&](const json::Value& doc, std::string* e) { return configFromJSON(doc, &c, &codec, e); };
  if (!vpnui::loadSettingsFile(path, decode, err)) return false;
  // Only a zero is replaced by the default. A port of 70000 in the file stays as it is, and
  // validateFields reports it.
  if (c.port == 0) c.port = 443;
  if (c.uiPort == 0) c.uiPort = 9100;
  *out = std::move(c);
  return true;
}

bool saveConfig(const std::string& path, const Config& c, const SecretCodec& codec, std::string* err) {
  if (!makeConfigDirs(dirOf(path), err)) return false;
  return vpnui::saveSettingsFile(path, configJSON(c, codec.seal), err);
}

PathEnv systemPathEnv() {
  auto env = [](const wchar_t* name) {
    wchar_t buf[32768];
    DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    // The call returns the length without the terminator when the value fits and the size needed
    // when it does not, hence the upper bound. Unset and empty both give "".
    return n > 0 && n < 32768 ? Narrow(std::wstring_view(buf, n)) : std::string();
  };
  PathEnv e;
  e.localAppData = env(L"LOCALAPPDATA");
  e.appData = env(L"APPDATA");
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // A return of MAX_PATH means the path was cut, so exeDir then stays empty.
  if (n > 0 && n < MAX_PATH) e.exeDir = dirOf(Narrow(std::wstring_view(buf, n)));
  return e;
}

std::string userConfigPath(const PathEnv& env) {
  if (!env.localAppData.empty()) return join(join(env.localAppData, "HexiuTunnel"), "config.json");
  if (!env.appData.empty()) return join(join(env.appData, "HexiuTunnel"), "config.json");
  if (!env.exeDir.empty()) return join(env.exeDir, "config.json");
  return "config.json";
}

std::string resolveConfigPath(const std::string& flag, const PathEnv& env, std::string* migratedFrom) {
  if (!flag.empty()) return flag;
  std::string user = userConfigPath(env);
  // A per-user file that exists wins and is not overwritten. Without an executable folder there is
  // nowhere to look for an older one.
  if (GetFileAttributesW(Widen(user).c_str()) != INVALID_FILE_ATTRIBUTES || env.exeDir.empty()) return user;
  for (const char* name : {"config.json", "hxtunnel-config.json"}) {
    std::string old = join(env.exeDir, name), bytes;
    // The two are equal when the per-user path itself fell back to the executable's folder; the
    // file is not copied onto itself.
    if (old == user || !ReadFileBytes(old, &bytes)) continue;
    // The bytes must decode as they stand: a file with a byte-order mark is
    // passed over here (loading would take it).
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) continue;
    // The probe only shows that the file decodes. What gets copied is the raw bytes, so the
    // password text moves over unchanged.
    Config probe;
    std::string perr;
    auto doc = json::Parse(bytes, &perr);
    if (!doc || !configFromJSON(*doc, &probe, nullptr, &perr)) continue;
    std::string err;
    AtomicWriteOptions ao;
    ao.ownerOnly = true;
    // The old name is reported only after the copy is written. If the copy fails, the per-user
    // path is returned all the same.
    if (makeConfigDirs(dirOf(user), &err) && WriteFileAtomic(user, bytes, &err, ao) && migratedFrom)
      *migratedFrom = old;
    // The first file that decodes settles the search, even when copying it failed.
    break;
  }
  return user;
}

// Separators are dropped wherever they stand, then 64 hex digits must remain: 32 pairs joined by
// 31 colons, 95 characters, pass. An empty string is false here, while validateFields accepts an
// empty fingerprint.
bool isFingerprint(std::string_view s) {
  std::string n;
  for (char ch : s)
    if (ch != ':' && ch != '-') n.push_back(ch);
  if (n.size() != 64) return false;
  for (char ch : n)
    if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
  return true;
}

// Checks trimmed views and leaves c itself unchanged. The order of the issues is also the order of
// the labels in blockedReason.
std::vector<FieldIssue> validateFields(const Config& c) {
  std::vector<FieldIssue> out;
  std::string_view server = TrimSpace(c.server);
  if (server.empty()) {
    out.push_back({"server", "请填写服务器地址（IP 或域名）"});
  } else if (server.find_first_of(" \t") != std::string_view::npos) {
    out.push_back({"server", "服务器地址不能包含空格"});
  }
  if (c.port < 1 || c.port > 65535) out.push_back({"port", "端口需为 1-65535 的数字"});
  if (TrimSpace(c.password).empty()) out.push_back({"password", "请填写认证密码"});
  std::string_view fp = TrimSpace(c.fingerprint);
  if (!fp.empty() && !isFingerprint(fp)) out.push_back({"fingerprint", "证书指纹应为 64 位十六进制（可带冒号）"});
  return out;
}

// With no server and no mappings but the rest valid, the result is "缺少服务器地址、至少一条映射". Any field
// name not compared below falls to the fingerprint label, so a new check in validateFields needs a
// branch here.
std::string blockedReason(const Config& c) {
  std::vector<std::string> labels;
  for (const FieldIssue& i : validateFields(c)) {
    labels.push_back(i.field == "server"     ? "服务器地址"
                     : i.field == "port"     ? "端口"
                     : i.field == "password" ? "认证密码"
                                             : "证书指纹");
  }
  if (c.mappings.empty()) labels.push_back("至少一条映射");
  if (labels.empty()) return "";
  std::string s = "缺少";
  for (size_t i = 0; i < labels.size(); ++i) s += (i ? "、" : "") + labels[i];
  return s;
}

// Eight random bytes give 16 hex characters; a failing random source goes to fatal.
std::string randomID() {
  std::string b;
  if (!crypto::RandomBytes(8, &b)) fatal("随机数生成失败");
  return crypto::Hex(b);
}

std::vector<Mapping> filterMappings(const std::vector<Mapping>& in) {
  std::vector<Mapping> out;
  std::set<int> seen;
  for (const Mapping& m : in) {
    // The insert stands last so that a mapping dropped for another reason does not claim its port.
    // Of {7000, ""}, {7000, "a:1"} and {7000, "b:2"}, the second is kept.
    if (m.remote < 1024 || m.remote > 65535 || m.local.empty() || !seen.insert(m.remote).second) continue;
    out.push_back(m);
  }
  return out;
}

}  // namespace hx::tunnel
