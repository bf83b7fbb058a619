// Names, numbers and the scan file's form for hx-dup (no file work here).
#include "engine.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "frame/casemap.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/timefmt.h"

namespace hx::dup {
namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

// Letter case ignored the way the file system and people see it.
std::wstring lowerWide(std::string_view s) { return LowerWide(Widen(s)); }

}  // namespace

// Brings the extensions to the one form that wanted() compares: trimmed, lower case, with a
// leading dot and without repeats, in first-seen order. {"jpg", " .JPG", " "} gives {".jpg"}.
// Blank entries are dropped, so a list of blanks ends up empty, which wanted() reads as no filter.
std::vector<std::string> extSet(const std::vector<std::string>& exts) {
  std::vector<std::string> out;
  for (const std::string& e : exts) {
    std::wstring w = lowerWide(TrimSpace(e));
    if (w.empty()) continue;
    std::string s = Narrow(w);
    if (s[0] != '.') s.insert(s.begin(), '.');
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(s);
  }
  return out;
}

// Searches backwards and stops at the first separator, so a dot in a folder name does not count:
// "D:\a.b\file" gives "", "x.tar.GZ" gives ".gz", and ".gitignore" gives itself.
std::string extOf(std::string_view path) {
  for (size_t i = path.size(); i > 0; --i) {
    char c = path[i - 1];
    if (isSep(c)) break;
    if (c == '.') return Narrow(lowerWide(path.substr(i - 1)));
  }
  return "";
}

// set must come from extSet(), because the comparison is exact. A file of exactly minSize passes.
bool wanted(std::string_view path, int64_t size, int64_t minSize, const std::vector<std::string>& set) {
  if (size < minSize) return false;
  if (set.empty()) return true;
  std::string e = extOf(path);
  return std::find(set.begin(), set.end(), e) != set.end();
}

// Takes a bare folder or file name, not a path; the names compared with must stay in lower case.
bool isSkipName(std::string_view name) {
  std::string low = Narrow(lowerWide(name));
  return low == "$recycle.bin" || low == "system volume information";
}

std::string rfc3339Local(int64_t unixSec) {
  __time64_t t = unixSec;
  struct tm lt {};
  int off = 0;
  // Reading the local clock fields as if they were UTC and subtracting the real time gives the
  // offset in force at that moment: 28800 for UTC+8. If the conversion fails, the offset stays 0.
  if (_localtime64_s(&lt, &t) == 0) off = int(_mkgmtime64(&lt) - t);
  return FormatRFC3339Nano(unixSec * 1000000000LL, off);
}

// Counts the members still present and leaves one of them out, as one copy must stay. Three files
// of 10 bytes with one deleted waste 10. With every member deleted the product is -10, hence the
// clamp to 0.
int64_t wastedOf(const dupGroup& g) {
  int64_t live = 0;
  for (const dupFile& f : g.Files) live += f.Deleted ? 0 : 1;
  int64_t w = g.Size * (live - 1);
  return w < 0 ? 0 : w;
}

// Sorts by the stored Wasted field, so it must be filled in before the call; the stable sort keeps
// groups with equal waste in the order they came. Members go oldest first, with the path breaking
// ties so that the same files give the same order.
void orderGroups(std::vector<dupGroup>& groups) {
  std::stable_sort(groups.begin(), groups.end(),
                   [](const dupGroup& a, const dupGroup& b) { return a.Wasted > b.Wasted; });
  for (dupGroup& g : groups)
    std::sort(g.Files.begin(), g.Files.end(), [](const dupFile& a, const dupFile& b) {
      if (a.ModUnix != b.ModUnix) return a.ModUnix < b.ModUnix;
      return a.Path < b.Path;
    });
}

// The fields match what ScanWriter::group() writes and ScanReader::group() expects, so a change to
// names or order has to be made in all three. A member's Id is not part of this document;
// encodeSeen() stores it.
json::Value groupJSON(const dupGroup& g) {
  json::Value files = json::Value::array();
  for (const dupFile& f : g.Files) {
    json::Value v = json::Value::object();
    v["path"] = f.Path;
    v["size"] = f.Size;
    v["mod_time"] = f.ModTime;
    v["mod_unix"] = f.ModUnix;
    v["deleted"] = f.Deleted;
    files.push_back(std::move(v));
  }
  json::Value v = json::Value::object();
  v["group_id"] = g.ID;
  v["files"] = g.Files.empty() ? json::Value() : std::move(files);
  v["size"] = g.Size;
  v["wasted_bytes"] = g.Wasted;
  v["cleaned"] = g.Cleaned;
  return v;
}

// No groups gives null, as ScanWriter writes it and both readers accept it.
json::Value groupsJSON(const std::vector<dupGroup>& gs) {
  if (gs.empty()) return json::Value();
  json::Value a = json::Value::array();
  for (const dupGroup& g : gs) a.push_back(groupJSON(g));
  return a;
}

json::Value scanJSON(const scanResult& s) {
  json::Value v = json::Value::object();
  v["dir"] = s.Dir;
  v["scanned_at"] = s.ScannedAt;
  v["files"] = s.Files;
  v["groups"] = groupsJSON(s.Groups);
  v["wasted_bytes"] = s.Wasted;
  return v;
}

// The one document behind both apiGroups() and the `ai groups` command, so they cannot drift
// apart.
json::Value groupsReply(const scanResult& s) {
  json::Value doc = json::Value::object();  // keys in byte order, the groups built once
  doc["dir"] = s.Dir;
  doc["files"] = s.Files;
  doc["groups"] = groupsJSON(s.Groups);
  doc["ok"] = true;
  doc["scanned_at"] = s.ScannedAt;
  doc["wasted_bytes"] = s.Wasted;
  return doc;
}

namespace {

// The stored document is written straight from the records, in the bytes
// the JSON writer gives scanJSON() with an indent of two: a scan of many
// thousands of groups built no tree of values first.
class ScanWriter {
 public:
  // Moves the text out, so it is to be called once, after scan().
  std::string take() { return std::move(out_); }

  void scan(const scanResult& s) {
    out_ += '{';
    key(1, "dir"), str(s.Dir), out_ += ',';
    key(1, "scanned_at"), str(s.ScannedAt), out_ += ',';
    key(1, "files"), num(s.Files), out_ += ',';
    key(1, "groups");
    if (s.Groups.empty()) {
      out_ += "null";
    } else {
      out_ += '[';
      for (size_t i = 0; i < s.Groups.size(); ++i) {
        if (i) out_ += ',';
        // Each group starts on its own line at depth 2, four spaces in, and group() is told that
        // depth to indent what lies inside.
        line(2), group(s.Groups[i], 2);
      }
      line(1), out_ += ']';
    }
    out_ += ',';
    key(1, "wasted_bytes"), num(s.Wasted);
    line(0), out_ += '}';
  }

 private:
  void line(int depth) {
    out_ += '\n';
    out_.append(size_t(depth) * 2, ' ');
  }
  // The key is copied without escaping, so it must be a plain name with no quotes or backslashes.
  void key(int depth, std::string_view k) {
    line(depth);
    out_ += '"';
    out_ += k;
    out_ += "\": ";
  }
  void str(std::string_view v) { json::AppendString(out_, v, true); }
  void num(int64_t v) { out_ += std::to_string(v); }
  void boolean(bool v) { out_ += v ? "true" : "false"; }

  // d is the depth of the group's own braces. With d = 2 its keys stand 6 spaces in, the members'
  // braces 8 and the members' keys 10. The caller writes the line break before the opening brace.
  void group(const dupGroup& g, int d) {
    out_ += '{';
    key(d + 1, "group_id"), num(g.ID), out_ += ',';
    key(d + 1, "files");
    if (g.Files.empty()) {
      out_ += "null";
    } else {
      out_ += '[';
      for (size_t i = 0; i < g.Files.size(); ++i) {
        const dupFile& f = g.Files[i];
        if (i) out_ += ',';
        line(d + 2), out_ += '{';
        key(d + 3, "path"), str(f.Path), out_ += ',';
        key(d + 3, "size"), num(f.Size), out_ += ',';
        key(d + 3, "mod_time"), str(f.ModTime), out_ += ',';
        key(d + 3, "mod_unix"), num(f.ModUnix), out_ += ',';
        key(d + 3, "deleted"), boolean(f.Deleted);
        line(d + 2), out_ += '}';
      }
      line(d + 1), out_ += ']';
    }
    out_ += ',';
    key(d + 1, "size"), num(g.Size), out_ += ',';
    key(d + 1, "wasted_bytes"), num(g.Wasted), out_ += ',';
    key(d + 1, "cleaned"), boolean(g.Cleaned);
    line(d), out_ += '}';
  }

  std::string out_;
};

}  // namespace

std::string encodeScan(const scanResult& s) {
  ScanWriter w;
  w.scan(s);
  return w.take();
}

namespace {

bool isObjectOrNull(const json::Value& v) { return v.is_object() || v.is_null(); }

bool decodeFile(const json::Value& v, dupFile* f) {
  return isObjectOrNull(v) && json::Get(v, "path", f->Path) && json::Get(v, "size", f->Size) &&
         json::Get(v, "mod_time", f->ModTime) && json::Get(v, "mod_unix", f->ModUnix) &&
         json::Get(v, "deleted", f->Deleted);
}

// One malformed member makes the whole group fail. Missing or null files mean a group without
// members. On failure *g may be partly filled, so the caller passes a fresh one and drops it.
bool decodeGroup(const json::Value& v, dupGroup* g) {
  if (!isObjectOrNull(v) || !json::Get(v, "group_id", g->ID) || !json::Get(v, "size", g->Size) ||
      !json::Get(v, "wasted_bytes", g->Wasted) || !json::Get(v, "cleaned", g->Cleaned))
    return false;
  if (const json::Value* fs = json::Member(v, "files"); fs && !fs->is_null()) {
    if (!fs->is_array()) return false;
    for (const json::Value& f : *fs) {
      dupFile d;
      if (!decodeFile(f, &d)) return false;
      g->Files.push_back(std::move(d));
    }
  }
  return true;
}

// The document in the form encodeScan() writes it (any blanks between the
// tokens, the keys in their order), read straight into the records. False
// for anything else, which the general reading below then judges: a file
// written here is read without a tree of values, one edited by hand or by
// an older version still reads as before.
class ScanReader {
 public:
  // Keeps a view, not a copy, so the text must outlive the reader. The position only moves
  // forward, so a reader serves for one scan() call.
  explicit ScanReader(std::string_view t) : t_(t) {}

  // Each step consumes its token and the chain stops at the first mismatch. By then *s may be
  // partly filled, so on false the caller must discard it.
  bool scan(scanResult* s) {
    if (!open('{') || !key("dir") || !str(&s->Dir) || !next() || !key("scanned_at") || !str(&s->ScannedAt) || !next() ||
        !key("files") || !num(&s->Files) || !next() || !key("groups"))
      return false;
    if (!null()) {
      if (!open('[')) return false;
      // The loop expects at least one group. An empty list is written as null, so "[]" fails here
      // and goes to the general reading.
      do {
        if (!group(&s->Groups.emplace_back())) return false;
      } while (more(']'));
      if (!close(']')) return false;
    }
    if (!next() || !key("wasted_bytes") || !num(&s->Wasted) || !close('}')) return false;
    // Anything but blanks after the closing brace makes the reading fail.
    ws();
    return i_ == t_.size();
  }

 private:
  void ws() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\n' || t_[i_] == '\r' || t_[i_] == '\t')) ++i_;
  }
  // Skips blanks, then takes w only on a full match. A mismatch leaves the position at the token,
  // which lets callers try alternatives in turn, such as null() and then open('[').
  bool lit(std::string_view w) {
    ws();
    if (t_.substr(i_, w.size()) != w) return false;
    i_ += w.size();
    return true;
  }
  bool open(char c) { return lit(std::string_view(&c, 1)); }
  bool close(char c) { return lit(std::string_view(&c, 1)); }
  bool next() { return lit(","); }
  // After an element: true with the comma taken when another follows.
  bool more(char end) {
    ws();
    if (i_ < t_.size() && t_[i_] == ',') {
      ++i_;
      return true;
    }
    // False has two meanings: the end character is next, left for close() to take, or something
    // unexpected is, which sets bad_.
    return i_ < t_.size() && t_[i_] == end ? false : (bad_ = true, false);
  }
  bool null() { return lit("null"); }
  // Compares the quoted key byte for byte, so a key spelled with escapes does not match and the
  // general reading takes over.
  bool key(std::string_view k) {
    ws();
    if (t_.substr(i_, k.size() + 2) != std::string("\"") + std::string(k) + "\"") return false;
    i_ += k.size() + 2;
    return lit(":");
  }
  bool boolean(bool* v) {
    if (lit("true")) return *v = true, true;
    if (lit("false")) return *v = false, true;
    return false;
  }
  bool num(int64_t* v) {
    ws();
    size_t b = i_;
    if (i_ < t_.size() && t_[i_] == '-') ++i_;
    // b marks the start including a minus sign, d the first digit, so the digit rules below count
    // digits alone. At most 18 digits are let through, which always fit in int64_t.
    size_t d = i_;
    while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
    // No leading zero, fraction or exponent: those the general reading takes.
    if (i_ == d || (i_ - d > 1 && t_[d] == '0') || i_ - d > 18) return false;
    // "1.0" and "1e3" stop just after their first digit; without this check the 1 would be taken
    // as the whole number.
    if (i_ < t_.size() && (t_[i_] == '.' || t_[i_] == 'e' || t_[i_] == 'E')) return false;
    return parseDecimal(t_.substr(b, i_ - b), v);
  }
  static int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }
  // Checks the length first so that the loop can index freely. The position moves only when all
  // four digits are good.
  bool hex4(unsigned* u) {
    if (i_ + 4 > t_.size()) return false;
    *u = 0;
    for (int k = 0; k < 4; ++k) {
      int h = hexDigit(t_[i_ + size_t(k)]);
      if (h < 0) return false;
      *u = *u * 16 + unsigned(h);
    }
    i_ += 4;
    return true;
  }
  // Appends one code point as UTF-8 in one to four bytes: U+4E2D becomes E4 B8 AD. str() has
  // already joined surrogate pairs and refused lone ones, so no surrogate reaches this point.
  static void put(std::string* o, unsigned u) {
    if (u < 0x80) {
      *o += char(u);
    } else if (u < 0x800) {
      *o += char(0xC0 | (u >> 6)), *o += char(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      *o += char(0xE0 | (u >> 12)), *o += char(0x80 | ((u >> 6) & 0x3F)), *o += char(0x80 | (u & 0x3F));
    } else {
      *o += char(0xF0 | (u >> 18)), *o += char(0x80 | ((u >> 12) & 0x3F));
      *o += char(0x80 | ((u >> 6) & 0x3F)), *o += char(0x80 | (u & 0x3F));
    }
  }
  // Length of the well-formed UTF-8 sequence at i_, 0 when it is not one
  // (which the general reading replaces, so it is left to it).
  size_t utf8Len() const {
    // Past the end this gives 0, which is not a continuation byte, so a sequence cut off by the
    // end of the text fails without bounds checks of its own.
    auto b = [&](size_t k) { return i_ + k < t_.size() ? static_cast<unsigned char>(t_[i_ + k]) : 0u; };
    unsigned c = b(0);
    auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
    // Starts at C2 because C0 and C1 could only begin overlong forms of ASCII.
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
      unsigned c1 = b(1);
      // After E0 a second byte below A0 would be overlong; after ED one above 9F would encode a
      // surrogate.
      if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 > 0x9F)) return 0;
      return cont(1) && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
      unsigned c1 = b(1);
      // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
      // U+10FFFF.
      if ((c == 0xF0 && c1 < 0x90) || (c == 0xF4 && c1 > 0x8F)) return 0;
      return cont(1) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
  }
  // Copies plain ASCII in whole runs, then deals with the one byte that ended the run: the closing
  // quote, a control character, the start of a multi-byte sequence or a backslash. *o is cleared
  // first but may hold part of the text when this fails.
  bool str(std::string* o) {
    ws();
    if (i_ >= t_.size() || t_[i_] != '"') return false;
    ++i_;
    o->clear();
    for (;;) {
      size_t run = i_;
      while (i_ < t_.size() && t_[i_] != '"' && t_[i_] != '\\' && static_cast<unsigned char>(t_[i_]) >= 0x20 &&
             static_cast<unsigned char>(t_[i_]) < 0x80)
        ++i_;
      o->append(t_.substr(run, i_ - run));
      if (i_ >= t_.size()) return false;
      unsigned char c = static_cast<unsigned char>(t_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      // JSON does not allow raw control characters inside a string.
      if (c < 0x20) return false;
      if (c >= 0x80) {
        size_t n = utf8Len();
        if (!n) return false;
        o->append(t_.substr(i_, n));
        i_ += n;
        continue;
      }
      // A backslash.
      if (++i_ >= t_.size()) return false;
      char e = t_[i_++];
      switch (e) {
        case '"': *o += '"'; break;
        case '\\': *o += '\\'; break;
        case '/': *o += '/'; break;
        case 'b': *o += '\b'; break;
        case 'f': *o += '\f'; break;
        case 'n': *o += '\n'; break;
        case 'r': *o += '\r'; break;
        case 't': *o += '\t'; break;
        case 'u': {
          unsigned u = 0;
          if (!hex4(&u)) return false;
          if (u >= 0xD800 && u <= 0xDBFF) {
            unsigned lo = 0;
            if (t_.substr(i_, 2) != "\\u") return false;
            i_ += 2;
            if (!hex4(&lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return false;
          }
          put(o, u);
          break;
        }
        default: return false;
      }
    }
  }
  bool file(dupFile* f) {
    return open('{') && key("path") && str(&f->Path) && next() && key("size") && num(&f->Size) && next() &&
           key("mod_time") && str(&f->ModTime) && next() && key("mod_unix") && num(&f->ModUnix) && next() &&
           key("deleted") && boolean(&f->Deleted) && close('}');
  }
  bool group(dupGroup* g) {
    if (!open('{') || !key("group_id") || !num(&g->ID) || !next() || !key("files")) return false;
    if (!null()) {
      if (!open('[')) return false;
      do {
        if (!file(&g->Files.emplace_back())) return false;
      } while (more(']'));
      // bad_ is set when a member was followed by neither a comma nor the closing bracket.
      if (bad_ || !close(']')) return false;
    }
    return next() && key("size") && num(&g->Size) && next() && key("wasted_bytes") && num(&g->Wasted) && next() &&
           key("cleaned") && boolean(&g->Cleaned) && close('}');
  }

  std::string_view t_;
  size_t i_ = 0;
  bool bad_ = false;
};

}  // namespace

// Tries the strict reader first and falls back to the general parser. *out is assigned only after
// a complete reading, so a failure leaves the caller's value alone. File identities are not in
// this text; decodeSeen() adds them afterwards.
bool decodeScan(std::string_view text, scanResult* out) {
  // This s lives only for the if, so what a failed strict reading left in it is dropped and the
  // general reading starts from an empty record.
  if (scanResult s; ScanReader(text).scan(&s)) {
    *out = std::move(s);
    return true;
  }
  auto v = json::Parse(text);
  if (!v || !v->is_object()) return false;
  scanResult s;
  if (!json::Get(*v, "dir", s.Dir) || !json::Get(*v, "scanned_at", s.ScannedAt) || !json::Get(*v, "files", s.Files) ||
      !json::Get(*v, "wasted_bytes", s.Wasted))
    return false;
  if (const json::Value* gs = json::Member(*v, "groups"); gs && !gs->is_null()) {
    if (!gs->is_array()) return false;
    for (const json::Value& g : *gs) {
      dupGroup d;
      if (!decodeGroup(g, &d)) return false;
      s.Groups.push_back(std::move(d));
    }
  }
  *out = std::move(s);
  return true;
}

// An unknown identity matches nothing, not even another unknown one; otherwise two unfilled
// records would pass as the same file.
bool sameFile(const FileIdentity& a, const FileIdentity& b) {
  return a.Known && b.Known && a.Volume == b.Volume && a.Index == b.Index;
}

// Writes the identities that scanJSON()'s form leaves out, one [path, volume, index, size, ticks]
// entry per line. dir and scanned_at tie the text to its scan, and decodeSeen() checks both. Files
// with no known identity are skipped.
std::string encodeSeen(const scanResult& s) {
  std::string out = "{\"dir\": ";
  json::AppendString(out, s.Dir);
  out += ", \"scanned_at\": ";
  json::AppendString(out, s.ScannedAt);
  out += ", \"root_final\": ";
  json::AppendString(out, s.RootFinal);
  out += ", \"files\": [";
  bool first = true;
  for (const dupGroup& g : s.Groups)
    for (const dupFile& f : g.Files) {
      if (!f.Id.Known) continue;
      out += first ? "\n[" : ",\n[";
      first = false;
      json::AppendString(out, f.Path);
      out += ", " + std::to_string(f.Id.Volume) + ", " + std::to_string(f.Id.Index) + ", " + std::to_string(f.Id.Size) +
             ", " + std::to_string(f.Id.WriteTicks) + "]";
    }
  out += "]}\n";
  return out;
}

// Call it after decodeScan(), since it fills in the scan already held in *s. False means malformed
// text. True does not prove that identities were added: text belonging to another scan also gives
// true and leaves *s as it was.
bool decodeSeen(std::string_view text, scanResult* s) {
  auto v = json::Parse(text);
  if (!v || !v->is_object()) return false;
  std::string dir, at, rootFinal;
  if (!json::Get(*v, "dir", dir) || !json::Get(*v, "scanned_at", at) || !json::Get(*v, "root_final", rootFinal))
    return false;
  const json::Value* files = json::Member(*v, "files");
  if (!files || !files->is_array()) return false;
  std::unordered_map<std::string, FileIdentity> seen;
  for (const json::Value& f : *files) {
    // Every entry is checked before *s is touched, so one bad entry rejects the whole text.
    // is_number_integer() also holds for unsigned values, so size and ticks may be either.
    if (!f.is_array() || f.size() != 5 || !f[0].is_string() || !f[1].is_number_unsigned() ||
        !f[2].is_number_unsigned() || !f[3].is_number_integer() || !f[4].is_number_integer())
      return false;
    FileIdentity id;
    id.Known = true;
    id.Volume = f[1].get<uint64_t>();
    id.Index = f[2].get<uint64_t>();
    id.Size = f[3].get<int64_t>();
    id.WriteTicks = f[4].get<int64_t>();
    seen[f[0].get<std::string>()] = id;
  }
  if (dir != s->Dir || at != s->ScannedAt) return true;  // another scan's
  // From here on *s changes. Paths are matched byte for byte; a member without an entry keeps the
  // Id it had, and if that is unknown, notAsScanned() will refuse it.
  s->RootFinal = rootFinal;
  for (dupGroup& g : s->Groups)
    for (dupFile& f : g.Files)
      if (auto it = seen.find(f.Path); it != seen.end()) f.Id = it->second;
  return true;
}

// An empty Error means the file is still the one scanned. The identity must be known first, as the
// later comparisons mean nothing without it; then come place, identity and content marks. The
// texts are fragments that judgeRemoval() puts into a full sentence after the path.
Error notAsScanned(std::string_view root, std::string_view rootFinal, const FileIdentity& scanned, const FileNow& now) {
  if (!scanned.Known || rootFinal.empty())
    return "没有扫描时记下的文件身份（扫描结果来自旧版本或已被改动，请重新扫描）";
  // Compares the two resolved paths, so a link inside the folder that leads elsewhere is caught.
  // The message shows root as the scan named it.
  if (!underRoot(rootFinal, now.Final)) return Format("经链接实际指向 %s，不在扫描根目录 %s 之下", now.Final, root);
  if (!sameFile(scanned, now.Id)) return "已不是扫描时的那个文件（卷序列号或文件编号不同，请重新扫描）";
  if (scanned.Size != now.Id.Size || scanned.WriteTicks != now.Id.WriteTicks)
    return "在扫描后已被改动（大小或修改时间与扫描时不同，请重新扫描）";
  return {};
}

// Decides on one member just from what the caller passes in; it reads no files itself. keptWhy is
// empty when the kept file passed its own check, otherwise it says what is wrong. An empty Error
// allows the removal.
Error judgeRemoval(std::string_view root, std::string_view rootFinal, const dupFile& member, const FileNow& now,
                   std::string_view kept, const FileIdentity& keptFile, std::string_view keptWhy) {
  if (Error why = notAsScanned(root, rootFinal, member.Id, now))
    return Format("安全校验失败：路径 %s %s，拒绝删除", member.Path, why.text());
  // Two hard links to one file share volume and index, so the group may list two paths where the
  // disk has a single copy; removing one would free nothing.
  if (sameFile(now.Id, keptFile))
    return Format("安全校验失败：路径 %s 经链接实际指向保留的文件 %s，拒绝删除", member.Path, kept);
  // Removing a copy is safe only while the one that stays holds the content.
  if (!keptWhy.empty())
    return Format("安全校验失败：保留的文件 %s %s，删除 %s 可能丢掉这份内容的最后一份，拒绝删除", kept, keptWhy,
                  member.Path);
  return {};
}

std::string cleanPath(std::string_view in) { return CleanPath(in); }

std::string normalizePath(std::string_view p) { return cleanPath(TrimSpace(p)); }

std::string joinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return cleanPath(name);
  return cleanPath(std::string(dir) + "\\" + std::string(name));
}

// Trims, cleans and lowers both sides, so different spellings of one path agree. It compares text
// alone and does not follow links.
bool pathEquals(std::string_view a, std::string_view b) {
  return lowerWide(normalizePath(a)) == lowerWide(normalizePath(b));
}

// The root itself does not count as under it. The added backslash makes the match end at a folder
// boundary: without it "D:\xy\a" would count as under "D:\x".
bool underRoot(std::string_view root, std::string_view path) {
  std::wstring r = lowerWide(normalizePath(root)), p = lowerWide(normalizePath(path));
  if (p == r) return false;
  if (r.empty() || r.back() != L'\\') r += L'\\';
  return p.compare(0, r.size(), r) == 0;
}

// Splits the members not yet deleted into one to keep and the rest to delete. It only plans: the
// group is not changed, and *out is written on success alone, always with at least one file to
// delete.
Error planDeletion(const dupGroup& g, std::string_view keepPath, plan* out) {
  std::vector<const dupFile*> live;
  for (const dupFile& f : g.Files)
    if (!f.Deleted) live.push_back(&f);
  // With one live member left there is nothing to remove, so the last copy does not get into a
  // plan.
  if (live.size() <= 1) return Format("组 %d 已无可清理的冗余副本（已清理完成）", g.ID);
  std::string keep(TrimSpace(keepPath));
  const dupFile* kept = nullptr;
  if (!keep.empty()) {
    for (const dupFile* f : live)
      if (pathEquals(f->Path, keep)) {
        kept = f;
        break;
      }
    // A keep path that matches no live member is an error. Falling back to the newest would put
    // the file the user meant to keep at risk.
    if (!kept) return Format("保留路径不在组 %d 的成员中: %s（组内文件均不存在或已删除）", g.ID, keep);
  } else {
    // The newest wins, and on equal times the path that sorts first: b at 200, a at 200 and c at
    // 100 keep a. The choice does not depend on the members' order.
    for (const dupFile* f : live)
      if (!kept || f->ModUnix > kept->ModUnix || (f->ModUnix == kept->ModUnix && f->Path < kept->Path)) kept = f;
  }
  plan p;
  p.Kept = kept->Path;
  // The pointers all lead into g.Files, so comparing them tells members apart even if two paths
  // were equal. The plan gets copies and does not depend on g afterwards.
  for (const dupFile* f : live)
    if (f != kept) p.Delete.push_back(*f);
  *out = std::move(p);
  return "";
}

// Blank means recycle, so permanent deletion has to be asked for by name. The match is
// case-sensitive: "HARD" is refused, and *mode is left alone.
Error cleanMode(std::string_view given, std::string* mode) {
  std::string m(TrimSpace(given));
  if (m.empty()) m = "recycle";
  if (m != "recycle" && m != "hard")
    return Format("无效的清理模式 %q（可用: recycle=移入回收站 / hard=直接删除）", std::string(given));
  *mode = m;
  return "";
}

// Takes an optional sign and digits, nothing else; blanks are refused, so callers trim first. *out
// is written only on success.
bool parseDecimal(std::string_view s, int64_t* out) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size()) return false;
  uint64_t v = 0;
  for (size_t k = i; k < s.size(); ++k) {
    if (s[k] < '0' || s[k] > '9') return false;
    // Checked before multiplying: v is at most 922337203685477580 here, so v * 10 + 9 still fits
    // in uint64_t. The exact limit is tested after the loop.
    if (v > (uint64_t(1) << 63) / 10) return false;
    v = v * 10 + uint64_t(s[k] - '0');
  }
  bool neg = s[0] == '-';
  // The negative side reaches one further: 9223372036854775808 is accepted with a minus sign and
  // refused without. The negation below is done in unsigned arithmetic, where that value does not
  // overflow.
  if (v > (uint64_t(1) << 63) - (neg ? 0 : 1)) return false;
  *out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

}  // namespace hx::dup
