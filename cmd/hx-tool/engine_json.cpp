// JSON checking, re-indenting and minifying, all driven by one byte-at-a-time
// scanner. The scanner reports failures in the same words and at the same
// byte as the JSON reader whose messages our users and scripts already know,
// so that the reason table below can map them to Chinese reasons and the
// position rule can point at the offending character.
#include <string>
#include <vector>

#include "engine.h"
#include "frame/unicode.h"

namespace hx::tool {
namespace {

enum Op {
  kContinue,      // uninteresting byte
  kBeginLiteral,  // end implied by the next result != kContinue
  kBeginObject,
  kObjectKey,
  kObjectValue,
  kEndObject,
  kBeginArray,
  kArrayValue,
  kEndArray,
  kSkipSpace,
  kEnd,  // top-level value ended before this byte
  kError,
};

enum Parse { kParseObjectKey, kParseObjectValue, kParseArrayValue };

constexpr std::size_t kMaxDepth = 10000;

bool IsJsonSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool IsHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

struct Failure {
  std::string message;     // the reader's words
  std::size_t offset = 0;  // just past the failing byte
  std::size_t at = 0;      // index of the failing byte
  bool trailing = false;   // a complete value was followed by more than white space
  bool eof = false;        // the text ended inside the value
};

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Feeds byte i; returns the scan op.
  Op Step(std::size_t i) {
    bytes_ = i + 1;
    return (this->*step_)(static_cast<unsigned char>(text_[i]));
  }

  // Ends the input; kError with failure() filled when the value is unfinished.
  Op Eof() {
    if (failed_) return kError;
    if (endTop_) return kEnd;
    // A number or literal at the very end finishes on an implied space; any
    // other state means the text stopped inside a value.
    (this->*step_)(' ');
    if (endTop_ && !failed_) return kEnd;
    failed_ = true;
    fail_ = Failure{"unexpected end of JSON input", text_.size(), text_.size(), false, true};
    return kError;
  }

  bool endTop() const { return endTop_; }
  const Failure& failure() const { return fail_; }

 private:
  using State = Op (Scanner::*)(unsigned char);

  Op Error(unsigned char c, const char* context) {
    step_ = &Scanner::StateError;
    failed_ = true;
    fail_.offset = bytes_;
    fail_.at = bytes_ - 1;
    fail_.trailing = endTop_;
    fail_.message = "invalid character " + QuoteChar(bytes_ - 1, c) + " " + context;
    return kError;
  }

  // The character in single quotes as the reader names it: ' and " plainly,
  // control characters as escapes. A non-ASCII byte names the character of
  // the input that starts there.
  std::string QuoteChar(std::size_t at, unsigned char c) const {
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    // The double-quoted form with single quotes in place of the double ones.
    std::string q =
        c >= 0x80 ? Quote(Utf8(DecodeUtf8(text_.substr(at)).cp)) : Quote(std::string(1, static_cast<char>(c)));
    q.front() = '\'';
    q.back() = '\'';
    return q;
  }

  Op Push(unsigned char c, Parse p, Op success) {
    parse_.push_back(p);
    if (parse_.size() <= kMaxDepth) return success;
    return Error(c, "exceeded max depth");
  }

  void Pop() {
    parse_.pop_back();
    if (parse_.empty()) {
      step_ = &Scanner::StateEndTop;
      endTop_ = true;
    } else {
      step_ = &Scanner::StateEndValue;
    }
  }

  Op StateBeginValueOrEmpty(unsigned char c) {
    if (IsJsonSpace(c)) return kSkipSpace;
    if (c == ']') return StateEndValue(c);
    return StateBeginValue(c);
  }

  Op StateBeginValue(unsigned char c) {
    if (IsJsonSpace(c)) return kSkipSpace;
    switch (c) {
      case '{': step_ = &Scanner::StateBeginStringOrEmpty; return Push(c, kParseObjectKey, kBeginObject);
      case '[': step_ = &Scanner::StateBeginValueOrEmpty; return Push(c, kParseArrayValue, kBeginArray);
      case '"': step_ = &Scanner::StateInString; return kBeginLiteral;
      case '-': step_ = &Scanner::StateNeg; return kBeginLiteral;
      case '0': step_ = &Scanner::State0; return kBeginLiteral;
      case 't': step_ = &Scanner::StateT; return kBeginLiteral;
      case 'f': step_ = &Scanner::StateF; return kBeginLiteral;
      case 'n': step_ = &Scanner::StateN; return kBeginLiteral;
      default: break;
    }
    if (c >= '1' && c <= '9') {
      step_ = &Scanner::State1;
      return kBeginLiteral;
    }
    return Error(c, "looking for beginning of value");
  }

  Op StateBeginStringOrEmpty(unsigned char c) {
    if (IsJsonSpace(c)) return kSkipSpace;
    if (c == '}') {
      parse_.back() = kParseObjectValue;
      return StateEndValue(c);
    }
    return StateBeginString(c);
  }

  Op StateBeginString(unsigned char c) {
    if (IsJsonSpace(c)) return kSkipSpace;
    if (c == '"') {
      step_ = &Scanner::StateInString;
      return kBeginLiteral;
    }
    return Error(c, "looking for beginning of object key string");
  }

  Op StateEndValue(unsigned char c) {
    if (parse_.empty()) {
      step_ = &Scanner::StateEndTop;
      endTop_ = true;
      return StateEndTop(c);
    }
    if (IsJsonSpace(c)) {
      step_ = &Scanner::StateEndValue;
      return kSkipSpace;
    }
    switch (parse_.back()) {
      case kParseObjectKey:
        if (c == ':') {
          parse_.back() = kParseObjectValue;
          step_ = &Scanner::StateBeginValue;
          return kObjectKey;
        }
        return Error(c, "after object key");
      case kParseObjectValue:
        if (c == ',') {
          parse_.back() = kParseObjectKey;
          step_ = &Scanner::StateBeginString;
          return kObjectValue;
        }
        if (c == '}') {
          Pop();
          return kEndObject;
        }
        return Error(c, "after object key:value pair");
      case kParseArrayValue:
        if (c == ',') {
          step_ = &Scanner::StateBeginValue;
          return kArrayValue;
        }
        if (c == ']') {
          Pop();
          return kEndArray;
        }
        return Error(c, "after array element");
    }
    return Error(c, "");
  }

  Op StateEndTop(unsigned char c) {
    if (!IsJsonSpace(c)) return Error(c, "after top-level value");
    return kEnd;
  }

  Op StateInString(unsigned char c) {
    if (c == '"') {
      step_ = &Scanner::StateEndValue;
      return kContinue;
    }
    if (c == '\\') {
      step_ = &Scanner::StateInStringEsc;
      return kContinue;
    }
    if (c < 0x20) return Error(c, "in string literal");
    return kContinue;
  }

  Op StateInStringEsc(unsigned char c) {
    switch (c) {
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
      case '\\':
      case '/':
      case '"': step_ = &Scanner::StateInString; return kContinue;
      case 'u':
        step_ = &Scanner::StateInStringEscU;
        hexLeft_ = 4;
        return kContinue;
      default: return Error(c, "in string escape code");
    }
  }

  Op StateInStringEscU(unsigned char c) {
    if (!IsHex(c)) return Error(c, "in \\u hexadecimal character escape");
    if (--hexLeft_ == 0) step_ = &Scanner::StateInString;
    return kContinue;
  }

  Op StateNeg(unsigned char c) {
    if (c == '0') {
      step_ = &Scanner::State0;
      return kContinue;
    }
    if (c >= '1' && c <= '9') {
      step_ = &Scanner::State1;
      return kContinue;
    }
    return Error(c, "in numeric literal");
  }

  Op State1(unsigned char c) {
    if (c >= '0' && c <= '9') return kContinue;
    return State0(c);
  }

  Op State0(unsigned char c) {
    if (c == '.') {
      step_ = &Scanner::StateDot;
      return kContinue;
    }
    if (c == 'e' || c == 'E') {
      step_ = &Scanner::StateE;
      return kContinue;
    }
    return StateEndValue(c);
  }

  Op StateDot(unsigned char c) {
    if (c >= '0' && c <= '9') {
      step_ = &Scanner::StateDot0;
      return kContinue;
    }
    return Error(c, "after decimal point in numeric literal");
  }

  Op StateDot0(unsigned char c) {
    if (c >= '0' && c <= '9') return kContinue;
    if (c == 'e' || c == 'E') {
      step_ = &Scanner::StateE;
      return kContinue;
    }
    return StateEndValue(c);
  }

  Op StateE(unsigned char c) {
    if (c == '+' || c == '-') {
      step_ = &Scanner::StateESign;
      return kContinue;
    }
    return StateESign(c);
  }

  Op StateESign(unsigned char c) {
    if (c >= '0' && c <= '9') {
      step_ = &Scanner::StateE0;
      return kContinue;
    }
    return Error(c, "in exponent of numeric literal");
  }

  Op StateE0(unsigned char c) {
    if (c >= '0' && c <= '9') return kContinue;
    return StateEndValue(c);
  }

  // true, false and null: the rest of the word is checked letter by letter.
  Op Literal(unsigned char c) {
    if (c == literal_[0]) {
      ++literal_;
      if (*literal_ == '\0') step_ = &Scanner::StateEndValue;
      return kContinue;
    }
    std::string context = std::string("in literal ") + word_ + " (expecting '" + literal_[0] + "')";
    return Error(c, context.c_str());
  }
  Op StartLiteral(unsigned char c, const char* word) {
    word_ = word;
    literal_ = word + 1;
    step_ = &Scanner::Literal;
    return Literal(c);
  }
  Op StateT(unsigned char c) { return StartLiteral(c, "true"); }
  Op StateF(unsigned char c) { return StartLiteral(c, "false"); }
  Op StateN(unsigned char c) { return StartLiteral(c, "null"); }

  Op StateError(unsigned char) { return kError; }

  std::string_view text_;
  State step_ = &Scanner::StateBeginValue;
  std::vector<Parse> parse_;
  std::size_t bytes_ = 0;
  int hexLeft_ = 0;
  const char* word_ = "";
  const char* literal_ = "";
  bool endTop_ = false;
  bool failed_ = false;
  Failure fail_;
};

// Runs the scanner over the whole text; nullopt when it is one value and white space.
std::optional<Failure> Scan(std::string_view text) {
  Scanner s(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (s.Step(i) == kError) return s.failure();
  }
  if (s.Eof() == kError) return s.failure();
  return std::nullopt;
}

// The lead character: what follows "invalid character '" in the reader's
// message, or the escaped letter when that is a backslash escape. Bytes
// outside ASCII name the input's own character.
std::string LeadChar(std::string_view text, const Failure& f) {
  constexpr std::string_view kMark = "invalid character '";
  auto pos = f.message.find(kMark);
  if (pos == std::string::npos || f.eof) return "";
  if (f.at < text.size() && static_cast<unsigned char>(text[f.at]) >= 0x80) {
    return Utf8(DecodeUtf8(text.substr(f.at)).cp);
  }
  std::size_t i = pos + kMark.size();
  if (i >= f.message.size()) return "";
  if (f.message[i] == '\\' && i + 1 < f.message.size()) ++i;
  return std::string(1, f.message[i]);
}

struct ReasonRow {
  const char* fragment;
  bool lead;
  const char* reason;
};

constexpr ReasonRow kReasons[] = {
    {"unexpected end of JSON input", false, "JSON 在这里意外结束（内容不完整，引号或括号没有闭合）"},
    {"looking for beginning of object key string", true, "应为对象键名（用双引号括起来的字符串）"},
    {"looking for beginning of value", true, "应为 JSON 值（对象、数组、字符串、数字、true/false/null）"},
    {"after object key:value pair", true, "对象成员之间缺少逗号（,）"},
    {"after object key", true, "对象键名后应为冒号（:）"},
    {"after array element", true, "数组元素之间缺少逗号（,）"},
    {"in string escape code", true, "字符串转义不合法（反斜杠后应为 \" \\ / b f n r t u）"},
    {"hexadecimal character escape", true, "\\u 后应跟 4 位十六进制数字"},
    {"in string literal", true, "字符串里有未转义的控制字符"},
    {"in literal", true, "字面量拼写不完整（true / false / null）"},
};

std::string PositionedMessage(std::string_view text, const Failure& f) {
  std::size_t off = f.offset > text.size() ? text.size() : f.offset;
  std::string_view before = text.substr(0, off);
  std::size_t line = 1;
  for (char ch : before) line += ch == '\n';
  auto lf = before.rfind('\n');
  std::size_t col = RuneCount(lf == std::string_view::npos ? before : before.substr(lf + 1));

  std::string reason;
  for (const ReasonRow& row : kReasons) {
    if (f.message.find(row.fragment) == std::string::npos) continue;
    if (row.lead) {
      std::string ch = LeadChar(text, f);
      if (!ch.empty()) reason = "字符「" + ch + "」处";
    }
    reason += row.reason;
    break;
  }
  if (reason.empty()) reason = "JSON 语法错误：" + f.message;
  return "JSON 非法：第 " + std::to_string(line) + " 行第 " + std::to_string(col) + " 列附近，" + reason;
}

template <class Out>
void AppendNewline(Out& out, const std::string& indent, int depth) {
  out += '\n';
  for (int i = 0; i < depth; ++i) out += indent;
}

// Counts what the appends of a pass would add: the formatted text of a large
// document is measured first and then written into a string of its final
// size, instead of growing through copies of several times the input.
struct Tally {
  std::size_t n = 0;
  void operator+=(char) { ++n; }
  void operator+=(std::string_view s) { n += s.size(); }
  std::size_t size() const { return n; }
};

bool BlankText(std::string_view text) { return TrimSpace(text).empty(); }

}  // namespace

Error jsonValidate(std::string_view text) {
  if (BlankText(text)) return Error{"输入为空"};
  std::optional<Failure> f = Scan(text);
  if (!f) return {};
  if (f->trailing) return Error{"JSON 非法：JSON 解析完成，但后面存在多余内容"};
  return Error{PositionedMessage(text, *f)};
}

// One pass of the formatter over validated text; the failure text, or "".
template <class Out>
std::string formatPass(std::string_view text, const std::string& indent, std::size_t limit, Out& out) {
  Scanner s(text);
  bool needIndent = false;
  int depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Op v = s.Step(i);
    if (v == kSkipSpace) continue;
    if (v == kError) break;
    if (needIndent && v != kEndObject && v != kEndArray) {
      needIndent = false;
      ++depth;
      AppendNewline(out, indent, depth);
      if (out.size() > limit) return kFormattedTooLarge;
    }
    if (v == kContinue) {
      out += c;
      continue;
    }
    switch (c) {
      case '{':
      case '[':
        // The line break waits for the first member, so that an empty
        // object or array stays {} or [].
        needIndent = true;
        out += c;
        break;
      case ',':
        out += c;
        AppendNewline(out, indent, depth);
        // Indentation grows with depth times members: a 20 KB nest of
        // brackets would otherwise format to hundreds of megabytes.
        if (out.size() > limit) return kFormattedTooLarge;
        break;
      case ':': out += ": "; break;
      case '}':
      case ']':
        if (needIndent) {
          needIndent = false;
        } else {
          --depth;
          AppendNewline(out, indent, depth);
          if (out.size() > limit) return kFormattedTooLarge;
        }
        out += c;
        break;
      default: out += c;  // a literal's first byte, or white space after the value
    }
  }
  if (s.Eof() == kError) return "JSON 格式化失败：" + s.failure().message;
  return "";
}

Result<std::string> jsonFormat(std::string_view text, int64_t indentWidth, std::size_t limit) {
  if (BlankText(text)) return Error{"输入为空"};
  if (Error v = jsonValidate(text)) return v;
  if (indentWidth != 2 && indentWidth != 4) indentWidth = 2;
  const std::string indent(static_cast<std::size_t>(indentWidth), ' ');

  // Measured first: the result is refused before any of it is allocated.
  Tally size;
  if (std::string err = formatPass(text, indent, limit, size); !err.empty()) return Error{err};
  if (size.n > limit) return Error{kFormattedTooLarge};  // the pass stops early only at line breaks
  std::string out;
  out.reserve(size.n);
  if (std::string err = formatPass(text, indent, limit, out); !err.empty()) return Error{err};
  return out;
}

Result<std::string> jsonMinify(std::string_view text) {
  if (BlankText(text)) return Error{"输入为空"};
  if (Error v = jsonValidate(text)) return v;
  std::string out;
  out.reserve(text.size());
  Scanner s(text);
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    Op v = s.Step(i);
    if (v >= kSkipSpace) {
      if (v == kError) break;
      out.append(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (s.Eof() == kError) return Error{"JSON 压缩失败：" + s.failure().message};
  if (start < text.size()) out.append(text.substr(start));
  return out;
}

}  // namespace hx::tool
