#pragma once
// The PDF writer (classic layout: header, objects, one cross-reference table,
// trailer), the structural self-check every written file passes, and
// images-to-PDF. No <windows.h>.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "imagedec.h"
#include "frame/error.h"

namespace hx::pdf {

class pdfDoc {
 public:
  explicit pdfDoc(std::string ver);
  void add(int64_t num, std::string_view body);
  std::string finish(int64_t catalog);

 private:
  std::string ver_;
  std::string buf_;
  std::unordered_map<int64_t, int64_t> offs_;
  int64_t max_ = 0;
};

Error verifyPDFBytes(std::string_view b);
std::string fmtNum(double v);

Result<std::string> imagesToPDFBytes(const std::vector<srcImage>& imgs, const std::string& mode, double margin);

struct WriteResult {
  int64_t pages = 0;
  int64_t size = 0;
};
Result<WriteResult> runImages2PDF(const std::vector<std::string>& paths, const std::string& out,
                                  const std::string& mode, double margin);

// An output that already exists is replaced only when it is a PDF itself
// (its header where the reader looks for it): a mistyped name must not cost
// a document of another kind. A missing path, or a folder (which the write
// refuses on its own), passes.
Error replaceableOutput(const std::string& path);

// The folder part of a path ("" when there is none) and the folder creation
// with every missing parent, failing with the C runtime's words.
std::string dirName(std::string_view path);
Error makeOutDir(const std::string& dir);

}  // namespace hx::pdf
