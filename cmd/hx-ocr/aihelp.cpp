/*
 * Holds the help page as lines tagged with a kind, cuts them into rows of limited width and joins
 * the uncut lines into plain text. Wrapping splits a line into pieces that must stay whole, then
 * fills rows with them one after another, cutting a piece only when it is wider than an entire
 * row. The width measure is passed in as a function, so the same filling code serves font pixels
 * in the help window and simple character units elsewhere. Nothing is kept between calls.
 */
#include "aihelp.h"

#include "frame/capability.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::ocr {

std::vector<helpLine> aiHelpLines(int port) {
  const std::string base = "http://127.0.0.1:28800";
  // The raw literal keeps both backslashes, so the JSON in the example is correctly escaped and
  // decodes to D:\shot.png.
  const std::string ocrBody = cmdQuoted(R"({"image_path":"D:\\shot.png","language":"zh-Hans","with_blocks":true})");
  return {
      {kHelpHeading, "总览"},
      {kHelpBody, "· 本工具内置本机 HTTP 接口，只监听 127.0.0.1，图片不上传网络。"},
      {kHelpBody, Format("· 默认端口 %d，启动参数 -api-port 可改（例如 -api-port 28801）。", port)},
      {kHelpBody, "· 每个接口的机器可读清单：GET /api/ai/schema"},
      {kHelpBlank, ""},
      {kHelpHeading, "接口一：GET /api/status"},
      {kHelpBody, "· 作用：查运行状态、已安装 OCR 语言包、最近一次识别结果。"},
      {kHelpExample, "curl " + base + "/api/status"},
      {kHelpBlank, ""},
      {kHelpHeading, "接口二：POST /api/ocr"},
      {kHelpBody, "· 作用：识别图片。image_path 与 image_base64 二选一；language 可填 auto / zh-Hans / en-US；"},
      {kHelpBody, "  with_blocks=true 时返回每行单词的像素坐标。"},
      {kHelpExample, "curl -X POST " + base + "/api/ocr -H \"Content-Type: application/json\" -d " + ocrBody},
      {kHelpExample,
       "curl -X POST " + base + "/api/ocr -d " + cmdQuoted(R"({"image_base64":"data:image/png;base64,..."})")},
      {kHelpBlank, ""},
      {kHelpHeading, "接口三：GET / POST /api/config"},
      {kHelpBody, "· 作用：读取或修改默认语言、是否返回分块坐标、hx-shot 截图目录。"},
      {kHelpExample, "curl " + base + "/api/config"},
      {kHelpExample,
       "curl -X POST " + base + "/api/config -d " + cmdQuoted(R"({"language":"zh-Hans","with_blocks":true})")},
      {kHelpBlank, ""},
      {kHelpHeading, "无头 CLI（不打开界面）"},
      {kHelpBody, "· 直接识别并把文本写到标准输出，成功 exit 0，失败 exit 2："},
      {kHelpExample, "hx-ocr.exe -headless -image D:\\shot.png -lang zh-Hans"},
      {kHelpExample, "hx-ocr.exe -headless -image D:\\shot.png -json -blocks"},
      {kHelpExample, "hx-ocr.exe -headless -image D:\\shot.png -out D:\\result.txt"},
      {kHelpBlank, ""},
      {kHelpHeading, "常见问法 → 怎么调"},
      {kHelpBody, "· “帮我把这张图里的字取出来” → POST /api/ocr，image_path 传图片路径。"},
      {kHelpBody, "· “把识别结果复制给我” → 取响应里的 text；窗口内也可点「复制」。"},
      {kHelpBody, "· “给我每个字的位置” → with_blocks 传 true，看 lines[].words[] 的 x/y/width/height。"},
      {kHelpBody, "· “用中文识别” → language 传 zh-Hans；若返回语言包缺失，按提示到系统设置安装。"},
      {kHelpBody, "· “识别 hx-shot 刚截的图” → 窗口点「hx-shot 最近截图」，或 GET /api/config 查 shot_dirs。"},
      {kHelpBlank, ""},
      {kHelpHeading, "错误码"},
      {kHelpBody, "· 400：缺少图片参数 / JSON 格式错误 / 图片格式不支持 / 图片过大。"},
      {kHelpBody, "· 405：请求方法不对（例如 /api/ocr 用了 GET）。"},
      {kHelpBody, "· 500：引擎失败（含语言包缺失、识别超时），error 字段为可执行的中文原因。"},
      {kHelpBlank, ""},
      {kHelpHeading, "备注"},
      {kHelpBody, "· 本页可「复制全部」，把全文粘给 AI 即可让它照着调用。"},
      {kHelpBody, "· 数据目录 %APPDATA%\\Hexiu\\HxOcr，日志 %LOCALAPPDATA%\\Hexiu\\HxOcr。"},
  };
}

namespace {

// Decides both where a row may break and, in the unit measure, what counts double. Curly quotes,
// the ellipsis and the arrow lie below the bound and so are narrow.
bool wide(char32_t c) { return c > 0x2E80; }

// CJK punctuation that never begins a row, and that never ends one.
bool closing(char32_t c) {
  // Some of these, such as ” and …, are narrow by wide(), so only this list keeps them attached to
  // a CJK character before them.
  static constexpr std::u32string_view k = U"，。；：、）」』】！？”’》〉…％";
  return k.find(c) != std::u32string_view::npos;
}
bool opening(char32_t c) {
  static constexpr std::u32string_view k = U"（「『【“‘《〈";
  return k.find(c) != std::u32string_view::npos;
}

// A line as the pieces no row break may fall inside: a run of blanks, a run
// of other narrow characters, or one wide character, with closing
// punctuation held to the piece before it and opening punctuation to the
// piece after it.
enum class PieceEnd { Blank, Narrow, Wide };
struct Piece {
  std::string text;
  PieceEnd end = PieceEnd::Narrow;  // what its last character is
};
// For example "用 -lang 传中文。" becomes 用, a blank, -lang, a blank, 传, 中 and 文。 while "看（图）" becomes
// 看 and （图）. Joining the pieces again gives back the line unchanged, since no character is dropped
// here.
std::vector<Piece> piecesOf(std::string_view s) {
  std::vector<Piece> out;
  bool glueNext = false;  // the last character was opening punctuation
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    const size_t n = DecodeRune(s, i, c);
    const std::string_view ch = s.substr(i, n);
    i += n;
    const PieceEnd kind = c == U' ' ? PieceEnd::Blank : wide(c) ? PieceEnd::Wide : PieceEnd::Narrow;
    Piece* last = out.empty() ? nullptr : &out.back();
    // Blanks join only blanks, and nothing else ever joins a blank, not even punctuation.
    // Otherwise a character joins after opening punctuation, when it is closing punctuation
    // itself, or when it continues a narrow run.
    const bool join =
        last && (kind == PieceEnd::Blank
                     ? last->end == PieceEnd::Blank
                     : last->end != PieceEnd::Blank &&
                           (glueNext || closing(c) || (kind == PieceEnd::Narrow && last->end == PieceEnd::Narrow)));
    if (join) {
      last->text += ch;
      // The piece takes the kind of its newest character: a letter after 文。 starts a new piece,
      // because 。 is wide, while a letter after ” is joined, because ” is narrow.
      last->end = kind;
    } else {
      out.push_back({std::string(ch), kind});
    }
    glueNext = opening(c);
  }
  return out;
}

// A piece wider than a whole row, cut where rows fill (the last resort).
std::vector<std::string> cutPiece(const std::string& text, int limit, const std::function<int(std::string_view)>& w) {
  // With a limit of 3 units "abcdefg" gives abc, def and g. Text that is not empty always yields
  // at least one part, which the caller relies on when it takes parts.back().
  std::vector<std::string> out;
  std::string row;
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = DecodeRune(text, i, c);
    std::string next = row + text.substr(i, n);
    // The check for an empty row lets a single character wider than the limit stand alone; without
    // it an empty row would be pushed first.
    if (!row.empty() && w(next) > limit) {
      out.push_back(row);
      next = text.substr(i, n);
    }
    row = std::move(next);
    i += n;
  }
  if (!row.empty()) out.push_back(row);
  return out;
}

void trimBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

}  // namespace

// Traced with a body limit of 4 units and no indent width, "aa bb" first fills the row with "aa"
// and its blank. Adding bb would make 5, so "aa" is flushed and bb opens the next row, which comes
// out as "  bb".
std::vector<helpLine> wrapHelpLines(const std::vector<helpLine>& lines, const HelpWrap& wrap) {
  std::vector<helpLine> out;
  for (const helpLine& l : lines) {
    // Headings are passed on whole, whatever their width.
    if (l.kind == kHelpHeading || l.kind == kHelpBlank) {
      out.push_back(l);
      continue;
    }
    const int limit = l.kind == kHelpExample ? wrap.exampleLimit : wrap.bodyLimit;
    bool first = true;
    std::string row;
    // The room a row of this line has: a continuation row's indent takes some.
    auto room = [&] { return limit - (first ? 0 : wrap.indentW); };
    auto width = [&](std::string_view t) { return wrap.width(l.kind, t); };
    // Ends the current row. The indent is chosen before first is cleared, and clearing it also
    // narrows room() for the rows that follow.
    auto flush = [&] {
      trimBlanks(row);
      if (!row.empty()) out.push_back({l.kind, (first ? "" : "  ") + row});
      first = false;
      row.clear();
    };
    for (const Piece& p : piecesOf(l.text)) {
      const bool blank = p.end == PieceEnd::Blank;
      // On the first row leading blanks are kept, which the page's indented with_blocks line
      // depends on.
      if (blank && row.empty() && !first) continue;  // a continuation row begins with its indent alone
      std::string next = row + p.text;
      // Trailing blanks are left out of the measure, as flush drops them anyway; a word that just
      // fits is not pushed down by the blank after it.
      std::string shown = next;
      trimBlanks(shown);
      if (width(shown) <= room()) {
        row = std::move(next);
        continue;
      }
      if (!row.empty()) flush();
      if (blank) continue;
      // Measured again after the flush, because room() may now be smaller by the indent.
      if (width(p.text) <= room()) {
        row = p.text;
        continue;
      }
      std::vector<std::string> parts = cutPiece(p.text, room(), width);
      for (size_t k = 0; k + 1 < parts.size(); ++k) {
        row = parts[k];
        flush();
      }
      // The last part stays open as the current row, so the pieces after it can still fill it up.
      row = parts.back();
    }
    flush();
  }
  return out;
}

std::vector<helpLine> wrapHelpLines(const std::vector<helpLine>& lines) {
  // In these units "用 a" is 2 + 1 + 1 = 4. The indent width stays 0, so an indented body row can
  // reach 90 units in all.
  HelpWrap units{.bodyLimit = 88, .exampleLimit = 96, .width = [](int, std::string_view t) {
                   int n = 0;
                   for (size_t i = 0; i < t.size();) {
                     char32_t c = 0;
                     i += DecodeRune(t, i, c);
                     n += wide(c) ? 2 : 1;
                   }
                   return n;
                 }};
  return wrapHelpLines(lines, units);
}

// The help window adds these heights for its scroll range and steps by them while painting, so
// both must take them from here.
int helpRowHeight(int kind) {
  switch (kind) {
    case kHelpHeading: return 40;
    case kHelpBlank: return 14;
    default: return 28;
  }
}

// The window passes its unwrapped page, so a long curl command is copied as one line that can be
// run.
std::string aiHelpText(const std::vector<helpLine>& lines) {
  std::string s = "禾岫截图取字 · AI 操作说明\n\n";
  for (const helpLine& l : lines) {
    switch (l.kind) {
      case kHelpHeading: s += "【" + l.text + "】\n"; break;
      case kHelpExample: s += "  " + l.text + "\n"; break;
      case kHelpBlank: s += "\n"; break;
      default: s += l.text + "\n";
    }
  }
  return s;
}

}  // namespace hx::ocr
