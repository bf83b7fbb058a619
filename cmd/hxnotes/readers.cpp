/*
 * Turns the bytes of imported documents into plain text or Markdown, wholly in memory. A .docx is
 * opened as a zip and the paragraphs of its main part are cut out with regular expressions; an
 * .enex is parsed into an XmlNode tree, and the content of its notes then goes through the HTML
 * conversion. The XML reader is a recursive descent over one cursor that only moves forward, and
 * its first failure ends the parse with a message placed by that cursor. Both text paths strip
 * tags before they decode entities, so escaped angle brackets in the text survive.
 */
#include "readers.h"

#include <re2/re2.h>

#include "frame/html_entities.h"
#include "frame/text.h"
#include "frame/utf8.h"
#include "frame/archive/zip_read.h"
#include "markdown.h"

namespace hx::notes {
namespace {

// The compiled pattern is never freed, so call this only to initialise a function-level static, as
// the callers here do; each pattern is then compiled once and lives as long as the process. A
// pattern that does not compile is a programming error and aborts.
const RE2& Re(const char* pattern) {
  auto* r = new RE2(pattern);
  if (!r->ok()) std::abort();
  return *r;
}

std::string rep(std::string s, const RE2& re, std::string_view with) {
  RE2::GlobalReplace(&s, re, with);
  return s;
}

// ---- XML ----

class Xml {
 public:
  // Holds a view, not a copy: the document's bytes must outlive the reader.
  explicit Xml(std::string_view d) : d_(d) {}

  // Reads the prolog, the one root element and whatever follows it. Declarations and comments may
  // stand on either side of the root, but a second element or stray text falls to the last branch,
  // where seenRoot picks the message.
  bool Document(XmlNode* root, std::string* err) {
    bool seenRoot = false;
    while (true) {
      SkipSpace();
      if (p_ >= d_.size()) break;
      // The longer openings are tested before the bare "<", which would match them all.
      if (Starts("<?")) {
        if (!SkipPast("?>")) return Fail("unexpected EOF", err);
      } else if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail("unexpected EOF", err);
      } else if (Starts("<!DOCTYPE")) {
        if (!Doctype(err)) return false;
      } else if (Starts("<") && !seenRoot) {
        if (!Element(root, 0, err)) return false;
        seenRoot = true;
      } else {
        return Fail(seenRoot ? "extra data after the root element" : "expected an element", err);
      }
    }
    if (!seenRoot) return Fail("unexpected EOF", err);
    return true;
  }

 private:
  bool Fail(std::string_view msg, std::string* err) {
    int line = 1;
    for (size_t i = 0; i < p_ && i < d_.size(); ++i) line += d_[i] == '\n';
    *err = Format("XML syntax error on line %d: %s", line, msg);
    return false;
  }
  // substr throws when p_ lies past the end, so any code that moves the cursor must leave it at or
  // before d_.size().
  bool Starts(std::string_view s) const { return d_.substr(p_, s.size()) == s; }
  // Moves to just after the next s; when there is none the cursor stays, and the error line points
  // to where the construct began.
  bool SkipPast(std::string_view s) {
    size_t k = d_.find(s, p_);
    if (k == std::string_view::npos) return false;
    p_ = k + s.size();
    return true;
  }
  void SkipSpace() {
    while (p_ < d_.size() && (d_[p_] == ' ' || d_[p_] == '\t' || d_[p_] == '\r' || d_[p_] == '\n')) ++p_;
  }
  // Works on bytes: anything from 0x80 up is taken as part of a name, which lets multi-byte UTF-8
  // letters through without decoding them. The casts matter because isalnum is undefined for a
  // negative char.
  static bool NameChar(char c) {
    return (unsigned char)c >= 0x80 || isalnum((unsigned char)c) || c == '_' || c == ':' || c == '-' || c == '.';
  }
  bool Name(std::string* out) {
    size_t s = p_;
    while (p_ < d_.size() && NameChar(d_[p_])) ++p_;
    // A digit, "-" or "." may stand inside a name but not begin it. The output is written only on
    // success.
    if (p_ == s || isdigit((unsigned char)d_[s]) || d_[s] == '-' || d_[s] == '.') return false;
    *out = std::string(d_.substr(s, p_ - s));
    return true;
  }
  // A declaration that names its DTD is read past; an internal subset (where
  // entities would be declared) is refused.
  bool Doctype(std::string* err) {
    // Steps over the nine characters of "<!DOCTYPE", which the caller has already matched.
    p_ += 9;
    // Inside a quoted identifier ">" and "[" are plain characters, so the open quote is remembered
    // until the same one closes it.
    char quote = 0;
    for (; p_ < d_.size(); ++p_) {
      char c = d_[p_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        return Fail("internal DTD subset not supported", err);
      } else if (c == '>') {
        ++p_;
        return true;
      }
    }
    return Fail("unexpected EOF", err);
  }
  // Character data up to the next "<", references decoded.
  bool Text(std::string* out, char stop, std::string* err) {
    // Serves element text with stop "<" and attribute values with their opening quote. It stops on
    // the stop character without consuming it, and running out of data also returns true, so the
    // caller must check the cursor to tell the two apart.
    while (p_ < d_.size() && d_[p_] != stop) {
      char c = d_[p_];
      if (stop != '<' && c == '<') return Fail("unescaped < inside quoted string", err);
      if (c == '&') {
        size_t semi = d_.find(';', p_);
        // The semicolon may lie at most 12 bytes after the ampersand, which also refuses a bare
        // "&" far ahead of an unrelated semicolon. The longest code point still fits: in
        // "&#x10FFFF;" the distance is 9.
        if (semi == std::string_view::npos || semi - p_ > 12) return Fail("invalid character entity &", err);
        std::string_view ent = d_.substr(p_ + 1, semi - p_ - 1);
        if (ent == "lt") *out += '<';
        else if (ent == "gt") *out += '>';
        else if (ent == "amp") *out += '&';
        else if (ent == "apos") *out += '\'';
        else if (ent == "quot") *out += '"';
        else if (ent.size() > 1 && ent[0] == '#') {
          uint32_t v = 0;
          // Only a lower-case x marks hexadecimal; in "&#X41;" the X is read as a digit and
          // refused.
          bool hex = ent[1] == 'x';
          std::string_view digits = ent.substr(hex ? 2 : 1);
          if (digits.empty()) return Fail("invalid character entity &" + std::string(ent) + ";", err);
          for (char h : digits) {
            int dv = isdigit((unsigned char)h)           ? h - '0'
                     : hex && isxdigit((unsigned char)h) ? (tolower(h) - 'a' + 10)
                                                         : -1;
            // The range is tested before each multiplication, so v is at most 0x10FFFF * 16 + 15
            // afterwards and cannot wrap around 32 bits, however many digits follow. For "&#65;" v
            // goes 6, then 65, and "A" is appended.
            if (dv < 0 || v > 0x10FFFF) return Fail("invalid character entity &" + std::string(ent) + ";", err);
            v = v * (hex ? 16 : 10) + uint32_t(dv);
          }
          // The loop can still end one digit too high, as with x110000, so the result is checked
          // again. Zero and the surrogate range are not characters and are refused too.
          if (v == 0 || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF))
            return Fail("invalid character entity &" + std::string(ent) + ";", err);
          AppendRune(*out, char32_t(v));
        } else {
          return Fail("invalid character entity &" + std::string(ent) + ";", err);
        }
        // Resumes after the semicolon, so decoded text is not scanned again: "&amp;lt;" becomes
        // the four characters "&lt;", not "<".
        p_ = semi + 1;
        continue;
      }
      *out += c;
      ++p_;
    }
    return true;
  }
  // Called with the cursor on "<" and returns true with it just past the element's end. The name,
  // direct text and children go into node, which the caller supplies empty.
  bool Element(XmlNode* node, int depth, std::string* err) {
    // Nested elements recurse, so this limit bounds the stack a deeply nested document can use.
    if (depth > 256) return Fail("elements nested too deeply", err);
    ++p_;  // "<"
    if (!Name(&node->name)) return Fail("invalid tag name", err);
    while (true) {
      SkipSpace();
      if (p_ >= d_.size()) return Fail("unexpected EOF", err);
      if (Starts("/>")) {
        p_ += 2;
        return true;
      }
      if (d_[p_] == '>') {
        ++p_;
        break;
      }
      // Attributes are checked for form and then dropped; XmlNode has no place for them.
      std::string attr, val;
      if (!Name(&attr)) return Fail("expected attribute name in element", err);
      SkipSpace();
      if (p_ >= d_.size() || d_[p_] != '=') return Fail("unquoted or missing attribute value in element", err);
      ++p_;
      SkipSpace();
      if (p_ >= d_.size() || (d_[p_] != '"' && d_[p_] != '\''))
        return Fail("unquoted or missing attribute value in element", err);
      char q = d_[p_++];
      if (!Text(&val, q, err)) return false;
      // Text also returns true at the end of the data, so a value whose closing quote is missing
      // is caught here.
      if (p_ >= d_.size()) return Fail("unexpected EOF", err);
      ++p_;
    }
    while (true) {
      // Text appends, so the pieces around child elements run together: "a<b>x</b>c" leaves "ac"
      // here and "x" in the child.
      if (!Text(&node->text, '<', err)) return false;
      if (p_ >= d_.size()) return Fail("unexpected EOF", err);
      if (Starts("</")) {
        p_ += 2;
        std::string end;
        if (!Name(&end)) return Fail("invalid tag name", err);
        SkipSpace();
        if (p_ >= d_.size() || d_[p_] != '>') return Fail("invalid characters between </" + end + " and >", err);
        ++p_;
        if (end != node->name) return Fail("element <" + node->name + "> closed by </" + end + ">", err);
        return true;
      }
      // CDATA and comments must be tested before the general "<!" below, which refuses everything
      // else of that form. CDATA content is copied as it stands, with no references decoded; 9 is
      // the length of "<![CDATA[".
      if (Starts("<![CDATA[")) {
        size_t e = d_.find("]]>", p_ + 9);
        if (e == std::string_view::npos) return Fail("unexpected EOF in CDATA section", err);
        node->text.append(d_.substr(p_ + 9, e - p_ - 9));
        p_ = e + 3;
      } else if (Starts("<!--")) {
        if (!SkipPast("-->")) return Fail("unexpected EOF", err);
      } else if (Starts("<?")) {
        if (!SkipPast("?>")) return Fail("unexpected EOF", err);
      } else if (Starts("<!")) {
        return Fail("unexpected <! inside element", err);
      } else {
        // The reference to the new child stays valid through the recursion, because the call grows
        // only the child's own vector, not this one.
        node->children.emplace_back();
        if (!Element(&node->children.back(), depth + 1, err)) return false;
      }
    }
  }

  std::string_view d_;
  size_t p_ = 0;
};

}  // namespace

// Checks the whole input for UTF-8 first, so the reader can work on bytes and pass anything above
// 0x7F through unchanged. Nodes are appended to root, so give it a fresh one.
bool parseXml(std::string_view doc, XmlNode* root, std::string* err) {
  char32_t r;
  for (size_t i = 0; i < doc.size();) {
    size_t n = DecodeRune(doc, i, r);
    if (!n) {
      *err = "XML syntax error: invalid UTF-8";
      return false;
    }
    i += n;
  }
  return Xml(doc).Document(root, err);
}

Error docxToText(std::string_view bytes, std::string* text) {
  archive::MemorySource src(bytes);
  std::vector<archive::ZipEntry> entries;
  std::string xml, err;
  if (!archive::readCentral(src, &entries, &err)) return "不是有效的 docx 文件";
  // Points into entries, which must not change while doc is in use.
  const archive::ZipEntry* doc = nullptr;
  for (const archive::ZipEntry& e : entries)
    if (e.raw == "word/document.xml") {
      doc = &e;
      break;
    }
  if (!doc) return "docx 中缺少 word/document.xml";
  // The document part is bounded like any other archive entry.
  bool cut = false;
  archive::MemberReader reader;
  // The limit of 64 MiB applies to the unpacked size; a part that is cut there is refused rather
  // than imported in half.
  if (!archive::readMember(reader, src, *doc, uint64_t(64) << 20, &xml, &cut, &err)) return err;
  if (cut) return "docx 中 word/document.xml 过大";
  // After "<w:p" the pattern wants ">" or white space, so that "<w:pPr>" is not taken for a
  // paragraph. (?s) lets a paragraph span lines, and the lazy body stops at the first closing tag.
  static const RE2& para = Re(R"((?s)<w:p(?:>|\s[^>]*>)(.*?)</w:p>)");
  static const RE2& br = Re(R"((?i)<w:br\s*/?>)");
  static const RE2& tag = Re(R"(<[^>]*>)");
  re2::StringPiece in(xml);
  std::string inner, out;
  while (RE2::FindAndConsume(&in, para, &inner)) {
    // Line breaks and tabs are themselves tags, so they are turned into characters before the
    // remaining tags are removed. Unescaping comes last: "&lt;b&gt;" typed in the document ends as
    // "<b>" instead of being stripped as a tag.
    std::string p = rep(inner, br, "\n");
    p = replaceAll(p, "<w:tab/>", "\t");
    p = rep(p, tag, "");
    out += std::string(TrimSpace(HtmlUnescape(p))) + "\n\n";
  }
  *text = std::string(TrimSpace(out));
  return "";
}

Error parseEnex(std::string_view bytes, std::vector<EnexNote>* notes) {
  // The XML reader would refuse a byte order mark as text in front of the root, so it is removed
  // first.
  if (bytes.size() > 2 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  XmlNode root;
  std::string err;
  if (!parseXml(bytes, &root, &err)) return "不是有效的 enex 文件: " + err;
  // Cleared only once the document has parsed, so after a parse error the caller's list is as it
  // was.
  notes->clear();
  for (const XmlNode& n : root.children) {
    if (n.name != "note") continue;
    EnexNote e;
    // Should a note repeat a title or content element, the last one counts. Only text directly
    // inside content is used, CDATA included.
    for (const XmlNode& c : n.children) {
      if (c.name == "title") e.title = c.text;
      if (c.name == "content") e.content = c.text;
    }
    e.title = std::string(TrimSpace(e.title));
    e.content = htmlToMarkdown(e.content);
    notes->push_back(std::move(e));
  }
  if (notes->empty()) return "enex 中没有找到笔记";
  return "";
}

// A chain of replacements whose order matters: specific tags first, then the general tag stripper,
// then entities, then blank lines. For example "<div><b>Hi</b> &lt;x&gt;</div>" becomes "**Hi**
// <x>".
std::string htmlToMarkdown(std::string_view html) {
  static const RE2& todoOn = Re(R"((?i)<en-todo[^>]*checked\s*=\s*(?:"true"|'true'|true)[^>]*>)");
  static const RE2& todo = Re(R"((?i)<en-todo[^>]*>)");
  static const RE2& media = Re(R"((?i)<en-media[^>]*/?>)");
  // The name must be followed by white space or ">", which keeps "<br>", "<body>" and
  // "<blockquote>" from being read as bold; the italic pattern keeps "<img>" out in the same way.
  static const RE2& bOpen = Re(R"((?i)<(?:b|strong)(?:\s[^>]*)?>)");
  static const RE2& bClose = Re(R"((?i)</(?:b|strong)>)");
  static const RE2& iOpen = Re(R"((?i)<(?:i|em)(?:\s[^>]*)?>)");
  static const RE2& iClose = Re(R"((?i)</(?:i|em)>)");
  static const RE2& br = Re(R"((?i)<br\s*/?>)");
  static const RE2& blockClose = Re(R"((?i)</(?:p|div|en-note|li|h[1-6]|tr|blockquote|pre|table)>)");
  static const RE2& blockOpen = Re(R"((?i)<(?:p|div|en-note|li|h[1-6]|tr|blockquote|pre|table)[^>]*>)");
  static const RE2& tag = Re(R"(<[^>]*>)");
  std::string s = crlfToLf(html);
  s = rep(s, todoOn, "☑ ");
  s = rep(s, todo, "☐ ");
  s = rep(s, media, "\n[附件已省略]\n");
  s = rep(s, bOpen, "**");
  s = rep(s, bClose, "**");
  s = rep(s, iOpen, "*");
  s = rep(s, iClose, "*");
  s = rep(s, br, "\n");
  // Opening and closing block tags both become newlines, so neighbouring blocks leave runs of
  // them, which collapseBlankRuns and the final trim tidy up.
  s = rep(s, blockClose, "\n");
  s = rep(s, blockOpen, "\n");
  s = rep(s, tag, "");
  s = HtmlUnescape(s);
  s = collapseBlankRuns(s);
  return std::string(TrimSpace(s));
}

}  // namespace hx::notes
