#pragma once
// Where hx-pass keeps what is not the vault file: the trash file under the
// user's roaming application data, the trash audit log under the local one.
#include <string>

#include "vault.h"

namespace hx::pass {

// %APPDATA%\Hexiu\HxPass\trash.json, else trash.json beside the vault file.
std::string trashPathFor(const std::string& vaultPath);
// %LOCALAPPDATA%\Hexiu\HxPass\trash.log, else HexiuHxPass-trash.log in the
// temporary folder.
std::string trashLogPath();
// The vault's options with those paths and the system clock.
VaultOptions vaultOptionsFor(const std::string& vaultPath);

}  // namespace hx::pass
