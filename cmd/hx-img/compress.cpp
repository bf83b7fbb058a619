#include "compress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <set>

#include "frame/file.h"
#include "frame/text.h"
#include "imgcodec.h"

namespace hx::img {

namespace fs = std::filesystem;

namespace {

const std::set<std::string>& supportExt() {
  static const std::set<std::string> s = {".png", ".jpg", ".jpeg", ".gif", ".bmp"};
  return s;
}

const char kUnsupported[] = "不支持的图片格式（本工具仅支持 png/jpeg/gif/bmp）";
const char kExists[] = "输出文件已存在（未开启覆盖同名输出）";

bool isSep(char c) { return c == '\\' || c == '/'; }

std::wstring foldCase(std::wstring s) {
  for (wchar_t& c : s) c = wchar_t(std::towlower(c));
  return s;
}

bool equalFold(const std::string& a, const std::string& b) { return foldCase(Widen(a)) == foldCase(Widen(b)); }

// The absolute, cleaned form, or "" when it cannot be made.
std::string absPath(const std::string& p) {
  std::error_code ec;
  fs::path a = fs::absolute(fs::path(Widen(p)), ec);
  if (ec) return "";
  return cleanPath(Narrow(a.wstring()));
}

size_t volumeLen(const std::string& p) {
  if (p.size() >= 2 && p[1] == ':' && std::isalpha(uint8_t(p[0]))) return 2;
  if (p.size() >= 5 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    // \\host\share
    size_t i = 2;
    while (i < p.size() && !isSep(p[i])) ++i;
    if (i + 1 < p.size() && !isSep(p[i + 1])) {
      ++i;
      while (i < p.size() && !isSep(p[i])) ++i;
      return i;
    }
  }
  return 0;
}

std::vector<std::string> splitParts(const std::string& rest) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= rest.size()) {
    size_t j = i;
    while (j < rest.size() && !isSep(rest[j])) ++j;
    if (j > i) parts.push_back(rest.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

// Parts of two cleaned absolute paths: the relative path from base to target
// with letter case ignored; false when they lie on different volumes.
bool relFold(const std::string& base, const std::string& targ, std::string* rel) {
  const size_t bv = volumeLen(base), tv = volumeLen(targ);
  if (!equalFold(base.substr(0, bv), targ.substr(0, tv))) return false;
  std::vector<std::string> b = splitParts(base.substr(bv)), t = splitParts(targ.substr(tv));
  size_t k = 0;
  while (k < b.size() && k < t.size() && equalFold(b[k], t[k])) ++k;
  std::string r;
  for (size_t i = k; i < b.size(); ++i) r += r.empty() ? ".." : "\\..";
  for (size_t i = k; i < t.size(); ++i) r += (r.empty() ? "" : "\\") + t[i];
  *rel = r.empty() ? "." : r;
  return true;
}

std::string sysMessage(const std::error_code& ec) { return Narrow(Widen(ec.message())); }

struct Walk {
  std::string absOut;
  std::vector<std::pair<std::string, std::string>> images;  // path, rel
  std::vector<SkippedItem> skipped;
  std::string err;

  void file(const std::string& path, const std::string& rel) {
    if (supportExt().count(extOf(path))) images.emplace_back(path, rel);
    else skipped.push_back({rel, kUnsupported});
  }

  bool dir(const std::string& path, const std::string& rel) {
    std::error_code ec;
    fs::directory_iterator it(fs::path(Widen(path)), ec);
    if (ec) {
      err = "open " + path + ": " + sysMessage(ec);
      return false;
    }
    std::vector<std::string> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      names.push_back(Narrow(it->path().filename().wstring()));
    }
    if (ec) {
      err = "readdir " + path + ": " + sysMessage(ec);
      return false;
    }
    std::sort(names.begin(), names.end());
    const std::string prefix = path.empty() || isSep(path.back()) ? path : path + "\\";
    for (const std::string& name : names) {
      const std::string child = prefix + name;
      const std::string childRel = rel.empty() ? name : rel + "/" + name;
      std::error_code e2;
      fs::file_status st = fs::symlink_status(fs::path(Widen(child)), e2);
      if (e2) {
        err = "lstat " + child + ": " + sysMessage(e2);
        return false;
      }
      if (fs::is_directory(st)) {
        if (!absOut.empty() && equalFold(absPath(child), absOut)) continue;
        if (!dir(child, childRel)) return false;
      } else {
        file(child, childRel);
      }
    }
    return true;
  }
};

std::atomic<uint64_t> tempSeq{0};

}  // namespace

double round2(double v) {
  const double r = std::round(v * 100) / 100;
  return r == 0 ? 0 : r;
}

std::string cleanPath(const std::string& in) {
  const size_t vl = volumeLen(in);
  std::string vol = in.substr(0, vl);
  for (char& c : vol)
    if (c == '/') c = '\\';
  const std::string rest = in.substr(vl);
  const bool rooted = !rest.empty() && isSep(rest[0]);
  std::vector<std::string> out;
  for (const std::string& part : splitParts(rest)) {
    if (part == ".") continue;
    if (part == "..") {
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!rooted) out.push_back("..");
      continue;
    }
    out.push_back(part);
  }
  std::string r = vol + (rooted ? "\\" : "");
  for (size_t i = 0; i < out.size(); ++i) r += (i ? "\\" : "") + out[i];
  if (r.empty()) return ".";
  if (r == vol && !vol.empty() && vl == 2) return r + ".";
  return r;
}

CompressOptions defaultCompressOptions(const std::string& src, const std::string& out, const std::string& format,
                                       int64_t quality, int64_t maxWidth, bool overwrite) {
  CompressOptions o;
  o.Src = src, o.Out = out, o.Overwrite = overwrite;
  o.Format = ToLowerASCII(TrimSpace(format));
  if (o.Format == "jpg" || o.Format.empty()) o.Format = "jpeg";
  o.Quality = quality <= 0 ? 82 : quality > 100 ? 100 : int(quality);
  o.MaxWidth = maxWidth < 0 ? 0 : maxWidth > INT32_MAX ? INT32_MAX : int(maxWidth);
  return o;
}

std::string checkOutNotInsideSrc(const std::string& src, bool srcIsDir, const std::string& out) {
  std::string base = src;
  if (!srcIsDir) {
    std::string a = absPath(src);
    if (a.empty()) return "";
    base = a + "\\..";
  }
  const std::string absBase = absPath(base), absOut = absPath(out);
  if (absBase.empty() || absOut.empty()) return "";
  std::string rel;
  if (!relFold(absBase, absOut, &rel)) return "";
  if (rel == "." || rel.compare(0, 2, "..") != 0) return "输出目录不能位于输入目录内（本工具绝不覆盖原件）：" + out;
  return "";
}

void compressOne(const std::string& path, const std::string& rel, const std::string& outPath,
                 const CompressOptions& o, CompressItem* item, SkippedItem* skip, bool* written) {
  *written = false;
  auto fail = [&](const std::string& reason) { *skip = {rel, reason}; };
  std::string bytes, err;
  if (!ReadFileBytes(path, &bytes, &err)) return fail("读取文件失败: " + err);
  Decoded d;
  if (std::string e = decodeByExt(path, bytes, &d); !e.empty())
    return fail("无法解析图片内容（文件损坏或扩展名与实际格式不符）: " + e);
  int nw = 0, nh = 0;
  scaleSize(d.w, d.h, o.MaxWidth, &nw, &nh);
  const bool resized = nw != d.w || nh != d.h;
  std::string enc;
  {
    RGBA work = toRGBA(d);
    if (resized) work = resizeBilinear(work, nw, nh);
    if (o.Format == "jpeg") {
      if (std::string e = encodeJPEG(work, o.Quality, &enc); !e.empty()) return fail("JPEG 编码失败: " + e);
    } else {
      std::string e = resized ? encodePNG(work, &enc) : encodePNG(d, &enc);
      if (!e.empty()) return fail("PNG 编码失败: " + e);
    }
  }
  std::error_code ec;
  const fs::path target(Widen(outPath));
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail("创建输出目录失败: mkdir " + Narrow(target.parent_path().wstring()) + ": " + sysMessage(ec));
  // Written through a temp file of its own (runs may share the output
  // folder), so a failed write leaves no partial image behind.
  AtomicWriteOptions wo;
  wo.tempPath = Format("%s.%d.tmp", outPath, tempSeq.fetch_add(1) + 1);
  if (!WriteFileAtomic(outPath, enc, &err, wo)) return fail("写入输出文件失败: " + err);
  *written = true;
  item->File = rel, item->Out = outPath;
  item->OldSize = int64_t(bytes.size()), item->NewSize = int64_t(enc.size());
  item->OldW = d.w, item->OldH = d.h, item->NewW = nw, item->NewH = nh;
  item->Pct = bytes.empty() ? 0 : round2(double(item->OldSize - item->NewSize) * 100 / double(item->OldSize));
}

std::variant<CompressResult, CompressError> RunCompress(const std::string& src, const std::string& out,
                                                        const std::string& format, int64_t quality,
                                                        int64_t maxWidth, bool overwrite, const Progress& progress) {
  const CompressOptions o = defaultCompressOptions(src, out, format, quality, maxWidth, overwrite);
  if (TrimSpace(o.Src).empty()) return CompressError{"输入路径不能为空"};
  if (TrimSpace(o.Out).empty()) return CompressError{"输出目录不能为空"};
  if (o.Format != "png" && o.Format != "jpeg") return CompressError{"输出格式仅支持 png 或 jpeg（收到 " + Quote(o.Format) + "）"};
  std::error_code ec;
  fs::file_status st = fs::status(fs::path(Widen(o.Src)), ec);
  if (ec || !fs::exists(st)) return CompressError{"输入路径不存在: " + o.Src};
  const bool isDir = fs::is_directory(st);
  if (std::string e = checkOutNotInsideSrc(o.Src, isDir, o.Out); !e.empty()) return CompressError{e};

  CompressResult r;
  r.Out = o.Out;
  Walk walk;
  walk.absOut = absPath(o.Out);
  if (isDir) {
    if (!walk.dir(o.Src, "")) return CompressError{"遍历输入路径失败: " + walk.err};
  } else {
    walk.file(o.Src, Narrow(fs::path(Widen(o.Src)).filename().wstring()));
  }
  r.SkipList = std::move(walk.skipped);

  const int total = int(walk.images.size());
  if (progress) progress(0, total);
  int64_t oldSum = 0, newSum = 0;
  int i = 0;
  for (const auto& [path, rel] : walk.images) {
    std::string stem = rel;
    const size_t dot = rel.rfind('.'), sep = rel.find_last_of("/\\");
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) stem.resize(dot);
    std::string name = stem + "." + o.Format;
    std::replace(name.begin(), name.end(), '/', '\\');
    const std::string outPath = cleanPath(o.Out + "\\" + name);
    std::error_code e2;
    if (!o.Overwrite && fs::exists(fs::symlink_status(fs::path(Widen(outPath)), e2))) {
      r.SkipList.push_back({rel, kExists});
    } else {
      CompressItem item;
      SkippedItem skip;
      bool written = false;
      compressOne(path, rel, outPath, o, &item, &skip, &written);
      if (written) {
        r.SavedBytes += item.OldSize - item.NewSize;
        oldSum += item.OldSize, newSum += item.NewSize;
        r.Items.push_back(std::move(item));
      } else {
        r.SkipList.push_back(std::move(skip));
      }
    }
    if (progress) progress(++i, total);
  }
  r.Total = int(r.Items.size());
  r.Skipped = int(r.SkipList.size());
  r.SavedPct = oldSum > 0 ? round2(double(oldSum - newSum) * 100 / double(oldSum)) : 0;
  return r;
}

json::Value resultJSON(const CompressResult& r) {
  json::Value items = json::Value::array(), skipped = json::Value::array();
  for (const CompressItem& it : r.Items) {
    json::Value v = json::Value::object();
    v["file"] = it.File;
    v["out"] = it.Out;
    v["old_size"] = it.OldSize;
    v["new_size"] = it.NewSize;
    v["old_w"] = it.OldW;
    v["old_h"] = it.OldH;
    v["new_w"] = it.NewW;
    v["new_h"] = it.NewH;
    v["pct"] = it.Pct;
    items.push_back(std::move(v));
  }
  for (const SkippedItem& s : r.SkipList) {
    json::Value v = json::Value::object();
    v["file"] = s.File;
    v["reason"] = s.Reason;
    skipped.push_back(std::move(v));
  }
  json::Value v = json::Value::object();
  v["ok"] = r.OK;
  v["out"] = r.Out;
  v["total"] = r.Total;
  v["skipped"] = r.Skipped;
  v["saved_bytes"] = r.SavedBytes;
  v["saved_pct"] = r.SavedPct;
  v["items"] = std::move(items);
  v["skipped_list"] = std::move(skipped);
  return v;
}

}  // namespace hx::img
