#pragma once
// The Markdown editing keys of the notes editor as text operations on a
// buffer: the editor's text in UTF-16 units with CR LF line ends and its
// selection. Each operation answers with one replacement (a range, the new
// text for it and the selection afterwards), which the edit control applies
// as a single undo step. No <windows.h>: the key codes are the system's
// virtual-key numbers.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace hx::notes::md {

struct Buffer {
  std::wstring text;
  std::size_t selStart = 0, selEnd = 0;  // in either order, as the control reports them
};

struct Change {
  std::size_t from = 0, to = 0;  // the range replaced
  std::wstring repl;
  std::size_t selStart = 0, selEnd = 0;  // afterwards; equal for a caret
  bool operator==(const Change&) const = default;
};

// One line of a block: the adders also take the line's index in the block.
using LineAdder = std::function<std::wstring(std::wstring_view line, std::size_t index)>;
using LineRemover = std::function<std::wstring(std::wstring_view line)>;

Change wrap(const Buffer& b, std::wstring_view open, std::wstring_view close);
Change link(const Buffer& b, bool image);
Change codeBlock(const Buffer& b);
Change table(const Buffer& b);
Change insertDate(const Buffer& b, std::wstring_view stamp);
Change hr(const Buffer& b);
Change lineOp(const Buffer& b, bool toggle, const LineAdder& add, const LineRemover& remove);
Change heading(const Buffer& b, int level);  // 0 removes the marks
Change indent(const Buffer& b, bool outdent);

std::wstring quoteAdd(std::wstring_view line, std::size_t index);
std::wstring quoteDel(std::wstring_view line);
std::wstring listAdd(std::wstring_view line, std::size_t index);
std::wstring listDel(std::wstring_view line);
std::wstring orderAdd(std::wstring_view line, std::size_t index);
std::wstring orderDel(std::wstring_view line);
std::wstring taskAdd(std::wstring_view line, std::size_t index);
std::wstring taskDel(std::wstring_view line);

// "2024-05-01 09:30" of a local time.
std::wstring dateStamp(int year, int month, int day, int hour, int minute);

// What a key does in the editor.
enum class Action {
  None,
  Help,
  SelectAll,
  Heading0,
  Heading1,
  Heading2,
  Heading3,
  Heading4,
  Heading5,
  Heading6,
  Bold,
  Italic,
  Code,
  Strike,
  Underline,
  Quote,
  List,
  Order,
  Task,
  Rule,
  Link,
  CodeBlock,
  Indent,
  Outdent,
  // Formatting buttons only.
  Image,
  Table,
  Date,
};

// The key table: a key-down's virtual-key code with the state of Ctrl and
// Shift. Tab and Shift+Tab without Ctrl indent and outdent as the help box
// promises; any other key without Ctrl but F1 is not handled.
Action keyAction(unsigned vk, bool ctrl, bool shift);

// The change an action makes (none for Help, SelectAll and None). The date
// stamp is asked for only by Date.
std::optional<Change> apply(Action a, const Buffer& b, const std::function<std::wstring()>& now = {});

// The help box's text, lines joined with CR LF.
std::wstring helpText();

}  // namespace hx::notes::md
