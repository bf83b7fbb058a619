/*
 * Generates random passwords and rates the strength of given ones. genPassword takes its
 * randomness from the function passed in, so its choices can be made repeatable; randInt draws
 * from the crypto library. scorePassword does not depend on the generator: it decodes the text
 * into characters, checks a list of common passwords, then adds points for length and variety and
 * collects tips as it goes.
 */
#include "gen.h"

#include <algorithm>
#include <set>
#include <unordered_set>

#include "frame/crypto.h"
#include "frame/unicode.h"
#include "vault.h"

namespace hx::pass {
namespace {

// The order must match the switch array in genPassword, which pairs the two by index.
constexpr std::string_view kPools[4] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "abcdefghijklmnopqrstuvwxyz",
    "0123456789",
    "!@#$%^&*()-_=+[]{};:,.<>?",
};

// Entries must be lower case, because scorePassword lowers its input before the lookup: "PassWord"
// is caught by "password".
const std::unordered_set<std::string>& weakPasswords() {
  static const std::unordered_set<std::string> set = {
      "123456",     "12345678", "123456789", "1234567890", "12345",    "1234",      "111111",   "000000",
      "123123",     "654321",   "666666",    "888888",     "112233",   "121212",    "password", "password1",
      "passw0rd",   "qwerty",   "qwerty123", "qwertyuiop", "asdfgh",   "asdfghjkl", "zxcvbn",   "zxcvbnm",
      "1qaz2wsx",   "qazwsx",   "1q2w3e4r",  "abc123",     "abcd1234", "a123456",   "aa123456", "iloveyou",
      "admin",      "admin123", "admin@123", "root",       "welcome",  "letmein",   "monkey",   "dragon",
      "sunshine",   "princess", "football",  "baseball",   "master",   "shadow",    "superman", "woaini",
      "woaini1314", "p@ssword",
  };
  return set;
}

// Printable as the meter counts it: everything but controls, separators other
// than the ASCII space, format characters and private use.
bool isPrintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  switch (c) {
    case 0x00A0:
    case 0x00AD:
    case 0x061C:
    case 0x06DD:
    case 0x070F:
    case 0x1680:
    case 0x180E:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF: return false;
    default: break;
  }
  if ((c >= 0x0600 && c <= 0x0605) || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x206F) || (c >= 0xFFF9 && c <= 0xFFFB) || (c >= 0xD800 && c <= 0xF8FF) || c >= 0xF0000)
    return false;
  return true;
}

}  // namespace

int64_t randInt(int64_t n) {
  if (n <= 0) return 0;
  // Rejection sampling keeps every value equally likely.
  uint64_t un = uint64_t(n);
  // The limit is a multiple of n, and draws at or above it are repeated. Scaled down to one byte
  // with n = 10, the limit is 255 - 5 = 250; keeping 250 to 255 would make 0 to 5 come up more
  // often than 6 to 9.
  uint64_t limit = UINT64_MAX - UINT64_MAX % un;
  for (;;) {
    std::string b;
    if (!crypto::RandomBytes(8, &b)) return 0;
    uint64_t v = 0;
    for (unsigned char c : b) v = v << 8 | c;
    if (v < limit) return int64_t(v % un);
  }
}

size_t charCount(std::string_view s) { return RuneCount(s); }

Result<std::string> genPassword(int64_t length, std::optional<bool> upper, std::optional<bool> lower,
                                std::optional<bool> digits, std::optional<bool> symbols, const RandFn& rnd) {
  // Zero and negative lengths mean the default, while 1 to 3 are refused. The minimum of 4 leaves
  // room for one character from each of the four pools.
  if (length < 1) length = 16;
  if (length < 4) return Error("密码长度至少 4 位");
  if (length > 128) return Error("密码长度不能超过 128 位");
  std::optional<bool> sw[4] = {upper, lower, digits, symbols};
  // With no switch given, all four pools are used. Once any is given, an absent one counts as off,
  // so passing only upper = false selects nothing and ends in the error below.
  bool allAbsent = !upper && !lower && !digits && !symbols;
  std::string alphabet, out;
  for (int i = 0; i < 4; i++) {
    if (!allAbsent && !sw[i].value_or(false)) continue;
    alphabet.append(kPools[i]);
    // One character from each chosen pool goes in first, so none of them can be missing from the
    // result.
    out.push_back(kPools[i][size_t(rnd(int64_t(kPools[i].size())))]);
  }
  if (alphabet.empty()) return Error("至少选择一种字符集");
  while (int64_t(out.size()) < length) out.push_back(alphabet[size_t(rnd(int64_t(alphabet.size())))]);
  // Fisher-Yates shuffle. Without it the guaranteed characters would always stand at the front in
  // pool order. At least one pool was used, so size() - 1 cannot wrap.
  for (size_t i = out.size() - 1; i >= 1; i--) std::swap(out[i], out[size_t(rnd(int64_t(i) + 1))]);
  return out;
}

StrengthResult scorePassword(std::string_view pwd) {
  StrengthResult r;
  if (pwd.empty()) {
    r.level = "极弱";
    r.tips = {"请输入密码"};
    return r;
  }
  bool hasLower = false, hasUpper = false, hasDigit = false, hasSym = false;
  size_t n = 0;
  std::set<char32_t> distinct;
  for (std::string_view rest = pwd; !rest.empty();) {
    Decoded d = DecodeUtf8(rest);
    rest.remove_prefix(d.width);
    n++;
    distinct.insert(d.cp);
    if (IsLower(d.cp)) hasLower = true;
    else if (IsUpper(d.cp)) hasUpper = true;
    else if (IsDecimalDigit(d.cp)) hasDigit = true;
    else if (isPrintable(d.cp)) hasSym = true;
  }
  // A match on the whole password overrides the point count, so length and variety earn nothing
  // here.
  if (weakPasswords().count(lowerText(pwd))) {
    r.score = 5;
    r.level = "极弱";
    r.tips = {"这是常见弱口令，极易被字典猜中，请完全更换", "建议使用 12 位以上、混合大小写字母/数字/符号的随机密码"};
    return r;
  }
  // Length earns up to 40, reached at 10 characters, the four kinds add 50 and the two length
  // bonuses 10, which makes 100. Eight times "a" gets 32 + 12 = 44, loses 25 for a single kind and
  // 15 for repetition, and ends at 4.
  int score = int(std::min<size_t>(4 * n, 40));
  score += hasLower ? 12 : 0;
  score += hasUpper ? 12 : 0;
  score += hasDigit ? 12 : 0;
  score += hasSym ? 14 : 0;
  if (n >= 12) score += 5;
  if (n >= 16) score += 5;
  int classes = int(hasLower) + int(hasUpper) + int(hasDigit) + int(hasSym);
  if (classes == 1 && n > 4) {
    score -= 25;
    r.tips.push_back("只使用了单一字符类型，建议混合大小写字母、数字与符号");
  }
  // Whole-number percentage of distinct characters; n is at least 1 because empty input returned
  // earlier.
  if (distinct.size() * 100 / n < 60) {
    score -= 15;
    r.tips.push_back("存在大量重复字符，会显著降低被破解的难度");
  }
  score = std::clamp(score, 0, 100);
  r.score = score;
  r.level = score < 30 ? "极弱" : score < 55 ? "弱" : score < 75 ? "中" : score < 90 ? "强" : "极强";
  if (n < 8) r.tips.push_back("长度至少 8 位，建议 12 位以上");
  else if (n < 12) r.tips.push_back("再长一些更安全，建议 12 位以上");
  if (!hasUpper) r.tips.push_back("加入大写字母");
  if (!hasLower) r.tips.push_back("加入小写字母");
  if (!hasDigit) r.tips.push_back("加入数字");
  if (!hasSym) r.tips.push_back("加入符号（如 !@#$%）");
  // Reached without a tip only by a password of 12 or more characters that has all four kinds and
  // little repetition.
  if (r.tips.empty()) r.tips.push_back("强度不错，请妥善保管，不要在多个站点重复使用");
  return r;
}

}  // namespace hx::pass
