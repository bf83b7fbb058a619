#pragma once
// Document readers shared by both imports: Word (.docx), Evernote exports
// (.enex, read by a strict small XML reader that expands no entity beyond the
// five predefined ones and character references) and the HTML of a note body
// to Markdown. Buffers only.
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"

namespace hx::notes {

struct EnexNote {
  std::string title;
  std::string content;
};

// Errors are the message ("" on success).
Error docxToText(std::string_view bytes, std::string* text);
Error parseEnex(std::string_view bytes, std::vector<EnexNote>* notes);
std::string htmlToMarkdown(std::string_view html);

// The XML reader's tree, for the .enex reader and its tests.
struct XmlNode {
  std::string name;
  std::string text;  // character data directly inside (CDATA included)
  std::vector<XmlNode> children;
};
// False with the reader's message (line numbered) on anything that is not
// well-formed, an entity other than the predefined ones, or nesting deeper
// than 256 elements.
[[nodiscard]] bool parseXml(std::string_view doc, XmlNode* root, std::string* err);

}  // namespace hx::notes
