#include "md.h"

#include <re2/re2.h>

#include <functional>
#include <memory>

#include "frame/html_entities.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::xport {
namespace {

using re2::RE2;
using SP = re2::StringPiece;

// Built once; a pattern that does not compile stops the program at start.
struct Patterns {
  RE2 heading{R"(^(#{1,6})\s+(.*?)\s*#*\s*$)"};
  RE2 rule{R"(^((\*\s*){3,}|(-\s*){3,}|(_\s*){3,})$)"};
  RE2 listItem{R"(^(\s*)([-*+]|\d{1,9}[.)])\s+(.*)$)"};
  RE2 tableSep{R"(^\s*\|?\s*:?-{2,}:?\s*(\|\s*:?-{2,}:?\s*)+\|?\s*$)"};
  // Image and link run on escaped text, so a title's quotes read "&#34;"
  // and the title may hold anything but another "&#34;".
  RE2 image{R"(!\[([^\]]*)\]\(([^)\s]+)(?:\s+&#34;(?:[^&]|&(?:[^#]|#(?:[^3]|3(?:[^4]|4[^;]))))*&#34;)?\))"};
  RE2 link{R"(\[([^\]]*)\]\(([^)\s]+)(?:\s+&#34;(?:[^&]|&(?:[^#]|#(?:[^3]|3(?:[^4]|4[^;]))))*&#34;)?\))"};
  RE2 strong{R"(\*\*(.+?)\*\*|__(.+?)__)"};
  RE2 emphasis{R"(\*(.+?)\*|_([^_]+)_)"};
  RE2 ident{R"(_[A-Za-z0-9]+(_[A-Za-z0-9]+)+)"};
  RE2 strike{R"(~~(.+?)~~)"};
  RE2 code{R"(`([^`]+)`)"};
  Patterns() {
    for (RE2* r : {&heading, &rule, &listItem, &tableSep, &image, &link, &strong, &emphasis, &ident, &strike, &code})
      if (!r->ok()) std::abort();
  }
};
const Patterns& pat() {
  static const Patterns p;
  return p;
}
// Compiled when the program starts rather than at its first document.
[[maybe_unused]] const Patterns& kWarm = pat();

std::string_view trim(std::string_view s) { return TrimSpace(s); }
bool blank(std::string_view s) { return trim(s).empty(); }
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool matches(const RE2& re, std::string_view s) { return RE2::PartialMatch(SP(s.data(), s.size()), re); }

// Every match of re replaced by fn(groups); groups[0] is the whole match.
std::string replaceEach(std::string_view text, const RE2& re,
                        const std::function<std::string(const std::vector<std::string_view>&)>& fn) {
  int n = re.NumberOfCapturingGroups() + 1;
  std::vector<SP> sub(n);
  std::vector<std::string_view> g(n);
  std::string out;
  SP all(text.data(), text.size());
  size_t pos = 0;
  while (pos <= text.size() && re.Match(all, pos, text.size(), RE2::UNANCHORED, sub.data(), n)) {
    size_t at = sub[0].data() - text.data();
    out.append(text.substr(pos, at - pos));
    for (int i = 0; i < n; i++)
      g[i] = sub[i].data() ? std::string_view(sub[i].data(), sub[i].size()) : std::string_view();
    out += fn(g);
    size_t end = at + sub[0].size();
    if (end == at) {  // never for these patterns; kept safe for empty matches
      if (at < text.size()) out += text[at];
      end = at + 1;
    }
    pos = end;
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// Invalid bytes become U+FFFD (each byte on its own, as the patterns would
// see them) and NUL bytes too, so that nothing typed can pose as one of the
// converter's own placeholders.
std::string cleanText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t r;
    size_t n = DecodeRune(s, i, r);
    if (n == 0 || r == 0) {
      out += "\xEF\xBF\xBD";
      i += n ? n : 1;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string placeholder(const char* kind, size_t n) { return std::string(1, '\0') + kind + std::to_string(n) + '\0'; }

void replaceAllText(std::string& s, std::string_view from, std::string_view to) {
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

std::string joinLines(const std::vector<std::string>& v, size_t from = 0, size_t to = std::string::npos) {
  std::string s;
  to = std::min(to, v.size());
  for (size_t i = from; i < to; i++) {
    if (i > from) s += '\n';
    s += v[i];
  }
  return s;
}

struct node {
  bool ordered = false;
  std::string start;
  std::vector<std::unique_ptr<node>> children;
  std::vector<std::string> text;
};

void renderList(const node& n, std::string_view base, std::string& out) {
  const auto& ch = n.children;
  for (size_t i = 0; i < ch.size();) {
    bool ordered = ch[i]->ordered;
    if (!ordered) {
      out += "<ul>";
    } else if (ch[i]->start == "1." || ch[i]->start == "1)") {
      out += "<ol>";
    } else {
      std::string num = ch[i]->start;
      while (!num.empty() && (num.back() == '.' || num.back() == ')')) num.pop_back();
      out += "<ol start=\"" + num + "\">";
    }
    for (; i < ch.size() && ch[i]->ordered == ordered; i++) {
      std::string t = inlineHTML(joinLines(ch[i]->text), base);
      if (t.size() >= 4 && (starts(t, "[ ] ") || starts(t, "[x] ") || starts(t, "[X] "))) {
        bool checked = t[1] != ' ';
        t = std::string("<input type=\"checkbox\" disabled") + (checked ? " checked" : "") + "> " + t.substr(4);
        if (checked) t = "<span class=\"done\">" + t + "</span>";
      }
      out += "<li>" + t;
      renderList(*ch[i], base, out);
      out += "</li>";
    }
    out += ordered ? "</ol>" : "</ul>";
  }
}

std::string buildList(const std::vector<std::string>& lines, std::string_view base) {
  node root;
  std::vector<node*> stack{&root};
  int indent = -1;
  node* last = nullptr;
  for (const std::string& line : lines) {
    if (blank(line)) continue;
    size_t lead = line.find_first_not_of(" \t");
    int ind = int(lead);
    std::string rest = line.substr(lead);
    std::string marker, text;
    if (!RE2::FullMatch(rest, pat().listItem, nullptr, &marker, &text)) {
      if (last) last->text.emplace_back(trim(line));
      continue;
    }
    if (indent < ind && last) {
      stack.push_back(last);
      indent = ind;
    } else {
      while (stack.size() > 1 && indent > ind) {
        stack.pop_back();
        indent -= 2;
      }
      if (stack.size() == 1) indent = ind;
    }
    auto item = std::make_unique<node>();
    item->ordered = marker.find_first_of("-*+") == std::string::npos;
    item->start = marker;
    item->text.push_back(text);
    last = item.get();
    stack.back()->children.push_back(std::move(item));
  }
  std::string out;
  renderList(root, base, out);
  return out;
}

std::string alignAttr(const std::vector<std::string>& aligns, size_t i) {
  if (i >= aligns.size() || aligns[i].empty()) return "";
  return " style=\"text-align:" + aligns[i] + "\"";
}

std::string buildTable(const std::vector<std::string>& header, const std::vector<std::string>& aligns,
                       const std::vector<std::vector<std::string>>& rows, std::string_view base) {
  std::string out = "<table><thead><tr>";
  for (size_t i = 0; i < header.size(); i++)
    out += "<th" + alignAttr(aligns, i) + ">" + inlineHTML(header[i], base) + "</th>";
  out += "</tr></thead><tbody>";
  for (const auto& row : rows) {
    out += "<tr>";
    for (size_t i = 0; i < header.size(); i++)
      out += "<td" + alignAttr(aligns, i) + ">" + (i < row.size() ? inlineHTML(row[i], base) : "") + "</td>";
    out += "</tr>";
  }
  return out + "</tbody></table>\n";
}

bool isFence(std::string_view t) { return t.size() >= 3 && (starts(t, "```") || starts(t, "~~~")); }

// Each block below starts at line i and returns the first line after it.
using Lines = std::vector<std::string>;

bool tableAt(const Lines& lines, size_t i) {
  return lines[i].find('|') != std::string::npos && i + 1 < lines.size() && matches(pat().tableSep, lines[i + 1]);
}

size_t fenceBlock(const Lines& lines, size_t i, std::string_view t, std::string& out) {
  size_t n = lines.size();
  std::string fence(t.substr(0, 3));
  std::string lang(trim(t.substr(3)));
  size_t j = i + 1;
  std::vector<std::string> body;
  for (; j < n; j++) {
    std::string_view c = trim(lines[j]);
    if (c.size() >= 3 && starts(c, fence)) break;
    body.push_back(lines[j]);
  }
  out += "<pre><code";
  if (!lang.empty()) out += " class=\"language-" + HtmlEscape(lang) + "\"";
  out += '>';
  out += HtmlEscape(joinLines(body));
  out += "</code></pre>\n";
  return j < n ? j + 1 : n;
}

size_t quoteBlock(const Lines& lines, size_t i, std::string_view base, std::string& out) {
  size_t n = lines.size();
  std::vector<std::string> inner;
  size_t j = i;
  while (j < n) {
    std::string_view c = trim(lines[j]);
    if (starts(c, ">")) {
      c.remove_prefix(1);
      if (starts(c, " ")) c.remove_prefix(1);
      inner.emplace_back(c);
      j++;
    } else if (c.empty()) {
      size_t k = j;
      while (k < n && blank(lines[k])) k++;
      if (k < n && starts(trim(lines[k]), ">")) {
        inner.emplace_back();
        j++;
      } else {
        break;
      }
    } else {
      break;
    }
  }
  out += "<blockquote>\n" + MDToHTML(joinLines(inner), base) + "</blockquote>\n";
  return j;
}

size_t listBlock(const Lines& lines, size_t i, std::string_view base, std::string& out) {
  const Patterns& p = pat();
  size_t n = lines.size();
  std::vector<std::string> kept;
  size_t j = i;
  while (j < n) {
    const std::string& c = lines[j];
    if (!blank(c)) {
      if (matches(p.listItem, trim(c)) || starts(c, "    ") || starts(c, "\t")) {
        kept.push_back(c);
        j++;
        continue;
      }
      break;
    }
    size_t k = j;
    while (k < n && blank(lines[k])) k++;
    if (k < n && matches(p.listItem, trim(lines[k]))) {
      kept.emplace_back();
      j = k;
    } else {
      break;
    }
  }
  out += buildList(kept, base) + "\n";
  return j;
}

size_t tableBlock(const Lines& lines, size_t i, std::string_view base, std::string& out) {
  size_t n = lines.size();
  std::vector<std::string> header = splitTableRow(lines[i]);
  std::vector<std::string> aligns = parseAligns(splitTableRow(lines[i + 1]));
  std::vector<std::vector<std::string>> rows;
  size_t j = i + 2;
  for (; j < n && lines[j].find('|') != std::string::npos && !blank(lines[j]); j++)
    rows.push_back(splitTableRow(lines[j]));
  out += buildTable(header, aligns, rows, base);
  return j;
}

// A paragraph runs until a blank line or a line that starts another block.
size_t paragraph(const Lines& lines, size_t i, std::string_view base, std::string& out) {
  const Patterns& p = pat();
  size_t n = lines.size();
  size_t j = i + 1;
  for (; j < n; j++) {
    const std::string& c = lines[j];
    std::string_view ct = trim(c);
    if (ct.empty() || matches(p.heading, c) || starts(ct, "```") || starts(ct, ">") || matches(p.rule, ct) ||
        tableAt(lines, j) || matches(p.listItem, ct))
      break;
  }
  out += "<p>" + inlineHTML(joinLines(lines, i, j), base) + "</p>\n";
  return j;
}

void convert(const std::vector<std::string>& lines, std::string_view base, std::string& out) {
  const Patterns& p = pat();
  size_t n = lines.size();
  for (size_t i = 0; i < n;) {
    const std::string& line = lines[i];
    std::string_view t = trim(line);
    if (t.empty()) {
      i++;
    } else if (isFence(t)) {
      i = fenceBlock(lines, i, t, out);
    } else if (std::string hashes, text; RE2::FullMatch(line, p.heading, &hashes, &text)) {
      std::string lv = std::to_string(hashes.size());
      out += "<h" + lv + ">" + inlineHTML(text, base) + "</h" + lv + ">\n";
      i++;
    } else if (matches(p.rule, t)) {
      out += "<hr>\n";
      i++;
    } else if (starts(t, ">")) {
      i = quoteBlock(lines, i, base, out);
    } else if (matches(p.listItem, t)) {
      i = listBlock(lines, i, base, out);
    } else if (tableAt(lines, i)) {
      i = tableBlock(lines, i, base, out);
    } else {
      i = paragraph(lines, i, base, out);
    }
  }
}

}  // namespace

std::string htmlUnescape(std::string_view s) {
  static const std::pair<std::string_view, char> refs[] = {
      {"&amp;", '&'}, {"&#39;", '\''}, {"&lt;", '<'}, {"&gt;", '>'}, {"&#34;", '"'}};
  std::string out;
  for (size_t i = 0; i < s.size();) {
    bool hit = false;
    if (s[i] == '&')
      for (auto& [ref, c] : refs)
        if (s.substr(i, ref.size()) == ref) {
          out += c;
          i += ref.size();
          hit = true;
          break;
        }
    if (!hit) out += s[i++];
  }
  return out;
}

std::string resolveImg(std::string_view url, std::string_view base) {
  std::string low = ToLowerASCII(url);
  if (starts(low, "http://") || starts(low, "https://") || starts(low, "data:") || starts(low, "file:") ||
      starts(url, "/") || base.empty())
    return HtmlEscape(url);
  std::string rel(url);
  for (char& c : rel)
    if (c == '\\') c = '/';
  return HtmlEscape(std::string(base) + "/" + rel);
}

namespace {

// The address as a browser reads its scheme: controls and blanks dropped.
// *scheme is the lower-cased scheme, empty when the address has none (a
// relative address or a fragment); false when what stands before the colon
// cannot be a scheme at all (an empty one), which no rule lets through.
bool readScheme(std::string_view rawURL, std::string* clean, std::string* scheme) {
  clean->clear();
  scheme->clear();
  for (char c : rawURL)
    if (static_cast<unsigned char>(c) > 0x20 && c != 0x7F) *clean += c;
  size_t end = clean->find_first_of(":/?#");
  if (end == std::string::npos || (*clean)[end] != ':') return true;  // relative or fragment
  std::string s = ToLowerASCII(clean->substr(0, end));
  if (s.empty()) return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.')) return true;
  if (s.size() == 1) return true;  // a drive letter: a local path
  *scheme = std::move(s);
  return true;
}

}  // namespace

bool linkAllowed(std::string_view rawURL) {
  std::string clean, scheme;
  if (!readScheme(rawURL, &clean, &scheme)) return false;
  return scheme.empty() || scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file";
}

bool imageAllowed(std::string_view rawURL) {
  std::string clean, scheme;
  if (!readScheme(rawURL, &clean, &scheme)) return false;
  // An embedded picture is the one data address an image may carry.
  if (scheme == "data") return ToLowerASCII(clean.substr(5, 6)) == "image/";
  return linkAllowed(rawURL);
}

std::string inlineHTML(std::string_view text, std::string_view base) {
  const Patterns& p = pat();
  std::string s = cleanText(text);
  std::vector<std::string> codes, idents, tags;
  s = replaceEach(s, p.code, [&](const auto& g) {
    codes.push_back("<code>" + HtmlEscape(g[1]) + "</code>");
    return placeholder("CODE", codes.size() - 1);
  });
  s = replaceEach(s, p.ident, [&](const auto& g) {
    idents.emplace_back(g[0]);
    return placeholder("SNK", idents.size() - 1);
  });
  s = HtmlEscape(s);
  // Finished tags hide behind placeholders so that no later pattern sees
  // inside them.
  s = replaceEach(s, p.image, [&](const auto& g) {
    // An image whose address would run a script keeps only its alt text, as
    // a link keeps only its text.
    if (!imageAllowed(htmlUnescape(g[2]))) return std::string(g[1]);
    tags.push_back("<img src=\"" + resolveImg(htmlUnescape(g[2]), base) + "\" alt=\"" + std::string(g[1]) + "\">");
    return placeholder("TAG", tags.size() - 1);
  });
  s = replaceEach(s, p.link, [&](const auto& g) {
    if (!linkAllowed(htmlUnescape(g[2]))) return std::string(g[1]);
    tags.push_back("<a href=\"" + std::string(g[2]) + "\" target=\"_blank\" rel=\"noopener\">");
    return placeholder("TAG", tags.size() - 1) + std::string(g[1]) + "</a>";
  });
  RE2::GlobalReplace(&s, p.strong, "<strong>\\1\\2</strong>");
  RE2::GlobalReplace(&s, p.emphasis, "<em>\\1\\2</em>");
  RE2::GlobalReplace(&s, p.strike, "<del>\\1</del>");
  for (size_t i = tags.size(); i-- > 0;) replaceAllText(s, placeholder("TAG", i), tags[i]);
  for (size_t i = idents.size(); i-- > 0;) replaceAllText(s, placeholder("SNK", i), HtmlEscape(idents[i]));
  for (size_t i = codes.size(); i-- > 0;) replaceAllText(s, placeholder("CODE", i), codes[i]);
  return s;
}

std::vector<std::string> splitTableRow(std::string_view line) {
  std::string_view s = trim(line);
  if (starts(s, "|")) s.remove_prefix(1);
  if (!s.empty() && s.back() == '|') s.remove_suffix(1);
  std::vector<std::string> cells;
  for (;;) {
    size_t bar = s.find('|');
    cells.emplace_back(trim(s.substr(0, bar)));
    if (bar == std::string_view::npos) break;
    s.remove_prefix(bar + 1);
  }
  return cells;
}

std::vector<std::string> parseAligns(const std::vector<std::string>& cells) {
  std::vector<std::string> out;
  for (const std::string& c : cells) {
    bool l = starts(c, ":"), r = !c.empty() && c.back() == ':';
    out.push_back(l && r ? "center" : l ? "left" : r ? "right" : "");
  }
  return out;
}

std::string MDToHTML(std::string_view md, std::string_view base) {
  std::string text = cleanText(md);
  replaceAllText(text, "\r\n", "\n");
  std::vector<std::string> lines;
  for (size_t at = 0;;) {
    size_t nl = text.find('\n', at);
    lines.push_back(text.substr(at, nl - at));
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  std::string out;
  convert(lines, base, out);
  return out;
}

namespace {
const char kStyle[] = R"(
*{box-sizing:border-box}
body{margin:0;background:#f7f7f9}
.doc{max-width:760px;margin:0 auto;background:#fff;padding:48px 56px;font-family:"Microsoft YaHei","PingFang SC","Segoe UI",sans-serif;font-size:15px;line-height:1.85;color:#26282e;word-wrap:break-word}
.doc h1{font-size:28px;font-weight:700;margin:28px 0 16px;padding-bottom:10px;border-bottom:1px solid #eee}
.doc h2{font-size:22px;font-weight:700;margin:26px 0 14px;padding-bottom:8px;border-bottom:1px solid #f0f0f0}
.doc h3{font-size:18px;font-weight:700;margin:22px 0 12px}
.doc h4{font-size:16px;font-weight:700;margin:18px 0 10px}
.doc h5,.doc h6{font-size:15px;font-weight:700;margin:16px 0 8px;color:#555}
.doc p{margin:12px 0}
.doc a{color:#4a7dff;text-decoration:none}
.doc strong{font-weight:700}
.doc del{color:#999}
.doc ul,.doc ol{margin:12px 0;padding-left:26px}
.doc li{margin:5px 0}
.doc li .done{color:#999}
.doc blockquote{margin:14px 0;padding:10px 16px;border-left:4px solid #7c5cff;background:#f7f5ff;border-radius:0 6px 6px 0;color:#555}
.doc blockquote p{margin:6px 0}
.doc code{background:#f2f3f7;border:1px solid #e6e8f0;border-radius:4px;padding:1px 6px;font-family:Consolas,"Courier New",monospace;font-size:13px;color:#c7254e}
.doc pre{background:#282c34;border-radius:8px;padding:16px 18px;overflow:auto;margin:14px 0}
.doc pre code{background:none;border:0;color:#abb2bf;padding:0;font-size:13px;line-height:1.6;white-space:pre}
.doc table{border-collapse:collapse;margin:14px 0;width:100%;font-size:14px}
.doc th,.doc td{border:1px solid #e0e2ea;padding:8px 12px}
.doc th{background:#f5f6fa;font-weight:600}
.doc img{max-width:100%;border-radius:6px;margin:8px 0}
.doc hr{border:0;border-top:1px solid #e8e8ee;margin:22px 0}
)";

// The article's height goes into the title once the page has loaded and
// every image has loaded or failed.
const char kMeasure[] =
    "<script>(function(){function done(){document.title=String(document.querySelector('.doc').scrollHeight)}"
    "function settle(){var w=[].filter.call(document.images,function(i){return !i.complete});var n=w.length;"
    "if(!n){done();return}w.forEach(function(i){function one(){if(--n===0)done()}"
    "i.addEventListener('load',one);i.addEventListener('error',one)})}"
    "if(document.readyState==='complete')settle();else window.addEventListener('load',settle)})()</script>";
}  // namespace

std::string exportPage(std::string_view title, std::string_view fragment, bool measuring) {
  std::string out = "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>";
  out += HtmlEscape(title);
  out += "</title><style>";
  out += kStyle;
  out += "</style></head><body><article class=\"doc\">";
  out += fragment;
  out += "</article>";
  if (measuring) out += kMeasure;
  out += "</body></html>";
  return out;
}

}  // namespace hx::xport
