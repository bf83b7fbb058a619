#pragma once
// The suite's one GBK (code page 936) decoder, for files that are neither
// UTF-8 nor UTF-16: the text comparison's last resort, and the archive and
// file tools' reading of names and texts written by Chinese Windows.
#include <cstdint>
#include <string>
#include <string_view>

namespace hx {

// The character a two-byte code stands for, 0 when the pair maps to nothing.
char16_t gbkPair(unsigned char lead, unsigned char trail);

// Bytes to UTF-8: ASCII stays, 0x80 is the euro sign, a byte from 0x81 up
// and its follower are looked up as a pair (both consumed when found);
// anything else becomes U+FFFD for that one byte and decoding goes on with
// the next. Never fails.
std::string decodeGBK(std::string_view bytes);

// The private-use character the archive tools give a pair the code page
// leaves unassigned (U+E000..U+E864, handed out in four runs in code order:
// AAA1-AFFE, F8A1-FEFE, A140-A7A0, then the rest), 0 for an assigned pair or
// one outside the table.
char32_t gbkPrivatePair(unsigned char lead, unsigned char trail);
// decodeGBK with those private-use characters in place of U+FFFD, the way
// names stored by Chinese Windows are read: every pair of the table decodes
// to one character.
std::string decodeGBKFull(std::string_view bytes);

}  // namespace hx
