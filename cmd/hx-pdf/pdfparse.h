#pragma once
// The PDF object reader: classic cross-reference tables, object bodies as
// views into the loaded bytes, the value syntax and the page tree. It decodes
// no filters and reads no cross-reference or object streams; no <windows.h>.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "frame/error.h"

namespace re2 {
class RE2;
}

namespace hx::pdf {

bool isWS(uint8_t c);
bool isDelim(uint8_t c);
bool isNameByte(uint8_t c);

struct pdfVal {
  uint8_t kind = 0;  // 0 none, z b i f s n a d r
  std::string s;
  int64_t i = 0;
  double f = 0;
  int64_t num = 0, gen = 0;
  std::vector<pdfVal> arr;
  std::unordered_map<std::string, pdfVal> d;
  bool b = false;

  // A dictionary entry; a value of kind 0 when absent or not a dictionary.
  const pdfVal& get(const std::string& key) const;
  bool has(const std::string& key) const { return kind == 'd' && d.count(key) != 0; }
  std::string str() const { return kind == 'n' ? s : std::string(); }
  std::string typeName() const { return get("Type").str(); }
};

// Nesting of arrays and dictionaries deeper than this reads as null, so a
// hostile file cannot run the recursive reader off the stack.
inline constexpr int kMaxDepth = 256;

struct pdfParser {
  std::string_view b;
  size_t p = 0;
  int depth = 0;

  void ws();
  bool lit(std::string_view word);
  std::string_view nameToken();
  pdfVal val();
  pdfVal dictVal();
  pdfVal strVal();
  pdfVal hexVal();
  pdfVal arrayVal();
  pdfVal wordVal();
  bool refTail(int64_t* gen);
  // Moves past one value exactly as val() would, building nothing.
  void skip();
  void skipDict();
  void skipString();
  void skipArray();
  void skipWord();
};

// Writes a value back in PDF syntax (strings as hexadecimal), so an entry
// read from one dictionary can be placed in another.
std::string writeVal(const pdfVal& v);

struct pdfFile {
  std::string data;
  std::string path;
  std::string version;
  std::unordered_map<int64_t, int64_t> objects;
  pdfVal trailer;  // kind 'd'
  bool objStm = false;

  Result<std::string_view> objRaw(int64_t num) const;
  Result<pdfVal> objDict(int64_t num) const;
  Result<pdfVal> rootDict() const;
  Result<int64_t> pagesRoot() const;
  Result<std::vector<int64_t>> pageList() const;
  std::vector<std::vector<double>> mediaboxes() const;
  std::string baseName() const;
};

const re2::RE2& rePDFHeader();
// The version in the first 1024 bytes, "" when there is no header.
std::string headerVersion(std::string_view data);

Error parseXrefChain(pdfFile& f);
struct xrefSection {
  std::unordered_map<int64_t, int64_t> map;
  pdfVal trailer;
};
Result<xrefSection> parseXrefAt(std::string_view data, int64_t off);
long indexOfStreamKeyword(std::string_view b);

// From bytes already read; path only names the file in messages.
Result<std::shared_ptr<pdfFile>> loadPDFBytes(std::string data, const std::string& path);
Result<std::shared_ptr<pdfFile>> loadPDF(const std::string& path);

}  // namespace hx::pdf
