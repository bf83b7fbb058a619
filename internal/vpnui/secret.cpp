// Passwords at rest, sealed for the current Windows user.
#include <windows.h>
#include <wincrypt.h>

#include "internal/vpnui/secret.h"
#include "frame/crypto.h"

namespace hx::vpnui {

namespace {
constexpr std::string_view kPrefix = "dpapi:";

// Gives an empty string when the system call fails, so a caller can tell failure from a sealed
// text, which starts with the prefix.
std::string seal(const std::string& clear) {
  DATA_BLOB in{DWORD(clear.size()), reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))}, out{};
  if (!CryptProtectData(&in, L"hxvpn", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return {};
  // Hex lets the binary blob be stored as plain text, at two characters a byte.
  std::string s = std::string(kPrefix) + crypto::Hex({reinterpret_cast<char*>(out.pbData), out.cbData});
  LocalFree(out.pbData);
  return s;
}

bool open(const std::string& stored, std::string* clear) {
  // Without the prefix the text was not sealed here; *clear is left untouched.
  if (stored.rfind(kPrefix, 0) != 0) return false;
  std::string hex = stored.substr(kPrefix.size()), blob;
  if (hex.size() % 2) return false;
  for (size_t i = 0; i < hex.size(); i += 2) {
    // Setting bit 0x20 folds capitals to small letters: 'F' becomes 'f', 5 + 10 = 15.
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    blob.push_back(char(nib(hex[i]) << 4 | nib(hex[i + 1])));
  }
  DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE*>(blob.data())}, out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) return false;
  clear->assign(reinterpret_cast<char*>(out.pbData), out.cbData);
  // Wiped before it is freed, so the clear password does not linger in released memory.
  SecureZeroMemory(out.pbData, out.cbData);
  LocalFree(out.pbData);
  return true;
}
}  // namespace

const SecretCodec& dpapiCodec() {
  static const SecretCodec c{seal, open};
  return c;
}

}  // namespace hx::vpnui
