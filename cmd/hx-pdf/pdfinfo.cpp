/*
 * Reports a PDF's version, size, encryption flag, page count and page boxes, and renders that
 * result as JSON. runInfo tries the page tree first, then the tree root's Count, and finally
 * counts page objects in the raw bytes. Only that last step marks the result as estimated, so a
 * damaged file with a PDF header still gets an answer.
 */
#include <re2/re2.h>

#include <filesystem>

#include "frame/file.h"
#include "frame/text.h"
#include "pdfops.h"

namespace hx::pdf {

namespace {

const re2::RE2& rePageObjEstimate() {
  static const re2::RE2 re = [] {
    // PDF data is arbitrary bytes, which UTF-8 matching could not handle; Latin-1 treats each byte
    // as a character. The \b keeps "/Type /Pages" from counting as a page.
    re2::RE2::Options o;
    o.set_encoding(re2::RE2::Options::EncodingLatin1);
    return re2::RE2("/Type\\s*/Page\\b", o);
  }();
  return re;
}

json::Value reals(const std::vector<double>& v) {
  json::Value a = json::Value::array();
  for (double d : v) a.push_back(d);
  return a;
}

}  // namespace

json::Value infoJSON(const pdfInfoResult& r) {
  json::Value v = json::Value::object();
  v["ok"] = r.Ok;
  v["version"] = r.Version;
  v["pages"] = r.Pages;
  v["encrypted"] = r.Encrypted;
  v["size"] = r.Size;
  // The optional keys are left out when they have nothing to say, so readers must test for their
  // presence.
  if (!r.PageSize.empty()) v["page_size"] = reals(r.PageSize);
  if (r.MaybeEstimated) v["maybe_estimated"] = true;
  if (!r.MediaBoxes.empty()) {
    json::Value a = json::Value::array();
    for (const auto& b : r.MediaBoxes) a.push_back(reals(b));
    v["mediaboxes"] = std::move(a);
  }
  if (!r.Note.empty()) v["note"] = r.Note;
  return v;
}

// Zero stands for "no usable count", whether the root cannot be read or Count is missing, not an
// integer or not positive.
int64_t countTrailerPages(const pdfFile& f) {
  auto root = f.pagesRoot();
  if (!root.ok()) return 0;
  auto d = f.objDict(*root);
  if (!d.ok()) return 0;
  const pdfVal& c = d->get("Count");
  return c.kind == 'i' && c.i > 0 ? c.i : 0;
}

Result<pdfInfoResult> runInfo(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(Widen(path));
  auto st = std::filesystem::status(p, ec);
  if (ec || !std::filesystem::exists(st)) return Error("文件不存在: " + path);
  if (std::filesystem::is_directory(st)) return Error("路径是目录而非文件: " + path);
  std::string data, err;
  if (!ReadFileBytes(path, &data, &err)) return Error("无法读取文件: " + err);
  pdfInfoResult r;
  r.Size = int64_t(data.size());
  r.Version = headerVersion(data);
  if (r.Version.empty()) return Error("不是有效的 PDF 文件（缺少 %PDF 头）");
  // Searching the raw bytes still detects encryption when the document fails to load.
  const bool encBytes = data.find("/Encrypt") != std::string::npos;
  auto f = loadPDFBytes(data, path);
  r.Encrypted = (f.ok() && (*f)->trailer.has("Encrypt")) || encBytes;
  if (f.ok()) {
    const pdfFile& doc = **f;
    bool have = false;
    if (auto pages = doc.pageList(); pages.ok()) {
      r.Pages = int64_t(pages->size());
      have = true;
    } else if (int64_t n = countTrailerPages(doc); n > 0) {
      r.Pages = n;
      have = true;
    }
    if (have) {
      r.MediaBoxes = doc.mediaboxes();
      // The first box stands for the document's page size.
      if (!r.MediaBoxes.empty()) r.PageSize = r.MediaBoxes.front();
      return r;
    }
  }
  // The match loop advances this view only; data itself stays unchanged.
  re2::StringPiece in(data.data(), data.size());
  int64_t n = 0;
  while (re2::RE2::FindAndConsume(&in, rePageObjEstimate())) ++n;
  r.Pages = n;
  r.MaybeEstimated = true;
  r.Note = (f.ok() && (*f)->objStm) ? "该文件使用了对象流（ObjStm），页数为正则估算值"
                                    : "该文件使用对象流/交叉引用流或页树异常，页数为正则估算值";
  return r;
}

}  // namespace hx::pdf
