/*
 * Carries out the notes commands given as words on the command line. Each handler first calls
 * prepare() to parse the flags and settle the folder, then checks its own flags, calls the store
 * or batch code, and ends in ok() with a JSON object or in aiFail() with a message. The handlers
 * share no state, and the int they return is the exit code. Store and batch calls report errors as
 * text, where an empty string means success.
 */
#include "ai.h"

#include <windows.h>

#include "batch.h"
#include "frame/ai.h"
#include "frame/file.h"
#include "frame/text.h"
#include "store.h"

namespace hx::notes {

namespace {

// Trimming makes a flag of nothing but blanks count as missing in the callers' empty() checks.
std::string flag(const AiFlags& f, const char* name) { return std::string(TrimSpace(AiFlag(f, name))); }

// Takes the payload by value so that "ok" can be added, then sorts the keys, which makes the
// printed order independent of how a handler listed them.
int ok(json::Value v) {
  v["ok"] = true;
  aiOut(json::SortedKeys(std::move(v)));
  return 0;
}

// Every command reads its flags and names its folder first: --dir, or the
// default one. Writing commands create it; the others need it to exist.
// False with *code set when the command ends here.
bool prepare(const std::vector<std::string>& rest, bool create, AiFlags* f, std::string* dir, int* code) {
  *f = aiFlags(rest);
  *dir = flag(*f, "dir");
  if (dir->empty()) *dir = defaultNoteDir();
  if (create) {
    if (std::string e = makeNoteDirs(*dir); !e.empty()) {
      *code = aiFail("无法创建笔记目录 %s: %s", *dir, e);
      return false;
    }
  } else {
    FileInfo fi;
    // A plain file at that path is refused as well as a missing one.
    if (!statPath(*dir, &fi) || !fi.isDir) {
      *code = aiFail("笔记目录不存在或不是目录: %s", *dir);
      return false;
    }
  }
  return true;
}

}  // namespace

int aiList(const std::vector<std::string>& rest) {
  AiFlags f;
  std::string dir;
  if (int code = 0; !prepare(rest, false, &f, &dir, &code)) return code;
  std::vector<NoteRow> rows;
  if (std::string e = listNotes(dir, &rows); !e.empty()) return aiFail("无法读取目录: %s", e);
  return ok(json::Map({{"count", int64_t(rows.size())}, {"dir", dir}, {"notes", rowsJSON(rows)}}));
}

int aiRead(const std::vector<std::string>& rest) {
  AiFlags f;
  std::string dir;
  if (int code = 0; !prepare(rest, false, &f, &dir, &code)) return code;
  std::string name = flag(f, "name"), content;
  if (name.empty()) return aiFail("read 需要 --name 笔记名");
  int64_t mt = 0;
  if (std::string e = readNote(dir, name, &content, &mt); !e.empty()) return aiFail("%s", e);
  // JSON text must be valid UTF-8, so stray bytes are replaced in the output; the note on disk
  // stays as it is.
  return ok(json::Map({{"content", replaceInvalidUTF8(content)}, {"mtime", rfc3339Local(mt)}, {"name", name}}));
}

int aiWrite(const std::vector<std::string>& rest) {
  AiFlags f;
  std::string dir;
  if (int code = 0; !prepare(rest, true, &f, &dir, &code)) return code;
  // The name is trimmed only for the emptiness check. saveNote gets it as typed and hands back the
  // name really used in norm, which is the one reported.
  std::string name = AiFlag(f, "name"), content;
  if (TrimSpace(name).empty()) return aiFail("write 需要 --name 笔记名");
  auto c = f.find("content");
  // A content value of exactly "true" is treated as a flag given without text and leads on to
  // --file. An empty value that is present is accepted and saves an empty note.
  if (c != f.end() && c->second != "true") {
    content = c->second;
  } else {
    std::string file = flag(f, "file"), err;
    if (file.empty()) return aiFail("write 需要 --content 文本 或 --file 文件路径");
    if (!ReadFileBytes(file, &content, &err)) return aiFail("无法读取 --file 文件: %s", err);
  }
  std::string norm;
  if (std::string e = saveNote(dir, name, content, &norm); !e.empty()) return aiFail("保存失败: %s", e);
  // The size is in bytes, not characters: the text 日记 counts as 6.
  return ok(json::Map({{"name", norm}, {"size", int64_t(content.size())}}));
}

int aiSearch(const std::vector<std::string>& rest) {
  AiFlags f;
  std::string dir;
  if (int code = 0; !prepare(rest, false, &f, &dir, &code)) return code;
  std::string q = flag(f, "q");
  if (q.empty()) return aiFail("search 需要 --q 关键词");
  std::vector<NoteRow> rows;
  if (std::string e = searchNotes(dir, q, &rows); !e.empty()) return aiFail("搜索失败: %s", e);
  return ok(json::Map({{"count", int64_t(rows.size())}, {"notes", rowsJSON(rows)}, {"query", q}}));
}

int aiDelete(const std::vector<std::string>& rest) {
  AiFlags f;
  std::string dir;
  if (int code = 0; !prepare(rest, false, &f, &dir, &code)) return code;
  std::string name = flag(f, "name");
  if (name.empty()) return aiFail("delete 需要 --name 笔记名");
  if (std::string e = deleteNote(dir, name); !e.empty()) return aiFail("%s", e);
  return ok(json::Map({{"deleted", name}}));
}

int aiImport(const std::vector<std::string>& rest) {
  AiFlags f;
  std::string dir;
  if (int code = 0; !prepare(rest, true, &f, &dir, &code)) return code;
  std::string path = flag(f, "path");
  if (path.empty()) return aiFail("import 需要 --path 源目录或文件路径");
  // Only "true" and "1" switch force on; "yes" or "TRUE" leave the duplicate check in place.
  std::string force = AiFlag(f, "force");
  BatchSummary s = batchImport(dir, {path}, force == "true" || force == "1");
  json::Value v = s.toJSON();
  // toJSON() leaves logPath out when no report was written; setting it here keeps the key present,
  // then with an empty value.
  v["logPath"] = s.logPath;
  ok(std::move(v));
  // "ok" says that the run went through, not that each item did. With three notes imported and one
  // failed, the output has ok true and failed 1, and the exit code is 1.
  return s.failed > 0 ? 1 : 0;
}

int aiExport(const std::vector<std::string>& rest) {
  AiFlags f;
  std::string dir;
  if (int code = 0; !prepare(rest, false, &f, &dir, &code)) return code;
  std::string format = ToLowerASCII(flag(f, "format"));
  if (format.empty()) format = "zip";
  // "md" is accepted as a second word for the Markdown zip, and the reply then repeats "md" as the
  // format.
  if (format != "zip" && format != "md" && format != "json") return aiFail("export --format 只支持 zip / json");
  std::string path;
  std::string e = format == "json" ? batchExportJSON(dir, &path) : batchExportMarkdownZip(dir, &path);
  if (!e.empty()) return aiFail("导出失败: %s", e);
  return ok(json::Map({{"format", format}, {"path", path}}));
}

}  // namespace hx::notes
