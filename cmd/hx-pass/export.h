#pragma once
// The vault's entries as a one-sheet .xlsx package (inline strings, bold
// header), zipped with Deflate by the shared zip writer.
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "vault.h"

namespace hx::pass {

std::string xmlEscape(std::string_view s);
// Bijective base-26 letters of a 0-based column index: A .. Z, AA, AB, ...
std::string xlsxColName(int index);
// The whole package in memory; "" with *err when the zip writer fails.
Result<std::string> buildXlsx(const std::vector<Entry>& entries);
// Writes the package to a temporary name beside path and renames it over
// path, so a failure leaves no file behind. Creates the folder.
Error exportXlsx(const std::string& path, const std::vector<Entry>& entries);
// "禾岫密码库-YYYYMMDD-HHMMSS.xlsx" in local time.
std::string exportFileName(const Clock& c);

struct ExportResult {
  std::string path;
  int count = 0;
  std::string err;
};
// Every entry of the unlocked vault into folder/exportFileName().
[[nodiscard]] ExportResult exportEntries(Vault& v, const std::string& folder);

}  // namespace hx::pass
