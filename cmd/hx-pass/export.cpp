/*
 * Turns vault entries into a spreadsheet package: XML parts are built as strings, zipped in memory
 * and then written to disk in one step. buildXlsx gathers the fixed parts and the generated sheet,
 * exportXlsx creates the folder and writes the file, and exportEntries adds the vault checks and a
 * timestamped name. Errors come back as text and stop the work at the first failure. Passwords go
 * into the sheet as plain text, so the result is as sensitive as the unlocked vault.
 */
#include "export.h"

#include <filesystem>

#include "frame/file.h"
#include "frame/text.h"
#include "frame/archive/zip_write.h"

namespace hx::pass {
namespace {

constexpr const char* kDecl = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr const char* kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr const char* kPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";

// The part names here must match the paths buildXlsx gives the zip writer, apart from the leading
// slash. The rels default covers both relationship files.
std::string contentTypes() {
  return std::string(kDecl) +
         R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
         R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
         R"(<Default Extension="xml" ContentType="application/xml"/>)"
         R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
         R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
         R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
         "</Types>";
}

// Each relationship file holds a single link, so the id can be fixed; workbook() refers to its
// sheet by that rId1. Targets are relative to the folder of the part they belong to, which is why
// the root file says "xl/workbook.xml" and the workbook's own says "worksheets/sheet1.xml".
std::string rels(const char* type, const char* target) {
  return std::string(kDecl) + "<Relationships xmlns=\"" + kPkgRel + "\"><Relationship Id=\"rId1\" Type=\"" + kRel +
         "/" + type + "\" Target=\"" + target + "\"/></Relationships>";
}

std::string workbook() {
  return std::string(kDecl) + "<workbook xmlns=\"" + kMain + "\" xmlns:r=\"" + kRel +
         "\"><sheets><sheet name=\"密码条目\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
}

std::string styles() {
  return std::string(kDecl) + "<styleSheet xmlns=\"" + kMain + "\">" +
         R"(<fonts count="2"><font><sz val="11"/><name val="等线"/></font><font><b/><sz val="11"/><name val="等线"/></font></fonts>)"
         R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
         R"(<borders count="1"><border/></borders>)"
         R"(<cellStyleXfs count="1"><xf/></cellStyleXfs>)"
         R"(<cellXfs count="2"><xf fontId="0" fillId="0" borderId="0"/><xf fontId="1" fillId="0" borderId="0" applyFont="1"/></cellXfs>)"
         "</styleSheet>";
}

std::string sheet(const std::vector<Entry>& entries) {
  std::vector<std::vector<std::string_view>> rows;
  rows.push_back({"名称", "用户名", "密码", "网址", "备注", "分类", "更新时间"});
  // The rows hold views into the entries, not copies. The loop variable has to stay a reference,
  // because views into a per-iteration copy would dangle by the time the XML is built.
  for (const Entry& e : entries)
    rows.push_back({e.Title, e.Username, e.Password, e.URL, e.Note, e.Category, e.UpdatedAt});
  std::string s = std::string(kDecl) + "<worksheet xmlns=\"" + kMain + "\"><sheetData>";
  for (size_t r = 0; r < rows.size(); r++) {
    // Sheet rows count from 1 and the header takes the first, so the first entry is row 2 and its
    // password sits in C2.
    std::string num = std::to_string(r + 1);
    s += "<row r=\"" + num + "\">";
    for (size_t c = 0; c < rows[r].size(); c++) {
      // Inline strings need no shared string table and keep each value as text: "007" keeps its
      // zeros and "=1+1" is not read as a formula. Without xml:space="preserve", blanks at either
      // end of a value could be lost.
      s += "<c r=\"" + xlsxColName(int(c)) + num + "\" t=\"inlineStr\"" + (r == 0 ? " s=\"1\"" : "") +
           "><is><t xml:space=\"preserve\">" + xmlEscape(rows[r][c]) + "</t></is></c>";
    }
    s += "</row>";
  }
  return s + "</sheetData></worksheet>";
}

}  // namespace

// Going byte by byte is sound for UTF-8, since these five characters never occur inside a
// multi-byte sequence. "a<b&c" becomes "a&lt;b&amp;c".
std::string xmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string xlsxColName(int index) {
  std::string s;
  // There is no zero digit, hence the n - 1 in both places. Index 27 starts at n = 28: 27 % 26 = 1
  // gives B, then n = 27 / 26 = 1 gives A in front, so "AB".
  for (int n = index + 1; n > 0; n = (n - 1) / 26) s.insert(s.begin(), char('A' + (n - 1) % 26));
  return s;
}

Result<std::string> buildXlsx(const std::vector<Entry>& entries) {
  std::string err;
  std::string out;
  archive::StringSink sink(&out);
  archive::ZipWriter w(sink);
  const std::pair<const char*, std::string> parts[] = {
      {"[Content_Types].xml", contentTypes()},
      {"_rels/.rels", rels("officeDocument", "xl/workbook.xml")},
      {"xl/workbook.xml", workbook()},
      {"xl/_rels/workbook.xml.rels", rels("worksheet", "worksheets/sheet1.xml")},
      {"xl/styles.xml", styles()},
      {"xl/worksheets/sheet1.xml", sheet(entries)},
  };
  for (const auto& [name, body] : parts)
    if (!w.add(name, body, archive::Method::Deflate, &err)) return Error(err);
  // Completes the archive, so it has to follow the last add; until it succeeds, out is not a
  // readable zip.
  if (!w.finish(&err)) return Error(err);
  return out;
}

Error exportXlsx(const std::string& path, const std::vector<Entry>& entries) {
  Result<std::string> xlsx = buildXlsx(entries);
  if (!xlsx.ok()) return xlsx.error();
  const std::string& bytes = *xlsx;
  std::string err;
  std::filesystem::path p(Widen(path));
  // A bare file name has no parent and skips this step. A folder that already exists is not an
  // error.
  if (p.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(p.parent_path(), ec);
    if (ec) return "mkdir " + Narrow(p.parent_path().wstring()) + ": " + ec.message();
  }
  if (!WriteFileAtomic(path, bytes, &err)) return err;
  return {};
}

std::string exportFileName(const Clock& c) {
  std::string t = rfc3339(c, c.nowSec());  // 2006-01-02T15:04:05...
  // Picks the digits by fixed offsets and drops the colons, which Windows does not allow in file
  // names: 2006-01-02T15:04:05 becomes 20060102-150405.
  return "禾岫密码库-" + t.substr(0, 4) + t.substr(5, 2) + t.substr(8, 2) + "-" + t.substr(11, 2) + t.substr(14, 2) +
         t.substr(17, 2) + ".xlsx";
}

ExportResult exportEntries(Vault& v, const std::string& folder) {
  ExportResult r;
  if (!v.Unlocked()) {
    r.err = "密码库未解锁";
    return r;
  }
  std::vector<Entry> entries = v.ListEntries("");
  if (entries.empty()) {
    r.err = "没有可导出的条目";
    return r;
  }
  // "D:\out" gets a separator and "D:\out\" does not; an empty folder leaves the bare file name,
  // relative to the current directory.
  std::string sep = (!folder.empty() && (folder.back() == '\\' || folder.back() == '/')) ? "" : "\\";
  r.path = folder.empty() ? exportFileName(v.clock()) : folder + sep + exportFileName(v.clock());
  if (std::string err = exportXlsx(r.path, entries); !err.empty()) {
    r.err = err;
    // A failed export reports no path, so a caller cannot mistake the intended name for a written
    // file.
    r.path.clear();
    return r;
  }
  r.count = int(entries.size());
  return r;
}

}  // namespace hx::pass
