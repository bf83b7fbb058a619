// Names, rules and the history file's form for hxrename (no file work here).
#include "rules.h"

#include <re2/re2.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "frame/casemap.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/timefmt.h"

namespace hx::ren {

// Works out a new name for one file, judges lists of proposed names, and turns rules, history and
// file rows into JSON or back. applyRules splits off the extension, runs the find, case, affix and
// number steps on the stem and joins the two again. checkTargets takes such results as preview
// rows and writes a reason into each row that must not go ahead. Nothing here keeps state between
// calls: the caller passes in the names already taken, in lower case, and an empty reason means
// the row may proceed.
const char kIllegalReason[] = "包含非法字符 \\ / : * ? \" < > |";

// Looks at three of the fault bits, so an empty name, a trailing dot or a device name passes here;
// unsafeName is the full check.
bool illegalName(std::string_view name) {
  return (NameFaults(name) & (kNameSeparator | kNameStream | kNameBadChar)) != 0;
}

namespace {

wchar_t titleOf(wchar_t c) {
  // The four digraphs have a title form of their own.
  switch (c) {
    // Upper-casing would give the all-capitals form, so the three forms of each digraph are mapped
    // by hand to the middle one: 0x01C4, 0x01C5 and 0x01C6 all give 0x01C5.
    case 0x01C4:
    case 0x01C5:
    case 0x01C6: return 0x01C5;
    case 0x01C7:
    case 0x01C8:
    case 0x01C9: return 0x01C8;
    case 0x01CA:
    case 0x01CB:
    case 0x01CC: return 0x01CB;
    case 0x01F1:
    case 0x01F2:
    case 0x01F3: return 0x01F2;
    default: return UpperWide(std::wstring_view(&c, 1))[0];
  }
}

}  // namespace

std::string lowerName(std::string_view s) { return LowerText(s); }
std::string upperName(std::string_view s) { return UpperText(s); }

// Raises the first letter of each word and leaves the other letters as they are, so "iPHONE"
// becomes "IPHONE", not "Iphone".
std::string titleCase(std::string_view s) {
  std::wstring w = Widen(s);
  // Starting from a blank makes the first character count as the start of a word.
  wchar_t prev = L' ';
  for (wchar_t& c : w) {
    wchar_t orig = c;
    if (prev == L' ' || prev == L'(' || prev == L'-' || prev == L'.' || prev == L'[' || prev == L'_') c = titleOf(c);
    prev = orig;
  }
  return Narrow(w);
}

// Stem and extension joined give back the name. The name must not be a view into *stem, which is
// overwritten before the extension is cut out.
void splitExt(std::string_view name, std::string* stem, std::string* ext) {
  size_t dot = std::string_view::npos;
  // i stands one past the character looked at, so the unsigned counter ends at 0 without wrapping.
  for (size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    // A slash met before a dot means the last path part has no extension: "a.b/c" is all stem.
    if (c == '/' || c == '\\') break;
    if (c == '.') {
      dot = i - 1;
      break;
    }
  }
  if (dot == std::string_view::npos) {
    *stem = std::string(name);
    ext->clear();
  } else {
    *stem = std::string(name.substr(0, dot));
    *ext = std::string(name.substr(dot));
  }
}

namespace {

bool nameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Go's template expansion: $$, $name and ${name}; a number names a group by
// position; an unknown or unmatched group inserts nothing; a malformed "$"
// stays as it is.
void expand(std::string& out, std::string_view tmpl, const RE2& re, const std::vector<re2::StringPiece>& groups) {
  const auto& named = re.NamedCapturingGroups();
  for (size_t i = 0; i < tmpl.size();) {
    if (tmpl[i] != '$') {
      out += tmpl[i++];
      continue;
    }
    std::string_view rest = tmpl.substr(i + 1);
    if (!rest.empty() && rest[0] == '$') {
      out += '$';
      i += 2;
      continue;
    }
    std::string_view name;
    size_t used = 0;
    if (!rest.empty() && rest[0] == '{') {
      size_t n = 1;
      while (n < rest.size() && nameChar(rest[n])) ++n;
      if (n > 1 && n < rest.size() && rest[n] == '}') {
        // n starts behind the brace, so for "{ab}" it ends at 3: the name is 2 long and 4
        // characters are used, both braces included.
        name = rest.substr(1, n - 1);
        used = n + 1;
      }
    } else {
      size_t n = 0;
      while (n < rest.size() && nameChar(rest[n])) ++n;
      if (n > 0) {
        name = rest.substr(0, n);
        used = n;
      }
    }
    // Nothing usable follows, as in "${" or "$-": the "$" is copied and the text after it is read
    // again as plain template.
    if (used == 0) {
      out += '$';
      ++i;
      continue;
    }
    i += 1 + used;
    int idx = -1;
    bool digits = true;
    int64_t num = 0;
    for (char c : name) {
      // The limit is tested before the next digit is added, so num stays at or below 1000000009
      // and fits an int. A longer number is looked up as a group name instead.
      if (!std::isdigit(static_cast<unsigned char>(c)) || num > 100000000) {
        digits = false;
        break;
      }
      num = num * 10 + (c - '0');
    }
    if (digits) {
      idx = int(num);
    } else if (auto it = named.find(std::string(name)); it != named.end()) {
      idx = it->second;
    }
    // A group that took no part in the match has a null data pointer; it and a number beyond the
    // last group insert nothing.
    if (idx >= 0 && size_t(idx) < groups.size() && groups[size_t(idx)].data())
      out.append(groups[size_t(idx)].data(), groups[size_t(idx)].size());
  }
}

// Byte length of the UTF-8 character at this place, told from its first byte: 0xE4 gives 3. A
// stray continuation byte or a sequence cut off by the end counts as 1, so a caller moves forward
// without leaving the text.
size_t runeWidth(std::string_view s, size_t at) {
  unsigned char c = static_cast<unsigned char>(s[at]);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return at + n > s.size() ? 1 : n;
}

// Replaces matches from left to right, with one extra rule for empty ones: an empty match right
// behind the previous match is not replaced. With "a*" and "-", "baaac" gives "-b-c-": the empty
// match at 0, "aaa" and the one at the end are replaced, the empty match at 4 is not.
std::string regexReplaceAll(const RE2& re, std::string_view src, std::string_view repl) {
  std::vector<re2::StringPiece> groups(size_t(re.NumberOfCapturingGroups()) + 1);
  std::string out;
  size_t searchPos = 0, lastMatchEnd = 0;
  re2::StringPiece text(src.data(), src.size());
  while (searchPos <= src.size()) {
    // The whole text is passed with a start offset instead of a cut-off tail, so "^" and "\b"
    // still see what stands before searchPos.
    if (!re.Match(text, searchPos, src.size(), RE2::UNANCHORED, groups.data(), int(groups.size()))) break;
    size_t a = size_t(groups[0].data() - src.data()), b = a + groups[0].size();
    out.append(src.substr(lastMatchEnd, a - lastMatchEnd));
    if (b > lastMatchEnd || a == 0) expand(out, repl, re, groups);
    lastMatchEnd = b;
    // At the end of the text a step of 1 takes searchPos past the size, which ends the loop after
    // a last empty match.
    size_t width = searchPos < src.size() ? runeWidth(src, searchPos) : 1;
    if (searchPos + width > b) {
      searchPos += width;
    } else if (searchPos + 1 > b) {
      ++searchPos;
    } else {
      searchPos = b;
    }
  }
  out.append(src.substr(std::min(lastMatchEnd, src.size())));
  return out;
}

// Matches do not overlap and inserted text is not searched again. find must not be empty: it would
// be found at the same place for ever. applyRules checks this before the call.
std::string replaceLiteral(std::string_view s, std::string_view find, std::string_view repl) {
  std::string out;
  size_t i = 0;
  for (;;) {
    size_t j = s.find(find, i);
    if (j == std::string_view::npos) break;
    out.append(s.substr(i, j - i));
    out.append(repl);
    i = j + find.size();
  }
  out.append(s.substr(i));
  return out;
}

}  // namespace

std::string padNumber(int64_t n, int64_t width) {
  // Negated as unsigned, because the lowest int64 value has no positive counterpart.
  uint64_t mag = n < 0 ? uint64_t(0) - uint64_t(n) : uint64_t(n);
  std::string digits = std::to_string(mag);
  std::string sign = n < 0 ? "-" : "";
  if (width < 0) {
    // A negative width pads with blanks on the right, as printf's "-" flag.
    std::string s = sign + digits;
    // The lowest int64 value cannot be negated either and counts as no padding.
    uint64_t w = width == INT64_MIN ? 0 : uint64_t(-width);
    if (w > 4096) w = 4096;
    if (s.size() < w) s.append(w - s.size(), ' ');
    return s;
  }
  uint64_t w = uint64_t(width) > 4096 ? 4096 : uint64_t(width);
  size_t total = sign.size() + digits.size();
  // The sign counts towards the width but the zeros go behind it: -5 at width 3 gives "-05". A
  // longer number is not cut, so 1000 stays whole at width 3.
  if (total < w) digits.insert(0, w - total, '0');
  return sign + digits;
}

// The order of the steps shows in the result: the case change comes before prefix and suffix,
// which keep their own case, and the number is put in front of all of it. The extension takes no
// part in any step.
Result<std::string> applyRules(std::string_view name, int64_t index, const Rules& r) {
  std::string stem, ext;
  splitExt(name, &stem, &ext);
  if (!r.Find.empty()) {
    if (r.Regex) {
      RE2::Options o;
      o.set_log_errors(false);
      RE2 re(r.Find, o);
      if (!re.ok()) return Error("正则无效: " + re.error());
      stem = regexReplaceAll(re, stem, r.Replace);
    } else {
      stem = replaceLiteral(stem, r.Find, r.Replace);
    }
  }
  if (r.CaseMode == 1) stem = lowerName(stem);
  else if (r.CaseMode == 2) stem = upperName(stem);
  else if (r.CaseMode == 3) stem = titleCase(stem);
  stem = r.Prefix + stem + r.Suffix;
  if (r.NumberOn) stem = padNumber(r.NumberStart + index, r.NumberPad) + r.NumberSep + stem;
  std::string out = stem + ext;
  // Reached when stem and extension are both empty; "x.txt" with "x" removed still yields ".txt".
  if (out.empty()) return Error("结果为空名");
  return out;
}

// Rows that arrive with a reason are passed over and claim no target. Of two rows wanting one name
// the earlier wins, so the order of the rows matters.
void checkTargets(std::vector<previewItem>& rows, const std::set<std::string>& existingLower, bool otherNameInReason) {
  std::map<std::string, std::string> targets;
  for (previewItem& row : rows) {
    if (!row.Reason.empty()) continue;
    std::string key = lowerName(row.To), fromKey = lowerName(row.From);
    if (illegalName(row.To)) {
      row.Reason = kIllegalReason;
    } else if (Error why = unsafeName(row.To)) {
      // A change of case only, or no change, finds its own entry in existingLower and must not be
      // blocked by it, hence the comparison of the two keys.
      row.Reason = why;
    } else if (key != fromKey && existingLower.count(key)) {
      row.Reason = "目标名已存在";
    }
    if (!row.Reason.empty()) continue;
    // A name listed twice is refused the second time too: both rows would
    // rename the same file.
    if (auto it = targets.find(key); it != targets.end()) {
      row.Reason = otherNameInReason ? "与其他文件重名: " + it->second : "与其他文件重名";
    } else {
      targets[key] = row.From;
    }
  }
}

// The first matching test decides the reason, so a name with several faults reports one of them.
Error unsafeName(std::string_view name) {
  unsigned f = NameFaults(name);
  if (f & kNameEmpty) return "名称为空";
  if (f & kNameDots) return "名称不能是 . 或 ..";
  if (f & kNameControl) return "名称含控制字符";
  if (f & (kNameSeparator | kNameStream | kNameBadChar)) return kIllegalReason;
  if (f & kNameTrailing) return "名称不能以点或空格结尾";
  if (f & kNameDevice) return "名称是系统保留的设备名";
  return "";
}

json::Value previewJSON(const std::vector<previewItem>& rows) {
  json::Value a = json::Value::array();
  for (const previewItem& r : rows) {
    json::Value v = json::Value::object();
    v["from"] = r.From;
    v["to"] = r.To;
    if (!r.Reason.empty()) v["reason"] = r.Reason;
    a.push_back(std::move(v));
  }
  return a;
}

json::Value fileRowsJSON(const std::vector<fileRow>& rows) {
  if (rows.empty()) return json::Value();
  json::Value a = json::Value::array();
  for (const fileRow& r : rows) {
    json::Value v = json::Value::object();
    v["name"] = r.Name;
    v["size"] = r.Size;
    v["mtime"] = rfc3339LocalNanos(r.ModNanos);
    a.push_back(std::move(v));
  }
  return a;
}

namespace {
// An empty list is written as null, which decodeChanges reads back as an empty list.
json::Value changesJSON(const std::vector<changeReq>& cs) {
  if (cs.empty()) return json::Value();
  json::Value a = json::Value::array();
  for (const changeReq& c : cs) {
    json::Value v = json::Value::object();
    v["from"] = c.From;
    v["to"] = c.To;
    a.push_back(std::move(v));
  }
  return a;
}
}  // namespace

std::string encodeHistory(const std::vector<opRecord>& h) {
  json::Value a = json::Value::array();
  for (const opRecord& r : h) {
    json::Value v = json::Value::object();
    v["id"] = r.ID;
    v["time"] = r.Time;
    v["dir"] = r.Dir;
    v["note"] = r.Note;
    v["items"] = changesJSON(r.Repo);
    a.push_back(std::move(v));
  }
  json::WriteOptions o;
  o.indent = 2;
  o.escapeHTML = true;
  return json::Write(a, o);
}

// On false, *out may hold the entries read before the bad one.
bool decodeChanges(const json::Value& v, std::vector<changeReq>* out) {
  out->clear();
  if (v.is_null()) return true;
  if (!v.is_array()) return false;
  for (const json::Value& c : v) {
    if (!c.is_object() && !c.is_null()) return false;
    changeReq r;
    if (!json::Get(c, "from", r.From) || !json::Get(c, "to", r.To)) return false;
    out->push_back(std::move(r));
  }
  return true;
}

// All or nothing: records gather in a local list, so one bad record refuses the whole text and
// leaves *out untouched. A JSON null is an empty history.
bool decodeHistory(std::string_view text, std::vector<opRecord>* out) {
  auto v = json::Parse(text);
  if (!v || !(v->is_array() || v->is_null())) return false;
  std::vector<opRecord> h;
  if (v->is_array())
    for (const json::Value& r : *v) {
      if (!r.is_object() && !r.is_null()) return false;
      opRecord o;
      if (!json::Get(r, "id", o.ID) || !json::Get(r, "time", o.Time) || !json::Get(r, "dir", o.Dir) ||
          !json::Get(r, "note", o.Note))
        return false;
      if (const json::Value* items = json::Member(r, "items"); items && !decodeChanges(*items, &o.Repo)) return false;
      h.push_back(std::move(o));
    }
  *out = std::move(h);
  return true;
}

// A null leaves the rules as the caller set them. The chain stops at the first member that fails,
// so on false *r may be partly filled.
bool decodeRules(const json::Value& v, Rules* r) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return json::Get(v, "find", r->Find) && json::Get(v, "replace", r->Replace) && json::Get(v, "regex", r->Regex) &&
         json::Get(v, "prefix", r->Prefix) && json::Get(v, "suffix", r->Suffix) &&
         json::Get(v, "numberOn", r->NumberOn) && json::Get(v, "numberStart", r->NumberStart) &&
         json::Get(v, "numberPad", r->NumberPad) && json::Get(v, "numberSep", r->NumberSep) &&
         json::Get(v, "caseMode", r->CaseMode) && json::Get(v, "keepExt", r->KeepExt);
}

namespace {
int offsetAt(int64_t sec) {
  __time64_t t = sec;
  struct tm lt {};
  // Reading the local clock fields as if they were UTC and taking off the real time leaves the
  // offset: eight hours ahead of UTC gives 28800.
  if (_localtime64_s(&lt, &t) != 0) return 0;
  return int(_mkgmtime64(&lt) - t);
}
}  // namespace

std::string rfc3339LocalNanos(int64_t ns) {
  // Rounds down also before 1970, so that the offset is taken for the second the instant lies in:
  // -1 ns belongs to second -1, not 0.
  int64_t sec = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  return FormatRFC3339Nano(ns, offsetAt(sec));
}

std::string stampLocal(int64_t sec) {
  __time64_t t = sec;
  struct tm lt {};
  if (_localtime64_s(&lt, &t) != 0) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday,
                lt.tm_hour, lt.tm_min, lt.tm_sec);
  return buf;
}

}  // namespace hx::ren
