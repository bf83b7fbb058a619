/*
 * Turns command-line words into typed values and a usage listing, and converts durations to and
 * from Go's text form. Defining a flag stores a record with its default and hands out the address
 * of its value slot. Parse looks the records up by name and writes into those same slots, so flags
 * are defined before Parse and their values read after it. The helpers leave their output alone
 * when the text is malformed, so a failed conversion keeps the slot's earlier value. Usage walks
 * the same map and is also appended to error results.
 */
#include "frame/flags.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "frame/text.h"

namespace hx {

// One record has a slot for each kind, and kind tells which slot counts. The records sit on the
// heap, so the addresses handed out stay good while the map grows. Usage indexes a table by the
// order of Kind, so the two must change together.
struct FlagSet::Flag {
  enum class Kind { String, Int, Bool, Float, Dur } kind = Kind::String;
  std::string name, usage, defText;
  std::string s;
  int64_t i = 0;
  bool b = false;
  double f = 0;
  Duration d{0};
  bool visited = false;
};

namespace {

// strconv.ParseInt(s, 0, 64): sign, then 0x/0o/0b or a leading 0 for octal,
// underscores only between digits of a prefixed or octal number.
bool ParseGoInt(std::string_view s, int64_t& out, bool& range) {
  // Set when the magnitude does not fit, so that Parse can say "value out of range" instead of
  // "parse error".
  range = false;
  if (s.empty()) return false;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  bool prefixed = false;
  // A lone "0" is too short for this branch and stays decimal, while "017" becomes base 8 with
  // "17" left, giving 15. OR-ing 0x20 folds "0X" to "0x".
  if (s.size() >= 2 && s[0] == '0') {
    char p = char(s[1] | 0x20);
    if (p == 'x') base = 16, s.remove_prefix(2), prefixed = true;
    else if (p == 'o') base = 8, s.remove_prefix(2), prefixed = true;
    else if (p == 'b') base = 2, s.remove_prefix(2), prefixed = true;
    else base = 8, s.remove_prefix(1), prefixed = true;
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  bool any = false;
  char prev = prefixed ? '0' : '^';  // an underscore may follow a digit or a base prefix
  for (char c : s) {
    if (c == '_') {
      if (prev == '_' || prev == '^') return false;
      prev = '_';
      continue;
    }
    // Letters of either case map to 10..35 and other characters to 99, which is at or above every
    // base used here and so fails the next test.
    int dv = c >= '0' && c <= '9' ? c - '0' : (c | 0x20) >= 'a' && (c | 0x20) <= 'z' ? (c | 0x20) - 'a' + 10 : 99;
    if (dv >= base) return false;
    // Tested before multiplying, since the unsigned product would wrap silently and look like a
    // small valid number.
    if (v > (std::numeric_limits<uint64_t>::max() - uint64_t(dv)) / uint64_t(base)) range = true;
    else v = v * uint64_t(base) + uint64_t(dv);
    any = true;
    prev = c;
  }
  // Catches a trailing underscore, as in "0x1_", and a prefix followed by underscores alone.
  if (!any || prev == '_') return false;
  // A negative number may reach 2^63, one more than a positive one, so that the smallest int64 can
  // be entered.
  uint64_t lim = neg ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
  if (range || v > lim) {
    range = true;
    return false;
  }
  // Negating while still unsigned avoids signed overflow for a magnitude of 2^63, which has no
  // positive int64.
  out = neg ? int64_t(uint64_t(0) - v) : int64_t(v);
  return true;
}

// Only these exact spellings count: "True" passes, "tRUE" and "yes" do not.
bool ParseGoBool(std::string_view s, bool& out) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"})
    if (s == t) return out = true, true;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"})
    if (s == f) return out = false, true;
  return false;
}

bool ParseGoFloat(std::string_view s, double& out, bool& range) {
  range = false;
  std::string t;
  for (char c : s)
    if (c != '_') t.push_back(c);
  std::string_view v = t;
  bool neg = false;
  // The sign is taken off by hand because from_chars does not accept a leading "+".
  if (!v.empty() && (v[0] == '+' || v[0] == '-')) {
    neg = v[0] == '-';
    v.remove_prefix(1);
  }
  // A second sign has to be refused here, since from_chars would itself take the minus left over
  // from "+-5".
  if (v.empty() || v[0] == '+' || v[0] == '-') return false;
  std::string low = ToLowerASCII(v);
  double d;
  if (low == "inf" || low == "infinity") {
    d = std::numeric_limits<double>::infinity();
  } else if (low == "nan") {
    d = std::numeric_limits<double>::quiet_NaN();
  } else {
    auto r = std::from_chars(v.data(), v.data() + v.size(), d);
    // The whole text must be consumed. This comes before the range test, so "1e999x" is a parse
    // error while "1e999" is out of range.
    if (r.ptr != v.data() + v.size()) return false;
    if (r.ec == std::errc::result_out_of_range) {
      range = true;
      return false;
    }
    if (r.ec != std::errc()) return false;
  }
  out = neg ? -d : d;
  return true;
}

std::string FracDigits(uint64_t v, int prec, uint64_t& whole) {
  // The fraction of v / 10^prec without trailing zeros, "." first; whole gets the rest.
  std::string digits;
  // Digits come off the right end, and print stays false until the first nonzero one, which drops
  // trailing zeros only. With v = 1050 and prec = 3 the 0 is skipped, then 5 and 0 are kept: ".05"
  // with whole = 1.
  bool print = false;
  for (int i = 0; i < prec; ++i) {
    int d = int(v % 10);
    print = print || d != 0;
    if (print) digits.insert(digits.begin(), char('0' + d));
    v /= 10;
  }
  whole = v;
  return print ? "." + digits : "";
}

}  // namespace

// Sums number-and-unit pairs as an unsigned count of nanoseconds and applies the sign at the end.
// *out is written only on success.
Error ParseGoDuration(std::string_view s, Duration* out) {
  std::string orig(s);
  auto bad = [&] { return "time: invalid duration " + Quote(orig); };
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // Zero is the one number accepted without a unit; the sign is already gone, so "-0" passes too.
  if (s == "0") {
    *out = Duration(0);
    return {};
  }
  if (s.empty()) return bad();
  // 2^63 is the magnitude of the most negative count. The pairs are checked against it, and the
  // tighter positive limit follows after the loop.
  const uint64_t kMax = uint64_t(1) << 63;
  uint64_t total = 0;
  while (!s.empty()) {
    if (!(s[0] == '.' || (s[0] >= '0' && s[0] <= '9'))) return bad();
    uint64_t v = 0;
    size_t i = 0;
    bool overflow = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // The flag sticks once set, so whatever v holds after wrapping is never used.
      if (v > (kMax - 1) / 10) overflow = true;
      v = v * 10 + uint64_t(s[i] - '0');
      if (v > kMax) overflow = true;
      ++i;
    }
    if (overflow) return bad();
    bool pre = i > 0;
    s.remove_prefix(i);
    double frac = 0, scale = 1;
    bool post = false;
    if (!s.empty() && s[0] == '.') {
      s.remove_prefix(1);
      size_t k = 0;
      while (k < s.size() && s[k] >= '0' && s[k] <= '9') {
        // Fraction digits beyond the eighteenth are skipped but still consumed, which keeps the
        // scale bounded for long input.
        if (scale < 1e18) {
          frac = frac * 10 + (s[k] - '0');
          scale *= 10;
        }
        ++k;
      }
      post = k > 0;
      s.remove_prefix(k);
    }
    // Digits on one side of the dot are enough: "1.s" and ".5s" pass, ".s" does not.
    if (!pre && !post) return bad();
    // The unit runs up to the next digit or dot, so "1h30m" yields "h" and leaves "30m" for the
    // next round.
    size_t k = 0;
    while (k < s.size() && s[k] != '.' && !(s[k] >= '0' && s[k] <= '9')) ++k;
    if (k == 0) return "time: missing unit in duration " + Quote(orig);
    std::string_view u = s.substr(0, k);
    s.remove_prefix(k);
    uint64_t unit;
    // Microseconds have three spellings: "us", and "s" after either the micro sign (U+00B5) or the
    // Greek mu (U+03BC).
    if (u == "ns") unit = 1;
    else if (u == "us" || u == "\xc2\xb5s" || u == "\xce\xbcs") unit = 1000;
    else if (u == "ms") unit = 1000000;
    else if (u == "s") unit = 1000000000;
    else if (u == "m") unit = 60000000000ULL;
    else if (u == "h") unit = 3600000000000ULL;
    else return "time: unknown unit " + Quote(u) + " in duration " + Quote(orig);
    if (v > kMax / unit) return bad();
    v *= unit;
    if (frac > 0) {
      // For "1.5s" v is already 1000000000, frac is 5 and scale 10, so 5 * (1e9 / 10) adds
      // 500000000. The cast drops parts below a nanosecond.
      v += uint64_t(frac * (double(unit) / scale));
      if (v > kMax) return bad();
    }
    total += v;
    if (total > kMax) return bad();
  }
  if (neg) {
    *out = Duration(int64_t(uint64_t(0) - total));
    return {};
  }
  // A total of exactly 2^63 is valid only with a minus sign.
  if (total > kMax - 1) return bad();
  *out = Duration(int64_t(total));
  return {};
}

// Below one second a single unit with a fraction is printed: 1500000 gives "1.5ms". From one
// second on, hours, minutes and seconds are used.
std::string FormatGoDuration(Duration d) {
  int64_t n = d.count();
  if (n == 0) return "0s";
  bool neg = n < 0;
  // The magnitude is taken in unsigned arithmetic, so the most negative count works as well.
  uint64_t u = neg ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  std::string out;
  if (u < 1000000000ULL) {
    uint64_t whole;
    if (u < 1000) {
      out = std::to_string(u) + "ns";
    } else {
      int prec = u < 1000000 ? 3 : 6;
      std::string frac = FracDigits(u, prec, whole);
      out = std::to_string(whole) + frac + (prec == 3 ? "\xc2\xb5s" : "ms");
    }
  } else {
    uint64_t secs;
    std::string frac = FracDigits(u, 9, secs);
    // Built from the right, and seconds appear even when zero: 5400 s gives "0s", then "30m0s",
    // then "1h30m0s".
    out = std::to_string(secs % 60) + frac + "s";
    uint64_t mins = secs / 60;
    if (mins > 0) {
      out = std::to_string(mins % 60) + "m" + out;
      uint64_t hours = mins / 60;
      if (hours > 0) out = std::to_string(hours) + "h" + out;
    }
  }
  return neg ? "-" + out : out;
}

FlagSet::FlagSet(std::string name) : name_(std::move(name)) {}
// Defined here because destroying the map's unique_ptrs needs the complete Flag type, which the
// header only declares.
FlagSet::~FlagSet() = default;

// Define each name once: a second record under the same name frees the first, along with the slot
// whose address was handed out.
FlagSet::Flag& FlagSet::Add(const std::string& name, std::string usage) {
  auto f = std::make_unique<Flag>();
  f->name = name;
  f->usage = std::move(usage);
  Flag& ref = *f;
  flags_[name] = std::move(f);
  return ref;
}

std::string* FlagSet::String(const std::string& name, std::string def, std::string usage) {
  Flag& f = Add(name, std::move(usage));
  f.kind = Flag::Kind::String;
  // The default is copied before the next line moves it away.
  f.defText = def;
  f.s = std::move(def);
  return &f.s;
}

int64_t* FlagSet::Int(const std::string& name, int64_t def, std::string usage) {
  Flag& f = Add(name, std::move(usage));
  f.kind = Flag::Kind::Int;
  f.defText = std::to_string(def);
  f.i = def;
  return &f.i;
}

bool* FlagSet::Bool(const std::string& name, bool def, std::string usage) {
  Flag& f = Add(name, std::move(usage));
  f.kind = Flag::Kind::Bool;
  f.defText = def ? "true" : "false";
  f.b = def;
  return &f.b;
}

double* FlagSet::Float(const std::string& name, double def, std::string usage) {
  Flag& f = Add(name, std::move(usage));
  f.kind = Flag::Kind::Float;
  f.defText = FormatFloatV(def);
  f.f = def;
  return &f.f;
}

Duration* FlagSet::Dur(const std::string& name, Duration def, std::string usage) {
  Flag& f = Add(name, std::move(usage));
  f.kind = Flag::Kind::Dur;
  f.defText = FormatGoDuration(def);
  f.d = def;
  return &f.d;
}

// An undefined name gives false, the same as a flag that was not set.
bool FlagSet::Visited(std::string_view name) const {
  auto it = flags_.find(name);
  return it != flags_.end() && it->second->visited;
}

std::string FlagSet::Usage() const {
  std::string out = name_.empty() ? "Usage:\n" : "Usage of " + name_ + ":\n";
  for (const auto& [name, f] : flags_) {
    std::string line = "  -" + name;
    // A `word` in the usage names the value; else the kind does.
    std::string usage = f->usage, valueName;
    // With "write to `file`" the value name is "file" and the quotes vanish from the text. A
    // single unpaired backquote leaves the text as it is.
    size_t a = usage.find('`');
    size_t b = a == std::string::npos ? a : usage.find('`', a + 1);
    if (b != std::string::npos) {
      valueName = usage.substr(a + 1, b - a - 1);
      usage = usage.substr(0, a) + valueName + usage.substr(b + 1);
    } else {
      switch (f->kind) {
        case Flag::Kind::String: valueName = "string"; break;
        case Flag::Kind::Int: valueName = "int"; break;
        case Flag::Kind::Float: valueName = "float"; break;
        case Flag::Kind::Dur: valueName = "duration"; break;
        case Flag::Kind::Bool: break;
      }
    }
    if (!valueName.empty()) line += " " + valueName;
    // Four characters is a one-letter flag without a value name, "  -v", whose text fits on the
    // same line after a tab.
    line += line.size() <= 4 ? "\t" : "\n    \t";
    for (char c : usage) {
      if (c == '\n') line += "\n    \t";
      else line.push_back(c);
    }
    // In the order of Flag::Kind. A default equal to its kind's zero text is left out of the
    // listing.
    static const char* zero[] = {"", "0", "false", "0", "0s"};
    if (f->defText != zero[int(f->kind)]) {
      line += f->kind == Flag::Kind::String ? " (default " + Quote(f->defText) + ")" : " (default " + f->defText + ")";
    }
    out += line + "\n";
  }
  return out;
}

// Stops at the first error or help request. Flags handled before it keep their new values, and
// Args() is then empty.
FlagSet::Result FlagSet::Parse(const std::vector<std::string>& args) {
  Result res;
  rest_.clear();
  auto fail = [&](const std::string& msg) {
    res.kind = Result::Error;
    res.output = msg + "\n" + Usage();
    return res;
  };
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& s = args[i];
    // A lone "-" counts as an ordinary word and ends the flags; it stays in the rest, while "--"
    // is dropped.
    if (s.size() < 2 || s[0] != '-') break;
    size_t dashes = 1;
    if (s[1] == '-') {
      dashes = 2;
      if (s.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string name = s.substr(dashes);
    if (name.empty() || name[0] == '-' || name[0] == '=') return fail("bad flag syntax: " + s);
    std::string value;
    bool hasValue = false;
    // Split at the first "=", so "-a=b=c" sets a to "b=c".
    size_t eq = name.find('=');
    if (eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // Reached only when no flag of that name is defined, so a program can have its own "h" or
      // "help".
      if (name == "help" || name == "h") {
        res.kind = Result::Help;
        res.output = Usage();
        return res;
      }
      return fail("flag provided but not defined: -" + name);
    }
    Flag& f = *it->second;
    // A bool flag does not take the next word: in "-v false" v becomes true, and "false" ends the
    // flags and goes to the rest.
    if (f.kind == Flag::Kind::Bool) {
      if (hasValue) {
        if (!ParseGoBool(value, f.b))
          return fail("invalid boolean value " + Quote(value) + " for -" + name + ": parse error");
      } else {
        f.b = true;
      }
    } else {
      // The next word is taken whatever it looks like, so "-n -5" gives n the value -5.
      if (!hasValue && i + 1 < args.size()) {
        value = args[++i];
        hasValue = true;
      }
      if (!hasValue) return fail("flag needs an argument: -" + name);
      auto invalid = [&](const char* why) {
        return fail("invalid value " + Quote(value) + " for flag -" + name + ": " + why);
      };
      bool range = false;
      switch (f.kind) {
        case Flag::Kind::String: f.s = value; break;
        case Flag::Kind::Int:
          if (!ParseGoInt(value, f.i, range)) return invalid(range ? "value out of range" : "parse error");
          break;
        case Flag::Kind::Float:
          if (!ParseGoFloat(value, f.f, range)) return invalid(range ? "value out of range" : "parse error");
          break;
        case Flag::Kind::Dur:
          if (!ParseGoDuration(value, &f.d).empty()) return invalid("parse error");
          break;
        case Flag::Kind::Bool: break;
      }
    }
    // Reached only after the value was accepted, so a failed conversion does not mark the flag.
    f.visited = true;
  }
  rest_.assign(args.begin() + std::ptrdiff_t(i), args.end());
  return res;
}

}  // namespace hx
