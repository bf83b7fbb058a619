#include "pdfops.h"

#include <re2/re2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <cwctype>
#include <deque>
#include <filesystem>
#include <unordered_set>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"
#include "pdfwrite.h"

namespace hx::pdf {

namespace {

const re2::RE2& latin1(const char* pattern) {
  // Each pattern is compiled once and only read afterwards.
  re2::RE2::Options o;
  o.set_encoding(re2::RE2::Options::EncodingLatin1);
  return *new re2::RE2(pattern, o);
}

const re2::RE2& reRef() {
  static const re2::RE2& re = latin1("(\\d+)\\s+\\d+\\s+R");
  return re;
}

const re2::RE2& reParent() {
  static const re2::RE2& re = latin1("/Parent\\s+\\d+\\s+\\d+\\s+R");
  return re;
}

std::vector<std::string_view> splitComma(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t c = s.find(',', start);
    std::string_view piece =
        TrimSpace(s.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
    if (!piece.empty()) out.push_back(piece);
    if (c == std::string_view::npos) break;
    start = c + 1;
  }
  return out;
}

// Where the first value's dictionary begins and ends in a body, or nothing
// when the body does not begin with a dictionary.
bool firstDict(std::string_view body, size_t* start, size_t* end, pdfVal* d = nullptr) {
  pdfParser ps{body};
  ps.ws();
  if (body.substr(ps.p, 2) != "<<") return false;
  *start = ps.p;
  if (d) *d = ps.val();
  else ps.skip();
  *end = ps.p;
  return true;
}

// Puts text before the last ">>" of the dictionary at [start, end).
std::string insertBeforeClose(std::string_view body, size_t start, size_t end, std::string_view text) {
  size_t close = body.substr(start, end - start).rfind(">>");
  if (close == std::string_view::npos) return std::string(body);
  close += start;
  std::string out;
  out.reserve(body.size() + text.size());
  out.append(body.substr(0, close));
  out.append(text);
  out.append(body.substr(close));
  return out;
}

std::string absLower(const std::string& p) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(std::filesystem::path(Widen(p)), ec);
  std::wstring w = ec ? Widen(p) : a.lexically_normal().wstring();
  for (wchar_t& c : w) c = wchar_t(std::towlower(c));
  return Narrow(w);
}

}  // namespace

bool samePath(const std::string& a, const std::string& b) { return absLower(a) == absLower(b); }

Result<int64_t> parsePageNum(std::string_view text, int64_t total) {
  std::string_view t = TrimSpace(text);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i] == '-', ++i;
  size_t d0 = i;
  int64_t n = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
    if (n < int64_t(1) << 40) n = n * 10 + (t[i] - '0');
    ++i;
  }
  if (i == d0) return Error("页码无效: " + Quote(text));
  if (neg) n = -n;
  if (n < 1 || n > total) return Error(Format("页码 %d 超出范围（文档共 %d 页）", n, total));
  return n;
}

Result<std::vector<int64_t>> parsePageRanges(std::string_view text, int64_t total) {
  std::vector<int64_t> out;
  if (TrimSpace(text).empty()) {
    for (int64_t p = 1; p <= total; ++p) out.push_back(p);
    return out;
  }
  std::unordered_set<int64_t> seen;
  auto addPage = [&](int64_t p) {
    if (seen.insert(p).second) out.push_back(p);
  };
  for (std::string_view piece : splitComma(text)) {
    size_t dash = piece.find('-');
    if (dash != std::string_view::npos) {
      auto a = parsePageNum(piece.substr(0, dash), total);
      if (!a.ok()) return a.error();
      auto b = parsePageNum(piece.substr(dash + 1), total);
      if (!b.ok()) return b.error();
      if (*b < *a) return Error("页范围无效: " + std::string(piece) + "（起始页大于结束页）");
      for (int64_t p = *a; p <= *b; ++p) addPage(p);
    } else {
      auto a = parsePageNum(piece, total);
      if (!a.ok()) return a.error();
      addPage(*a);
    }
  }
  if (out.empty()) return Error("页范围为空");
  return out;
}

Result<std::vector<std::vector<int64_t>>> parseRangeSegments(std::string_view text, int64_t total) {
  std::vector<std::vector<int64_t>> segs;
  if (TrimSpace(text).empty()) {
    auto all = parsePageRanges("", total);
    if (!all.ok()) return all.error();
    segs.push_back(*all);
    return segs;
  }
  std::vector<std::string_view> pieces = splitComma(text);
  // Every segment becomes a file: more of them than the document has pages
  // is never a real split, and the count is known before any page list is
  // built.
  if (int64_t(pieces.size()) > total)
    return Error(Format("页范围段过多：共 %d 段，文档只有 %d 页（段数不能多于页数）", pieces.size(), total));
  for (std::string_view piece : pieces) {
    auto pages = parsePageRanges(piece, total);
    if (!pages.ok()) return pages.error();
    segs.push_back(std::move(*pages));
  }
  if (segs.empty()) return Error("页范围为空");
  return segs;
}

Result<std::shared_ptr<pdfFile>> loadForEdit(const std::string& path, const std::string& op) {
  auto f = loadPDF(path);
  if (!f.ok()) return f;
  const pdfFile& d = **f;
  if (d.trailer.has("Encrypt") || d.data.find("/Encrypt") != std::string::npos)
    return Error(d.baseName() + " 是加密 PDF，" + op + " 暂不支持加密文件（本工具不破解加密）");
  if (d.objStm)
    return Error(d.baseName() + " 使用了对象流（ObjStm）/ 交叉引用流，" + op +
                 " 暂不支持此类 PDF，请先用其他工具另存为普通 PDF");
  return f;
}

int versionMinor(std::string_view v) {
  if (v.substr(0, 4) == "PDF-") v.remove_prefix(4);
  size_t dot = v.find('.');
  if (dot == std::string_view::npos) return 4;
  std::string_view rest = v.substr(dot + 1);
  size_t i = 0;
  int n = 0;
  while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9' && i < 9) n = n * 10 + (rest[i++] - '0');
  return i == 0 ? 4 : n;
}

size_t bodyDictEnd(std::string_view body) {
  size_t start = 0, end = 0;
  if (!firstDict(body, &start, &end)) return body.size();
  return indexOfStreamKeyword(body.substr(end)) >= 0 ? end : body.size();
}

std::string remapRefsWith(std::string_view body, const Mapper& m) {
  const size_t end = bodyDictEnd(body);
  std::string out;
  out.reserve(body.size() + 16);
  re2::StringPiece text(body.data(), end);
  re2::StringPiece g[2];
  size_t pos = 0;
  while (pos < end && reRef().Match(text, pos, end, re2::RE2::UNANCHORED, g, 2)) {
    size_t ms = size_t(g[0].data() - body.data()), me = ms + g[0].size();
    out.append(body.substr(pos, ms - pos));
    int64_t num = 0;
    bool valid = g[1].size() <= 18;
    for (char c : std::string_view(g[1].data(), g[1].size())) num = num * 10 + (c - '0');
    std::optional<int64_t> to = valid ? m(num) : std::nullopt;
    if (to) {
      out += std::to_string(*to);
      out += " 0 R";
    } else {
      out.append(body.substr(ms, me - ms));
    }
    pos = me;
  }
  out.append(body.substr(pos));
  return out;
}

std::optional<std::string> rawValueOf(std::string_view raw, std::string_view key) {
  std::string needle(1, '/');
  needle.append(key);
  size_t from = 0;
  for (;;) {
    size_t at = raw.find(needle, from);
    if (at == std::string_view::npos) return std::nullopt;
    from = at + 1;
    size_t after = at + needle.size();
    if (after >= raw.size() || isNameByte(uint8_t(raw[after]))) continue;
    pdfParser ps{raw, after};
    pdfVal v = ps.val();
    if (v.kind == 'z' || v.kind == 0) continue;
    return std::string(raw.substr(after, ps.p - after));
  }
}

std::string fixupPageBody(std::string_view body, const std::unordered_map<int64_t, int64_t>& map,
                          std::string_view rootRaw, int64_t parent) {
  size_t start = 0, end = 0;
  pdfVal d;
  if (!firstDict(body, &start, &end, &d)) return std::string(body);
  const std::string parentRef = "/Parent " + std::to_string(parent) + " 0 R";
  std::string dict(body.substr(start, end - start));
  re2::RE2::GlobalReplace(&dict, reParent(), parentRef);
  std::vector<std::string> adds;
  if (!d.has("Parent")) adds.push_back(parentRef);
  if (!d.has("MediaBox"))
    if (auto mb = rawValueOf(rootRaw, "MediaBox")) adds.push_back("/MediaBox " + *mb);
  if (!d.has("Resources"))
    if (auto res = rawValueOf(rootRaw, "Resources"))
      adds.push_back("/Resources " + remapRefsWith(*res, [&map](int64_t n) -> std::optional<int64_t> {
                       auto it = map.find(n);
                       if (it == map.end()) return std::nullopt;
                       return it->second;
                     }));
  if (!adds.empty() && dict.find(">>") != std::string::npos) {
    std::string joined;
    for (const std::string& a : adds) joined += " " + a;
    dict = insertBeforeClose(dict, 0, dict.size(), joined);
  }
  std::string out(body.substr(0, start));
  out += dict;
  out.append(body.substr(end));
  return out;
}

namespace {

// Runs fn(0) .. fn(n - 1) on a few threads. Inputs are independent until they
// are numbered, and most of a merge's time is reading and parsing them.
void parallelFor(size_t n, const std::function<void(size_t)>& fn) {
  size_t threads = std::min<size_t>({n, 8, std::max(1u, std::thread::hardware_concurrency())});
  if (threads <= 1) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (size_t t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      for (size_t i; (i = next++) < n;) fn(i);
    });
  for (std::thread& t : pool) t.join();
}

// One input of a merge: loaded and walked, then copied under its numbers.
struct MergeInput {
  Result<std::shared_ptr<pdfFile>> doc = Error();
  std::string absPath;
  std::string treeErr;  // the input's page-tree or root failure, as reported
  std::vector<int64_t> pages, nums;
  std::string_view rootRaw;
  int64_t base = 0;  // the new number of its first object
  std::vector<std::pair<int64_t, std::string>> copied;
  std::string kids;
};

void walkInput(MergeInput& in, const std::string& src) {
  in.doc = loadForEdit(src, "合并");
  in.absPath = absLower(src);
  if (!in.doc.ok()) return;
  const pdfFile& doc = **in.doc;
  const std::string name = doc.baseName();
  auto pages = doc.pageList();
  if (!pages.ok()) return void(in.treeErr = name + " 页树解析失败: " + pages.error().text());
  auto root = doc.pagesRoot();
  if (!root.ok()) return void(in.treeErr = name + ": " + root.error().text());
  auto rootRaw = doc.objRaw(*root);
  if (!rootRaw.ok()) return void(in.treeErr = name + ": " + rootRaw.error().text());
  in.pages = std::move(*pages);
  in.rootRaw = *rootRaw;
  in.nums.reserve(doc.objects.size());
  for (const auto& [n, o] : doc.objects) in.nums.push_back(n);
  std::sort(in.nums.begin(), in.nums.end());
}

void copyInput(MergeInput& in) {
  const pdfFile& doc = **in.doc;
  std::unordered_map<int64_t, int64_t> map;
  map.reserve(in.nums.size());
  int64_t next = in.base;
  for (int64_t n : in.nums) map[n] = next++;
  Mapper mapper = [&map](int64_t n) -> std::optional<int64_t> {
    auto it = map.find(n);
    if (it == map.end()) return std::nullopt;
    return it->second;
  };
  std::unordered_set<int64_t> pageSet(in.pages.begin(), in.pages.end());
  for (int64_t p : in.pages) {
    if (!in.kids.empty()) in.kids += ' ';
    in.kids += std::to_string(map[p]) + " 0 R";
  }
  in.copied.reserve(in.nums.size());
  for (int64_t n : in.nums) {
    auto raw = doc.objRaw(n);
    if (!raw.ok()) continue;  // its number stays taken
    std::string body = remapRefsWith(*raw, mapper);
    if (pageSet.count(n)) body = fixupPageBody(body, map, in.rootRaw, 2);
    in.copied.emplace_back(map[n], std::move(body));
  }
}

}  // namespace

Result<MergeResult> runMerge(const std::vector<std::string>& srcs, const std::string& out) {
  if (srcs.size() < 2) return Error("合并至少需要两个输入文件（--src 以分号分隔）");
  const std::string target(TrimSpace(out));
  if (target.empty()) return Error("输出路径为空");
  const std::string outAbs = absLower(target);
  std::vector<MergeInput> ins(srcs.size());
  parallelFor(ins.size(), [&](size_t i) { walkInput(ins[i], srcs[i]); });
  // Failures are reported in input order, loading before the page trees.
  int minor = 4;
  for (size_t i = 0; i < ins.size(); ++i) {
    if (!ins[i].doc.ok()) return ins[i].doc.error();
    if (ins[i].absPath == outAbs) return Error("输出文件不能是输入文件之一: " + srcs[i]);
    minor = std::max(minor, versionMinor((*ins[i].doc)->version));
  }
  int64_t next = 3, total = 0;
  for (MergeInput& in : ins) {
    if (!in.treeErr.empty()) return Error(in.treeErr);
    in.base = next;
    next += int64_t(in.nums.size());
    total += int64_t(in.pages.size());
  }
  // Serial on purpose: the copies are short and the heap is shared; threads
  // here only wait on each other.
  for (MergeInput& in : ins) copyInput(in);
  std::string kids;
  for (const MergeInput& in : ins) {
    if (!kids.empty()) kids += ' ';
    kids += in.kids;
  }
  pdfDoc w("1." + std::to_string(minor));
  w.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  w.add(2, Format("<< /Type /Pages /Kids [%s] /Count %d >>", kids, total));
  for (MergeInput& in : ins)
    for (auto& [num, body] : in.copied) w.add(num, body);
  std::string file = w.finish(1);
  if (Error st = verifyPDFBytes(file)) return Error("合并结果未通过结构自校验: " + st.text());
  if (Error st = replaceableOutput(target)) return st;
  std::string err;
  if (!WriteFileAtomic(target, file, &err)) return Error("写入输出文件失败: " + err);
  return MergeResult{total, int64_t(file.size())};
}

namespace {

// The page-tree entries a page takes from its ancestors when it lacks them.
constexpr const char* kInherited[] = {"MediaBox", "Resources", "CropBox", "Rotate"};

// The page's body with the inheritable entries it lacks copied down from its
// nearest ancestor that has them, so the page stands on its own once its
// page-tree nodes are gone. Ancestors are read once per split, however many
// pages share them.
using NodeCache = std::unordered_map<int64_t, std::optional<pdfVal>>;

std::string withInherited(const pdfFile& f, int64_t page, std::string_view raw, NodeCache& nodes) {
  size_t start = 0, end = 0;
  pdfVal d;
  if (!firstDict(raw, &start, &end, &d)) return std::string(raw);
  std::string adds;
  std::vector<std::string> missing;
  for (const char* k : kInherited)
    if (!d.has(k)) missing.push_back(k);
  std::unordered_set<int64_t> seen{page};
  const pdfVal* node = &d;
  for (int depth = 0; depth < 64 && !missing.empty(); ++depth) {
    const pdfVal& parent = node->get("Parent");
    if (parent.kind != 'r' || !seen.insert(parent.num).second) break;
    auto cached = nodes.find(parent.num);
    if (cached == nodes.end()) {
      auto pd = f.objDict(parent.num);
      cached = nodes.emplace(parent.num, pd.ok() ? std::optional<pdfVal>(std::move(*pd)) : std::nullopt).first;
    }
    if (!cached->second) break;
    const pdfVal& pd = *cached->second;
    for (auto it = missing.begin(); it != missing.end();) {
      const pdfVal& v = pd.get(*it);
      if (v.kind != 0 && v.kind != 'z') {
        adds += " /" + *it + " " + writeVal(v);
        it = missing.erase(it);
      } else {
        ++it;
      }
    }
    node = &pd;
  }
  if (adds.empty()) return std::string(raw);
  return insertBeforeClose(raw, start, end, adds + " ");
}

}  // namespace

namespace {

// A name for this run's temporaries that no other run picks: the segment
// files are written under it first and get their own names only once every
// segment has been written.
std::string runToken() {
  static std::atomic<uint64_t> counter{0};
  uint64_t t = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
  uint64_t v =
      t ^ (uint64_t(reinterpret_cast<uintptr_t>(&counter)) << 16) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  return Format("%x", v);
}

void removeQuietly(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(std::filesystem::path(Widen(path)), ec);
}

}  // namespace

namespace {

// One split's source: the document, its catalog and page-tree root, and what
// every segment asks of it again (object types, pages with their inherited
// entries), read once per split.
class splitSource {
 public:
  splitSource(const pdfFile& f, int64_t catalog, int64_t pagesRoot) : f_(f), catalog_(catalog), pagesRoot_(pagesRoot) {}

  // The segment's pages and every object they reach, pages first, in the
  // order they are met; the catalog and page-tree nodes stay behind.
  std::vector<int64_t> reached(const std::vector<int64_t>& pageNums, const std::unordered_set<int64_t>& segPages) {
    std::vector<int64_t> taken;
    std::unordered_set<int64_t> takenSet;
    auto offer = [&](int64_t n) {
      if (n <= 0 || n == catalog_ || n == pagesRoot_ || !f_.objects.count(n) || takenSet.count(n)) return;
      if (typeOf(n) == "Pages") return;
      takenSet.insert(n);
      taken.push_back(n);
    };
    for (int64_t p : pageNums) offer(p);
    for (size_t qi = 0; qi < taken.size(); ++qi) {
      auto body = bodyOf(taken[qi], segPages.count(taken[qi]) != 0);
      if (!body) continue;
      re2::StringPiece text(body->data(), bodyDictEnd(*body));
      re2::StringPiece g;
      while (re2::RE2::FindAndConsume(&text, reRef(), &g)) {
        if (g.size() > 18) continue;
        int64_t n = 0;
        for (char c : std::string_view(g.data(), g.size())) n = n * 10 + (c - '0');
        offer(n);
      }
    }
    return taken;
  }

  // The segment as a document of its own: a new catalog (1) and page tree
  // (2), the pages from 3 on, then what they reach, references renumbered.
  std::string document(const std::vector<int64_t>& pageNums, const std::string& version) {
    std::unordered_set<int64_t> segPages(pageNums.begin(), pageNums.end());
    std::vector<int64_t> taken = reached(pageNums, segPages);
    std::unordered_map<int64_t, int64_t> map;
    int64_t next = 3;
    for (int64_t p : pageNums) map[p] = next++;
    for (int64_t n : taken)
      if (!map.count(n)) map[n] = next++;
    Mapper mapper = [&](int64_t n) -> std::optional<int64_t> {
      if (n == catalog_ || n == pagesRoot_) return 2;
      auto it = map.find(n);
      if (it != map.end()) return it->second;
      if (f_.objects.count(n) && typeOf(n) == "Pages") return 2;
      return std::nullopt;
    };
    pdfDoc w(version);
    w.add(1, "<< /Type /Catalog /Pages 2 0 R >>");
    std::string kids;
    for (int64_t p : pageNums) {
      if (!kids.empty()) kids += ' ';
      kids += std::to_string(map[p]) + " 0 R";
    }
    w.add(2, Format("<< /Type /Pages /Kids [%s] /Count %d >>", kids, pageNums.size()));
    for (int64_t n : taken) {
      const bool isPage = segPages.count(n) != 0;
      auto body = bodyOf(n, isPage);
      if (!body) continue;
      std::string out = remapRefsWith(*body, mapper);
      if (isPage) withParent(&out);
      w.add(map[n], out);
    }
    return w.finish(1);
  }

 private:
  const std::string& typeOf(int64_t n) {
    auto it = types_.find(n);
    if (it != types_.end()) return it->second;
    auto d = f_.objDict(n);
    return types_.emplace(n, d.ok() ? d->typeName() : std::string()).first->second;
  }

  std::optional<std::string_view> bodyOf(int64_t n, bool isPage) {
    auto raw = f_.objRaw(n);
    if (!raw.ok()) return std::nullopt;
    if (!isPage) return *raw;
    auto it = pageBodies_.find(n);
    if (it == pageBodies_.end()) it = pageBodies_.emplace(n, withInherited(f_, n, *raw, ancestors_)).first;
    return std::string_view(it->second);
  }

  // A page without a parent gets the new page tree as its own.
  static void withParent(std::string* out) {
    size_t start = 0, end = 0;
    pdfVal d;
    if (firstDict(*out, &start, &end, &d) && !d.has("Parent")) {
      size_t dictEnd = bodyDictEnd(*out);
      size_t close = std::string_view(*out).substr(0, dictEnd).rfind(">>");
      if (close != std::string::npos) out->insert(close, " /Parent 2 0 R");
    }
  }

  const pdfFile& f_;
  const int64_t catalog_, pagesRoot_;
  std::unordered_map<int64_t, std::string> types_;
  std::unordered_map<int64_t, std::string> pageBodies_;  // pages with their inherited entries
  NodeCache ancestors_;
};

// Moves the written temporaries onto their targets; on a failure the outputs
// already in place go too: a split is whole or absent.
std::string placeOutputs(const std::vector<std::string>& temps, const std::vector<std::string>& written) {
  for (size_t i = 0; i < temps.size(); ++i) {
    std::error_code ec;
    std::filesystem::rename(std::filesystem::path(Widen(temps[i])), std::filesystem::path(Widen(written[i])), ec);
    if (ec) {
      for (size_t j = 0; j < i; ++j) removeQuietly(written[j]);
      for (size_t j = i; j < temps.size(); ++j) removeQuietly(temps[j]);
      return "写入 " + written[i] + " 失败: " + ec.message();
    }
  }
  return "";
}

}  // namespace

Result<std::vector<std::string>> runSplit(const std::string& src, const std::string& ranges, const std::string& outDir0,
                                          const std::function<bool()>& cancelled) {
  const std::string outDir(TrimSpace(outDir0));
  if (outDir.empty()) return Error("输出目录为空");
  auto loaded = loadForEdit(src, "拆分");
  if (!loaded.ok()) return loaded.error();
  const pdfFile& f = **loaded;
  auto pages = f.pageList();
  if (!pages.ok()) return Error(f.baseName() + " 页树解析失败: " + pages.error().text());
  const pdfVal& rootRef = f.trailer.get("Root");
  const int64_t catalog = rootRef.kind == 'r' ? rootRef.num : 0;
  auto pagesRoot = f.pagesRoot();
  if (!pagesRoot.ok()) return pagesRoot.error();
  auto segs = parseRangeSegments(ranges, int64_t(pages->size()));
  if (!segs.ok()) return segs.error();
  std::string base = baseName(f.path);
  if (size_t dot = base.rfind('.'); dot != std::string::npos) base.resize(dot);
  // Every target is checked before anything is written: a split is whole or
  // absent.
  for (size_t si = 0; si < segs->size(); ++si)
    if (Error st = replaceableOutput(joinPath(outDir, base + "_" + std::to_string(si + 1) + ".pdf"))) return st;
  if (Error e = makeOutDir(outDir)) return Error("无法创建输出目录 " + outDir + ": " + e.text());

  const std::string version = "1." + std::to_string(versionMinor(f.version));
  splitSource source(f, catalog, *pagesRoot);

  // Segments go to temporaries beside their targets; the targets are put in
  // place only after the last segment was written, so a failure or a
  // cancelled run leaves nothing of its own behind.
  const std::string token = runToken();
  std::vector<std::string> written, temps;
  auto dropTemps = [&] {
    for (const std::string& t : temps) removeQuietly(t);
  };
  auto stopped = [&] { return cancelled && cancelled(); };
  for (size_t si = 0; si < segs->size(); ++si) {
    if (stopped()) {
      dropTemps();
      return Error("拆分已取消");
    }
    std::vector<int64_t> pageNums;
    for (int64_t p : (*segs)[si]) pageNums.push_back((*pages)[size_t(p - 1)]);
    std::string file = source.document(pageNums, version);
    if (Error st = verifyPDFBytes(file)) {
      dropTemps();
      return Error(Format("第 %d 段拆分结果未通过结构自校验: %v", si + 1, st.text()));
    }
    const std::string path = joinPath(outDir, base + "_" + std::to_string(si + 1) + ".pdf");
    const std::string temp = path + "." + token + ".part";
    std::string err;
    if (!WriteFileAtomic(temp, file, &err)) {
      dropTemps();
      return Error("写入 " + path + " 失败: " + err);
    }
    temps.push_back(temp);
    written.push_back(path);
  }
  if (stopped()) {
    dropTemps();
    return Error("拆分已取消");
  }
  if (std::string e = placeOutputs(temps, written); !e.empty()) return Error(e);
  return written;
}

}  // namespace hx::pdf
