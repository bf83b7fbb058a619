#pragma once
// hxrename's folder and history work on the platform.
#include <set>
#include <string>
#include <vector>

#include "rules.h"

namespace hx::ren {

// Plain files of the folder, sorted by lower-cased name; "" or the error.
std::string listFiles(const std::string& dir, std::vector<fileRow>* out);
// Lower-cased names of every entry (files and folders).
std::string listNamesLower(const std::string& dir, std::set<std::string>* out);
// "" for a folder, else the user text ("目录不存在: ..." / "不是目录: ...").
std::string checkDir(const std::string& dir);

std::string buildPreview(const std::string& dir, const std::vector<std::string>& files, const Rules& r,
                         std::vector<previewItem>* out);
// The record lists exactly the renames that happened; "" or the first error.
std::string runRename(const std::string& dir, const std::vector<changeReq>& changes, opRecord* rec);

std::string historyPath();  // "" when the configuration folder is unknown
std::vector<opRecord> loadHistory();
std::string saveHistory(const std::vector<opRecord>& h);
std::string pushHistory(const opRecord& r);
// Fills id, time and note of the record and pushes it.
std::string recordApply(opRecord& r);
std::string undoByID(const std::string& id, int64_t* count);
std::string newID();

}  // namespace hx::ren
