// The window's tool runs as plain functions (see runtool.h).
#include "runtool.h"

#include <algorithm>
#include <charconv>

#include "convert.h"
#include "engine.h"
#include "frame/text.h"

namespace hx::tool {

namespace {

std::string failText(std::string_view msg) { return kFailMark + std::string(msg); }

// The converter's lines as the output box shows them: each failed line under
// the box's own failure mark.
std::string shownLines(const ConvResult& r) {
  // Counts a line break for every line, two bytes more than needed, so the appends below do not
  // reallocate. The -1 drops the mark's terminating zero.
  std::size_t total = 0;
  for (const ConvLine& l : r.lines) total += 2 + (l.ok ? l.output.size() : sizeof kFailMark - 1 + l.error.size());
  std::string out;
  out.reserve(total);
  for (const ConvLine& l : r.lines) {
    if (&l != &r.lines.front()) out += "\r\n";
    if (l.ok) {
      out += l.output;
    } else {
      out += kFailMark;
      out += l.error;
    }
  }
  return out;
}

// A decimal integer as strconv.Atoi reads it: optional sign, digits only.
bool atoi64(std::string_view s, int64_t* out) {
  // from_chars reads a leading minus but refuses a plus, so the plus is taken off first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty() || s[0] == '+') return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // from_chars stops at the first character that is no digit and still reports success, so "4x" is
  // refused only by the end check. By then *out holds 4: after false, a caller must not use it.
  return ec == std::errc() && p == s.data() + s.size();
}

// The operation index picks from these tables, so their order must match the drop-down's.
constexpr const char* kTimeActions[] = {"to_ts", "from_ts", "now"};
constexpr const char* kCodecActions[] = {"b64enc", "b64dec", "urlenc", "urldec"};

// An index outside the table goes to its nearest end: with three entries, -1 gives the first and 9
// the last.
template <size_t N>
const char* pick(const char* const (&table)[N], int op) {
  if (op < 0) op = 0;
  if (op >= int(N)) op = int(N) - 1;
  return table[op];
}

}  // namespace

// One line per match, numbered from 1, with its numbered and named groups added only where the
// match carries them. Numbered groups are quoted, named values are written as they are.
std::string regexListing(const RegexResult& r) {
  if (!r.matched) return "未匹配";
  std::string out = Format("匹配 %d 处：", r.count);
  int n = 0;
  for (const RegexMatch& m : r.matches) {
    out += Format("\r\n[%d] 位置 %d  %q", ++n, m.index, m.text);
    if (m.groups) {
      std::string list = "[";
      for (size_t i = 0; i < m.groups->size(); ++i) list += (i ? " " : "") + Quote((*m.groups)[i]);
      out += "  编号分组: " + list + "]";
    }
    if (m.named) {
      std::string map = "map[";
      bool first = true;
      for (const auto& [k, v] : *m.named) {
        map += (first ? "" : " ") + k + ":" + v;
        first = false;
      }
      out += "  命名分组: " + map + "]";
    }
  }
  return out;
}

// Each tool's case ends in done or fail, apart from a bad indentation, which returns with only
// paramError set. A tool number outside 0-5 gives an empty output that is not marked failed.
ToolOutput runToolText(const ToolRequest& r) {
  ToolOutput o;
  // Whether it failed is said, not read back from the text: a result may
  // begin with the mark itself.
  auto done = [&o](std::string text) {
    o.text = std::move(text);
    return o;
  };
  auto fail = [&o](std::string_view msg) {
    o.failed = true;
    o.text = failText(msg);
    return o;
  };
  switch (r.tool) {
    case 0: {
      int64_t indent = 2;
      std::string_view p = TrimSpace(r.param);
      // A blank parameter keeps the indentation of 2. The check comes before the choice of
      // operation, so "3" stops validating and minifying too, though only formatting uses the
      // number.
      if (!p.empty() && (!atoi64(p, &indent) || (indent != 2 && indent != 4))) {
        o.paramError = "缩进参数需为 2 或 4";
        return o;
      }
      if (r.op <= 0) {
        Error res = jsonValidate(r.input);
        return res.ok() ? done("✓ JSON 合法") : fail(res.text());
      }
      auto res = r.op == 1 ? jsonFormat(r.input, indent) : jsonMinify(r.input);
      return res.ok() ? done(*res) : fail(res.error().text());
    }
    case 1: {
      auto res = timeRun(pick(kTimeActions, r.op), r.param);
      if (!res.ok()) return fail(res.error().text());
      return done(Format("秒级时间戳: %d\r\n毫秒级时间戳: %d\r\n本地时间: %s", res->sec, res->ms, res->time));
    }
    case 2: {
      auto res = codecRun(pick(kCodecActions, r.op), r.input);
      return res.ok() ? done(*res) : fail(res.error().text());
    }
    case 3: {
      auto res = regexTest(r.param, r.input);
      return res.ok() ? done(regexListing(*res)) : fail(res.error().text());
    }
    case 4: {
      int64_t count = 5;
      // The default is set again because atoi64 may have written to count before failing: "12x"
      // leaves 12 there.
      if (!atoi64(TrimSpace(r.param), &count)) count = 5;
      auto res = uuidGen(count);
      if (!res.ok()) return fail(res.error().text());
      std::string text;
      for (const std::string& id : *res) text += (text.empty() ? "" : "\r\n") + id;
      return done(text);
    }
    case 5: {
      std::string file(TrimSpace(r.file));
      std::vector<std::string> algos;
      if (r.md5) algos.push_back("md5");
      if (r.sha1) algos.push_back("sha1");
      if (r.sha256) algos.push_back("sha256");
      auto res = hashRun(r.input, file, algos);
      if (!res.ok()) return fail(res.error().text());
      std::string text = file.empty() ? "" : "文件: " + file + "\r\n";
      for (size_t i = 0; i < res->algos.size(); ++i) {
        // Names and their order come from the result, not from the list asked for. Each must be a
        // key of hashes, since at() throws on a missing one.
        const std::string& name = res->algos[i];
        std::string upper;
        for (char c : name) upper += char(c >= 'a' && c <= 'z' ? c - 32 : c);
        text += (i ? "\r\n" : "") + upper + ": " + res->hashes.at(name);
      }
      return done(text);
    }
  }
  return o;
}

std::string toolStatus(bool failed, std::string_view clock) {
  return failed ? "执行出错，见输出框" : "执行完成（" + std::string(clock) + "）";
}

// With s leaving lengths unchanged, clientH 700 and labelGap and statusH both 20: inY is 156 and
// fixedBelow 108, which leaves 436 free. The input gets 196 and the output 240, and the status
// line stands at 672, ending 8 above the bottom.
IoLayout ioLayout(int clientH, int labelGap, int statusH, const std::function<int(int)>& s) {
  IoLayout l;
  // The card's row stands at 74, 36 high, 14 from the card's edges.
  l.cardH = s(64);
  l.lblInY = s(60) + l.cardH + s(12);
  l.inY = l.lblInY + labelGap;
  // Everything below the input box except the output box, in order: gap, button row, gap, output
  // label, gap, status line, bottom margin. It must be changed together with the positions set at
  // the end.
  int fixedBelow = s(8) + s(36) + s(8) + labelGap + s(8) + statusH + s(8);
  int free = std::max(0, clientH - l.inY - fixedBelow);
  // A few lines each at the least; the output, where results are read,
  // gets the larger share.
  int minIn = s(96), minOut = s(120);
  // In a low window the minimums win over the free height, so the lower controls run past the
  // client area instead of overlapping.
  l.inH = std::max(minIn, free * 45 / 100);
  l.outH = std::max(minOut, free - l.inH);
  l.btnY = l.inY + l.inH + s(8);
  l.lblOutY = l.btnY + s(36) + s(8);
  l.outY = l.lblOutY + labelGap;
  l.lblStatusY = l.outY + l.outH + s(8);
  return l;
}

namespace {

// Length of a UTF-8 character from its first byte. A stray continuation byte counts as one, so
// malformed text still moves forward.
std::size_t charLen(unsigned char c) { return c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1; }

void wrapLine(std::string_view line, int width, const std::function<int(std::string_view)>& measure, std::string* out) {
  while (!line.empty()) {
    if (measure(line) <= width) {
      *out += line;
      return;
    }
    // The longest start that fits, one character at the least.
    std::size_t fit = 0, blank = std::string_view::npos;
    for (std::size_t i = 0; i < line.size();) {
      std::size_t n = std::min(charLen(static_cast<unsigned char>(line[i])), line.size() - i);
      // The fit > 0 test accepts the first character even when it is too wide; without it nothing
      // would be cut off and the outer loop would not end.
      if (fit > 0 && measure(line.substr(0, i + n)) > width) break;
      if (line[i] == ' ' && i > 0) blank = i;
      i += n;
      fit = i;
    }
    // A blank far back (the failure mark's own) would leave a short stub.
    std::size_t cut = blank != std::string_view::npos && blank > fit / 2 ? blank : fit;
    *out += line.substr(0, cut);
    line.remove_prefix(cut);
    if (cut == blank) line.remove_prefix(1);  // the blank the line broke at
    if (!line.empty()) *out += '\n';
  }
}

}  // namespace

std::string wrapToWidth(std::string_view text, int width, const std::function<int(std::string_view)>& measure) {
  std::string out;
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t nl = text.find('\n', at);
    std::string_view line = text.substr(at, nl == std::string_view::npos ? std::string_view::npos : nl - at);
    // The carriage return is dropped before measuring and not put back, so "a\r\nb" comes out as
    // "a\nb".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    wrapLine(line, width, measure, &out);
    if (nl == std::string_view::npos) break;
    out += '\n';
    at = nl + 1;
  }
  return out;
}

// Ends in one of four ways: blank input, a run refused as a whole, all lines converted, or some
// lines failed.
ConvOutput runConverter(int category, int op, std::string_view input, std::string_view clock) {
  ConvOutput o;
  if (TrimSpace(input).empty()) {
    o.hint = "请输入要转换的内容";
    o.hintColor = HintColor::Amber;
    o.status = "未执行：输入为空";
    o.statusFailed = true;
    return o;
  }
  o.ran = true;
  const auto& groups = convGroups();
  // An index out of range falls back to the first entry, not the nearest as in pick. This relies
  // on there being a group, and on the chosen group having a code.
  if (category < 0 || category >= int(groups.size())) category = 0;
  const ConvGroup& g = groups[size_t(category)];
  if (op < 0 || op >= int(g.codes.size())) op = 0;
  std::string code(g.codes[size_t(op)]);
  auto res = convertRun(code, splitLines(input));
  // An error here concerns the whole run, so there are no lines to show and the output box, hint
  // and status all carry the same message. Single failed lines arrive in a successful result
  // instead.
  if (!res.ok()) {
    o.hint = res.error();
    o.hintColor = HintColor::Red;
    o.output = failText(res.error().text());
    o.outputRed = true;
    o.status = "未执行：" + res.error().text();
    o.statusFailed = true;
    return o;
  }
  o.output = shownLines(*res);
  if (res->failCount == 0) {
    o.status = Format("%s 完成（%s）", convTypeLabel(code), clock);
    return o;
  }
  // The hint has room for one error, so it takes the first; the output shows them all.
  // statusFailed stays false even if every line failed, because the run itself took place.
  o.hint = res->firstErr;
  o.hintColor = HintColor::Red;
  o.outputRed = true;
  o.status =
      Format("%s 完成：成功 %d 行，失败 %d 行（出错行见输出）", convTypeLabel(code), res->okCount, res->failCount);
  return o;
}

}  // namespace hx::tool
