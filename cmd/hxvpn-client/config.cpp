/*
 * Turns the configuration into JSON and back, for the settings file and the control channel alike.
 * The caller decides how passwords are treated: writing passes each non-empty one through a given
 * function, and reading opens them with a codec or, without one, takes them as they stand. Reading
 * is a merge in which absent keys keep the target's values, so the target must already hold
 * defaults or the configuration in force. Loading then repairs unusable values and makes a first
 * profile where there is none.
 */
#include "config.h"

#include "frame/text.h"
#include "internal/vpnui/settings.h"

namespace hx::vpn {

namespace {

// Keeps an absent whitelist (null) apart from an empty one ([]), a difference configFromJSON reads
// back.
json::Value listOrNull(const std::optional<std::vector<std::string>>& l) {
  if (!l) return nullptr;
  return json::Value(*l);
}

bool readPassword(const json::Value& obj, std::string_view key, std::string* out, const SecretCodec* codec,
                  std::string* err) {
  std::string v;
  if (!json::Get(obj, key, v)) {
    *err = "password: 类型错误";
    return false;
  }
  // An absent key passes the type check with v empty; without this test it would wipe the password
  // already in out.
  if (!json::Member(obj, key)) return true;
  // Text the codec cannot open is taken as the password itself, so one written into the file in
  // plain form still works.
  if (!codec || !codec->open(v, out)) *out = v;
  return true;
}

// Like its siblings below, it succeeds without touching out when the key is absent; only a value
// of the wrong type fails.
bool readInt(const json::Value& o, std::string_view k, int* out, std::string* err) {
  if (json::Get(o, k, *out)) return true;
  *err = "json: cannot unmarshal " + std::string(k) + " into an integer";
  return false;
}

bool readText(const json::Value& o, std::string_view k, std::string* out, std::string* err) {
  if (json::Get(o, k, *out)) return true;
  *err = "json: cannot unmarshal " + std::string(k) + " into a string";
  return false;
}

bool readBool(const json::Value& o, std::string_view k, bool* out, std::string* err) {
  if (json::Get(o, k, *out)) return true;
  *err = "json: cannot unmarshal " + std::string(k) + " into a bool";
  return false;
}

bool readList(const json::Value& o, std::string_view k, std::vector<std::string>* out, std::string* err) {
  if (json::Get(o, k, *out)) return true;
  *err = "json: cannot unmarshal " + std::string(k) + " into a list of strings";
  return false;
}

}  // namespace

json::Value configJSON(const Config& c, const std::function<std::string(const std::string&)>& pw) {
  // An empty password skips pw, so an unset one stays visibly empty instead of being masked or
  // sealed.
  auto pass = [&](const std::string& p) { return p.empty() ? p : pw(p); };
  json::Value v = json::Value::object();
  v["server"] = c.server;
  v["port"] = c.port;
  v["password"] = pass(c.password);
  v["fingerprint"] = c.fingerprint;
  v["localPort"] = c.localPort;
  v["uiPort"] = c.uiPort;
  v["autoProxy"] = c.autoProxy;
  v["proxyBypass"] = c.proxyBypass;
  v["autoConnect"] = c.autoConnect;
  v["mode"] = c.mode;
  v["whitelist"] = listOrNull(c.whitelist);
  // Left out when empty. A reader that merges this document then keeps the profiles it has;
  // clearing them takes an explicit null or empty list.
  if (!c.profiles.empty()) {
    json::Value list = json::Value::array();
    for (const Profile& p : c.profiles) {
      json::Value o = json::Value::object();
      o["name"] = p.name;
      o["server"] = p.server;
      o["port"] = p.port;
      o["password"] = pass(p.password);
      if (!p.fingerprint.empty()) o["fingerprint"] = p.fingerprint;
      o["mode"] = p.mode;
      if (!p.whitelist.empty()) o["whitelist"] = p.whitelist;
      list.push_back(std::move(o));
    }
    v["profiles"] = std::move(list);
  }
  v["activeProfile"] = c.activeProfile;
  return v;
}

bool configFromJSON(const json::Value& o, Config* c, const SecretCodec* codec, std::string* err) {
  // A null document is accepted and names no keys, so everything keeps its value.
  if (!o.is_object() && !o.is_null()) {
    *err = "json: cannot unmarshal " + std::string(o.type_name()) + " into Config";
    return false;
  }
  // Stops at the first bad value, with the fields before it already written to c. Callers
  // therefore pass a working copy and drop it on failure, as loadConfig and postConfig do.
  if (!readText(o, "server", &c->server, err) || !readInt(o, "port", &c->port, err) ||
      !readPassword(o, "password", &c->password, codec, err) || !readText(o, "fingerprint", &c->fingerprint, err) ||
      !readInt(o, "localPort", &c->localPort, err) || !readInt(o, "uiPort", &c->uiPort, err) ||
      !readBool(o, "autoProxy", &c->autoProxy, err) || !readText(o, "proxyBypass", &c->proxyBypass, err) ||
      !readBool(o, "autoConnect", &c->autoConnect, err) || !readText(o, "mode", &c->mode, err) ||
      !readInt(o, "activeProfile", &c->activeProfile, err))
    return false;
  // Absent keeps the current list, null removes it, and an array replaces it whole.
  if (const json::Value* w = json::Member(o, "whitelist")) {
    if (w->is_null()) {
      c->whitelist.reset();
    } else {
      std::vector<std::string> l;
      if (!readList(o, "whitelist", &l, err)) return false;
      c->whitelist = std::move(l);
    }
  }
  if (const json::Value* ps = json::Member(o, "profiles")) {
    if (ps->is_null()) {
      c->profiles.clear();
    } else if (!ps->is_array()) {
      *err = "json: cannot unmarshal profiles into a list";
      return false;
    } else {
      // The list is replaced, not merged by name: two stored profiles and a document with one
      // leave one.
      c->profiles.clear();
      for (const json::Value& e : *ps) {
        // Starts from the defaults, so a key missing from an entry does not inherit the old
        // profile's value.
        Profile p;
        if (!e.is_object() || !readText(e, "name", &p.name, err) || !readText(e, "server", &p.server, err) ||
            !readInt(e, "port", &p.port, err) || !readPassword(e, "password", &p.password, codec, err) ||
            !readText(e, "fingerprint", &p.fingerprint, err) || !readText(e, "mode", &p.mode, err) ||
            !readList(e, "whitelist", &p.whitelist, err)) {
          // A non-object fails before any reader has run, so the error text is set here.
          if (!e.is_object()) *err = "json: cannot unmarshal a profile";
          return false;
        }
        c->profiles.push_back(std::move(p));
      }
    }
  }
  return true;
}

Profile profileFromConfig(const Config& c, const std::string& name) {
  Profile p;
  // Without a name, server "example.com" and port 443 give "example.com:443".
  p.name = name.empty() ? Format("%s:%d", c.server, int64_t(c.port)) : name;
  p.server = c.server;
  p.port = c.port;
  p.password = c.password;
  p.fingerprint = c.fingerprint;
  p.mode = c.mode;
  // A profile's list has no absent state, so an absent whitelist becomes an empty one.
  if (c.whitelist) p.whitelist = *c.whitelist;
  return p;
}

bool loadConfig(const std::string& path, Config* out, const SecretCodec& codec, std::string* err) {
  // Decoded into a local value, so out is untouched when loading fails.
  Config c;
  auto decode = [&](const json::Value& doc, std::string* e) { return configFromJSON(doc, &c, &codec, e); };
  if (!vpnui::loadSettingsFile(path, decode, err)) return false;
  // A port of 0 counts as unset and gets its default; other numbers pass unchecked here.
  if (c.port == 0) c.port = 443;
  if (c.localPort == 0) c.localPort = 1080;
  if (c.uiPort == 0) c.uiPort = 9090;
  if (c.mode != "whitelist") c.mode = "global";
  if (c.profiles.empty() && !c.server.empty()) {
    c.profiles.push_back(profileFromConfig(c, ""));
    c.activeProfile = 0;
    // The first profile is made again at every load until a save keeps it,
    // so a write that fails here loses nothing.
    std::string ignored;
    (void)saveConfig(path, c, codec, &ignored);
  }
  // Brings the index into range: with three profiles, 5 becomes 2 and -1 becomes 0. With none, 0
  // becomes -1 and stays there, meaning no active profile.
  int n = int(c.profiles.size());
  if (c.activeProfile > n - 1) c.activeProfile = n - 1;
  if (c.activeProfile < 0 && n > 0) c.activeProfile = 0;
  *out = std::move(c);
  return true;
}

bool saveConfig(const std::string& path, const Config& c, const SecretCodec& codec, std::string* err) {
  // Non-empty passwords are sealed while the document is built, so the file writer receives them
  // only in that form.
  return vpnui::saveSettingsFile(path, configJSON(c, codec.seal), err);
}

}  // namespace hx::vpn
