/*
 * Works out the two trash paths and packs them with the vault path into one VaultOptions. Each
 * path prefers a folder from the environment and falls back when that variable is empty. Nothing
 * here creates a folder or touches a file.
 */
#include "paths.h"

#include "frame/ai.h"

namespace hx::pass {
namespace {

std::string joinDir(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  char last = dir.back();
  return dir + ((last == '\\' || last == '/') ? "" : "\\") + name;
}

}  // namespace

// A bare vault name such as vault.dat has no separator, so the fallback is a relative trash.json.
std::string trashPathFor(const std::string& vaultPath) {
  std::string base = envOr("APPDATA", "");
  if (!base.empty()) return joinDir(joinDir(joinDir(base, "Hexiu"), "HxPass"), "trash.json");
  size_t i = vaultPath.find_last_of("\\/");
  return i == std::string::npos ? "trash.json" : vaultPath.substr(0, i + 1) + "trash.json";
}

std::string trashLogPath() {
  std::string base = envOr("LOCALAPPDATA", "");
  if (!base.empty()) return joinDir(joinDir(joinDir(base, "Hexiu"), "HxPass"), "trash.log");
  std::string tmp = envOr("TEMP", envOr("TMP", "."));
  return joinDir(tmp, "HexiuHxPass-trash.log");
}

VaultOptions vaultOptionsFor(const std::string& vaultPath) {
  VaultOptions o;
  o.path = vaultPath;
  o.trashPath = trashPathFor(vaultPath);
  o.trashLogPath = trashLogPath();
  return o;
}

}  // namespace hx::pass
