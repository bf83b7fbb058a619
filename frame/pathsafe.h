#pragma once
// Names and paths that come from outside (request bodies, received files,
// archive entries, history files) are checked here before any file
// operation. The platform reads some names otherwise than they are written:
// a ":" opens an alternate data stream, "CON" or "nul.txt" opens a device,
// trailing dots and blanks are dropped, and ".." or a drive or UNC prefix
// leaves the folder. Each check returns what is wrong; every program keeps
// its own message for it. Pure text work: no file is touched here.
#include <cstddef>
#include <string>
#include <string_view>

namespace hx {

// What is wrong with a single name; NameFaults returns every fault present
// so that each program can report them in the order it documents.
enum NameFault : unsigned {
  kNameEmpty = 1u << 0,      // nothing, or only white space
  kNameDots = 1u << 1,       // "." or ".."
  kNameControl = 1u << 2,    // a control character (below U+0020, or DEL)
  kNameSeparator = 1u << 3,  // "/" or "\"
  kNameStream = 1u << 4,     // ":" (a drive or an alternate data stream)
  kNameBadChar = 1u << 5,    // < > " | ? *, which Windows refuses in a name
  kNameTrailing = 1u << 6,   // ends in a dot or a blank, which Windows drops
  kNameDevice = 1u << 7,     // a reserved device name (IsDeviceName)
  kNameTooLong = 1u << 8,    // more than kMaxNameUnits UTF-16 units
};

// The longest name the file systems take, in UTF-16 units.
inline constexpr size_t kMaxNameUnits = 255;

// 0 when the name is safe as one element of a path.
[[nodiscard]] unsigned NameFaults(std::string_view name);

// The platform opens a device for these whatever extension follows and in
// any case: CON, PRN, AUX, NUL, CONIN$, CONOUT$, CLOCK$, COM0-COM9, LPT0-LPT9
// and COM¹ ² ³, LPT¹ ² ³. The stem is the part before the first dot with
// trailing blanks dropped, so "nul.tar.gz" and "Con .txt" count.
bool IsDeviceName(std::string_view name);
// The same table for a stem the caller has already cut: the whole text must
// match (trailing blanks dropped), so "con.txt" is not a device stem.
bool IsDeviceStem(std::string_view stem);

// A character that may not stand in a name: separators, ":", < > " | ? *,
// control characters and the bidirectional controls (IsBidiControl). Fed
// byte by byte, UTF-8 bytes never match.
bool IsNameBreaker(char32_t c);

// The invisible marks that reorder the text after them on screen (U+200E,
// U+200F, U+202A-U+202E, U+2066-U+2069): a received "a" U+202E "exe.txt"
// shows as "atxt.exe", an executable in a text file's clothes.
bool IsBidiControl(char32_t c);
// Each bidirectional control replaced by '_'; every other byte, valid UTF-8
// or not, kept.
std::string ReplaceBidiControls(std::string_view s);

// Helpers for programs that turn an outside name into a usable one instead
// of refusing it: every breaker (the bidirectional controls too) becomes
// '_'; then trailing dots and blanks are dropped and a device name gets a
// leading '_'.
std::string ReplaceNameBreakers(std::string_view name);
std::string SettleName(std::string name);

// What is wrong with a relative entry path ("a/b/c.txt", either separator),
// in the order the checks run: the first fault found is returned.
enum class PathFault {
  None,
  Empty,    // empty, or holds a NUL
  Rooted,   // starts with a separator (also "\\server\share")
  Drive,    // "x:" prefix
  DotDot,   // a ".." element
  BadName,  // an element with a NameFault (empty and "." elements are skipped)
  Escapes,  // the joined path would not lie inside the folder
};
[[nodiscard]] PathFault CheckEntryPath(std::string_view rel);

// Joins a checked relative entry path onto dir with backslashes, skipping
// empty and "." elements and replacing the bidirectional controls in its
// names; *out is set only when the result is None. The joined path is dir
// itself or lies below it.
[[nodiscard]] PathFault JoinInside(const std::string& dir, std::string_view rel, std::string* out);

// ---- paths a user typed or a listing gave ----

// The length of the volume a path starts with: "x:" (an ASCII letter) or a
// share's "\\server\share" (either separator); 0 when none.
size_t PathVolumeLen(std::string_view p);
// The shortest path naming the same place by text alone: "/" read as "\",
// doubled separators, "." elements and an element followed by ".." dropped;
// a ".." above a rooted path is dropped, above a relative one kept. The
// volume stays as written (its "/" as "\"); "" becomes "." and a bare drive
// "x:" becomes "x:.". No name is checked: a stream or a device stays.
std::string CleanPath(std::string_view p);
// A folder and a name from its listing joined by one "\": "/" read as "\"
// and doubled separators dropped, except the leading pair of a share.
// "." and ".." are left as they stand (a listing never gives them as names).
std::string JoinListed(std::string_view dir, std::string_view name);

}  // namespace hx
