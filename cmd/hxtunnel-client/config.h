#pragma once
// The tunnel client's settings: the record and its mappings, where the file
// lives (and the older places it is moved from), loading over the defaults,
// saving with the password sealed, the field checks the settings window
// marks, and what still blocks a connection.
#include <functional>
#include <string>
#include <vector>

#include "frame/json.h"
#include "internal/vpnui/secret.h"

namespace hx::tunnel {

using vpnui::SecretCodec;

inline constexpr const char* kMask = "********";

struct Mapping {
  int remote = 0;
  std::string local, desc;
};

Mapping builtinMapping();

struct Config {
  std::string server;
  int port = 443;
  std::string password, fingerprint;
  int uiPort = 9100;
  bool autoConnect = false;
  std::string clientID;
  std::vector<Mapping> mappings{builtinMapping()};
};

struct FieldIssue {
  std::string field, msg;
};

// The document in file order; passwords: how a non-empty password is written
// (sealed for the file, masked for the channel).
json::Value configJSON(const Config& c, const std::function<std::string(const std::string&)>& passwords);
json::Value mappingJSON(const Mapping& m);
// Decodes obj over *c: keys present replace, keys absent keep; a present
// mappings list replaces the whole list. False with the decoder's text on a
// value of the wrong kind. Passwords pass through the codec's open when given.
[[nodiscard]] bool configFromJSON(const json::Value& obj, Config* c, const SecretCodec* codec, std::string* err);

// Missing file: the defaults, nothing written.
[[nodiscard]] bool loadConfig(const std::string& path, Config* c, const SecretCodec& codec, std::string* err);
// Atomic, owner-only; the folder is made when missing.
[[nodiscard]] bool saveConfig(const std::string& path, const Config& c, const SecretCodec& codec, std::string* err);

// Where the per-user file lives, from the environment's LOCALAPPDATA, else the
// roaming folder, else the executable's folder.
struct PathEnv {
  std::string localAppData, appData, exeDir;
};
PathEnv systemPathEnv();
std::string userConfigPath(const PathEnv& env);
// The -config value when given; else the per-user path, first copying an
// older settings file from the executable's folder when there is none yet.
// *migratedFrom names the file copied, if any.
std::string resolveConfigPath(const std::string& flag, const PathEnv& env, std::string* migratedFrom);

std::vector<FieldIssue> validateFields(const Config& c);
bool isFingerprint(std::string_view s);
// Empty, or "缺少" and the labels of what is missing.
std::string blockedReason(const Config& c);
std::string randomID();

// The mapping rules of places where mappings are entered: remote 1024..65535,
// each remote once, local not empty; the others are dropped in order.
std::vector<Mapping> filterMappings(const std::vector<Mapping>& in);

}  // namespace hx::tunnel
