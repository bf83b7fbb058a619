// The editing keys as (text, selection, key) -> (text, selection) tables. In
// the texts « and » mark a selection and ‸ a caret; "\n" stands for the
// control's CR LF.
#include "../mdkeys.h"

#include <gtest/gtest.h>

#include <string>

namespace hx::notes::md {
namespace {

constexpr unsigned kTab = 0x09, kF1 = 0x70;

std::wstring crlf(std::wstring_view s) {
  std::wstring o;
  for (wchar_t c : s) {
    if (c == L'\n') o += L'\r';
    o += c;
  }
  return o;
}

Buffer parse(std::wstring_view marked) {
  Buffer b;
  std::wstring t = crlf(marked);
  for (wchar_t c : t) {
    if (c == L'«' || c == L'‸') b.selStart = b.text.size();
    if (c == L'»' || c == L'‸') b.selEnd = b.text.size();
    if (c != L'«' && c != L'»' && c != L'‸') b.text += c;
  }
  return b;
}

std::wstring show(const Buffer& b) {
  std::wstring o;
  for (std::size_t i = 0; i <= b.text.size(); ++i) {
    if (b.selStart == b.selEnd && i == b.selStart) o += L'‸';
    else if (i == b.selStart) o += L'«';
    else if (i == b.selEnd) o += L'»';
    if (i < b.text.size() && b.text[i] != L'\r') o += b.text[i];
  }
  return o;
}

Buffer applied(const Buffer& b, const Change& c) {
  Buffer o;
  o.text = b.text.substr(0, c.from) + c.repl + b.text.substr(c.to);
  o.selStart = c.selStart;
  o.selEnd = c.selEnd;
  return o;
}

struct KeyCase {
  const wchar_t* before;
  unsigned vk;
  bool ctrl, shift;
  const wchar_t* after;
};

std::wstring press(const KeyCase& k) {
  Buffer b = parse(k.before);
  std::optional<Change> c = apply(keyAction(k.vk, k.ctrl, k.shift), b, [] { return dateStamp(2024, 5, 1, 9, 30); });
  return c ? show(applied(b, *c)) : L"(none)";
}

TEST(MdKeys, KeyTable) {
  const KeyCase cases[] = {
      // Inline markers: insert, wrap, unwrap from inside and from around.
      {L"ab‸cd", 'B', true, false, L"ab**‸**cd"},
      {L"x «word» y", 'B', true, false, L"x **«word»** y"},
      {L"x «**word**» y", 'B', true, false, L"x «word» y"},
      {L"x **«word»** y", 'B', true, false, L"x «word» y"},
      {L"x **«word»** y", 'I', true, false, L"x *«word»* y"},
      {L"«a»", 'E', true, false, L"`«a»`"},
      {L"«a»", 'X', true, true, L"~~«a»~~"},
      {L"«a»", 'U', true, true, L"<u>«a»</u>"},
      {L"«**»", 'B', true, false, L"**«**»**"},  // too short to be both markers
      // Positions count UTF-16 units: a character beyond the BMP is two.
      {L"😀«x»😀", 'B', true, false, L"😀**«x»**😀"},
      {L"😀‸", 'I', true, false, L"😀*‸*"},
      // Links and code blocks.
      {L"see «site» now", 'K', true, false, L"see [site](«url») now"},
      {L"‸", 'K', true, false, L"[链接文字](«url»)"},
      {L"«x = 1»", 'K', true, true, L"```\n«x = 1»\n```"},
      {L"‸", 'K', true, true, L"```\n«代码»\n```"},
      // Headings.
      {L"# T‸itle", '2', true, false, L"## T‸itle"},
      {L"## T‸itle", '0', true, false, L"T‸itle"},
      {L"‸", '2', true, false, L"## ‸"},
      {L"###   «a\nb»", '1', true, false, L"«# a\n# b»"},
      // Toggled line marks; blank lines take the mark when adding, stay blank when removing.
      {L"«a\n\nc»", 'U', true, false, L"«- a\n- \n- c»"},
      {L"«- a\n\n- c»", 'U', true, false, L"«a\n\nc»"},
      {L"«- a\nb»", 'U', true, false, L"«- - a\n- b»"},
      {L"* a‸", 'U', true, false, L"a‸"},
      {L"ab‸c", 'Q', true, false, L"> ab‸c"},
      {L"> ab‸c", 'Q', true, false, L"ab‸c"},
      {L">a‸", 'Q', true, false, L"a‸"},
      {L"> ‸ab", 'Q', true, false, L"‸ab"},
      // Numbered lists are never toggled.
      {L"«a\nb»", 'O', true, false, L"«1. a\n2. b»"},
      {L"«1. a\n2. b»", 'O', true, false, L"«1. 1. a\n2. 2. b»"},
      // Tasks, under both keys; their remover also takes plain list marks.
      {L"- [x] done‸", '7', true, false, L"done‸"},
      {L"plain‸", 'T', true, true, L"- [ ] plain‸"},
      {L"«- a\n- b»", '7', true, false, L"«a\nb»"},
      // A selection ending at a line's start leaves that line alone.
      {L"«a\n»b", 'U', true, false, L"«- a»\nb"},
      // Indent and outdent, with Ctrl and without.
      {L"a‸", kTab, true, false, L"    a‸"},
      {L"\ta‸", kTab, true, true, L"a‸"},
      {L"  a‸", kTab, true, true, L"a‸"},
      {L"      a‸", kTab, true, true, L"  a‸"},
      {L"«a\nb»", kTab, false, false, L"«    a\n    b»"},
      {L"    a‸", kTab, false, true, L"a‸"},
      // Rules.
      {L"one\ntw‸o", 'R', true, false, L"one\n---\n‸two"},
      {L"one\n  ‸", 'R', true, false, L"one\n---‸"},
      // Keys that are not handled.
      {L"a‸", 'B', false, false, L"(none)"},
      {L"a‸", 'Z', true, false, L"(none)"},
      {L"a‸", '1', true, true, L"(none)"},
      {L"a‸", kF1, true, false, L"(none)"},
  };
  for (const KeyCase& k : cases)
    EXPECT_EQ(press(k), std::wstring(k.after)) << "before: " << std::wstring(k.before).c_str() << " vk " << k.vk;
}

struct ButtonCase {
  Action a;
  const wchar_t* before;
  const wchar_t* after;
};

TEST(MdKeys, ButtonOnlyOperations) {
  const ButtonCase cases[] = {
      {Action::Image, L"‸", L"![图片](«url»)"},
      {Action::Image, L"«cat»", L"![cat](«url»)"},
      {Action::Table, L"‸", L"| 表头 | 表头 | 表头 |\n| --- | --- | --- |\n|      |      |      |‸"},
      {Action::Table, L"text‸", L"text\n| 表头 | 表头 | 表头 |\n| --- | --- | --- |\n|      |      |      |‸"},
      {Action::Date, L"at «x» end", L"at 2024-05-01 09:30‸ end"},
  };
  for (const ButtonCase& c : cases) {
    Buffer b = parse(c.before);
    std::optional<Change> ch = apply(c.a, b, [] { return dateStamp(2024, 5, 1, 9, 30); });
    ASSERT_TRUE(ch);
    EXPECT_EQ(show(applied(b, *ch)), std::wstring(c.after));
  }
}

TEST(MdKeys, RepeatedBoldRoundTrips) {
  Buffer b = parse(L"x «word» y");
  Buffer once = applied(b, *apply(Action::Bold, b));
  Buffer twice = applied(once, *apply(Action::Bold, once));
  EXPECT_EQ(show(twice), L"x «word» y");
}

TEST(MdKeys, HelpAndSelectAllChangeNoText) {
  EXPECT_EQ(keyAction(kF1, false, false), Action::Help);
  EXPECT_EQ(keyAction(kF1, false, true), Action::Help);
  EXPECT_EQ(keyAction('A', true, false), Action::SelectAll);
  Buffer b = parse(L"a‸");
  EXPECT_FALSE(apply(Action::Help, b));
  EXPECT_FALSE(apply(Action::SelectAll, b));
  EXPECT_EQ(helpText().substr(0, 14), L"Markdown 编辑快捷键");
}

}  // namespace
}  // namespace hx::notes::md
