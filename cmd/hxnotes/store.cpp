/*
 * Keeps notes as .md files in one folder, with pins, tags and deletion marks in a .meta.json
 * beside them and deleted notes in a .trash subfolder. Operations return an error text, empty on
 * success, and those that read, write, move or remove a single note pass its name through
 * validNoteName before building a path. Each metadata change reads, alters and rewrites the whole
 * file under one mutex that is not recursive; the functions ending in Locked expect the caller to
 * hold it. Listing and search build rows from the files, then overlay the metadata and sort.
 * Deleting and restoring move the file first and update its entry afterwards.
 */
#include "store.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <set>

#include "frame/file.h"
#include "frame/log.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/timefmt.h"
#include "frame/unicode.h"
#include "frame/utf8.h"
#include "frame/win/win.h"
#include "markdown.h"

namespace hx::notes {
namespace fs = std::filesystem;

// ---- files and times ----

std::string trashDir(std::string_view dir) { return joinPath(dir, ".trash"); }
std::string exportDir(std::string_view dir) { return joinPath(dir, "export"); }

namespace {

// A FILETIME counts 100 ns steps from 1601; the constant is the number of such steps up to 1970,
// and the factor 100 turns the rest into nanoseconds. Earlier times come out negative.
int64_t fileTimeNs(const FILETIME& ft) {
  int64_t v = int64_t(uint64_t(ft.dwHighDateTime) << 32 | ft.dwLowDateTime);
  return (v - 116444736000000000LL) * 100;
}

// The system allocates the message buffer, so it must go back through LocalFree. Inserts are
// ignored because no arguments are passed for them, and the trim removes the line break system
// messages end with. A code without a text gives "error" and its number.
std::string winErr(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string s = n ? Narrow(std::wstring_view(buf, n)) : "error " + std::to_string(code);
  if (buf) LocalFree(buf);
  return std::string(TrimSpace(s));
}

bool notFoundCode(DWORD e) { return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND; }

}  // namespace

// err and notFound may be null, fi may not. On failure fi is left untouched, and notFound tells a
// missing path from one that could not be examined.
bool statPath(const std::string& path, FileInfo* fi, std::string* err, bool* notFound) {
  if (notFound) *notFound = false;
  Utf16Ptr w(path);
  WIN32_FILE_ATTRIBUTE_DATA d{};
  if (!w.get() || !GetFileAttributesExW(w, GetFileExInfoStandard, &d)) {
    // When the path has no UTF-16 form no system call was made, so GetLastError would be stale; a
    // fixed code stands in for it.
    DWORD e = w.get() ? GetLastError() : ERROR_INVALID_NAME;
    if (notFound) *notFound = notFoundCode(e);
    if (err) *err = "stat " + path + ": " + winErr(e);
    return false;
  }
  fi->isDir = d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
  fi->size = int64_t(uint64_t(d.nFileSizeHigh) << 32 | d.nFileSizeLow);
  fi->mtimeNs = fileTimeNs(d.ftLastWriteTime);
  // A zero creation time means the file system keeps none; it is reported as 0, not as a date in
  // 1601.
  fi->ctimeNs = (d.ftCreationTime.dwHighDateTime | d.ftCreationTime.dwLowDateTime) ? fileTimeNs(d.ftCreationTime) : 0;
  return true;
}

// A path that cannot be examined, for instance for lack of access, counts as taken, so the search
// for a free name moves on to the next number.
bool fileExists(const std::string& path) {
  FileInfo fi;
  bool nf = false;
  // Only a report that the file is missing counts as free.
  return statPath(path, &fi, nullptr, &nf) || !nf;
}

bool listDir(const std::string& dir, std::vector<std::string>* names, std::string* err, bool filesOnly) {
  names->clear();
  std::error_code ec;
  fs::directory_iterator it(fs::path(Widen(dir)), ec);
  if (ec) {
    if (err) *err = "open " + dir + ": " + Narrow(Widen(ec.message()));
    return false;
  }
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code e2;
    // The error_code overload does not throw; an entry whose type cannot be read is skipped like
    // any other that is not a file.
    if (filesOnly && !it->is_regular_file(e2)) continue;
    names->push_back(Narrow(it->path().filename().wstring()));
  }
  // Directory order is not specified. Sorting by bytes makes results repeatable and decides ties
  // in the stable sorts that later order the rows.
  std::sort(names->begin(), names->end());
  return true;
}

// Success is judged by what stands at the path afterwards, not by the result of makeDirs: its
// words are used only when the path cannot be examined. A file in the folder's place is an error.
Error makeNoteDirs(const std::string& dir) {
  Error made = makeDirs(dir, DirWords{});
  // An empty path is no folder at all, in the runtime's words as any other failure.
  std::string words = dir.empty() ? runtimeDirText(ERROR_INVALID_NAME) : made ? runtimeDirText(made.code()) : "";
  FileInfo fi;
  std::string err;
  if (!statPath(dir, &fi, &err)) return words.empty() ? err : "mkdir " + dir + ": " + words;
  if (!fi.isDir) return "mkdir " + dir + ": not a directory";
  return "";
}

Error moveFile(const std::string& from, const std::string& to) {
  Utf16Ptr a(from), b(to);
  // Without the replace flag the call fails if the target exists, so a move never overwrites a
  // note. Write-through makes it return only once the move has reached the disk.
  if (!a.get() || !b.get() || !MoveFileExW(a, b, MOVEFILE_WRITE_THROUGH))
    return "rename " + from + " " + to + ": " + winErr(a.get() && b.get() ? GetLastError() : ERROR_INVALID_NAME);
  return "";
}

// Sets the modification time and leaves the creation time alone, while the last access becomes
// now. The file must already exist.
bool setMtime(const std::string& path, int64_t unixNs) {
  Utf16Ptr w(path);
  if (!w.get()) return false;
  HANDLE h = CreateFileW(w, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  // The inverse of fileTimeNs: 0 gives 116444736000000000. Anything finer than 100 ns is lost.
  auto ft = [](int64_t ns) {
    uint64_t v = uint64_t(ns / 100 + 116444736000000000LL);
    return FILETIME{DWORD(v & 0xFFFFFFFF), DWORD(v >> 32)};
  };
  FILETIME m = ft(unixNs), a = ft(nowNanos());
  bool ok = SetFileTime(h, nullptr, &a, &m);
  CloseHandle(h);
  return ok;
}

int64_t nowNanos() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return fileTimeNs(ft);
}

// Breaks the time down as local, reads those fields back as if they were UTC and takes the
// difference, so daylight saving at that very moment is included. At UTC+8 the time 0 becomes
// 08:00, which reads back as 28800. A time the runtime cannot convert is treated as UTC.
int localOffsetSec(int64_t unixSec) {
  __time64_t t = unixSec;
  struct tm lt {};
  if (_localtime64_s(&lt, &t) != 0) return 0;
  return int(_mkgmtime64(&lt) - t);
}

namespace {
// A local date and time in calendar fields, with month and day counted from 1.
struct Civil {
  int y, mo, d, h, mi, s;
};
// Splits a time into local calendar fields by integer arithmetic alone, once the zone offset has
// been added.
Civil civilLocal(int64_t unixNs) {
  // Rounds down rather than toward zero, so that moments before 1970 fall into the right second:
  // -1 ns gives second -1, not 0.
  int64_t sec = unixNs >= 0 ? unixNs / 1000000000 : -((-unixNs + 999999999) / 1000000000);
  int64_t t = sec + localOffsetSec(sec);
  // Rounded down as well, which keeps rem within 0 to 86399. For t = -1 the day is -1 and rem is
  // 86399, that is 23:59:59 of the day before.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  int64_t rem = t - days * 86400;
  // Civil-from-days (Howard Hinnant).
  int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
  // Years here start in March, which puts the leap day last. Day 0 gives z = 719468, era 4, doe
  // 135080 and yoe 369, so y is 1969, doy 306, mp 10, d 1 and m 1.
  int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400, doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the previous March-based year, so one is added for them; day 0
  // thus ends as 1970-01-01.
  return {int(y + (m <= 2)), int(m), int(d), int(rem / 3600), int(rem / 60 % 60), int(rem % 60)};
}
}  // namespace

std::string rfc3339Local(int64_t unixNs) {
  // The offset is looked up by whole seconds, rounded down as in civilLocal, while the nanoseconds
  // go to the formatter unrounded.
  int64_t sec = unixNs >= 0 ? unixNs / 1000000000 : -((-unixNs + 999999999) / 1000000000);
  return FormatRFC3339Nano(unixNs, localOffsetSec(sec));
}
// Gives a form without colons, such as 20240305-070809, which can be part of a Windows file name.
std::string stampLocal(int64_t unixNs) {
  Civil c = civilLocal(unixNs);
  return Format("%04d%02d%02d-%02d%02d%02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
}
std::string localClock(int64_t unixNs) {
  Civil c = civilLocal(unixNs);
  return Format("%04d-%02d-%02d %02d:%02d:%02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
}

bool validUTF8(std::string_view s) {
  char32_t r;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeRune(s, i, r);
    if (!n) return false;
    i += n;
  }
  return true;
}
// DecodeRune returns 0 on a bad sequence. Skipping a single byte then lets decoding pick up at the
// next valid character, so only the broken bytes are lost.
std::string dropInvalidUTF8(std::string_view s) {
  std::string out;
  char32_t r;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeRune(s, i, r);
    if (!n) {
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}
// Each undecodable byte becomes one U+FFFD, so a broken run of three bytes yields three marks.
std::string replaceInvalidUTF8(std::string_view s) {
  std::string out;
  char32_t r;
  for (size_t i = 0; i < s.size();) {
    size_t n = DecodeRune(s, i, r);
    if (!n) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
  return out;
}

// Splits at the last dot and keeps the dot with the extension, so joining the halves restores the
// name: "a.b.md" gives "a.b" and ".md", and ".md" gives an empty stem. Meant for a bare name,
// since a dot in a folder would count too.
std::pair<std::string, std::string> splitExt(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {std::string(name), ""};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot))};
}

// ---- store ----

json::Value rowJSON(const NoteRow& r) {
  json::Value v = json::Value::object();
  v["name"] = r.name;
  v["mtime"] = rfc3339Local(r.mtimeNs);
  v["size"] = r.size;
  v["snippet"] = r.snippet;
  // Written only when set, so a reader must take a missing key as not pinned or without tags.
  if (r.pinned) v["pinned"] = true;
  if (!r.tags.empty()) v["tags"] = r.tags;
  return v;
}
json::Value rowsJSON(const std::vector<NoteRow>& rows) {
  json::Value a = json::Value::array();
  for (const NoteRow& r : rows) a.push_back(rowJSON(r));
  return a;
}

// Names with a leading dot are left out, and the extension matches in any case, so "A.MD" is a
// note.
bool isNoteFileName(std::string_view name) {
  if (name.empty() || name[0] == '.') return false;
  return EqualFoldASCII(splitExt(name).second, ".md");
}

Error validNoteName(std::string_view raw, std::string* norm) {
  std::string name(TrimSpace(raw));
  if (name.empty()) return "笔记名不能为空";
  unsigned f = NameFaults(name);
  // Two dots in a row are refused anywhere, so "a..b" is no valid name either.
  if ((f & (kNameSeparator | kNameStream)) || name.find("..") != std::string::npos)
    return "笔记名不能包含路径分隔符等非法字符";
  if (f & kNameBadChar) return "笔记名不能包含 Windows 非法字符: < > \" | ? *";
  if (f & kNameControl) return "笔记名包含非法控制字符";
  if (!EqualFoldASCII(splitExt(name).second, ".md")) name += ".md";
  // The stem is compared as a whole: con.txt.md is a valid note name.
  std::string stem = ToUpperText(splitExt(name).first);
  // Checked after the extension is in place, so that "con" and "con.md" are both refused by the
  // stem "CON".
  if (IsDeviceStem(stem)) return "笔记名不能使用 Windows 保留名: " + stem;
  *norm = name;
  return "";
}

std::string defaultNoteDir() {
  std::string dir = exeDir();
  // When the program's folder is unknown, the path is relative to the current directory.
  return dir.empty() ? "notes" : joinPath(dir, "notes");
}

// Makes a one-line preview of at most 80 characters, counted as code points and not bytes, from
// the text without its Markdown.
std::string makeSnippet(std::string_view content) {
  std::string text = mdToText(content);
  std::string out;
  bool gap = false;
  size_t count = 0;
  char32_t r;
  for (size_t i = 0; i < text.size();) {
    size_t n = DecodeRune(text, i, r);
    if (!n) {
      r = 0xFFFD;
      n = 1;
    }
    if (IsSpaceRune(r)) {
      // White space is only remembered here and written as one blank before the next visible
      // character. Leading and trailing space therefore vanish, and "a \n b" becomes "a b".
      gap = !out.empty();
    } else {
      if (gap) {
        out += ' ';
        ++count;
        gap = false;
      }
      out.append(text, i, n);
      ++count;
    }
    i += n;
  }
  // A text of exactly 80 characters stays whole; one of 81 is cut to 80 and gets the ellipsis on
  // top. Cutting by decoded characters never splits one in the middle.
  if (count <= 80) return out;
  std::string cut;
  size_t k = 0;
  for (size_t i = 0; i < out.size() && k < 80; ++k) {
    size_t n = DecodeRune(out, i, r);
    if (!n) n = 1;
    cut.append(out, i, n);
    i += n;
  }
  return cut + "…";
}

namespace {
// Fills a row from the file. A caller that already has the content passes it to save a second
// read; with null the file is read here, and if it cannot be read or is not UTF-8 the row stays
// with an empty snippet. False means the file could not be examined, for instance because it went
// away after the listing.
bool rowOf(const std::string& dir, const std::string& name, const std::string* text, NoteRow* row) {
  FileInfo fi;
  if (!statPath(joinPath(dir, name), &fi)) return false;
  row->name = name;
  row->mtimeNs = fi.mtimeNs;
  row->size = fi.size;
  if (text) {
    row->snippet = makeSnippet(*text);
  } else {
    std::string content;
    if (ReadFileBytes(joinPath(dir, name), &content) && validUTF8(content)) row->snippet = makeSnippet(content);
  }
  return true;
}
}  // namespace

Error listNotes(const std::string& dir, std::vector<NoteRow>* rows) {
  rows->clear();
  std::vector<std::string> names;
  std::string err;
  if (!listDir(dir, &names, &err)) return err;
  for (const std::string& n : names) {
    if (!isNoteFileName(n)) continue;
    NoteRow r;
    if (rowOf(dir, n, nullptr, &r)) rows->push_back(std::move(r));
  }
  decorateRows(dir, *rows);
  return "";
}

// Adds pins and tags to the rows and sorts them. It takes metaLock itself, so it must not be
// called with the lock held.
void decorateRows(const std::string& dir, std::vector<NoteRow>& rows) {
  MetaMap m;
  {
    // Held only while reading; the sort works on the private copy.
    std::lock_guard lk(metaLock());
    m = readMetaLocked(dir);
  }
  // Pin times are kept by name for the sort. Each pinned row gets an entry in the loop below, so
  // the comparison's lookups find one and do not insert.
  std::map<std::string, int64_t> pinnedAt;
  for (NoteRow& r : rows) {
    auto it = m.find(r.name);
    if (it == m.end() || !it->second) continue;
    r.pinned = it->second->pinned;
    r.tags = it->second->tags;
    pinnedAt[r.name] = it->second->pinnedAt;
  }
  // Pinned notes come first, the latest pin on top; everything else, and equal pin times, goes by
  // newest change. Full ties keep the order in which the rows arrived.
  std::stable_sort(rows.begin(), rows.end(), [&](const NoteRow& a, const NoteRow& b) {
    if (a.pinned != b.pinned) return a.pinned;
    if (a.pinned && pinnedAt[a.name] != pinnedAt[b.name]) return pinnedAt[a.name] > pinnedAt[b.name];
    return a.mtimeNs > b.mtimeNs;
  });
}

// Matches names and contents without regard to case. An empty query lists everything.
Error searchNotes(const std::string& dir, std::string_view query, std::vector<NoteRow>* rows) {
  std::string q = ToLowerText(TrimSpace(query));
  if (q.empty()) return listNotes(dir, rows);
  rows->clear();
  std::vector<std::string> names;
  std::string err;
  if (!listDir(dir, &names, &err)) return err;
  for (const std::string& n : names) {
    if (!isNoteFileName(n)) continue;
    std::string content;
    if (!ReadFileBytes(joinPath(dir, n), &content)) continue;
    // A file that is not UTF-8 can still be found by its name, and its row then has no snippet.
    if (!validUTF8(content)) content.clear();
    if (ToLowerText(n).find(q) == std::string::npos && ToLowerText(content).find(q) == std::string::npos) continue;
    NoteRow r;
    if (rowOf(dir, n, &content, &r)) rows->push_back(std::move(r));
  }
  decorateRows(dir, *rows);
  return "";
}

// A file that is read but can no longer be examined afterwards still succeeds, with a time of 0.
Error readNote(const std::string& dir, std::string_view name, std::string* content, int64_t* mtimeNs) {
  std::string n;
  if (std::string e = validNoteName(name, &n); !e.empty()) return e;
  std::string err;
  bool nf = false;
  if (!ReadFileBytes(joinPath(dir, n), content, &err, &nf)) return nf ? "笔记不存在: " + n : err;
  FileInfo fi;
  *mtimeNs = statPath(joinPath(dir, n), &fi) ? fi.mtimeNs : 0;
  return "";
}

// An existing note of that name is replaced. norm returns the name actually used, which may have
// gained ".md".
Error saveNote(const std::string& dir, std::string_view name, std::string_view content, std::string* norm) {
  std::string n;
  if (std::string e = validNoteName(name, &n); !e.empty()) return e;
  std::string err;
  // A temporary file and a rename: a failed write never leaves half a note.
  if (!WriteFileAtomic(joinPath(dir, n), content, &err)) return err;
  *norm = n;
  return "";
}

Error renameNote(const std::string& dir, std::string_view from, std::string_view to, std::string* norm) {
  std::string a, b;
  if (std::string e = validNoteName(from, &a); !e.empty()) return "原笔记名不合法: " + e;
  if (std::string e = validNoteName(to, &b); !e.empty()) return e;
  if (ToLowerText(a) == ToLowerText(b)) {
    *norm = b;
    return "";
  }
  FileInfo fi;
  if (!statPath(joinPath(dir, a), &fi)) return "笔记不存在: " + a;
  // This check gives the clear message. A target that appears between it and the move is still
  // refused, because moveFile does not overwrite.
  if (statPath(joinPath(dir, b), &fi)) return "目标笔记已存在: " + b;
  if (std::string e = moveFile(joinPath(dir, a), joinPath(dir, b)); !e.empty()) return e;
  // Takes metaLock itself, so the lock must not be held here; pins and tags follow the note to its
  // new name.
  metaRename(dir, a, b);
  *norm = b;
  return "";
}

// ---- metadata ----

std::mutex& metaLock() {
  // A function-local static is built on first use, and the language makes that initialisation
  // thread-safe. Locking it twice on one thread is undefined, hence the separate Locked functions.
  static std::mutex mu;
  return mu;
}

namespace {

std::string metaPath(const std::string& dir) { return joinPath(dir, ".meta.json"); }

// May leave m partly filled when it returns false; the caller then discards the whole map.
bool decodeMeta(const json::Value& v, NoteMeta* m) {
  if (!v.is_object()) return false;
  if (!json::Get(v, "pinned", m->pinned) || !json::Get(v, "pinnedAt", m->pinnedAt) ||
      !json::Get(v, "deleted", m->deleted) || !json::Get(v, "deletedAt", m->deletedAt) ||
      !json::Get(v, "tags", m->tags) || !json::Get(v, "created", m->created))
    return false;
  return true;
}

}  // namespace

// The caller holds metaLock. With no file yet the result is empty and not bad. Content that does
// not parse, or a single entry that does not fit, gives an empty map with bad set, never half of
// the entries.
MetaMap readMetaLocked(const std::string& dir, bool* bad) {
  if (bad) *bad = false;
  std::string text;
  MetaMap m;
  if (!ReadFileBytes(metaPath(dir), &text)) return m;
  auto doc = json::Parse(text);
  bool ok = doc && doc->is_object();
  if (ok) {
    const json::Value* notes = json::Member(*doc, "notes");
    if (notes && notes->is_object()) {
      for (auto it = notes->begin(); it != notes->end() && ok; ++it) {
        if (it.value().is_null()) {
          // A null entry is kept as an empty optional, so that it is written back as null instead
          // of being lost on the next save.
          m[it.key()] = std::nullopt;
          continue;
        }
        NoteMeta nm;
        ok = decodeMeta(it.value(), &nm);
        m[it.key()] = nm;
      }
    } else if (notes && !notes->is_null()) {
      ok = false;
    }
  }
  if (!ok) {
    if (bad) *bad = true;
    return {};
  }
  return m;
}

// Leaves out fields at their default value, so an entry with nothing set becomes an empty object.
std::string encodeMeta(const MetaMap& m) {
  json::Value notes = json::Value::object();
  for (const auto& [name, e] : m) {  // std::map: keys in byte order
    if (!e) {
      notes[name] = nullptr;
      continue;
    }
    json::Value v = json::Value::object();
    if (e->pinned) v["pinned"] = true;
    if (e->pinnedAt) v["pinnedAt"] = e->pinnedAt;
    if (e->deleted) v["deleted"] = true;
    if (e->deletedAt) v["deletedAt"] = e->deletedAt;
    if (!e->tags.empty()) v["tags"] = e->tags;
    if (e->created) v["created"] = e->created;
    notes[name] = v;
  }
  json::Value doc = json::Value::object();
  doc["notes"] = notes;
  return json::Write(doc, {2, true});
}

// The caller holds metaLock and passes the complete map, since the file is replaced as a whole.
// The file is read once more only to learn whether it is damaged.
Error saveMetaLocked(const std::string& dir, const MetaMap& m) {
  std::string path = metaPath(dir);
  bool bad = false;
  readMetaLocked(dir, &bad);
  std::string err;
  // A file that does not parse is kept beside it before it is written anew.
  if (bad && !KeepBadCopy(path, &err)) return err;
  if (!WriteFileAtomic(path, encodeMeta(m), &err)) return err;
  return "";
}

// Returns a copy, with defaults for a name that has no entry or a null one. Takes the lock, so it
// cannot be called from a locked section.
NoteMeta GetMeta(const std::string& dir, const std::string& name) {
  std::lock_guard lk(metaLock());
  MetaMap m = readMetaLocked(dir);
  auto it = m.find(name);
  return it != m.end() && it->second ? *it->second : NoteMeta{};
}

// Replaces the whole entry; to alter one field and keep the others, use mutateMetaLocked.
Error SetMeta(const std::string& dir, const std::string& name, const NoteMeta& e) {
  std::lock_guard lk(metaLock());
  MetaMap m = readMetaLocked(dir);
  m[name] = e;
  return saveMetaLocked(dir, m);
}

// Reads the file, lets change edit one entry, and saves. A missing or null entry is created first,
// so change always receives a real one. It runs with the lock held and must not take it again.
Error mutateMetaLocked(const std::string& dir, const std::string& name, const std::function<void(NoteMeta&)>& change) {
  MetaMap m = readMetaLocked(dir);
  auto& slot = m[name];
  if (!slot) slot = NoteMeta{};
  change(*slot);
  // Keeps the rule that a time is stored only beside its flag, so callers may clear the flag
  // alone, as restoreNote does.
  if (!slot->pinned) slot->pinnedAt = 0;
  if (!slot->deleted) slot->deletedAt = 0;
  return saveMetaLocked(dir, m);
}

void metaRenameLocked(const std::string& dir, const std::string& from, const std::string& to) {
  MetaMap m = readMetaLocked(dir);
  auto it = m.find(from);
  if (it == m.end() || !it->second) return;
  // Copied before the erase, which invalidates the iterator. An entry already stored under the new
  // name is replaced.
  auto e = it->second;
  m.erase(it);
  m[to] = e;
  // The file has moved already: an entry that cannot follow it stays where
  // it was, and the move is not reported as failed for it.
  (void)saveMetaLocked(dir, m);
}
void metaRename(const std::string& dir, const std::string& from, const std::string& to) {
  std::lock_guard lk(metaLock());
  metaRenameLocked(dir, from, to);
}

Error togglePin(const std::string& dir, const std::string& name) {
  // One lock spans the reading of the old state and the write, so two toggles at once cannot both
  // start from the same state.
  std::lock_guard lk(metaLock());
  MetaMap m = readMetaLocked(dir);
  auto it = m.find(name);
  bool was = it != m.end() && it->second && it->second->pinned;
  int64_t now = nowNanos() / 1000000000;
  return mutateMetaLocked(dir, name, [&](NoteMeta& e) {
    e.pinned = !was;
    e.pinnedAt = was ? 0 : now;
  });
}

// Accepts ASCII and full-width commas, drops empty pieces and repeats, and stops at 20 tags of at
// most 24 characters each. " a，b,,a" gives "a" and "b".
std::vector<std::string> parseTags(std::string_view text) {
  std::string s = replaceAll(text, "，", ",");
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size() && out.size() < 20) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    std::string piece(TrimSpace(std::string_view(s).substr(start, comma - start)));
    start = comma + 1;
    if (piece.empty()) continue;
    size_t i = 0, k = 0;
    char32_t r;
    // Walks up to 24 characters while i counts bytes, so the resize cuts on a character boundary:
    // 24 three-byte characters keep 72 bytes.
    while (i < piece.size() && k < 24) {
      size_t n = DecodeRune(piece, i, r);
      i += n ? n : 1;
      ++k;
    }
    piece.resize(i);
    // Compared after the cut, so two long tags that share their first 24 characters count as one.
    if (std::find(out.begin(), out.end(), piece) == out.end()) out.push_back(piece);
  }
  return out;
}

// Replaces the note's whole tag list; text without any tag clears it.
Error setNoteTags(const std::string& dir, const std::string& name, std::string_view text) {
  std::vector<std::string> tags = parseTags(text);
  std::lock_guard lk(metaLock());
  return mutateMetaLocked(dir, name, [&](NoteMeta& e) { e.tags = tags; });
}

std::vector<std::string> allTags(const std::string& dir) {
  std::lock_guard lk(metaLock());
  // The set removes repeats and gives the result its byte order.
  std::set<std::string> s;
  for (const auto& [n, e] : readMetaLocked(dir))
    if (e && !e->deleted) s.insert(e->tags.begin(), e->tags.end());
  return {s.begin(), s.end()};
}

namespace {
// The first of name, "stem (2)ext", ... "stem (9999)ext" that `taken` does not claim.
bool numberedFree(const std::string& name, const std::function<bool(const std::string&)>& taken, std::string* out) {
  if (!taken(name)) {
    *out = name;
    return true;
  }
  auto [stem, ext] = splitExt(name);
  // Numbering starts at 2, since the plain name counts as the first: with "a.md" taken the next
  // try is "a (2).md". When 9999 is taken too, the search gives up and out stays unset.
  for (int i = 2; i <= 9999; ++i) {
    std::string c = Format("%s (%d)%s", stem, i, ext);
    if (!taken(c)) {
      *out = c;
      return true;
    }
  }
  return false;
}
}  // namespace

Error uniqueTrashName(const std::string& trash, const std::string& name, std::string* out) {
  if (!numberedFree(
          name, [&](const std::string& c) { return fileExists(joinPath(trash, c)); }, out))
    return "回收站内重名过多: " + name;
  return "";
}

Error deleteNote(const std::string& dir, std::string_view name) {
  std::string n;
  if (std::string e = validNoteName(name, &n); !e.empty()) return e;
  // Held from the check to the last metadata write, which is why the Locked variants are used
  // below.
  std::lock_guard lk(metaLock());
  FileInfo fi;
  if (!statPath(joinPath(dir, n), &fi) || fi.isDir) return "笔记不存在: " + n;
  std::string trash = trashDir(dir), tn;
  if (std::string e = makeNoteDirs(trash); !e.empty()) return e;
  if (std::string e = uniqueTrashName(trash, n, &tn); !e.empty()) return e;
  // The file moves before its entry is marked, so a failed move leaves no note marked as deleted.
  if (std::string e = moveFile(joinPath(dir, n), joinPath(trash, tn)); !e.empty()) return e;
  int64_t now = nowNanos() / 1000000000;
  std::string err = mutateMetaLocked(dir, n, [&](NoteMeta& e) {
    e.deleted = true;
    e.deletedAt = now;
  });
  // The mark was made under the old name, but listTrash looks entries up by the name in the trash,
  // so the entry follows when a number was added.
  if (tn != n) metaRenameLocked(dir, n, tn);
  return err;
}

// The note returns under its old name or, if that is taken, a numbered one, which restored
// reports. Its pin and tags are kept.
Error restoreNote(const std::string& dir, std::string_view trashName, std::string* restored) {
  std::string n;
  if (std::string e = validNoteName(trashName, &n); !e.empty()) return e;
  std::lock_guard lk(metaLock());
  std::string trash = trashDir(dir);
  FileInfo fi;
  if (!statPath(joinPath(trash, n), &fi)) return "回收站中不存在: " + n;
  std::string target;
  if (!numberedFree(
          n, [&](const std::string& c) { return fileExists(joinPath(dir, c)); }, &target))
    return "笔记目录内重名过多，无法恢复: " + n;
  if (std::string e = moveFile(joinPath(trash, n), joinPath(dir, target)); !e.empty()) return e;
  // Clearing the flag is enough: mutateMetaLocked resets deletedAt with it.
  if (std::string e = mutateMetaLocked(dir, n, [](NoteMeta& e) { e.deleted = false; }); !e.empty()) return e;
  if (target != n) metaRenameLocked(dir, n, target);
  *restored = target;
  return "";
}

// Removes the file for good. The entry goes only after the file has, so a failed removal keeps its
// metadata.
Error purgeNote(const std::string& dir, std::string_view trashName) {
  std::string n;
  if (std::string e = validNoteName(trashName, &n); !e.empty()) return e;
  std::lock_guard lk(metaLock());
  std::string path = joinPath(trashDir(dir), n);
  FileInfo fi;
  if (!statPath(path, &fi)) return "回收站中不存在: " + n;
  std::error_code ec;
  if (!fs::remove(fs::path(Widen(path)), ec)) return "remove " + path + ": " + ec.message();
  MetaMap m = readMetaLocked(dir);
  m.erase(n);
  return saveMetaLocked(dir, m);
}

Error listTrash(const std::string& dir, std::vector<NoteRow>* rows) {
  rows->clear();
  std::string trash = trashDir(dir), err;
  std::vector<std::string> names;
  FileInfo fi;
  bool nf = false;
  // Without a trash folder nothing has been deleted yet, so that is an empty list and not an
  // error.
  if (!statPath(trash, &fi, &err, &nf)) return nf ? "" : err;
  if (!listDir(trash, &names, &err)) return err;
  for (const std::string& n : names) {
    if (!isNoteFileName(n)) continue;
    NoteRow r;
    if (!rowOf(trash, n, nullptr, &r)) continue;
    // Takes metaLock for each row, so listTrash must be called without it.
    NoteMeta m = GetMeta(dir, n);
    // The row shows the time of deletion, stored in seconds and scaled to nanoseconds here, so the
    // sort puts the latest deletion first. Without one the file's own time stays.
    if (m.deletedAt > 0) r.mtimeNs = m.deletedAt * 1000000000;
    rows->push_back(std::move(r));
  }
  std::stable_sort(rows->begin(), rows->end(),
                   [](const NoteRow& a, const NoteRow& b) { return a.mtimeNs > b.mtimeNs; });
  return "";
}

// Returns visible characters and lines. White space is not counted, and each newline starts
// another line even with nothing after it: "a b\n" gives 2 and 2, while empty text gives 0 and 0.
std::pair<int64_t, int64_t> countStats(std::string_view text) {
  if (text.empty()) return {0, 0};
  int64_t chars = 0, lines = 1;
  char32_t r;
  for (size_t i = 0; i < text.size();) {
    size_t n = DecodeRune(text, i, r);
    if (!n) {
      r = 0xFFFD;
      n = 1;
    }
    if (r == '\n') ++lines;
    if (!IsSpaceRune(r)) ++chars;
    i += n;
  }
  return {chars, lines};
}

}  // namespace hx::notes
