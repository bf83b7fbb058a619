#pragma once
// The developer toolbox's single-document operations: JSON checking and
// formatting, date-time and Unix timestamp conversion, Base64 and URL
// encodings, regular-expression tests, UUIDs and digests of texts and files.
//
// Every operation is a plain function that keeps no state and touches no
// window: it returns either its result (hx::Result) or one error (hx::Error)
// whose text is the Chinese shown to the user. The window, the HTTP control
// channel and the `ai` machine commands all call these same functions.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"

namespace hx::tool {

// ---------------------------------------------------------------- JSON

// Syntax check of exactly one JSON value followed by nothing but white space.
Error jsonValidate(std::string_view text);
// Re-indents as written (order, keys, strings and numbers byte for byte); an
// indent other than 2 or 4 becomes 2. Indentation grows with depth times
// members (20 KB of nested brackets would make hundreds of megabytes), so a
// result past limit is refused with kFormattedTooLarge before it is built;
// only a file the user formats from the command line goes unbounded.
inline constexpr std::size_t kMaxFormatted = 32u << 20;
inline constexpr const char* kFormattedTooLarge = "JSON 格式化失败：结果超过 32 MiB";
Result<std::string> jsonFormat(std::string_view text, int64_t indent, std::size_t limit = kMaxFormatted);
// Removes every white-space character outside strings.
Result<std::string> jsonMinify(std::string_view text);

// ---------------------------------------------------------------- time

// A time zone, so that tests can pin one. Offsets are seconds east of UTC.
class Zone {
 public:
  virtual ~Zone() = default;
  // The offset in force at the UTC instant.
  virtual int64_t OffsetAt(int64_t utcSec) const = 0;
  // The UTC instant of a wall-clock reading, given as seconds counted as if
  // the wall clock were UTC.
  virtual int64_t FromWall(int64_t wallSec) const;
};

class FixedZone final : public Zone {
 public:
  explicit FixedZone(int64_t offsetSec) : off_(offsetSec) {}
  int64_t OffsetAt(int64_t) const override { return off_; }
  int64_t FromWall(int64_t wallSec) const override { return wallSec - off_; }

 private:
  int64_t off_;
};

const Zone& UTC();
// The machine's own time zone, with its daylight-saving rules.
const Zone& LocalZone();

// An instant: Unix seconds and nanoseconds 0..999,999,999 after them.
struct Instant {
  int64_t sec = 0;
  int32_t nsec = 0;
  int64_t UnixMilli() const { return sec * 1000 + nsec / 1000000; }
};

// YYYY-MM-DD HH:MM:SS of the instant in the zone.
std::string FormatTime(Instant t, const Zone& z);
// The current instant from the system clock.
Instant Now();

struct TimeResult {
  int64_t sec = 0;   // "ts"
  int64_t ms = 0;    // "tsms"
  std::string time;  // "time", local YYYY-MM-DD HH:MM:SS
};

Result<Instant> parseTimeStr(std::string_view text, const Zone& z = LocalZone());
Result<TimeResult> timeToTS(std::string_view value, const Zone& z = LocalZone());
Result<TimeResult> timeFromTS(std::string_view value, const Zone& z = LocalZone());
TimeResult timeNow(const Zone& z = LocalZone(), Instant now = Now());
Result<TimeResult> timeRun(std::string_view action, std::string_view value, const Zone& z = LocalZone());

// ---------------------------------------------------------------- encodings

Result<std::string> codecRun(std::string_view action, std::string_view text);

// Query-component escaping: unreserved bytes stay, a space becomes "+".
std::string QueryEscape(std::string_view s);
// The reverse; on a bad escape the error text is the detail, such as
// invalid URL escape "%zz".
Result<std::string> QueryUnescape(std::string_view s);
// Replaces every HTML 5 character reference by its character.
std::string HtmlUnescape(std::string_view s);
// Named references known: every name of the published list, the legacy ones
// both with and without ";".
std::size_t HtmlEntityNames();

// ---------------------------------------------------------------- regular expressions

struct RegexMatch {
  std::string text;
  int64_t index = 0;                                        // code points before the match
  std::optional<std::vector<std::string>> groups;           // null without capturing groups
  std::optional<std::map<std::string, std::string>> named;  // absent without named groups
};

struct RegexResult {
  bool matched = false;
  int64_t count = 0;                // all matches
  std::vector<RegexMatch> matches;  // the first 1000
};

inline constexpr std::size_t kRegexListedMatches = 1000;

Result<RegexResult> regexTest(std::string_view pattern, std::string_view text);
// {"text", "index", "groups", "named"} in that order; "named" left out when absent.
json::Value RegexMatchJSON(const RegexMatch& m);

// ---------------------------------------------------------------- UUIDs

// Fills the buffer with random bytes, or fails with the source's message.
using RandomFn = std::function<Error(uint8_t* buf, std::size_t n)>;
Error SystemRandom(uint8_t* buf, std::size_t n);

Result<std::string> uuidV4(const RandomFn& rnd = SystemRandom);
Result<std::vector<std::string>> uuidGen(int64_t count, const RandomFn& rnd = SystemRandom);

// ---------------------------------------------------------------- digests

inline constexpr std::string_view hashAlgosAll[] = {"md5", "sha1", "sha256"};

// Algorithm name → lower-case hexadecimal digest; keys come out sorted.
using Digests = std::map<std::string, std::string>;

// Which digests to compute: bit i stands for hashAlgosAll[i].
using AlgoMask = unsigned;
inline constexpr AlgoMask kAllAlgos = 0x7;
AlgoMask MaskOf(const std::vector<std::string>& cleanedAlgos);

// A stream of bytes: Read returns the number of bytes placed in buf (0 at the
// end) or an error message.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual Result<std::size_t> Read(uint8_t* buf, std::size_t cap) = 0;
};

Result<std::vector<std::string>> hashCheckAlgos(const std::vector<std::string>& algos);
// Asked before each block; true ends the work with the error kHashStopped
// (the caller no longer wants the result, e.g. its client left).
using StopFn = std::function<bool()>;
inline constexpr const char* kHashStopped = "已取消";
// One pass over the stream; every block feeds all selected digests. The full
// operation computes all three; callers that list fewer may pass a mask,
// which only saves work.
Result<Digests> hashAll(ByteSource& in, AlgoMask mask = kAllAlgos, const StopFn& stop = {});
Result<Digests> hashText(std::string_view text, AlgoMask mask = kAllAlgos, const StopFn& stop = {});
// Only a regular file on a disk is hashed; a device, pipe or folder is
// refused before any read.
Result<Digests> hashFile(std::string_view path, AlgoMask mask = kAllAlgos, const StopFn& stop = {});

struct HashRunResult {
  std::vector<std::string> algos;  // cleaned list, in order
  Digests hashes;                  // only the listed algorithms
  std::string source;              // the trimmed file path, or "text"
};
Result<HashRunResult> hashRun(std::string_view text, std::string_view file, const std::vector<std::string>& algos,
                              const StopFn& stop = {});

}  // namespace hx::tool
