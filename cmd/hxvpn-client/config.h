#pragma once
// The proxy client's settings file: the configuration with its saved
// profiles, read over defaults and written atomically, owner-only, with every
// password sealed for the current user.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "frame/json.h"
#include "internal/vpnui/secret.h"

namespace hx::vpn {

inline constexpr const char* kDefaultBypass = "localhost;127.*;10.*;172.16.*;192.168.*;<local>";
inline constexpr const char* kMask = "********";

struct Profile {
  std::string name, server;
  int port = 443;
  std::string password, fingerprint, mode = "global";
  std::vector<std::string> whitelist;
};

struct Config {
  std::string server;
  int port = 443;
  std::string password, fingerprint;
  int localPort = 1080;
  int uiPort = 9090;
  bool autoProxy = true;
  std::string proxyBypass = kDefaultBypass;
  bool autoConnect = false;
  std::string mode = "global";
  std::optional<std::vector<std::string>> whitelist;  // none is written as null
  std::vector<Profile> profiles;
  int activeProfile = -1;
};

using vpnui::dpapiCodec;
using vpnui::SecretCodec;

// The document in file order. passwords: how each non-empty password is
// written (sealed for the file, masked for the channel).
json::Value configJSON(const Config& c, const std::function<std::string(const std::string&)>& passwords);
// Decodes obj over *c (absent keys keep their values); false with *err on a
// value of the wrong kind. Passwords pass through open.
[[nodiscard]] bool configFromJSON(const json::Value& obj, Config* c, const SecretCodec* codec, std::string* err);

Profile profileFromConfig(const Config& c, const std::string& name);

// Missing file: the defaults, nothing written. A file with a server and no
// profiles gains one and is saved at once.
[[nodiscard]] bool loadConfig(const std::string& path, Config* c, const SecretCodec& codec, std::string* err);
[[nodiscard]] bool saveConfig(const std::string& path, const Config& c, const SecretCodec& codec, std::string* err);

}  // namespace hx::vpn
