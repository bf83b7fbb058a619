/*
 * Moves notes into and out of a notes folder. Both batch exports start from collectBackups(), and
 * exported files go to exportDir. The older import handles one file at a time and skips names
 * already present, while batchImport() works in two phases: Gather reads the sources into memory
 * as items and failure lines, then importItem() checks each item against a set of
 * title-and-content keys and writes it under a free name. Errors are texts, empty for success.
 * BatchState keeps the running flag, progress text, last result and listener of a run behind one
 * mutex.
 */
#include "batch.h"

#include <algorithm>
#include <filesystem>
#include <set>

#include "frame/crypto.h"
#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/timefmt.h"
#include "frame/archive/zip_read.h"
#include "frame/archive/zip_write.h"
#include "markdown.h"
#include "readers.h"
#include "store.h"

namespace hx::notes {
namespace fs = std::filesystem;

namespace {
const char* kArrow = " → ";

// Case matters: "日记.md" becomes "日记", but "A.MD" stays whole.
std::string stripLowerMd(std::string_view name) {
  std::string s(name);
  if (s.size() >= 3 && s.compare(s.size() - 3, 3, ".md") == 0) s.resize(s.size() - 3);
  return s;
}
// The value means something only when *ok is true, so callers test that before using it.
int64_t parseTime(std::string_view s, bool* ok) {
  int64_t ns = 0;
  int off = 0;
  *ok = ParseRFC3339(s, &ns, &off);
  return ns;
}
}  // namespace

// ---- single-note export ----

Error exportNote(const std::string& dir, std::string_view name, std::string_view format, std::string* path) {
  std::string n, content;
  int64_t mt = 0;
  // From here on the checked name in n is used, not the one passed in, both for reading and for
  // the output file name.
  if (std::string e = validNoteName(name, &n); !e.empty()) return e;
  if (std::string e = readNote(dir, n, &content, &mt); !e.empty()) return e;
  if (std::string e = makeNoteDirs(exportDir(dir)); !e.empty()) return e;
  std::string out;
  // An unknown format ends the call before anything is written, though the export folder has been
  // made by then.
  if (format == "md") out = content;
  else if (format == "txt") out = mdToText(content);
  else if (format == "html") out = mdToHTML(stripLowerMd(n), content);
  else return "未知导出格式: " + std::string(format);
  // A stamp of the current time follows the stem, as in "日记-STAMP.txt", which keeps exports made
  // at different stamps apart.
  std::string p = joinPath(exportDir(dir), stripLowerMd(n) + "-" + stampLocal(nowNanos()) + "." + std::string(format));
  std::string err;
  if (!WriteFileAtomic(p, out, &err)) return err;
  *path = p;
  return "";
}

// ---- batch export ----

json::Value backupJSON(const NoteBackup& b) {
  // Tags, pin and deletion fields appear only when they are set; name, title, content and both
  // times are written for each note.
  json::Value v = json::Value::object();
  v["name"] = b.name;
  v["title"] = b.title;
  v["content"] = b.content;
  if (!b.tags.empty()) v["tags"] = b.tags;
  if (b.pinned) v["pinned"] = true;
  if (b.pinnedAt) v["pinnedAt"] = b.pinnedAt;
  if (b.deleted) v["deleted"] = true;
  if (b.deletedAt) v["deletedAt"] = b.deletedAt;
  v["created"] = b.created;
  v["updated"] = b.updated;
  return v;
}

namespace {
// Gathers file, metadata and times of one note. False means the file could not be read, and the
// caller then leaves the note out.
bool backupOf(const std::string& dir, const std::string& name, bool fromTrash, NoteBackup* b) {
  std::string path = joinPath(fromTrash ? trashDir(dir) : dir, name), content;
  if (!ReadFileBytes(path, &content)) return false;
  NoteMeta m = GetMeta(dir, name);
  FileInfo fi;
  // Starting values for a file that cannot be stat'ed. The creation time is settled in rising
  // precedence: now, the file's modification time, its creation time if not 0, and last the one
  // kept in the metadata.
  int64_t mt = nowNanos(), ct = mt;
  if (statPath(path, &fi)) {
    mt = fi.mtimeNs;
    ct = fi.ctimeNs ? fi.ctimeNs : fi.mtimeNs;
  }
  if (m.created > 0) ct = m.created;
  b->name = name;
  b->title = stripLowerMd(name);
  b->content = dropInvalidUTF8(content);
  b->tags = m.tags;
  b->pinned = m.pinned;
  b->pinnedAt = m.pinnedAt;
  // Lying in the trash folder is enough to count as deleted, whatever the metadata says.
  b->deleted = fromTrash || m.deleted;
  b->deletedAt = m.deletedAt;
  b->created = rfc3339Local(ct);
  b->updated = rfc3339Local(mt);
  return true;
}
}  // namespace

// Live notes come first, then the trashed ones. Only a failed listing of the live notes is an
// error; single notes that cannot be read are missing from the result without a message.
Error collectBackups(const std::string& dir, std::vector<NoteBackup>* out) {
  out->clear();
  std::vector<NoteRow> live, trash;
  if (std::string e = listNotes(dir, &live); !e.empty()) return e;
  // A trash that cannot be listed counts as an empty one: the live notes
  // are backed up all the same.
  (void)listTrash(dir, &trash);
  for (const NoteRow& r : live) {
    NoteBackup b;
    if (backupOf(dir, r.name, false, &b)) out->push_back(std::move(b));
  }
  for (const NoteRow& r : trash) {
    NoteBackup b;
    if (backupOf(dir, r.name, true, &b)) out->push_back(std::move(b));
  }
  return "";
}

Error batchExportJSON(const std::string& dir, std::string* path) {
  std::vector<NoteBackup> bs;
  if (std::string e = collectBackups(dir, &bs); !e.empty()) return e;
  // One clock reading serves both exported_at and the file name, so the two agree.
  int64_t now = nowNanos();
  json::Value doc = json::Value::object();
  doc["format"] = "hexiu-notes-backup";
  doc["version"] = 1;
  // Integer division cuts the time to whole seconds: 1999999999 ns becomes 1000000000.
  doc["exported_at"] = rfc3339Local(now / 1000000000 * 1000000000);
  // With no notes the field is null instead of an empty array; backupItems() accepts both when
  // reading a backup.
  if (bs.empty()) {
    doc["notes"] = nullptr;
  } else {
    doc["notes"] = json::Value::array();
    for (const NoteBackup& b : bs) doc["notes"].push_back(backupJSON(b));
  }
  std::string text;
  if (!json::TryWrite(doc, &text, {2, true})) return "json: unsupported value";
  if (std::string e = makeNoteDirs(exportDir(dir)); !e.empty()) return e;
  std::string p = joinPath(exportDir(dir), "HexiuNotes-backup-" + stampLocal(now) + ".json"), err;
  if (!WriteFileAtomic(p, text, &err)) return err;
  *path = p;
  return "";
}

Error batchExportMarkdownZip(const std::string& dir, std::string* path) {
  std::vector<NoteBackup> bs;
  if (std::string e = collectBackups(dir, &bs); !e.empty()) return e;
  if (std::string e = makeNoteDirs(exportDir(dir)); !e.empty()) return e;
  std::string bytes;
  archive::StringSink sink(&bytes);
  archive::ZipWriter w(sink);
  std::map<std::string, int> seen;
  // Member names already given, letters folded: a numbered name can meet a
  // note's own ("x-2.md" beside a second "x"), and one member must not
  // replace another where the archive is unpacked on Windows.
  std::set<std::string> taken;
  for (const NoteBackup& b : bs) {
    // The zip holds live notes only; the JSON backup is the one that carries the trash.
    if (b.deleted) continue;
    std::string stem = sanitizeTitle(b.title);
    if (stem.empty()) stem = "未命名";
    // A reference into the map, so numbers used up in the loop below are remembered for the stem.
    // Stems "x", "x-2", "x" in that order give x.md and x-2.md; the third counts to 2, finds
    // x-2.md taken, and becomes x-3.md.
    int& n = seen[stem];
    std::string member = ++n > 1 ? Format("%s-%d.md", stem, n) : stem + ".md";
    while (!taken.insert(ToLowerASCII(member)).second) member = Format("%s-%d.md", stem, ++n);
    if (std::string err; !w.add(member, buildFrontMatter(b.title, b.tags, b.created, b.updated) + b.content,
                                archive::Method::Deflate, &err))
      return err;
  }
  std::string err;
  // A zip's central directory follows its members, so the bytes are a complete archive only after
  // this call.
  if (!w.finish(&err)) return err;
  // Built whole, then written through a temporary name: a failed archive
  // leaves no file behind.
  std::string p = joinPath(exportDir(dir), "HexiuNotes-md-" + stampLocal(nowNanos()) + ".zip");
  if (!WriteFileAtomic(p, bytes, &err)) return err;
  *path = p;
  return "";
}

// ---- older import ----

json::Value ImportResult::toJSON() const {
  json::Value v = json::Value::object();
  v["imported"] = imported;
  v["skipped"] = skipped;
  v["details"] = details;
  if (details.empty()) v["details"] = json::Value::array();
  return v;
}

// Stores one note without ever replacing one. An empty return covers two outcomes, told apart by
// *imported: written, or skipped because something already has that name in the folder, whatever
// its content. *detail holds the report line for both.
Error saveImportedNote(const std::string& dir, std::string_view name, std::string_view content, bool* imported,
                       std::string* detail) {
  *imported = false;
  // A received name is cleaned by the suite's one rule for outside names
  // before the note-name check: its bidirectional controls would otherwise
  // pass the check and reach the file as sent ("a" U+202E "exe.md" shows as
  // "adm.exe"). What the check still refuses (a reserved stem, "..") fails.
  std::string n, clean = ReplaceNameBreakers(TrimSpace(name));
  if (std::string e = validNoteName(clean, &n); !e.empty()) return e;
  FileInfo fi;
  if (statPath(joinPath(dir, n), &fi)) {
    *detail = n + kArrow + "已存在，跳过";
    return "";
  }
  std::string err;
  // Text taken out of docx and enex files comes here without a UTF-8 check, so invalid bytes are
  // dropped at this point.
  if (!WriteFileAtomic(joinPath(dir, n), dropInvalidUTF8(content), &err)) return err;
  *imported = true;
  *detail = n + kArrow + "导入成功";
  return "";
}

// Picks a reader by extension and adds the outcome to r. A skipped file also returns empty, as it
// is already counted; an error text comes back only when saving a single note failed, and
// importFileBytes() does the counting for that.
Error importOne(const std::string& dir, std::string_view fileName, std::string_view bytes, ImportResult* r) {
  std::string name = baseName(fileName);
  auto [title, ext] = splitExt(name);
  ext = ToLowerASCII(ext);
  auto skip = [&](const std::string& line) {
    ++r->skipped;
    r->details.push_back(line);
    return std::string();
  };
  if (!name.empty() && name[0] == '.') return skip(name + kArrow + "隐藏文件，跳过");
  auto single = [&](std::string_view text) {
    bool imp = false;
    std::string detail;
    // The extension is replaced, so a.txt is stored as a.md. If a.md came in earlier from the same
    // source, a.txt is then skipped as existing.
    if (std::string e = saveImportedNote(dir, title + ".md", text, &imp, &detail); !e.empty()) return e;
    (imp ? r->imported : r->skipped)++;
    r->details.push_back(detail);
    return std::string();
  };
  if (ext == ".md" || ext == ".txt") {
    if (!validUTF8(bytes)) return skip(name + kArrow + "不是 UTF-8 编码，请先转码为 UTF-8 再导入");
    return single(bytes);
  }
  if (ext == ".docx") {
    std::string text;
    if (Error e = docxToText(bytes, &text)) return skip(name + kArrow + e.text());
    return single(text);
  }
  if (ext == ".enex") {
    std::vector<EnexNote> notes;
    if (Error e = parseEnex(bytes, &notes)) return skip(name + kArrow + e.text());
    // Notes in one file stand alone: a failed one adds its line and the rest go on. Untitled notes
    // all take the file's title, so after the first of them the others are skipped as existing.
    for (const EnexNote& n : notes) {
      bool imp = false;
      std::string detail;
      std::string e = saveImportedNote(dir, (n.title.empty() ? title : n.title) + ".md", n.content, &imp, &detail);
      if (!e.empty()) {
        r->details.push_back(name + kArrow + "保存失败: " + e);
        continue;
      }
      (imp ? r->imported : r->skipped)++;
      r->details.push_back(detail);
    }
    return "";
  }
  return skip(name + kArrow + "不支持的格式（仅 .md/.txt/.docx/.enex），跳过");
}

// Turns each outcome for one file into counts and lines in r, so it has nothing to return.
void importFileBytes(const std::string& dir, std::string_view name, std::string_view bytes, ImportResult* r) {
  std::string label = baseName(name);
  // The test is strict: a file of exactly the cap still goes through.
  if (int64_t(bytes.size()) > kImportFileCap) {
    ++r->skipped;
    r->details.push_back(label + kArrow + "超过 32MB 上限，跳过");
    return;
  }
  if (std::string e = importOne(dir, name, bytes, r); !e.empty()) {
    ++r->skipped;
    r->details.push_back(label + kArrow + "失败: " + e);
  }
}

// Returns an error only when the folder itself cannot be used. Trouble with a single file becomes
// a line in r and the loop goes on; subfolders are passed over.
Error importFolder(const std::string& dir, const std::string& src, ImportResult* r) {
  FileInfo fi;
  if (!statPath(src, &fi)) return "路径不存在: " + src;
  if (!fi.isDir) return "不是目录: " + src;
  std::vector<std::string> names;
  std::string err;
  if (!listDir(src, &names, &err, false)) return err;
  for (const std::string& n : names) {
    std::string path = joinPath(src, n), bytes;
    FileInfo e;
    if (statPath(path, &e) && e.isDir) continue;
    // Sizes are checked before the file is read into memory.
    if (e.size > kImportFileCap) {
      ++r->skipped;
      r->details.push_back(n + kArrow + "超过 32MB 上限，跳过");
      continue;
    }
    if (!ReadFileBytes(path, &bytes, &err)) {
      ++r->skipped;
      r->details.push_back(n + kArrow + "读取失败: " + err);
      continue;
    }
    importFileBytes(dir, n, bytes, r);
  }
  return "";
}

// ---- batch import ----

json::Value BatchSummary::toJSON() const {
  json::Value v = json::Value::object();
  v["imported"] = imported;
  v["skipped"] = skipped;
  v["failed"] = failed;
  // Null means that the run found neither items nor failures, as batchImport() fills the list only
  // when there was one or the other.
  v["details"] = details ? json::Value(*details) : json::Value(nullptr);
  if (!logPath.empty()) v["logPath"] = logPath;
  return v;
}

// The key is the trimmed title, a NUL, and the hash of the content with its line ends folded, so
// copies of a note that differ only in CRLF against LF get the same key. Letter case in the title
// counts.
std::string dedupKey(std::string_view title, std::string_view content) {
  std::string k(TrimSpace(title));
  k += '\0';
  return k + crypto::Hex(crypto::Sha256(crlfToLf(content)));
}

bool unsafeZipPath(std::string_view raw) {
  // Only what leaves the folder; a name that is merely invalid reaches the
  // note-name check and fails there with its own message.
  switch (CheckEntryPath(raw)) {
    // An entry whose raw name is an empty string is let through here; a non-empty name reported as
    // Empty is refused.
    case PathFault::Empty: return !raw.empty();
    case PathFault::Rooted:
    case PathFault::Drive:
    case PathFault::DotDot: return true;
    default: return false;
  }
}

std::string pathExt(std::string_view raw) {
  std::string n(raw);
  std::replace(n.begin(), n.end(), '\\', '/');
  size_t slash = n.rfind('/');
  size_t dot = n.rfind('.');
  // A dot in a folder name is no extension: "a.d/readme" gives "", while "docs\A.MD" gives ".md".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return ToLowerASCII(n.substr(dot));
}

Error uniqueNoteName(const std::string& dir, std::string_view rawStem, std::string* out) {
  std::string stem = rawStem.empty() ? "未命名" : std::string(rawStem);
  // The name rule first: on Windows a reserved name such as CON.md "exists"
  // as a device, and the free-name search would walk past it to CON-2.md.
  if (std::string e = validNoteName(stem + ".md", out); !e.empty()) return e;
  // A name in the trash counts as used too, because metadata is looked up by name alone for live
  // and trashed notes. With x.md live and x-2.md in the trash, the next "x" becomes x-3.md.
  auto freeName = [&](const std::string& c) {
    return !fileExists(joinPath(dir, c)) && !fileExists(joinPath(trashDir(dir), c));
  };
  for (int i = 1; i <= 9999; ++i) {
    std::string c = i == 1 ? stem + ".md" : Format("%s-%d%s", stem, i, ".md");
    if (freeName(c)) return validNoteName(c, out);
  }
  return "同名笔记过多: " + stem;
}

namespace {

// One note waiting to be imported, with source as its label in the report. When backup is set,
// title and content here stay empty and importItem() reads them from the backup.
struct Item {
  std::string source, title, content;
  std::shared_ptr<NoteBackup> backup;
};

// First phase of a batch import: reads files, folders and archives into items, and notes what
// could not be used in failures. It writes nothing. caps is a reference, so the caller's object
// has to outlive this one.
struct Gather {
  explicit Gather(const BatchCaps& c) : caps(c) {}
  const BatchCaps& caps;
  std::vector<Item> items;
  std::vector<std::string> failures;
  int64_t total = 0;  // bytes gathered in this run

  // Counts bytes against the run's cap; false adds the line.
  bool take(const std::string& label, int64_t n) {
    // Subtracting keeps the sum from overflowing. With a cap of 100 and 90 gathered, 10 more pass
    // and 11 are refused; a refusal leaves total alone, so a smaller file can still fit later.
    if (n > caps.run - total) {
      failures.push_back(label + kArrow + "超过本次导入总量上限，已跳过");
      return false;
    }
    total += n;
    return true;
  }

  void backupItems(const std::string& label, std::string_view bytes) {
    auto doc = json::ParseFirst(bytes);
    const json::Value* fmt = doc && doc->is_object() ? json::Member(*doc, "format") : nullptr;
    if (!fmt || !fmt->is_string() || fmt->get<std::string>() != "hexiu-notes-backup") {
      failures.push_back(label + kArrow + "不是本程序的 JSON 备份格式");
      return;
    }
    const json::Value* notes = json::Member(*doc, "notes");
    if (notes && !notes->is_null() && !notes->is_array()) {
      failures.push_back(label + kArrow + "不是本程序的 JSON 备份格式");
      return;
    }
    // Entries are held back until all of them have parsed: one bad entry refuses the whole backup
    // instead of importing part of it.
    std::vector<Item> got;
    for (const json::Value& n : notes && notes->is_array() ? *notes : json::Value::array()) {
      auto b = std::make_shared<NoteBackup>();
      if (!json::Get(n, "name", b->name) || !json::Get(n, "title", b->title) || !json::Get(n, "content", b->content) ||
          !json::Get(n, "tags", b->tags) || !json::Get(n, "pinned", b->pinned) ||
          !json::Get(n, "pinnedAt", b->pinnedAt) || !json::Get(n, "deleted", b->deleted) ||
          !json::Get(n, "deletedAt", b->deletedAt) || !json::Get(n, "created", b->created) ||
          !json::Get(n, "updated", b->updated)) {
        failures.push_back(label + kArrow + "不是本程序的 JSON 备份格式");
        return;
      }
      got.push_back({label + kArrow + b->name, "", "", b});
    }
    for (Item& i : got) items.push_back(std::move(i));
  }

  // Adds each usable member as an item, with a label that shows the path through the archives. An
  // unreadable directory costs the archive one failure line; a bad member costs only itself.
  void zipItems(const std::string& label, std::string_view bytes, int depth) {
    archive::MemorySource src(bytes);
    std::vector<archive::ZipEntry> entries;
    std::string err;
    if (!archive::readCentral(src, &entries, &err)) {
      failures.push_back(label + kArrow + "压缩包损坏: " + err);
      return;
    }
    archive::MemberReader reader;
    for (const archive::ZipEntry& e : entries) {
      // A folder by its name alone, as every archive this reads names them.
      if (!e.raw.empty() && (e.raw.back() == '/' || e.raw.back() == '\\')) continue;
      std::string el = label + kArrow + e.raw;
      if (unsafeZipPath(e.raw)) {
        failures.push_back(el + kArrow + "已拒绝：压缩包内路径非法（疑似路径穿越）");
        continue;
      }
      std::string data;
      bool cut = false;
      if (!archive::readMember(reader, src, e, uint64_t(caps.entry), &data, &cut, &err)) {
        failures.push_back(el + kArrow + "解压失败: " + err);
        continue;
      }
      // A member longer than the cap is refused, not kept in its shortened form.
      if (cut) {
        failures.push_back(el + kArrow + Format("超过 %d MB 上限，已跳过", caps.entry >> 20));
        continue;
      }
      // Unpacked bytes count on top of the archive's own, which file() has already taken: a 10 MB
      // zip holding 30 MB of notes uses 40 MB of the run's cap.
      if (!take(el, int64_t(data.size()))) continue;
      std::string ext = pathExt(e.raw);
      if (ext == ".zip") {
        // The outer zip comes in at depth 0, so a zip inside it is opened at depth 1, and a zip
        // inside that one is refused.
        if (depth + 1 < 2) zipItems(el, data, depth + 1);
        else failures.push_back(el + kArrow + "zip 嵌套过深，已跳过");
      } else if (ext == ".json") {
        backupItems(el, data);
      } else {
        std::string base = e.raw;
        std::replace(base.begin(), base.end(), '\\', '/');
        base = baseName(base);
        // pathExt() only lowers ASCII letters, so its length still fits the original:
        // "sub\Note.MD" gives the stem "Note".
        std::string stem = ext.empty() ? base : base.substr(0, base.size() - ext.size());
        items.push_back({el, stem, std::move(data), nullptr});
      }
    }
  }

  void file(const std::string& path, int depth) {
    std::string label = baseName(path), bytes, err;
    FileInfo fi;
    // The size is tested before the read, so a file over the cap is not loaded into memory.
    if (statPath(path, &fi, &err) && fi.size > caps.file) {
      failures.push_back(label + kArrow + Format("超过 %d MB 上限，已跳过", caps.file >> 20));
      return;
    }
    if (!take(label, fi.size)) return;
    if (!ReadFileBytes(path, &bytes, &err)) {
      failures.push_back(label + kArrow + "读取失败: " + err);
      return;
    }
    auto [stem, ext] = splitExt(label);
    ext = ToLowerASCII(ext);
    if (ext == ".zip") {
      if (depth < 2) zipItems(label, bytes, depth);
      else failures.push_back(label + kArrow + "zip 嵌套过深，已跳过");
    } else if (ext == ".docx") {
      std::string text;
      if (Error e = docxToText(bytes, &text)) failures.push_back(label + kArrow + e.text());
      else items.push_back({label, stem, text, nullptr});
    } else if (ext == ".enex") {
      std::vector<EnexNote> notes;
      if (Error e = parseEnex(bytes, &notes)) {
        failures.push_back(label + kArrow + e.text());
      } else {
        for (EnexNote& n : notes) {
          // Untitled notes all take the file's stem; uniqueNoteName() numbers them apart when they
          // are written.
          std::string t = n.title.empty() ? stem : n.title;
          items.push_back({label + kArrow + t, t, std::move(n.content), nullptr});
        }
      }
    } else if (ext == ".json") {
      backupItems(label, bytes);
    } else if (ext == ".md" || ext == ".txt" || ext == ".text" || ext == ".markdown") {
      items.push_back({label, stem, std::move(bytes), nullptr});
    } else {
      failures.push_back(label + kArrow + "不支持的格式（支持 md/txt/json/zip/docx/enex）");
    }
  }

  void walk(const std::string& root, const std::string& dir, const std::string& rel) {
    std::vector<std::string> names;
    std::string err;
    // A subfolder that cannot be listed is passed over without a failure line.
    if (!listDir(dir, &names, &err, false)) return;
    for (const std::string& n : names) {
      std::string path = joinPath(dir, n), r = rel.empty() ? n : rel + "/" + n;
      FileInfo fi;
      if (!statPath(path, &fi)) continue;
      if (fi.isDir) {
        walk(root, path, r);
        continue;
      }
      // r is the path below the starting folder, so only an export folder at its top is left out:
      // export/a.md is skipped and sub/export/a.md is read. Importing a notes folder thus does not
      // take its own exports and reports back in.
      if (n[0] == '.' || r.rfind("export/", 0) == 0) continue;
      file(path, 0);
    }
  }
};

// A double-quoted value is read as a JSON string first, which resolves its escapes: "a\"b" gives
// a"b. When that fails, and for single quotes, the quote characters at both ends are stripped and
// the rest is kept as it stands.
std::string unquoteYAML(std::string_view raw) {
  std::string v(TrimSpace(raw));
  if (v.size() <= 1 || (v[0] != '"' && v[0] != '\'')) return v;
  if (v[0] == '\'') {
    size_t a = v.find_first_not_of('\''), z = v.find_last_not_of('\'');
    return a == std::string::npos ? "" : v.substr(a, z - a + 1);
  }
  if (auto j = json::Parse(v); j && j->is_string()) return j->get<std::string>();
  size_t a = v.find_first_not_of('"'), z = v.find_last_not_of('"');
  return a == std::string::npos ? "" : v.substr(a, z - a + 1);
}

// Reads only the bracketed form on one line: [a, , "b"] gives a and b, with the blank piece
// dropped. Any other form gives an empty list.
std::vector<std::string> parseYAMLList(std::string_view raw) {
  std::string v(TrimSpace(raw));
  std::vector<std::string> out;
  if (v.size() < 2 || v.front() != '[' || v.back() != ']') return out;
  std::string inner(TrimSpace(std::string_view(v).substr(1, v.size() - 2)));
  if (inner.empty()) return out;
  size_t start = 0;
  while (true) {
    size_t k = inner.find(',', start);
    std::string p = unquoteYAML(inner.substr(start, k == std::string::npos ? std::string::npos : k - start));
    if (!p.empty()) out.push_back(p);
    if (k == std::string::npos) break;
    start = k + 1;
  }
  return out;
}

struct ItemMeta {
  std::vector<std::string> tags;
  // 0 stands for no creation time given.
  int64_t created = 0;
};

// Takes title, tags and creation time out of leading front matter and cuts it from the body.
// Without an opening "---" line, or a later line that begins with "---", nothing is changed.
void parseMarkdownItem(std::string* title, std::string* body, ItemMeta* meta) {
  const std::string& c = *body;
  if (c.rfind("---\n", 0) != 0) return;
  size_t close = c.find("\n---", 4);
  if (close == std::string::npos) return;
  // For "---\ntitle: A\n---\nHi" close is 12: the block is the 8 bytes "title: A", the rest starts
  // at 16 as "\nHi", and losing one line feed leaves "Hi".
  std::string block = c.substr(4, close - 4);
  std::string rest = c.substr(close + 4);
  if (!rest.empty() && rest[0] == '\n') rest.erase(0, 1);
  size_t start = 0;
  while (start <= block.size()) {
    size_t nl = block.find('\n', start);
    std::string line = block.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // After the last line start goes one past the block's size, which ends the loop; stopping at
    // the size itself would go round once more.
    start = nl == std::string::npos ? block.size() + 1 : nl + 1;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    // Only the first colon splits the line, so the colons inside a time such as 03:04:05 stay in
    // the value.
    std::string key = ToLowerASCII(TrimSpace(std::string_view(line).substr(0, colon)));
    std::string val(TrimSpace(std::string_view(line).substr(colon + 1)));
    if (key == "title") {
      // An empty title leaves the one derived from the file name in place.
      if (std::string t = unquoteYAML(val); !t.empty()) *title = t;
    } else if (key == "created") {
      bool ok = false;
      int64_t ns = parseTime(unquoteYAML(val), &ok);
      if (ok) meta->created = ns;
    } else if (key == "tags") {
      meta->tags = parseYAMLList(val);
    }
  }
  *body = rest;
}

bool writeNoteFile(const std::string& path, std::string_view content, std::string* err) {
  return WriteFileAtomic(path, content, err);
}

// (imported, detail line) or the error.
std::string importItem(const std::string& dir, const Item& it, std::set<std::string>& index, bool force, bool* imported,
                       std::string* line) {
  *imported = false;
  std::string title, content;
  if (it.backup) {
    title = it.backup->title;
    content = crlfToLf(it.backup->content);
  } else {
    // Refused instead of repaired: dropping the invalid bytes of a text in another encoding would
    // lose its characters.
    if (!validUTF8(it.content)) return "编码不支持（疑似 GBK/GB18030），请先转码为 UTF-8 后重试";
    title = it.title;
    content = it.content;
  }
  ItemMeta meta;
  if (!it.backup) {
    // Has to run before the key is made, as it can change both title and content. A file x.md
    // titled A in its front matter, with the body "Hi", then matches an existing A.md that holds
    // "Hi".
    parseMarkdownItem(&title, &content, &meta);
    content = crlfToLf(content);
  }
  std::string key = dedupKey(title, content);
  // force passes over this check only; the free-name search below still keeps existing notes from
  // being overwritten.
  if (!force && index.count(key)) {
    *line = it.source + kArrow + "重复（标题+内容一致），跳过";
    return "";
  }
  std::string name;
  if (std::string e = uniqueNoteName(dir, sanitizeTitle(title), &name); !e.empty()) return e;
  std::string err;
  if (it.backup) {
    const NoteBackup& b = *it.backup;
    std::string folder = dir;
    // A note that was in the trash when backed up goes back to the trash, whose folder may not
    // exist yet.
    if (b.deleted) {
      folder = trashDir(dir);
      if (std::string e = makeNoteDirs(folder); !e.empty()) return e;
    }
    std::string path = joinPath(folder, name);
    if (!writeNoteFile(path, content, &err)) return err;
    bool ok = false;
    // Set after the write, since writing gives the file a new modification time.
    int64_t up = parseTime(b.updated, &ok);
    // The note is in either way; the time it was last changed is a nicety.
    if (ok) (void)setMtime(path, up);
    int64_t created = parseTime(b.created, &ok);
    // An unreadable creation time is stored as 0, which backupOf() takes as unknown and replaces
    // with the file's own time.
    NoteMeta m{b.pinned, b.pinnedAt, b.deleted, b.deletedAt, b.tags, ok ? created : 0};
    if (std::string e = SetMeta(dir, name, m); !e.empty()) return e;
  } else {
    if (!writeNoteFile(joinPath(dir, name), content, &err)) return err;
    // The note is in; the tags and creation time its front matter gave are
    // kept when they can be, without failing the item.
    if (!meta.tags.empty() || meta.created)
      (void)SetMeta(dir, name, NoteMeta{false, 0, false, 0, meta.tags, meta.created});
  }
  // Reached only after a successful import, so a second copy within the run is skipped, while a
  // failed item does not block a later good one.
  index.insert(key);
  *imported = true;
  *line = it.source + kArrow + "已导入为 " + name;
  return "";
}

std::set<std::string> buildDedupIndex(const std::string& dir) {
  std::set<std::string> idx;
  std::vector<NoteRow> live, trash;
  // What cannot be listed is not indexed: the import then reads and writes the
  // same folder and answers for it note by note.
  (void)listNotes(dir, &live);
  (void)listTrash(dir, &trash);
  for (auto* rows : {&live, &trash}) {
    for (const NoteRow& r : *rows) {
      std::string path = joinPath(dir, r.name), content;
      if (!fileExists(path)) path = joinPath(trashDir(dir), r.name);
      if (!ReadFileBytes(path, &content)) continue;
      // The title half of the key is the file's stem and the content is hashed with any front
      // matter still in it. Trashed notes are indexed too, so a copy of one can count as a
      // duplicate.
      idx.insert(dedupKey(stripLowerMd(r.name), content));
    }
  }
  return idx;
}

// Returns the report's path, or "" when it could not be written, which does not fail the import.
// s.details must be set; batchImport() checks that before calling.
std::string writeImportLog(const std::string& dir, const BatchSummary& s) {
  if (!makeNoteDirs(exportDir(dir)).empty()) return "";
  int64_t now = nowNanos();
  std::string text = "批量导入报告 " + localClock(now) + "\n" +
                     Format("成功 %d · 跳过 %d · 失败 %d", s.imported, s.skipped, s.failed) + "\n";
  for (const std::string& l : *s.details) text += "\n" + l;
  std::string p = joinPath(exportDir(dir), "导入报告-" + stampLocal(now) + ".txt");
  return WriteFileAtomic(p, text) ? p : "";
}

}  // namespace

BatchSummary batchImport(const std::string& dir, const std::vector<std::string>& paths, bool force,
                         const Progress& progress, const BatchCaps& caps) {
  Gather g(caps);
  for (const std::string& p : paths) {
    FileInfo fi;
    std::string err;
    if (!statPath(p, &fi, &err)) {
      g.failures.push_back(baseName(p) + kArrow + "无法访问: " + err);
      continue;
    }
    if (fi.isDir) g.walk(p, p, "");
    else g.file(p, 0);
  }
  // Built once, after gathering and before the first write; importItem() keeps it up to date from
  // then on.
  std::set<std::string> index = buildDedupIndex(dir);
  BatchSummary s;
  // Gathering failures head the list and the items' lines follow. With nothing found at all the
  // list stays unset.
  if (!g.failures.empty() || !g.items.empty()) s.details = g.failures;
  s.failed = int64_t(g.failures.size());
  int64_t count = int64_t(g.items.size());
  for (int64_t i = 0; i < count; ++i) {
    const Item& it = g.items[size_t(i)];
    // Called before each item with the number already done: three items give 0, 1 and 2 of 3, and
    // the call after the loop reports 3 of 3.
    if (progress) progress(i, count, it.source);
    bool imported = false;
    std::string line;
    std::string e = importItem(dir, it, index, force, &imported, &line);
    // A failed item is counted and the run goes on, keeping the notes already written.
    if (!e.empty()) {
      ++s.failed;
      s.details->push_back(it.source + kArrow + "失败: " + e);
      continue;
    }
    (imported ? s.imported : s.skipped)++;
    s.details->push_back(line);
  }
  if (progress) progress(count, count, "完成");
  if (s.details && !s.details->empty()) s.logPath = writeImportLog(dir, s);
  return s;
}

std::string summaryText(const BatchSummary& s) {
  std::string t = Format("导入完成：成功 %d · 跳过 %d · 失败 %d", s.imported, s.skipped, s.failed);
  if (s.failed > 0 && s.details) {
    t += "\n\n失败明细（最多显示 8 条）：";
    int shown = 0;
    for (const std::string& l : *s.details) {
      if (shown == 8) break;
      // The list mixes imported, skipped and failed lines, so failures are picked by the words in
      // them. Rewording a message elsewhere changes what is shown here.
      if (l.find("失败") != std::string::npos || l.find("不支持") != std::string::npos ||
          l.find("拒绝") != std::string::npos) {
        t += "\n• " + l;
        ++shown;
      }
    }
  }
  if (!s.logPath.empty()) t += "\n\n完整报告：" + s.logPath;
  return t;
}

// Test and set happen under one lock, so of two callers at once only one gets true. That caller
// has to call finish() or finishWith(), or no later run can start.
bool BatchState::tryStart() {
  std::lock_guard lk(mu_);
  if (running_) return false;
  running_ = true;
  return true;
}
void BatchState::finish() {
  std::lock_guard lk(mu_);
  running_ = false;
}
bool BatchState::running() {
  std::lock_guard lk(mu_);
  return running_;
}
void BatchState::setProgress(std::string text) {
  std::function<void()> notify;
  {
    std::lock_guard lk(mu_);
    progress_ = std::move(text);
    // The listener is copied under the lock and called after it is released, so it can call
    // progress() or running() without blocking on this call. A listener just replaced may still
    // receive one last call.
    notify = listener_;
  }
  if (notify) notify();
}
bool BatchState::tryStartWith(std::string progress) {
  {
    std::lock_guard lk(mu_);
    if (running_) return false;
    running_ = true;
    // The previous run's result is dropped at the start, so takeFinished() cannot hand it out as
    // the new one's.
    finished_.reset();
  }
  // Outside the block above because setProgress() takes the same lock itself.
  setProgress(std::move(progress));
  return true;
}
// Result and flag change under one lock, so whoever sees the run as over can already take its
// result.
void BatchState::finishWith(BatchSummary s) {
  std::lock_guard lk(mu_);
  finished_ = std::move(s);
  running_ = false;
}
std::optional<BatchSummary> BatchState::takeFinished() {
  std::lock_guard lk(mu_);
  std::optional<BatchSummary> s = std::move(finished_);
  // A moved-from optional still holds a value, so it is emptied by hand; the result is thus handed
  // out once and a second call gets none.
  finished_.reset();
  return s;
}
// The listener runs on whichever thread calls setProgress().
void BatchState::setListener(std::function<void()> onProgress) {
  std::lock_guard lk(mu_);
  listener_ = std::move(onProgress);
}
std::string BatchState::progress() {
  std::lock_guard lk(mu_);
  return progress_;
}
BatchState& batchState() {
  // Built on first use, which C++ makes thread-safe for a local static, and shared by all callers
  // in the process.
  static BatchState s;
  return s;
}

}  // namespace hx::notes
