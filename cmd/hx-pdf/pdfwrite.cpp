#include "pdfwrite.h"

#include <re2/re2.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "pdfparse.h"

namespace hx::pdf {

pdfDoc::pdfDoc(std::string ver) : ver_(std::move(ver)) { buf_ = "%PDF-" + ver_ + "\n%\xE2\xE3\xCF\xD3\n"; }

void pdfDoc::add(int64_t num, std::string_view body) {
  if (num > max_) max_ = num;
  offs_[num] = int64_t(buf_.size());
  buf_ += std::to_string(num);
  buf_ += " 0 obj\n";
  buf_ += body;
  buf_ += "\nendobj\n";
}

std::string pdfDoc::finish(int64_t catalog) {
  const size_t xref = buf_.size();
  buf_.reserve(buf_.size() + size_t(max_ + 1) * 20 + 128);
  buf_ += "xref\n0 " + std::to_string(max_ + 1) + "\n";
  char entry[32];
  for (int64_t n = 0; n <= max_; ++n) {
    auto it = offs_.find(n);
    if (n == 0 || it == offs_.end()) {
      buf_ += "0000000000 65535 f \n";
    } else {
      std::snprintf(entry, sizeof entry, "%010lld 00000 n \n", static_cast<long long>(it->second));
      buf_ += entry;
    }
  }
  buf_ += "trailer\n<< /Size " + std::to_string(max_ + 1) + " /Root " + std::to_string(catalog) + " 0 R >>\n";
  buf_ += "startxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return std::move(buf_);
}

namespace {

const re2::RE2& reXrefEntry() {
  static const re2::RE2 re = [] {
    re2::RE2::Options o;
    o.set_encoding(re2::RE2::Options::EncodingLatin1);
    return re2::RE2("^(\\d{10}) 00000 n", o);
  }();
  return re;
}

}  // namespace

Error verifyPDFBytes(std::string_view b) {
  if (b.size() < 5 || b.substr(0, 5) != "%PDF-") return Error("自校验失败：缺少 %PDF 头");
  std::string_view tail = b.substr(b.size() > 16 ? b.size() - 16 : 0);
  while (!tail.empty() && (tail.back() == '\r' || tail.back() == '\n' || tail.back() == ' ' || tail.back() == 0))
    tail.remove_suffix(1);
  if (tail.size() < 5 || tail.substr(tail.size() - 5) != "%%EOF") return Error("自校验失败：缺少 %%EOF 结尾");
  size_t sx = b.rfind("startxref");
  if (sx == std::string_view::npos) return Error("自校验失败：缺少 startxref");
  pdfParser ps{b, sx + 9};
  pdfVal off = ps.val();
  if (off.kind != 'i') return Error("自校验失败：startxref 偏移无效");
  if (off.i <= 0 || off.i >= int64_t(b.size()) || b.substr(size_t(off.i), 4) != "xref")
    return Error("自校验失败：startxref 未指向 xref 表");
  ps.p = size_t(off.i) + 4;
  pdfVal first = ps.val(), count = ps.val();
  if (first.kind != 'i' || first.i != 0 || count.kind != 'i') return Error("自校验失败：xref 子段头无效");
  if (count.i < 1 || count.i > 4194304) return Error("自校验失败：xref 条目数异常");
  size_t at = b.find('\n', ps.p);
  if (at == std::string_view::npos) return Error("自校验失败：xref 条目不完整");
  ++at;
  for (int64_t k = 0; k < count.i; ++k) {
    size_t nl = b.find('\n', at);
    if (nl == std::string_view::npos) return Error("自校验失败：xref 条目不完整");
    std::string_view line = b.substr(at, nl - at);
    at = nl + 1;
    if (k == 0) {
      if (line.size() < 18 || line.substr(0, 18) != "0000000000 65535 f")
        return Error("自校验失败：首条目应为空闲对象");
      continue;
    }
    re2::StringPiece digits;
    if (!re2::RE2::PartialMatch(re2::StringPiece(line.data(), line.size()), reXrefEntry(), &digits))
      return Error("自校验失败：xref 条目格式错误");
    int64_t o = std::stoll(std::string(digits.data(), digits.size()));
    if (o <= 0 || o >= int64_t(b.size())) return Error("自校验失败：对象偏移越界");
    std::string head = std::to_string(k) + " 0 obj";
    if (b.substr(size_t(o), head.size()) != head)
      return Error(Format("自校验失败：偏移 %d 处不是对象 %d 的头部", o, k));
  }
  if (b.find("/Root", size_t(off.i)) == std::string_view::npos) return Error("自校验失败：trailer 缺少 /Root");
  return {};
}

std::string fmtNum(double v) {
  if (v == std::floor(v) && v > -1e9 && v < 1e9) return std::to_string(static_cast<long long>(v));
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  std::string s = buf;
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

Result<std::string> imagesToPDFBytes(const std::vector<srcImage>& imgs, const std::string& mode, double margin) {
  if (imgs.empty()) return Error("没有可用的图片");
  if (margin < 0) return Error("边距不能为负数");
  pdfDoc doc("1.4");
  doc.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  std::string body;
  body.reserve(256);
  for (size_t idx = 0; idx < imgs.size(); ++idx) {
    const srcImage& im = imgs[idx];
    const int64_t i = int64_t(idx);
    double pw = im.w, ph = im.h, dw = im.w, dh = im.h, x = 0, y = 0;
    if (mode == "a4") {
      double uw = 595 - 2 * margin, uh = 842 - 2 * margin;
      if (uw <= 0 || uh <= 0)
        return Error(Format("边距 %.0fpt 过大，A4 页面放不下内容（可用边距上限约 %dpt）", margin, 297));
      double sw = uw / im.w, sh = uh / im.h;
      double scale = sw <= sh ? sw : sh;
      dw = im.w * scale, dh = im.h * scale;
      pw = 595, ph = 842;
      x = (595 - dw) * 0.5, y = (842 - dh) * 0.5;
    }
    const int64_t page = 3 * i + 3, content = 3 * i + 4, image = 3 * i + 5;
    doc.add(page, Format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %s %s] /Resources << /XObject << /Im%d %d 0 R >> "
                         "/ProcSet [/PDF /ImageC] >> /Contents %d 0 R >>",
                         fmtNum(pw), fmtNum(ph), i, image, content));
    std::string c = "q\n" + fmtNum(dw) + " 0 0 " + fmtNum(dh) + " " + fmtNum(x) + " " + fmtNum(y) + " cm\n/Im" +
                    std::to_string(i) + " Do\nQ\n";
    doc.add(content, Format("<< /Length %d >>\nstream\n", c.size()) + c + "endstream");
    body = Format(
        "<< /Type /XObject /Subtype /Image /Width %d /Height %d /ColorSpace /%s /BitsPerComponent 8 "
        "/Filter /DCTDecode /Length %d >>\nstream\n",
        im.w, im.h, im.gray ? "DeviceGray" : "DeviceRGB", im.jpeg.size());
    body += im.jpeg;
    body += "\nendstream";
    doc.add(image, body);
    if (!kids.empty()) kids += ' ';
    kids += std::to_string(page) + " 0 R";
  }
  doc.add(2, Format("<< /Type /Pages /Kids [%s] /Count %d >>", kids, imgs.size()));
  std::string out = doc.finish(1);
  if (Error st = verifyPDFBytes(out)) return Error("生成的 PDF 未通过结构自校验: " + st.text());
  return out;
}

Error replaceableOutput(const std::string& path) {
  const std::filesystem::path p(Widen(path));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(p, ec)) return {};
  char head[1024];
  std::ifstream in(p, std::ios::binary);
  in.read(head, sizeof head);
  if (!in.bad() && !headerVersion(std::string_view(head, size_t(in.gcount()))).empty()) return {};
  return Error("输出文件已存在且不是 PDF，未覆盖: " + path);
}

std::string dirName(std::string_view path) {
  size_t i = path.find_last_of("/\\");
  if (i == std::string_view::npos) return "";
  if (i == 0 || (i == 2 && path[1] == ':')) return std::string(path.substr(0, i + 1));
  return std::string(path.substr(0, i));
}

Error makeOutDir(const std::string& dir) {
  if (Error e = makeDirs(dir, DirWords{})) return runtimeDirText(e.code());
  return {};
}

Result<WriteResult> runImages2PDF(const std::vector<std::string>& paths, const std::string& out,
                                  const std::string& mode0, double margin) {
  if (paths.empty()) return Error("图片列表为空");
  const std::string target(TrimSpace(out));
  if (target.empty()) return Error("输出路径为空");
  std::string mode = mode0.empty() ? "auto" : mode0;
  if (mode != "auto" && mode != "a4") return Error("页面模式无效: " + mode0 + "（可用 auto / a4）");
  std::vector<srcImage> imgs;
  for (const std::string& p : paths) {
    auto s = loadImageAsJPEG(p);
    if (!s.ok()) return s.error();
    imgs.push_back(std::move(*s));
  }
  auto bytes = imagesToPDFBytes(imgs, mode, margin);
  if (!bytes.ok()) return bytes.error();
  if (Error st = replaceableOutput(target)) return st;
  const std::string dir = dirName(target);
  if (Error e = makeOutDir(dir)) return Error("无法创建输出目录 " + dir + ": " + e.text());
  std::string err;
  if (!WriteFileAtomic(target, *bytes, &err)) return Error("写入输出文件失败: " + err);
  return WriteResult{int64_t(imgs.size()), int64_t(bytes->size())};
}

}  // namespace hx::pdf
