#pragma once
// hxrename's folder and history work on the platform.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "rules.h"

namespace hx::ren {

// Plain files of the folder, sorted by lower-cased name; "" or the error.
Error listFiles(const std::string& dir, std::vector<fileRow>* out);
// Lower-cased names of every entry (files and folders).
Error listNamesLower(const std::string& dir, std::set<std::string>* out);
// "" for a folder, else the user text ("目录不存在: ..." / "不是目录: ...").
Error checkDir(const std::string& dir);

Error buildPreview(const std::string& dir, const std::vector<std::string>& files, const Rules& r,
                   std::vector<previewItem>* out);
// The record lists exactly the renames that happened; "" or the first error.
Error runRename(const std::string& dir, const std::vector<changeReq>& changes, opRecord* rec);

// A folder's listing as the list doors read it: its plain files, or the step
// that failed with that step's words.
struct FolderListing {
  enum class Failed { None, NoDir, NotADir, Unreadable };
  Failed failed = Failed::None;
  std::string dir;  // trimmed
  Error why;        // checkDir's or listFiles' words
  std::vector<fileRow> rows;
};
FolderListing listFolder(std::string_view dir);

// The renames of changes in dir and, when any happened, their record in the
// history (id, time and note filled).
struct Applied {
  opRecord rec;
  Error renameErr, historyErr;
  int64_t renamed() const { return int64_t(rec.Repo.size()); }
  // The rename's failure, else the history's.
  Error first() const { return renameErr ? renameErr : historyErr; }
};
// A history failure behind a rename failure is logged: the doors show the
// rename's.
Applied applyChanges(const std::string& dir, const std::vector<changeReq>& changes);

std::string historyPath();  // "" when the configuration folder is unknown
std::vector<opRecord> loadHistory();
Error saveHistory(const std::vector<opRecord>& h);
Error pushHistory(const opRecord& r);
// Fills id, time and note of the record and pushes it.
Error recordApply(opRecord& r);
Error undoByID(const std::string& id, int64_t* count);
std::string newID();

}  // namespace hx::ren
