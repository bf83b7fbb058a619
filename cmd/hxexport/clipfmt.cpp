/*
 * Moves the look of a converter's HTML fragment into style attributes and frames HTML for the
 * clipboard. styleInline works by exact text matches, so it depends on the tag spellings in its
 * input, and its passes run in a set order: plain tags, code blocks, inline code and tables,
 * cells, then checkboxes, images and links. clipWrap puts that result in a styled div. buildCFHTML
 * adds a header whose byte offsets are computed from fixed lengths.
 */
#include "clipfmt.h"

#include <re2/re2.h>

#include <cstdio>

namespace hx::xport {
namespace {

using re2::RE2;

struct TagStyle {
  std::string_view tag, style;
};
// Matched during one walk over the input. A tag counts only when it is spelled exactly like this,
// without attributes.
const TagStyle kFirstPass[] = {
    {"<h1>",
     "margin:24px 0 14px;font-size:22px;font-weight:700;line-height:1.5;border-bottom:1px solid #eee;padding-bottom:8px;"},
    {"<h2>", "margin:22px 0 12px;font-size:19px;font-weight:700;line-height:1.5;"},
    {"<h3>", "margin:20px 0 10px;font-size:17px;font-weight:700;"},
    {"<h4>", "margin:16px 0 8px;font-size:15px;font-weight:700;"},
    {"<h5>", "margin:14px 0 8px;font-size:14px;font-weight:700;color:#555;"},
    {"<h6>", "margin:14px 0 8px;font-size:14px;font-weight:700;color:#777;"},
    {"<p>", "margin:10px 0;font-size:15px;line-height:1.85;letter-spacing:.3px;"},
    {"<blockquote>",
     "margin:14px 0;padding:10px 14px;border-left:3px solid #7c5cff;background:#f7f5ff;border-radius:0 4px 4px 0;color:#555;"},
    {"<ul>", "margin:10px 0;padding-left:24px;list-style:disc;"},
    {"<ol>", "margin:10px 0;padding-left:24px;list-style:decimal;"},
    {"<li>", "margin:5px 0;font-size:15px;line-height:1.8;"},
    {"<hr>", "border:0;border-top:1px solid #e8e8ee;margin:20px 0;"},
    {"<strong>", "font-weight:700;color:#0f1629;"},
    {"<del>", "color:#999;"},
};
// Applied after the code blocks were rewritten, so that code inside a pre block does not get the
// inline look.
const TagStyle kSecondPass[] = {
    {"<code>",
     "background:#f2f3f7;border-radius:3px;padding:1px 5px;font-family:Consolas,monospace;font-size:13px;color:#c7254e;"},
    {"<table>", "border-collapse:collapse;margin:12px 0;width:100%;font-size:14px;"},
    {"<thead>", "background:#f5f6fa;"},
};
constexpr std::string_view kCellBorder = "border:1px solid #e0e2ea;padding:7px 10px;";

std::string styled(std::string_view tag, std::string_view style) {
  // Takes off the last character, adds the style attribute and closes the tag again, so the tag
  // passed in must end in its bracket.
  return std::string(tag.substr(0, tag.size() - 1)) + " style=\"" + std::string(style) + "\">";
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains the searched text
  // is not replaced again.
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
}

// A cell's style: the border and padding, the header's weight, then its
// column's alignment (left for headers without one) in the same attribute.
std::string cellStyle(bool header, std::string_view align) {
  std::string s(kCellBorder);
  if (header) s += "font-weight:600;";
  if (!align.empty()) s += "text-align:" + std::string(align) + ";";
  else if (header) s += "text-align:left;";
  return s;
}

}  // namespace

std::string styleInline(std::string_view html) {
  std::string out;
  out.reserve(html.size() * 2);
  for (size_t i = 0; i < html.size();) {
    bool hit = false;
    if (html[i] == '<')
      for (const TagStyle& t : kFirstPass)
        if (html.substr(i, t.tag.size()) == t.tag) {
          // The styled tag goes straight to the output and the walk skips the source tag, so
          // inserted text is not scanned by this loop.
          out += styled(t.tag, t.style);
          i += t.tag.size();
          hit = true;
          break;
        }
    // Anything else is copied byte by byte, which leaves UTF-8 sequences whole.
    if (!hit) out += html[i++];
  }
  // Has to run before the second pass: once the code tag here carries a style, the exact search
  // for a bare code tag finds only inline code. The group carries over attributes the tag already
  // had.
  static const RE2 pre(R"(<pre><code([^>]*)>)");
  RE2::GlobalReplace(
      &out, pre,
      "<pre style=\"background:#282c34;border-radius:6px;padding:14px 16px;overflow-x:auto;margin:12px 0;\">"
      "<code\\1 style=\"background:none;border:0;color:#abb2bf;padding:0;font-family:Consolas,monospace;"
      "font-size:13px;line-height:1.6;white-space:pre;\">");
  for (const TagStyle& t : kSecondPass) replaceAll(out, t.tag, styled(t.tag, t.style));
  for (bool header : {true, false}) {
    std::string name = header ? "th" : "td";
    // Bare cells come first, then cells that already carry an alignment. A rewritten tag begins
    // its style with the border, so neither search matches it again.
    replaceAll(out, "<" + name + ">", "<" + name + " style=\"" + cellStyle(header, "") + "\">");
    for (std::string_view a : {"left", "center", "right"})
      replaceAll(out, "<" + name + " style=\"text-align:" + std::string(a) + "\">",
                 "<" + name + " style=\"" + cellStyle(header, a) + "\">");
  }
  // Checked and unchecked boxes become the characters U+2611 and U+2610 in UTF-8, each still
  // followed by a space.
  replaceAll(out, "<input type=\"checkbox\" disabled checked> ", "\xE2\x98\x91 ");
  replaceAll(out, "<input type=\"checkbox\" disabled> ", "\xE2\x98\x90 ");
  replaceAll(out, "<span class=\"done\">", "<span style=\"color:#999;\">");
  static const RE2 img(R"re(<img src="([^"]*)" alt="([^"]*)">)re");
  RE2::GlobalReplace(
      &out, img,
      "<img src=\"\\1\" alt=\"\\2\" style=\"max-width:100%;border-radius:4px;display:block;margin:10px auto;\">");
  // The new tag keeps the address and the text but drops target and rel.
  static const RE2 link(R"re(<a href="([^"]*)" target="_blank" rel="noopener">([^<]*)</a>)re");
  RE2::GlobalReplace(
      &out, link,
      "<a href=\"\\1\" style=\"color:#4a7dff;text-decoration:none;border-bottom:1px solid #c9d8ff;\">\\2</a>");
  return out;
}

std::string clipWrap(std::string_view fragment) {
  return "<div style=\"font-family:'Microsoft YaHei',sans-serif;font-size:15px;color:#26282e;\">" +
         styleInline(fragment) + "</div>";
}

std::string buildCFHTML(std::string_view html) {
  // Both texts enter the offsets below by their length, 34 bytes each; changing either one means
  // changing 139 or 68 as well.
  constexpr std::string_view pre = "<html><body>\r\n<!--StartFragment-->";
  constexpr std::string_view post = "<!--EndFragment-->\r\n</body></html>";
  const long long n = static_cast<long long>(html.size());
  char head[160];
  // The header lines are 13 + 22 + 20 + 26 + 24 = 105 bytes, which holds only while each offset
  // has ten digits. The opening markup adds 34, so the fragment starts at 139, and both markups
  // together give the 68. With 10 bytes of HTML, EndHTML is 183 and EndFragment is 149.
  std::snprintf(
      head, sizeof head,
      "Version:0.9\r\nStartHTML:%010lld\r\nEndHTML:%010lld\r\nStartFragment:%010lld\r\nEndFragment:%010lld\r\n", 105LL,
      105 + n + 68, 139LL, 139 + n);
  std::string out(head);
  out += pre;
  out += html;
  out += post;
  return out;
}

}  // namespace hx::xport
