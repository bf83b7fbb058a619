/*
 * Converts Markdown to plain text or to a stand-alone HTML page, and turns titles into file names
 * and front matter. Both conversions drop the CR of each CR LF, split at LF and classify one line
 * at a time with the shared patterns, which are built on first use. Inline marks are then
 * rewritten by a fixed chain of replacements whose order matters. For HTML, mdBody gathers
 * neighbouring lines of one kind into a block, and fillPage puts the finished body into the page
 * template.
 */
#include "markdown.h"

#include <re2/re2.h>

#include "frame/html_entities.h"
#include "frame/json.h"
#include "frame/pathsafe.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::notes {
namespace {

// Compiled once; a pattern that does not compile stops the process at start.
const RE2& Re(const char* pattern) {
  // Callers pass literals, one RE2 per call site through their own static.
  auto* r = new RE2(pattern);
  if (!r->ok()) std::abort();
  return *r;
}

// Group 1 is the alternative text, which may be empty, and group 2 the address, which runs to the
// first closing parenthesis.
const RE2& reImage() {
  static const RE2& r = Re(R"(!\[([^\]]*)\]\(([^)]*)\))");
  return r;
}
// Needs at least one character of text. It would also match an image from its "[" on, so images
// have to be replaced before links.
const RE2& reLink() {
  static const RE2& r = Re(R"(\[([^\]]+)\]\(([^)]*)\))");
  return r;
}
const RE2& reCode() {
  static const RE2& r = Re(R"(`([^`]*)`)");
  return r;
}
// Only one of the two groups takes part in a match and the other is empty, so rewrites use "\1\2"
// to get whichever was found.
const RE2& reBold() {
  static const RE2& r = Re(R"(\*\*([^*]+)\*\*|__([^_]+)__)");
  return r;
}
// Has to run after bold: on "**a**" it would match the inner "*a*" and leave a stray star on each
// side.
const RE2& reItalic() {
  static const RE2& r = Re(R"(\*([^*\n]+)\*|_([^_\n]+)_)");
  return r;
}
const RE2& reStrike() {
  static const RE2& r = Re(R"(~~([^~]+)~~)");
  return r;
}
// Matches the start of the line only, so a language name after the marks is accepted.
const RE2& reFence() {
  static const RE2& r = Re(R"(^\s*(?:```|~~~))");
  return r;
}
// At least three of the same character with nothing between them; "- - -" does not match.
const RE2& reRule() {
  static const RE2& r = Re(R"(^\s*(?:-{3,}|\*{3,}|_{3,})\s*$)");
  return r;
}
const RE2& reHeadMark() {
  static const RE2& r = Re(R"(^#{1,6}\s+)");
  return r;
}
// The marks must start in the first column and be followed by white space; seven "#" are not a
// heading.
const RE2& reHeading() {
  static const RE2& r = Re(R"(^(#{1,6})\s+(.*)$)");
  return r;
}
// Takes one ">" and at most one blank, so "> > a" becomes "> a".
const RE2& reQuote() {
  static const RE2& r = Re(R"(^\s*>\s?)");
  return r;
}
const RE2& reListMark() {
  static const RE2& r = Re(R"(^\s*(?:[-*+]|\d+[.)])\s+)");
  return r;
}
const RE2& reListItem() {
  static const RE2& r = Re(R"(^(\s*)([-*+]|\d+[.)])\s+(.*)$)");
  return r;
}
const RE2& reBlankRun() {
  static const RE2& r = Re("\n{3,}");
  return r;
}

std::string replaced(std::string_view in, const RE2& re, std::string_view rewrite) {
  std::string s(in);
  RE2::GlobalReplace(&s, re, rewrite);
  return s;
}

// Gives one line more than there are LFs: "a\n" yields "a" and "", and empty input yields one
// empty line.
std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

std::string trimWS(std::string_view s) { return std::string(TrimSpace(s)); }

// Every match of a two-group link or image pattern through fn.
template <typename Fn>
std::string eachMatch(std::string_view in, const RE2& re, Fn fn) {
  std::string out;
  std::string_view rest = in;
  while (!rest.empty()) {
    // m[0] is the whole match, m[1] and m[2] its groups; all three point into rest, so offsets
    // come from subtracting the data pointers.
    re2::StringPiece input(rest.data(), rest.size()), m[3];
    if (!re.Match(input, 0, rest.size(), RE2::UNANCHORED, m, 3)) break;
    out.append(rest.data(), size_t(m[0].data() - rest.data()));
    out += fn(std::string_view(m[1].data(), m[1].size()), std::string_view(m[2].data(), m[2].size()));
    size_t next = size_t(m[0].data() - rest.data()) + m[0].size();
    // An empty match would leave rest unchanged and loop forever, so one byte is copied and
    // stepped over.
    if (m[0].empty()) {
      if (next >= rest.size()) {
        rest = {};
        break;
      }
      out += rest[next];
      ++next;
    }
    rest = rest.substr(next);
  }
  out.append(rest);
  return out;
}

}  // namespace

std::string crlfToLf(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR stays in the text.
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  return out;
}

// Inserted text is not searched again. from must not be empty: find would then return start itself
// each time and the loop would not advance.
std::string replaceAll(std::string_view s, std::string_view from, std::string_view to) {
  std::string out;
  size_t start = 0;
  for (size_t k; (k = s.find(from, start)) != std::string_view::npos; start = k + from.size()) {
    out.append(s.substr(start, k - start));
    out.append(to);
  }
  out.append(s.substr(start));
  return out;
}

std::string collapseBlankRuns(std::string_view s) { return replaced(s, reBlankRun(), "\n\n"); }

// Keeps the visible text and drops marks and addresses: "![a](b) **c**" becomes "a **c**" after
// the image step and "a c" after the bold step.
std::string mdInlineStrip(std::string_view line) {
  std::string s = replaced(line, reImage(), "\\1");
  s = replaced(s, reLink(), "\\1");
  s = replaced(s, reCode(), "\\1");
  s = replaced(s, reBold(), "\\1\\2");
  s = replaced(s, reItalic(), "\\1\\2");
  return replaced(s, reStrike(), "\\1");
}

std::string mdToText(std::string_view md) {
  std::vector<std::string> out;
  bool inCode = false;
  for (std::string& line : splitLines(crlfToLf(md))) {
    if (RE2::PartialMatch(line, reFence())) {
      // Either kind of fence flips the state, and the fence line itself is left out of the text.
      inCode = !inCode;
      continue;
    }
    if (inCode) {
      out.push_back(line);
      continue;
    }
    if (RE2::PartialMatch(line, reRule())) {
      out.push_back("———");
      continue;
    }
    // Each mark is removed once, in this order, so "> - a" loses the quote mark, then the list
    // mark, and ends as "a". A heading mark behind a quote mark stays, because headings were tried
    // first.
    RE2::Replace(&line, reHeadMark(), "");
    RE2::Replace(&line, reQuote(), "");
    RE2::Replace(&line, reListMark(), "");
    out.push_back(mdInlineStrip(line));
  }
  std::string joined;
  for (size_t i = 0; i < out.size(); ++i) {
    if (i) joined += '\n';
    joined += out[i];
  }
  // Works on the joined text, so runs of empty lines inside code are shortened as well.
  return trimWS(collapseBlankRuns(joined));
}

bool safeHref(std::string_view addr) {
  // As a browser reads it: leading blanks and controls dropped, tabs and
  // line breaks inside ignored, the scheme in any case.
  std::string a;
  for (char c : addr) {
    // Blanks are dropped only while nothing has been kept; a later one stays and becomes part of
    // the scheme, which then matches none of the accepted names.
    if ((unsigned char)c <= 0x20 && a.empty()) continue;
    if (c == '\t' || c == '\n' || c == '\r') continue;
    a += c;
  }
  // A colon ends a scheme only if no "/", "?" or "#" comes before it. In "a/b:c" the slash is at 1
  // and the colon at 3, so the address is relative; "JavaScript:x" has the scheme "javascript" and
  // is refused. An empty address counts as relative.
  size_t colon = a.find(':');
  size_t stop = a.find_first_of("/?#");
  if (colon == std::string::npos || (stop != std::string::npos && stop < colon)) return true;  // relative
  std::string scheme = ToLowerASCII(a.substr(0, colon));
  return scheme == "http" || scheme == "https" || scheme == "mailto";
}

std::string mdInlineHTML(std::string_view line) {
  // Escaping comes first: done later, it would also escape the tags that the following steps add.
  // The addresses are put into quoted attributes and rely on this step too.
  std::string s = HtmlEscape(line);
  // A refused address leaves its text (or alternative text) and no live link.
  s = eachMatch(s, reImage(), [](std::string_view alt, std::string_view src) {
    return safeHref(src) ? "<img alt=\"" + std::string(alt) + "\" src=\"" + std::string(src) + "\">" : std::string(alt);
  });
  s = eachMatch(s, reLink(), [](std::string_view text, std::string_view href) {
    return safeHref(href) ? "<a href=\"" + std::string(href) + "\">" + std::string(text) + "</a>" : std::string(text);
  });
  s = replaced(s, reCode(), "<code>\\1</code>");
  s = replaced(s, reBold(), "<strong>\\1\\2</strong>");
  s = replaced(s, reItalic(), "<em>\\1\\2</em>");
  return replaced(s, reStrike(), "<del>\\1</del>");
}

namespace {

// fillPage looks for the two "%s" in order, title first and body second, so no other "%s" may be
// added to the template. Between them a percent sign is written "%%".
const char* kPageHead =
    "<!DOCTYPE html>\n"
    "<html lang=\"zh-CN\">\n"
    "<head>\n"
    "<meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>%s</title>\n"
    "<style>\n"
    "  body { margin: 0; background: #0f1115; color: #e8eaf2; font: 15px/1.75 \"Microsoft YaHei UI\", \"Segoe UI\", sans-serif; }\n"
    "  main { max-width: 760px; margin: 0 auto; padding: 48px 24px 80px; }\n"
    "  h1, h2, h3, h4, h5, h6 { color: #e8eaf2; line-height: 1.4; margin: 1.4em 0 .5em; }\n"
    "  h1 { font-size: 1.7em; } h2 { font-size: 1.4em; } h3 { font-size: 1.2em; }\n"
    "  a { color: #9b7cff; text-decoration: none; } a:hover { text-decoration: underline; }\n"
    "  code { background: #151824; border: 1px solid #2a2f45; border-radius: 4px; padding: 1px 6px; font: 13px Consolas, monospace; color: #e8eaf2; }\n"
    "  pre { background: #151824; border: 1px solid #2a2f45; border-radius: 8px; padding: 14px 16px; overflow-x: auto; }\n"
    "  pre code { background: none; border: none; padding: 0; }\n"
    "  blockquote { margin: 1em 0; padding: 4px 16px; border-left: 3px solid #7c5cff; background: #1a1e2e; border-radius: 0 8px 8px 0; color: #8b90a8; }\n"
    "  ul, ol { padding-left: 1.6em; }\n"
    "  li { margin: .25em 0; }\n"
    "  hr { border: none; border-top: 1px solid #2a2f45; margin: 2em 0; }\n"
    "  img { max-width: 100%%; border-radius: 8px; }\n"
    "  del { color: #8b90a8; }\n"
    "</style>\n"
    "</head>\n"
    "<body>\n"
    "<main>\n"
    "%s\n"
    "</main>\n"
    "</body>\n"
    "</html>\n";

// Each source line break is kept as a <br>, and inline marks are resolved per line, so a pair of
// marks cannot span two lines.
std::string brLines(const std::vector<std::string>& ls) {
  std::string s;
  for (size_t i = 0; i < ls.size(); ++i) {
    if (i) s += "<br>";
    s += mdInlineHTML(ls[i]);
  }
  return s;
}

// The body is built a line at a time; paragraphs, quotes, lists and code
// gather their lines until something else begins.
struct mdBody {
  // After each call of line, at most one of para, quote and items holds lines, because a line of
  // one kind flushes the other two first. All three are empty while inCode is set.
  std::string body;
  // numbered describes the lines waiting in items and means nothing while items is empty.
  bool inCode = false, numbered = false;
  std::vector<std::string> code, para, quote, items;

  void flushPara() {
    if (para.empty()) return;
    body += "<p>" + brLines(para) + "</p>\n";
    para.clear();
  }
  void flushQuote() {
    if (quote.empty()) return;
    body += "<blockquote>" + brLines(quote) + "</blockquote>\n";
    quote.clear();
  }
  void flushList() {
    if (items.empty()) return;
    body += numbered ? "<ol>" : "<ul>";
    for (const std::string& it : items) body += "<li>" + mdInlineHTML(it) + "</li>";
    body += numbered ? "</ol>\n" : "</ul>\n";
    items.clear();
  }
  void flushAll() {
    flushPara();
    flushQuote();
    flushList();
  }
  // Unlike the other flushes this one has no early return, so an empty fenced block still gives an
  // empty <pre>.
  void flushCode() {
    std::string s;
    for (size_t i = 0; i < code.size(); ++i) {
      if (i) s += '\n';
      s += code[i];
    }
    body += "<pre><code>" + HtmlEscape(s) + "</code></pre>\n";
    code.clear();
  }

  void codeLine(const std::string& line) {
    // The closing fence need not be of the same kind as the opening one.
    if (RE2::PartialMatch(line, reFence())) {
      flushCode();
      inCode = false;
    } else {
      code.push_back(line);
    }
  }

  // A block is written only when something ends it: after "a" and "b", the line "- c" causes
  // "<p>a<br>b</p>" to be written and then waits in items itself.
  void line(const std::string& line) {
    if (inCode) return codeLine(line);
    std::string trimmed = trimWS(line), hashes, text, indent, marker, item;
    if (RE2::PartialMatch(trimmed, reFence())) {
      flushAll();
      inCode = true;
    } else if (trimmed.empty()) {
      flushAll();
    } else if (RE2::FullMatch(line, reHeading(), &hashes, &text)) {
      flushAll();
      // The number of marks is the level, so "## Title" gives an h2.
      body += Format("<h%d>%s</h%d>\n", int(hashes.size()), mdInlineHTML(text), int(hashes.size()));
    } else if (RE2::PartialMatch(line, reRule())) {
      flushAll();
      body += "<hr>\n";
    } else if (RE2::PartialMatch(line, reQuote())) {
      flushPara();
      flushList();
      std::string l = line;
      RE2::Replace(&l, reQuote(), "");
      quote.push_back(l);
    } else if (RE2::FullMatch(line, reListItem(), &indent, &marker, &item)) {
      flushPara();
      flushQuote();
      // The first character of the marker decides the kind. The number itself is not kept, and
      // indented items join the same flat list.
      bool num = marker[0] >= '0' && marker[0] <= '9';
      // Must come before numbered is overwritten, since flushList picks the closing and opening
      // tags from it.
      if (!items.empty() && num != numbered) flushList();
      numbered = num;
      items.push_back(item);
    } else {
      flushList();
      flushQuote();
      para.push_back(line);
    }
  }

  void finish() {
    // A fence left open at the end of the text still has its lines written out.
    if (inCode) flushCode();
    flushAll();
  }
};

// Fill the two %s by hand: the page's own "%" stays as written.
std::string fillPage(std::string_view title, const std::string& body) {
  std::string page = kPageHead;
  size_t t = page.find("%s");
  std::string out = page.substr(0, t) + HtmlEscape(title);
  // Searched in the template, not in the output, so a title containing "%s" is not taken for the
  // body's place.
  size_t b = page.find("%s", t + 2);
  std::string mid = page.substr(t + 2, b - t - 2);
  // Turns "100%%" in the style sheet into "100%". The body is appended afterwards, so its own
  // percent signs are untouched.
  mid = replaceAll(mid, "%%", "%");
  out += mid + body + page.substr(b + 2);
  return out;
}

}  // namespace

std::string mdToHTML(std::string_view title, std::string_view md) {
  mdBody b;
  for (const std::string& line : splitLines(crlfToLf(md))) b.line(line);
  b.finish();
  return fillPage(title, b.body);
}

std::string sanitizeTitle(std::string_view title) {
  std::string s = trimWS(title);
  // One ending is removed, in lower case only: "Note.md" becomes "Note".
  if (s.size() >= 3 && s.compare(s.size() - 3, 3, ".md") == 0) s.resize(s.size() - 3);
  std::string r = ReplaceNameBreakers(s);
  size_t a = r.find_first_not_of(" ."), z = r.find_last_not_of(" .");
  // A title of only blanks and dots gives an empty result, which callers have to expect.
  if (a == std::string::npos) return "";
  r = r.substr(a, z - a + 1);
  // The limit is 80 code points, not bytes, and i stops between characters, so the cut does not
  // split a UTF-8 sequence. A decode length of 0 still moves on by one byte, so the loop ends.
  size_t i = 0, k = 0;
  char32_t cp;
  while (i < r.size() && k < 80) {
    size_t n = DecodeRune(r, i, cp);
    i += n ? n : 1;
    ++k;
  }
  r.resize(i);
  return r;
}

std::string jsonQuoted(std::string_view s) {
  std::string out;
  json::AppendString(out, s, true);
  return out;
}

// Each value is written as a JSON string, which YAML reads as a double-quoted scalar, so a colon,
// quote or line break in a title cannot break the block. Without tags the list is "[]".
std::string buildFrontMatter(std::string_view title, const std::vector<std::string>& tags, std::string_view created,
                             std::string_view updated) {
  std::string s = "---\ntitle: " + jsonQuoted(title) + "\ncreated: " + jsonQuoted(created) +
                  "\nupdated: " + jsonQuoted(updated) + "\ntags: [";
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i) s += ", ";
    s += jsonQuoted(tags[i]);
  }
  return s + "]\n---\n\n";
}

}  // namespace hx::notes
