#pragma once
// Server passwords at rest, sealed for the current Windows user.
#include <functional>
#include <string>

namespace hx::vpnui {

// Seals a password for storage and opens a sealed one; a stored text that is
// not sealed is a password written in clear by an older version.
struct SecretCodec {
  std::function<std::string(const std::string& clear)> seal;
  std::function<bool(const std::string& stored, std::string* clear)> open;
};
// The current user's data-protection API.
const SecretCodec& dpapiCodec();

}  // namespace hx::vpnui
