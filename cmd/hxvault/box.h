#pragma once
// The box folder's operations, without a window: the window calls them on
// its workers, the tests call them directly.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/error.h"

namespace hx::vault {

struct BoxFile {
  std::string Vault;  // full path of the container
  std::string Name;   // file name without ".hxvault"
  int64_t Size = 0;
  std::string Mod;  // local time, "2024-03-05 14:07"
};

// The containers directly in the folder, sorted by name; none when it cannot
// be read.
std::vector<BoxFile> listBox(const std::string& dir);
int countVaults(const std::string& dir);

// name in dir when nothing is there, else base(1).hxvault, base(2).hxvault…
// Gives up (empty) after a long run of taken or unreadable candidates.
std::string uniqueVaultPath(const std::string& dir, const std::string& name);

// Seals the file into a new container in dir. A failure leaves no container.
Error encryptIntoBox(const std::string& dir, const std::string& path, const std::string& password);

// Opens the container into dest (a temporary name renamed at the end). On
// success *origName is the sealed name; on failure the message and no file.
Error exportVault(const std::string& vault, const std::string& dest, const std::string& password,
                  std::string* origName);

// Whether the password opens at least one container of the folder (or the
// folder holds none); only the sealed names are tried.
bool passwordOpensBox(const std::string& dir, const std::string& password);

}  // namespace hx::vault
