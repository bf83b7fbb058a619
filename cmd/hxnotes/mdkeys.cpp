/*
 * Works out Markdown edits as plain values: nothing here touches the editor or keeps state between
 * calls. keyAction maps a key to an Action, and apply maps the Action to an operation that returns
 * one Change for the caller to carry out. Operations first put the selection in order, then either
 * wrap it in marks, replace it with a template, or go through lineOp, which rewrites whole lines
 * with an add or remove function. Offsets in a Change's from and to refer to the old text, its
 * selection to the new text.
 */
#include "mdkeys.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace hx::notes::md {
namespace {

constexpr std::wstring_view kCRLF = L"\r\n";

struct Sel {
  std::size_t s, e;
};

// Ordered and clamped to the text.
Sel clamped(const Buffer& b) {
  std::size_t s = std::min(b.selStart, b.selEnd), e = std::max(b.selStart, b.selEnd);
  // The end is limited first and the start then to the end, which gives s <= e <= size, so the
  // substr calls on these offsets cannot throw.
  e = std::min(e, b.text.size());
  s = std::min(s, e);
  return {s, e};
}

// Start of the line holding position p: just after the CR LF before it.
std::size_t lineStart(std::wstring_view t, std::size_t p) {
  // Only a full CR LF ends a line; a lone LF is ordinary text. In "ab\r\ncd", position 5 goes back
  // to 4, and position 3, between CR and LF, goes back to 0.
  p = std::min(p, t.size());
  while (p > 0 && !(t[p - 1] == L'\n' && p >= 2 && t[p - 2] == L'\r')) --p;
  return p;
}

// End of the line starting at ls, before its line break (or the text's end).
std::size_t lineEnd(std::wstring_view t, std::size_t ls) {
  std::size_t i = t.find(kCRLF, ls);
  return i == std::wstring_view::npos ? t.size() : i;
}

// Includes the no-break and the ideographic space, so a line of full-width blanks counts as blank.
bool isBlankChar(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\v' || c == L'\f' || c == 0x00A0 ||
         c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x1680 || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x0085;
}

// Also true for an empty line.
bool blank(std::wstring_view line) { return std::all_of(line.begin(), line.end(), isBlankChar); }

bool startsWith(std::wstring_view s, std::wstring_view p) { return s.substr(0, p.size()) == p; }

// Returns at least one piece, even for an empty block; lineOp relies on that when it reads
// lines[0]. The pieces are views into the block's text and must not outlive it.
std::vector<std::wstring_view> splitLines(std::wstring_view block) {
  std::vector<std::wstring_view> out;
  for (;;) {
    std::size_t i = block.find(kCRLF);
    if (i == std::wstring_view::npos) {
      out.push_back(block);
      return out;
    }
    out.push_back(block.substr(0, i));
    block.remove_prefix(i + 2);
  }
}

// The first prefix that fits wins, so a longer one must be listed before a shorter one it begins
// with.
std::wstring stripPrefix(std::wstring_view line, std::initializer_list<std::wstring_view> prefixes) {
  for (std::wstring_view p : prefixes)
    if (startsWith(line, p)) return std::wstring(line.substr(p.size()));
  return std::wstring(line);
}

Change caretAfter(std::size_t from, std::size_t to, std::wstring repl) {
  // Computed before repl is moved from, after which its size can no longer be relied on.
  std::size_t end = from + repl.size();
  return Change{from, to, std::move(repl), end, end};
}

}  // namespace

// Acts as a toggle. With "**" and "ab" selected at 0 to 2, the text becomes "**ab**" with 2 to 4
// selected; a second call finds the marks just outside the selection and returns to "ab" with 0 to
// 2 selected.
Change wrap(const Buffer& b, std::wstring_view open, std::wstring_view close) {
  auto [s, e] = clamped(b);
  std::wstring_view t = b.text;
  std::size_t l1 = open.size(), l2 = close.size();
  std::wstring_view S = t.substr(s, e - s);
  // The marks are part of the selection. The length test keeps them from sharing characters: "***"
  // is too short to be an empty text inside "**" pairs.
  if (s < e && S.size() >= l1 + l2 && startsWith(S, open) && S.substr(S.size() - l2) == close) {
    std::wstring inner(S.substr(l1, S.size() - l1 - l2));
    return Change{s, e, inner, s, s + inner.size()};
  }
  // The marks lie just outside the selection, so the replaced range grows to cover them and the
  // selection moves left by the opening mark.
  if (s < e && s >= l1 && e + l2 <= t.size() && t.substr(s - l1, l1) == open && t.substr(e, l2) == close)
    return Change{s - l1, e + l2, std::wstring(S), s - l1, e - l1};
  std::wstring repl = std::wstring(open) + std::wstring(S) + std::wstring(close);
  if (s < e) return Change{s, e, repl, s + l1, e + l1};
  // With nothing selected the caret goes between the two marks, ready for typing.
  return Change{s, e, repl, s + l1, s + l1};
}

Change link(const Buffer& b, bool image) {
  auto [s, e] = clamped(b);
  std::wstring label = s < e ? b.text.substr(s, e - s) : std::wstring(image ? L"图片" : L"链接文字");
  std::wstring head = image ? L"![" : L"[";
  std::wstring repl = head + label + L"](url)";
  // The 2 skips "](" and the 3 below is the length of "url". With "site" selected at 0 this is 0 +
  // 1 + 4 + 2 = 7, so 7 to 10 is selected and typing replaces the placeholder.
  std::size_t url = s + head.size() + label.size() + 2;
  return Change{s, e, repl, url, url + 3};
}

Change codeBlock(const Buffer& b) {
  auto [s, e] = clamped(b);
  std::wstring body = s < e ? b.text.substr(s, e - s) : std::wstring(L"代码");
  std::wstring repl = L"```\r\n" + body + L"\r\n```";
  // The 5 is three backticks plus CR LF; the body is left selected.
  return Change{s, e, repl, s + 5, s + 5 + body.size()};
}

Change table(const Buffer& b) {
  auto [s, e] = clamped(b);
  std::wstring_view t = b.text;
  std::size_t ls = lineStart(t, s);
  // The table's first row has to begin a line, so a line with text gets a break first. The test
  // looks at the line as it was, selected text included.
  std::wstring repl = blank(t.substr(ls, lineEnd(t, ls) - ls)) ? L"" : L"\r\n";
  repl += L"| 表头 | 表头 | 表头 |\r\n| --- | --- | --- |\r\n|      |      |      |";
  return caretAfter(s, e, repl);
}

Change insertDate(const Buffer& b, std::wstring_view stamp) {
  auto [s, e] = clamped(b);
  return caretAfter(s, e, std::wstring(stamp));
}

Change hr(const Buffer& b) {
  auto [s, e] = clamped(b);
  (void)e;
  std::wstring_view t = b.text;
  std::size_t ls = lineStart(t, s), le = lineEnd(t, ls);
  // On a line with text the rule goes in above it, and the caret lands at the start of the
  // pushed-down line, 5 units on for "---" and CR LF. A blank line is replaced instead.
  if (!blank(t.substr(ls, le - ls))) return Change{ls, ls, L"---\r\n", ls + 5, ls + 5};
  return Change{ls, le, L"---", ls + 3, ls + 3};
}

Change lineOp(const Buffer& b, bool toggle, const LineAdder& add, const LineRemover& remove) {
  auto [s, e] = clamped(b);
  std::wstring_view t = b.text;
  std::size_t first = lineStart(t, s);
  // Looks at the last selected character, not the position after it, so a selection that ends at
  // the start of a line does not take in that line.
  std::size_t lastStart = s < e ? lineStart(t, e - 1) : first;
  lastStart = std::max(lastStart, first);
  std::size_t blockEnd = lineEnd(t, lastStart);
  std::vector<std::wstring_view> lines = splitLines(t.substr(first, blockEnd - first));

  bool useRemover = false;
  // The remover is used only if it changes each non-blank line. A mixed block gets the mark added
  // throughout, and so does one of blank lines only. Callers that pass no remover also pass toggle
  // as false.
  if (toggle && remove) {
    bool any = false, all = true;
    for (std::wstring_view l : lines) {
      if (blank(l)) continue;
      any = true;
      if (remove(l) == l) {
        all = false;
        break;
      }
    }
    useRemover = any && all;
  }
  std::wstring out, firstNew;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Blank lines are handed over as well and count in the index.
    std::wstring nl = useRemover ? remove(lines[i]) : add(lines[i], i);
    if (i == 0) firstNew = nl;
    if (i) out += kCRLF;
    out += nl;
  }
  if (s == e) {
    // The caret moves by the change in length of the first line but not past its start. Outdenting
    // "    ab" with the caret at 2 gives 2 + 2 - 6 = -2, hence the signed type and the limit at
    // first.
    long long moved = (long long)s + (long long)firstNew.size() - (long long)lines[0].size();
    std::size_t caret = std::size_t(std::max<long long>(moved, (long long)first));
    return Change{first, blockEnd, out, caret, caret};
  }
  // Selecting the whole new block lets the next operation act on the same lines.
  return Change{first, blockEnd, out, first, first + out.size()};
}

namespace {
// Drops any number of "#" and then the spaces, so a new level replaces the old marks instead of
// adding to them.
std::wstring headingBare(std::wstring_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] == L'#') ++i;
  while (i < line.size() && line[i] == L' ') ++i;
  return std::wstring(line.substr(i));
}
}  // namespace

Change heading(const Buffer& b, int level) {
  level = std::clamp(level, 0, 6);
  return lineOp(
      b, false,
      [level](std::wstring_view line, std::size_t) {
        // Level 2 on "# Hi" strips it to "Hi" and gives "## Hi"; repeating it changes nothing.
        std::wstring bare = headingBare(line);
        return level == 0 ? bare : std::wstring(std::size_t(level), L'#') + L" " + bare;
      },
      nullptr);
}

Change indent(const Buffer& b, bool outdent) {
  if (!outdent)
    return lineOp(
        b, false, [](std::wstring_view l, std::size_t) { return L"    " + std::wstring(l); }, nullptr);
  // The removal is passed in the adder's place, since without toggle lineOp calls only that.
  return lineOp(
      b, false,
      [](std::wstring_view l, std::size_t) {
        if (startsWith(l, L"    ")) return std::wstring(l.substr(4));
        if (startsWith(l, L"\t")) return std::wstring(l.substr(1));
        // At most three spaces can be left here, because four were handled above.
        std::size_t i = 0;
        while (i < l.size() && l[i] == L' ') ++i;
        return std::wstring(l.substr(i));
      },
      nullptr);
}

std::wstring quoteAdd(std::wstring_view line, std::size_t) { return L"> " + std::wstring(line); }
std::wstring quoteDel(std::wstring_view line) { return stripPrefix(line, {L"> ", L">"}); }
std::wstring listAdd(std::wstring_view line, std::size_t) { return L"- " + std::wstring(line); }
std::wstring listDel(std::wstring_view line) { return stripPrefix(line, {L"- ", L"* ", L"+ "}); }
std::wstring orderAdd(std::wstring_view line, std::size_t index) {
  // Indexes start at 0, the numbers at 1.
  return std::to_wstring(index + 1) + L". " + std::wstring(line);
}
std::wstring orderDel(std::wstring_view line) {
  std::size_t i = 0;
  while (i < line.size() && line[i] >= L'0' && line[i] <= L'9') ++i;
  // Needs at least one digit followed by a dot and a space: "12. a" becomes "a", while "12.a" is
  // returned unchanged.
  if (i > 0 && startsWith(line.substr(i), L". ")) return std::wstring(line.substr(i + 2));
  return std::wstring(line);
}
std::wstring taskAdd(std::wstring_view line, std::size_t) { return L"- [ ] " + std::wstring(line); }
std::wstring taskDel(std::wstring_view line) {
  // The task marks come before "- ", which would otherwise match first and leave "[ ] " behind.
  // Plain bullets are removed too, so a plain list counts as marked when tasks are toggled.
  return stripPrefix(line, {L"- [ ] ", L"- [x] ", L"- [X] ", L"- ", L"* ", L"+ "});
}

std::wstring dateStamp(int year, int month, int day, int hour, int minute) {
  wchar_t buf[32];
  std::swprintf(buf, 32, L"%04d-%02d-%02d %02d:%02d", year, month, day, hour, minute);
  return buf;
}

Action keyAction(unsigned vk, bool ctrl, bool shift) {
  constexpr unsigned kTab = 0x09, kF1 = 0x70;
  if (!ctrl) {
    if (vk == kF1) return Action::Help;
    if (vk == kTab) return shift ? Action::Outdent : Action::Indent;
    return Action::None;
  }
  // Depends on Heading1 to Heading6 being consecutive in Action. Letter and digit key codes equal
  // the upper-case ASCII characters.
  if (vk >= '1' && vk <= '6' && !shift) return Action(int(Action::Heading1) + int(vk - '1'));
  // Each path returns, so a Ctrl+Shift key without an entry does not fall through to the plain
  // Ctrl table.
  if (shift) {
    switch (vk) {
      case 'X': return Action::Strike;
      case 'U': return Action::Underline;
      case 'T': return Action::Task;
      case 'K': return Action::CodeBlock;
      case kTab: return Action::Outdent;
      default: return Action::None;
    }
  }
  switch (vk) {
    case '0': return Action::Heading0;
    case '7': return Action::Task;
    case 'B': return Action::Bold;
    case 'I': return Action::Italic;
    case 'E': return Action::Code;
    case 'Q': return Action::Quote;
    case 'U': return Action::List;
    case 'O': return Action::Order;
    case 'R': return Action::Rule;
    case 'K': return Action::Link;
    case kTab: return Action::Indent;
    case 'A': return Action::SelectAll;
    default: return Action::None;
  }
}

std::optional<Change> apply(Action a, const Buffer& b, const std::function<std::wstring()>& now) {
  switch (a) {
    case Action::Heading0:
    case Action::Heading1:
    case Action::Heading2:
    case Action::Heading3:
    case Action::Heading4:
    case Action::Heading5:
    // The level is the distance from Heading0, so the seven heading values must stay in order.
    case Action::Heading6: return heading(b, int(a) - int(Action::Heading0));
    case Action::Bold: return wrap(b, L"**", L"**");
    case Action::Italic: return wrap(b, L"*", L"*");
    case Action::Code: return wrap(b, L"`", L"`");
    case Action::Strike: return wrap(b, L"~~", L"~~");
    case Action::Underline: return wrap(b, L"<u>", L"</u>");
    case Action::Quote: return lineOp(b, true, quoteAdd, quoteDel);
    case Action::List: return lineOp(b, true, listAdd, listDel);
    case Action::Order: return lineOp(b, false, orderAdd, orderDel);
    case Action::Task: return lineOp(b, true, taskAdd, taskDel);
    case Action::Rule: return hr(b);
    case Action::Link: return link(b, false);
    case Action::Image: return link(b, true);
    case Action::CodeBlock: return codeBlock(b);
    case Action::Table: return table(b);
    // Calling an empty std::function would throw, so without a clock the stamp is an empty string.
    case Action::Date: return insertDate(b, now ? now() : std::wstring());
    case Action::Indent: return indent(b, false);
    case Action::Outdent: return indent(b, true);
    default: return std::nullopt;
  }
}

std::wstring helpText() {
  static const wchar_t* const lines[] = {
      L"Markdown 编辑快捷键（F1 随时查看）",
      L"",
      L"── 行内样式 ──",
      L"Ctrl+B 加粗          Ctrl+I 斜体",
      L"Ctrl+E 行内代码      Ctrl+Shift+X 删除线",
      L"Ctrl+Shift+U 下划线",
      L"",
      L"── 块级结构 ──",
      L"Ctrl+1..6 标题       Ctrl+0 清除标题",
      L"Ctrl+Q 引用          Ctrl+R 分隔线",
      L"Ctrl+U 无序列表      Ctrl+O 有序列表",
      L"Ctrl+Shift+T 任务列表（失效用 Ctrl+7）",
      L"Ctrl+Shift+K 代码块",
      L"",
      L"── 插入与缩进 ──",
      L"Ctrl+K 链接（url 占位自动选中）",
      L"Tab 缩进 / Shift+Tab 反缩进",
      L"",
      L"── 正文上方快捷按钮（快捷键之外的好帮手）──",
      L"B / I / S / ‹› 加粗·斜体·删除线·行内代码",
      L"H1 H2 H3 标题；引用 / 列表 / 1. / 任务",
      L"链接 / 图片 / 表格 / 代码块 / —— / 日期",
      L"（图片 url、表格模板插入后可直接修改）",
      L"",
      L"提示：同一切换快捷键再按一次可解除；全部操作可 Ctrl+Z 撤销。",
  };
  std::wstring out;
  for (const wchar_t* l : lines) {
    // The first entry is not empty, so from the second on each entry, blank ones included, gets
    // its line break.
    if (!out.empty()) out += kCRLF;
    out += l;
  }
  return out;
}

}  // namespace hx::notes::md
