/*
 * Turns the bytes of a PDF held in memory into values, and finds numbered objects through the
 * classic cross-reference tables. A parser moves one cursor over a view of the bytes: val() builds
 * a value, while skip() passes over one without building it. Loading checks the header, then
 * follows the tables from the last "startxref" backwards to fill the object offsets and the
 * trailer. Object lookups rely on those offsets, so they work only after a load has succeeded. The
 * page walks start at the trailer's Root, go on to its Pages node and descend through Kids,
 * reading nodes through a per-walk cache.
 */
#include "pdfparse.h"

#include <re2/re2.h>

#include <charconv>
#include <cstdio>
#include <cstring>

#include "frame/file.h"
#include "frame/fsutil.h"
#include "frame/text.h"

namespace hx::pdf {

bool isWS(uint8_t c) { return c == 0 || c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == 32; }

bool isDelim(uint8_t c) {
  return isWS(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
         c == '/' || c == '%';
}

bool isNameByte(uint8_t c) { return !isDelim(c); }

// A missing key and a value that is not a dictionary both give the same static empty value, so
// lookups can be chained without checks. A found reference points into this dictionary and lasts
// no longer than it does.
const pdfVal& pdfVal::get(const std::string& key) const {
  static const pdfVal none;
  if (kind != 'd') return none;
  auto it = d.find(key);
  return it == d.end() ? none : it->second;
}

namespace {

pdfVal nullVal() {
  pdfVal v;
  v.kind = 'z';
  return v;
}

// Accepts one optional sign and then digits only, and the whole token must match. *out is written
// only on success.
bool parseInt(std::string_view t, int64_t* out) {
  if (t.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (t[0] == '+' || t[0] == '-') neg = t[0] == '-', i = 1;
  if (i == t.size()) return false;
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    uint64_t d = uint64_t(t[i] - '0');
    // Tests before multiplying, so v never wraps. The limit is one higher for negatives because
    // INT64_MIN has a magnitude of INT64_MAX + 1.
    if (v > (uint64_t(INT64_MAX) + (neg ? 1 : 0) - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = neg ? int64_t(0 - v) : int64_t(v);
  return true;
}

bool parseReal(std::string_view t, double* out) {
  if (t.empty()) return false;
  std::string_view u = t;
  // std::from_chars refuses a leading plus, so one is removed here; a second one makes the token
  // invalid.
  if (u[0] == '+') u.remove_prefix(1);
  if (u.empty() || u[0] == '+') return false;
  auto [ptr, ec] = std::from_chars(u.data(), u.data() + u.size(), *out);
  return ec == std::errc() && ptr == u.data() + u.size();
}

int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void pdfParser::ws() {
  while (p < b.size()) {
    uint8_t c = uint8_t(b[p]);
    if (isWS(c)) {
      ++p;
    } else if (c == '%') {
      size_t e = b.find('\n', p);
      // Stops on the newline itself, which the next turn of the loop consumes as white space.
      p = e == std::string_view::npos ? b.size() : e;
    } else {
      break;
    }
  }
}

// Matches a prefix and does not check what follows the word. On a mismatch the cursor may still
// have moved past white space and comments, which is harmless because val() skips those as well.
bool pdfParser::lit(std::string_view word) {
  ws();
  if (b.substr(p, word.size()) == word) {
    p += word.size();
    return true;
  }
  return false;
}

std::string_view pdfParser::nameToken() {
  size_t s = p;
  while (p < b.size() && isNameByte(uint8_t(b[p]))) ++p;
  return b.substr(s, p - s);
}

// After an integer: " G R" makes it a reference; otherwise the parser stays
// just past the integer.
bool pdfParser::refTail(int64_t* gen) {
  size_t after = p;
  ws();
  int64_t g = 0;
  if (parseInt(nameToken(), &g)) {
    ws();
    // The R must end its token, so "1 0 RG" is not taken for a reference.
    if (p < b.size() && b[p] == 'R' && (p + 1 == b.size() || isDelim(uint8_t(b[p + 1])))) {
      ++p;
      *gen = g;
      return true;
    }
  }
  // Going back matters wherever integers stand side by side: in the table entry "0000000017 00000
  // n", the 00000 has been read as a possible generation and must be read again as a value of its
  // own.
  p = after;
  return false;
}

pdfVal pdfParser::hexVal() {
  ++p;
  std::string digits;
  while (p < b.size() && b[p] != '>') {
    // Bytes that are not hex digits, such as line breaks inside the string, are dropped.
    if (hexDigit(uint8_t(b[p])) >= 0) digits.push_back(b[p]);
    ++p;
  }
  if (p < b.size()) ++p;
  // An odd last digit is taken as the high half of a byte: <901FA> gives 90 1F A0.
  if (digits.size() % 2) digits.push_back('0');
  pdfVal v;
  v.kind = 's';
  for (size_t i = 0; i < digits.size(); i += 2)
    v.s.push_back(char(hexDigit(uint8_t(digits[i])) * 16 + hexDigit(uint8_t(digits[i + 1]))));
  return v;
}

pdfVal pdfParser::arrayVal() {
  ++p;
  // The depth limit bounds the recursion between val(), arrayVal() and dictVal(), so deeply nested
  // input cannot exhaust the call stack. The bracket is already consumed, so the caller still
  // moves forward.
  if (depth >= kMaxDepth) return nullVal();
  ++depth;
  pdfVal v;
  v.kind = 'a';
  for (;;) {
    ws();
    if (p >= b.size()) break;
    if (b[p] == ']') {
      ++p;
      break;
    }
    // The loop ends because val() consumes at least one byte whenever input is left, even for a
    // stray closing character.
    v.arr.push_back(val());
  }
  --depth;
  return v;
}

// A bare word: null, a boolean, an integer or reference, or a real.
pdfVal pdfParser::wordVal() {
  std::string_view tok = nameToken();
  pdfVal v;
  if (tok == "null") return nullVal();
  if (tok == "true" || tok == "false") {
    v.kind = 'b';
    v.b = tok == "true";
    return v;
  }
  int64_t n = 0;
  // Integers are tried before reals, so "12" stays an integer and "12.0" becomes a real. Digits
  // too large for int64_t fail here and are then read as a real.
  if (parseInt(tok, &n)) {
    if (int64_t g = 0; refTail(&g)) {
      v.kind = 'r';
      v.num = n;
      v.gen = g;
      return v;
    }
    v.kind = 'i';
    v.i = n;
    return v;
  }
  double f = 0;
  if (parseReal(tok, &f)) {
    v.kind = 'f';
    v.f = f;
    return v;
  }
  // An unknown word such as "obj" is consumed and becomes null, not an error.
  return nullVal();
}

// Reads one value at the cursor and chooses the reader by its first byte. The end of input gives
// null, so callers that need to tell the two apart must check p themselves.
pdfVal pdfParser::val() {
  ws();
  if (p >= b.size()) return nullVal();
  uint8_t c = uint8_t(b[p]);
  if (c == '/') {
    ++p;
    pdfVal v;
    v.kind = 'n';
    // The name is kept as written, with no decoding of # escapes, so writeTo() can put it back
    // unchanged.
    v.s = std::string(nameToken());
    return v;
  }
  // "<<" has to be tested before a single "<", or a dictionary would be read as a hex string.
  if (c == '<' && p + 1 < b.size() && b[p + 1] == '<') {
    if (depth >= kMaxDepth) {
      p += 2;
      return nullVal();
    }
    ++depth;
    pdfVal v = dictVal();
    --depth;
    return v;
  }
  if (c == '<') return hexVal();
  if (c == '(') return strVal();
  if (c == '[') return arrayVal();
  if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') {
    ++p;
    return nullVal();
  }
  return wordVal();
}

pdfVal pdfParser::dictVal() {
  p += 2;
  pdfVal v;
  v.kind = 'd';
  // The step limit bounds the work on one dictionary. Bytes that are not the start of a key are
  // passed one at a time, and each of them also uses a step.
  for (int step = 0; step < 1048576; ++step) {
    ws();
    if (p >= b.size()) break;
    if (b[p] == '>' && p + 1 < b.size() && b[p + 1] == '>') {
      p += 2;
      break;
    }
    if (b[p] != '/') {
      ++p;
      continue;
    }
    pdfVal key = val();
    pdfVal value = val();
    // A repeated key keeps its last value.
    v.d[key.s] = std::move(value);
  }
  return v;
}

// Balanced inner parentheses belong to the text and only the outermost pair is dropped: (a(b)c)
// gives a(b)c. An unterminated string yields what was read up to the end.
pdfVal pdfParser::strVal() {
  ++p;
  int level = 1;
  pdfVal v;
  v.kind = 's';
  while (p < b.size() && level >= 1) {
    char c = b[p++];
    if (c == '(') {
      v.s.push_back(c);
      ++level;
    } else if (c == ')') {
      if (level >= 2) v.s.push_back(c);
      --level;
    } else if (c == '\\') {
      if (p >= b.size()) break;
      char e = b[p++];
      switch (e) {
        // A backslash before a line end joins the lines and adds nothing; CR LF counts as one line
        // end.
        case '\n': break;
        case '\r':
          if (p < b.size() && b[p] == '\n') ++p;
          break;
        case 'b': v.s.push_back(8); break;
        case 'f': v.s.push_back(12); break;
        case 'n': v.s.push_back(10); break;
        case 'r': v.s.push_back(13); break;
        case 't': v.s.push_back(9); break;
        default:
          if (e >= '0' && e <= '7') {
            int o = e - '0';
            // Takes up to two more octal digits after the first: \101 is 65, the letter A. The
            // mask below keeps the low eight bits, so \777 becomes 255.
            for (int k = 0; k < 2 && p < b.size() && b[p] >= '0' && b[p] <= '7'; ++k) o = o * 8 + (b[p++] - '0');
            v.s.push_back(char(o & 255));
          } else {
            v.s.push_back(e);
          }
      }
    } else {
      v.s.push_back(c);
    }
  }
  return v;
}

// Follows the same steps as dictVal() without storing anything. The two must stay in step, or the
// cursor would end in different places for the same input.
void pdfParser::skipDict() {
  p += 2;
  if (depth >= kMaxDepth) return;
  ++depth;
  for (int step = 0; step < 1048576; ++step) {
    ws();
    if (p >= b.size()) break;
    if (b[p] == '>' && p + 1 < b.size() && b[p + 1] == '>') {
      p += 2;
      break;
    }
    if (b[p] != '/') {
      ++p;
      continue;
    }
    skip();
    skip();
  }
  --depth;
}

void pdfParser::skipString() {
  ++p;
  for (int level = 1; p < b.size() && level >= 1;) {
    char x = b[p++];
    if (x == '(') ++level;
    else if (x == ')') --level;
    else if (x == '\\') {
      if (p >= b.size()) break;
      // Passing one byte after the backslash is enough: it keeps \( and \) out of the level count,
      // and further octal digits or a line feed do not affect the level.
      ++p;
    }
  }
}

void pdfParser::skipArray() {
  ++p;
  if (depth >= kMaxDepth) return;
  ++depth;
  for (;;) {
    ws();
    if (p >= b.size()) break;
    if (b[p] == ']') {
      ++p;
      break;
    }
    skip();
  }
  --depth;
}

void pdfParser::skipWord() {
  std::string_view tok = nameToken();
  int64_t n = 0, g = 0;
  // An integer may begin a reference, so refTail() is tried in order to pass "5 0 R" as one value
  // and not three.
  if (tok != "null" && tok != "true" && tok != "false" && parseInt(tok, &n)) refTail(&g);
}

void pdfParser::skip() {
  ws();
  if (p >= b.size()) return;
  uint8_t c = uint8_t(b[p]);
  if (c == '/') {
    ++p;
    nameToken();
  } else if (c == '<' && p + 1 < b.size() && b[p + 1] == '<') {
    skipDict();
  } else if (c == '<') {
    size_t e = b.find('>', p + 1);
    p = e == std::string_view::npos ? b.size() : e + 1;
  } else if (c == '(') {
    skipString();
  } else if (c == '[') {
    skipArray();
  } else if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}') {
    ++p;
  } else {
    skipWord();
  }
}

namespace {

// Writes fixed notation, without an exponent, and trims it: 0.5 goes from "0.500000" to "0.5", and
// 612 from "612.000000" to "612". A tiny negative that rounds to "-0" is written as "0".
std::string realText(double f) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", f);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  if (s == "-0" || s.empty()) s = "0";
  return s;
}

void writeTo(const pdfVal& v, std::string& out) {
  static const char* hex = "0123456789ABCDEF";
  switch (v.kind) {
    case 'b': out += v.b ? "true" : "false"; break;
    case 'i': out += std::to_string(v.i); break;
    case 'f': out += realText(v.f); break;
    case 's':
      out += '<';
      // Strings go out as hex whatever form they were read in, so parentheses, backslashes and
      // binary bytes need no escaping.
      for (unsigned char c : v.s) out += hex[c >> 4], out += hex[c & 15];
      out += '>';
      break;
    case 'n': out += '/' + v.s; break;
    case 'a':
      out += '[';
      for (size_t i = 0; i < v.arr.size(); ++i) {
        if (i) out += ' ';
        writeTo(v.arr[i], out);
      }
      out += ']';
      break;
    case 'd':
      out += "<<";
      for (const auto& [k, x] : v.d) {
        out += " /" + k + ' ';
        writeTo(x, out);
      }
      out += " >>";
      break;
    case 'r': out += std::to_string(v.num) + ' ' + std::to_string(v.gen) + " R"; break;
    default: out += "null";
  }
}

}  // namespace

std::string writeVal(const pdfVal& v) {
  std::string out;
  writeTo(v, out);
  return out;
}

std::string pdfFile::baseName() const { return hx::baseName(path); }

const re2::RE2& rePDFHeader() {
  static const re2::RE2 re = [] {
    re2::RE2::Options o;
    // Latin-1 makes the pattern match byte by byte; the data is binary and need not be valid
    // UTF-8.
    o.set_encoding(re2::RE2::Options::EncodingLatin1);
    o.set_log_errors(false);
    return re2::RE2("%PDF-(\\d+\\.\\d+)", o);
  }();
  return re;
}

std::string headerVersion(std::string_view data) {
  // The header may stand anywhere in the first 1024 bytes, so leading bytes before it are
  // tolerated. An empty result means that none was found.
  std::string_view head = data.substr(0, 1024);
  re2::StringPiece in(head.data(), head.size()), g;
  if (!re2::RE2::PartialMatch(in, rePDFHeader(), &g)) return "";
  return std::string(g.data(), g.size());
}

// Reads one table and the trailer dictionary after it. The caller must pass an offset inside the
// data.
Result<xrefSection> parseXrefAt(std::string_view data, int64_t off) {
  pdfParser ps{data, size_t(off)};
  if (!ps.lit("xref")) return Error("该位置不是经典 xref 表（可能使用了交叉引用流 / XRefStm）");
  xrefSection sec;
  for (int sub = 0; sub < 4096; ++sub) {
    if (ps.lit("trailer")) break;
    pdfVal first = ps.val(), count = ps.val();
    if (first.kind != 'i' || count.kind != 'i') return Error("xref 子段头无效");
    if (count.i > 4194304 || count.i < 0) return Error("xref 子段过大");
    for (int64_t k = 0; k < count.i && ps.p < data.size(); ++k) {
      pdfVal offv = ps.val();
      ps.val();
      ps.ws();
      std::string_view type = ps.nameToken();
      // Only entries in use with a positive offset are kept. Numbers count up from the
      // subsection's first: under the header "3 2", the entries belong to objects 3 and 4.
      if (type == "n" && offv.kind == 'i' && offv.i > 0) sec.map.emplace(first.i + k, offv.i);
    }
  }
  ps.ws();
  sec.trailer = ps.val();
  if (sec.trailer.kind != 'd') return Error("trailer 字典解析失败");
  return sec;
}

Error parseXrefChain(pdfFile& f) {
  const std::string name = f.baseName();
  // The last "startxref" belongs to the newest update of the file. The 9 added below is the length
  // of that word.
  size_t at = f.data.rfind("startxref");
  if (at == std::string::npos) return Error(name + " 解析失败：未找到 startxref（可能为交叉引用流 PDF 或已损坏）");
  pdfParser ps{f.data, at + 9};
  pdfVal offv = ps.val();
  if (offv.kind != 'i') return Error(name + " 解析失败：startxref 偏移无效");
  int64_t off = offv.i;
  bool haveTrailer = false;
  int count = 0;
  const int64_t len = int64_t(f.data.size());
  // The count limit also ends a chain whose Prev offsets form a loop.
  while (count < 16 && off > 0 && off < len) {
    auto sec = parseXrefAt(f.data, off);
    if (!sec.ok()) {
      // A bad first table fails the load, while a bad older one only ends the chain and keeps what
      // was gathered so far.
      if (count == 0) return Error(name + " 解析失败：" + sec.error().text());
      break;
    }
    // Tables are visited newest first and emplace() never overwrites, so the newest offset wins:
    // if the update puts object 5 at 900 and the older table says 120, 900 stays. The trailer is
    // likewise taken from the first table.
    for (const auto& [n, o] : sec->map) f.objects.emplace(n, o);
    if (!haveTrailer) {
      f.trailer = sec->trailer;
      haveTrailer = true;
    }
    const pdfVal& prev = sec->trailer.get("Prev");
    if (prev.kind != 'i') break;
    off = prev.i;
    ++count;
  }
  if (f.objects.empty() || !haveTrailer) return Error(name + " 解析失败：xref 表为空");
  return {};
}

Result<std::shared_ptr<pdfFile>> loadPDFBytes(std::string data, const std::string& path) {
  if (data.size() < 8) return Error(path + " 不是有效的 PDF 文件（内容过短）");
  auto f = std::make_shared<pdfFile>();
  f->path = path;
  f->data = std::move(data);
  f->version = headerVersion(f->data);
  if (f->version.empty()) return Error(path + " 不是有效的 PDF 文件（缺少 %PDF 头）");
  // Only records that the text occurs somewhere in the bytes; no object is parsed for it.
  f->objStm = f->data.find("/ObjStm") != std::string::npos;
  if (Error st = parseXrefChain(*f)) return st;
  return f;
}

Result<std::shared_ptr<pdfFile>> loadPDF(const std::string& path) {
  std::string data, err;
  if (!ReadFileBytes(path, &data, &err)) return Error("无法读取文件 " + path + ": " + err);
  return loadPDFBytes(std::move(data), path);
}

// Returns the bytes between "obj" and the first "endobj" after it, stream data included. The view
// points into data, so it is valid only while this file lives and data is unchanged.
Result<std::string_view> pdfFile::objRaw(int64_t num) const {
  auto it = objects.find(num);
  const std::string n = std::to_string(num);
  if (it == objects.end() || it->second <= 0 || it->second >= int64_t(data.size()))
    return Error("对象 " + n + " 不存在或偏移无效");
  pdfParser ps{data, size_t(it->second)};
  pdfVal v = ps.val();
  // The number found at the offset must be the one asked for, which catches tables whose offsets
  // are shifted or stale.
  if (v.kind != 'i' || v.i != num) return Error("对象 " + n + " 偏移处内容异常");
  ps.val();
  ps.ws();
  if (std::string_view(data).substr(ps.p, 3) != "obj") return Error("对象 " + n + " 偏移处缺少 obj 关键字");
  size_t start = ps.p + 3;
  size_t end = data.find("endobj", start);
  if (end == std::string::npos) return Error("对象 " + n + " 缺少 endobj");
  return std::string_view(data).substr(start, end - start);
}

Result<pdfVal> pdfFile::objDict(int64_t num) const {
  auto raw = objRaw(num);
  if (!raw.ok()) return raw.error();
  pdfParser ps{*raw};
  ps.ws();
  if (ps.b.substr(ps.p, 2) == "<<") return ps.val();
  // An object that is not a dictionary, such as an array or a number, gives an empty dictionary
  // and no error, so key lookups on it simply find nothing.
  pdfVal empty;
  empty.kind = 'd';
  return empty;
}

long indexOfStreamKeyword(std::string_view b) {
  size_t from = 0;
  for (;;) {
    size_t i = b.find("stream", from);
    if (i == std::string_view::npos) return -1;
    // Demanding white space in front, or the start of the view, keeps the tail of "endstream" from
    // matching.
    if (i == 0 || isWS(uint8_t(b[i - 1]))) return long(i);
    from = i + 1;
  }
}

Result<pdfVal> pdfFile::rootDict() const {
  const pdfVal& root = trailer.get("Root");
  if (root.kind != 'r') return Error("trailer 缺少 /Root 引用");
  auto d = objDict(root.num);
  if (!d.ok()) return Error("读取文档目录失败: " + d.error().text());
  return d;
}

Result<int64_t> pdfFile::pagesRoot() const {
  auto cat = rootDict();
  if (!cat.ok()) return cat.error();
  const pdfVal& pages = cat->get("Pages");
  if (pages.kind != 'r') return Error("文档目录缺少 /Pages");
  return pages.num;
}

namespace {
// Counts visits, not distinct nodes, so a tree that loops back on itself still comes to an end.
constexpr int kMaxVisits = 65536;
}  // namespace

namespace {

// What the page-tree walks need of one node, read once per walk however
// often a looping tree visits it (a node may be its own kid many times over).
struct TreeNode {
  std::string err;  // the node could not be read
  std::string type;
  bool hasKids = false;       // "Kids" is an array
  std::vector<int64_t> kids;  // its reference items, in order
  bool hasBox = false;
  std::vector<double> box;
};

// Needs exactly four numbers; one item of another kind rejects the whole box, and *out is then
// left untouched.
bool boxOf(const pdfVal& d, std::vector<double>* out) {
  const pdfVal& mb = d.get("MediaBox");
  if (mb.kind != 'a' || mb.arr.size() != 4) return false;
  std::vector<double> box;
  for (const pdfVal& x : mb.arr) {
    if (x.kind == 'i') box.push_back(double(x.i));
    else if (x.kind == 'f') box.push_back(x.f);
    else return false;
  }
  *out = std::move(box);
  return true;
}

class TreeCache {
 public:
  explicit TreeCache(const pdfFile& f) : f_(f) {}
  // The returned reference stays valid for the life of the cache: unordered_map does not move its
  // elements when it grows, and nothing is erased. The walks depend on this, since their frames
  // hold pointers to nodes. Read failures are cached too.
  const TreeNode& node(int64_t num) {
    auto it = nodes_.find(num);
    if (it != nodes_.end()) return it->second;
    TreeNode n;
    auto d = f_.objDict(num);
    if (!d.ok()) {
      n.err = d.error().text();
    } else {
      n.type = d->typeName();
      const pdfVal& kids = d->get("Kids");
      n.hasKids = kids.kind == 'a';
      for (const pdfVal& k : kids.arr)
        if (k.kind == 'r') n.kids.push_back(k.num);
      n.hasBox = boxOf(*d, &n.box);
    }
    return nodes_.emplace(num, std::move(n)).first->second;
  }

 private:
  const pdfFile& f_;
  std::unordered_map<int64_t, TreeNode> nodes_;
};

}  // namespace

// Lists page object numbers in document order by a depth-first walk. An unreadable node, a Pages
// node without Kids or too many visits fails the whole call, and a page reached twice is listed
// twice. The explicit stack keeps deep trees off the call stack.
Result<std::vector<int64_t>> pdfFile::pageList() const {
  auto root = pagesRoot();
  if (!root.ok()) return root.error();
  TreeCache cache(*this);
  std::vector<int64_t> pages;
  struct Frame {
    const TreeNode* node;
    size_t next;
  };
  std::vector<Frame> stack;
  int visits = 0;
  auto visit = [&](int64_t num) -> Error {
    if (++visits > kMaxVisits) return Error("页树过大");
    const TreeNode& n = cache.node(num);
    if (!n.err.empty()) return Error(n.err);
    if (n.type == "Page") {
      pages.push_back(num);
    } else if (n.type == "Pages") {
      if (!n.hasKids) return Error("Pages 节点缺少 /Kids");
      stack.push_back({&n, 0});
    }
    return {};
  };
  if (Error st = visit(*root)) return st;
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next >= top.node->kids.size()) {
      stack.pop_back();
      continue;
    }
    // The position is advanced before visit(), which may push a frame and reallocate the stack,
    // leaving top dangling.
    int64_t kid = top.node->kids[top.next++];
    if (Error st = visit(kid)) return st;
  }
  if (pages.empty()) return Error("未找到任何页面");
  return pages;
}

// Unlike pageList(), this skips nodes it cannot read and returns what it has when a limit is hit.
// Pages with no box add nothing, so the result can be shorter than the page list and must not be
// matched to it by index.
std::vector<std::vector<double>> pdfFile::mediaboxes() const {
  std::vector<std::vector<double>> out;
  auto root = pagesRoot();
  if (!root.ok()) return out;
  TreeCache cache(*this);
  struct Frame {
    const TreeNode* node;
    size_t next;
    const std::vector<double>* box;  // the effective box handed to the kids, nullptr for none
  };
  std::vector<Frame> stack;
  int visits = 0;
  auto visit = [&](int64_t num, const std::vector<double>* inherited) {
    if (++visits > kMaxVisits) return;
    const TreeNode& n = cache.node(num);
    if (!n.err.empty()) return;
    // A node's own box overrides the inherited one: under a Pages box of 0 0 612 792, a page
    // without a box reports that one. The pointers refer to boxes in the cache, which outlives the
    // stack's use.
    const std::vector<double>* eff = n.hasBox ? &n.box : inherited;
    if (n.type == "Page") {
      if (eff) out.push_back(*eff);
    } else if (n.type == "Pages" && n.hasKids) {
      stack.push_back({&n, 0, eff});
    }
  };
  visit(*root, nullptr);
  while (!stack.empty() && visits <= kMaxVisits) {
    Frame& top = stack.back();
    if (top.next >= top.node->kids.size()) {
      stack.pop_back();
      continue;
    }
    int64_t kid = top.node->kids[top.next++];
    const std::vector<double>* box = top.box;
    visit(kid, box);
  }
  return out;
}

}  // namespace hx::pdf
