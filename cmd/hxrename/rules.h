#pragma once
// hxrename's records and what only reasons about names: the rule applied to
// one name, the checks of a preview, the names a folder operation accepts
// and the history file's form. No <windows.h> here; file work is in fsops.h.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/json.h"

#include "frame/error.h"

namespace hx::ren {

struct Rules {
  std::string Find, Replace;
  bool Regex = false;
  std::string Prefix, Suffix;
  bool NumberOn = false;
  int64_t NumberStart = 0, NumberPad = 0;
  std::string NumberSep;
  int64_t CaseMode = 0;
  bool KeepExt = false;
};

struct previewItem {
  std::string From, To, Reason;
};

struct changeReq {
  std::string From, To;
};

struct applyReq {
  std::string Dir;
  std::vector<changeReq> Changes;
};

struct opRecord {
  std::string ID, Time, Dir, Note;
  std::vector<changeReq> Repo;  // undo steps: From is the new name, To the old one
};

struct fileRow {
  std::string Name;
  int64_t Size = 0;
  int64_t ModNanos = 0;  // Unix nanoseconds
};

// The 36-byte reason of a name with a character Windows refuses.
extern const char kIllegalReason[];

// Any of \ / : * ? " < > | in the name.
bool illegalName(std::string_view name);
// Lower case as the file system compares names.
std::string lowerName(std::string_view s);
std::string upperName(std::string_view s);
std::string titleCase(std::string_view s);
// Stem and extension: the extension runs from the last "." not followed by a
// slash; ".gitignore" is all extension.
void splitExt(std::string_view name, std::string* stem, std::string* ext);

// The new name, or "" with *err set.
Result<std::string> applyRules(std::string_view name, int64_t index, const Rules& r);

// The checks of a preview over names already turned into targets (to empty
// and reason set where a rule failed): illegal characters, a taken name, two
// files wanting one name. otherNameInReason: the reason of a duplicate names
// the earlier file.
void checkTargets(std::vector<previewItem>& rows, const std::set<std::string>& existingLower, bool otherNameInReason);

// One name inside a folder, as a name from outside must be before any file
// operation: no separator, drive, stream, "." or "..", device name, trailing
// dot or blank, or control character. "" when fine, else the reason.
Error unsafeName(std::string_view name);

// "%0*d" of printf.
std::string padNumber(int64_t n, int64_t width);

// JSON forms.
json::Value previewJSON(const std::vector<previewItem>& rows);
json::Value fileRowsJSON(const std::vector<fileRow>& rows);  // null when empty
std::string encodeHistory(const std::vector<opRecord>& h);
bool decodeHistory(std::string_view text, std::vector<opRecord>* out);
bool decodeRules(const json::Value& v, Rules* r);
bool decodeChanges(const json::Value& v, std::vector<changeReq>* out);

// Local time helpers.
std::string rfc3339LocalNanos(int64_t unixNanos);
std::string stampLocal(int64_t unixSec);  // "YYYY-MM-DD HH:MM:SS"

}  // namespace hx::ren
