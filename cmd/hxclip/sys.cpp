// The platform pieces the engine needs: the cryptographic random source and
// Unicode lower case.
#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <string_view>

#include "frame/text.h"
#include "store.h"

namespace hx::clip {

uint32_t systemRandom32() {
  uint32_t v = 0;
  BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&v), sizeof v, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  return v;
}

std::string lowerText(std::string_view s) {
  bool ascii = true;
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) return ToLowerASCII(s);
  std::wstring w = Widen(s);
  if (!w.empty()) CharLowerBuffW(w.data(), DWORD(w.size()));
  return Narrow(w);
}

}  // namespace hx::clip
