// The text of the AI help window, generated from the conversion table so that
// it always lists the codes the channel accepts.
#include "channel.h"
#include "convert.h"
#include "frame/text.h"

namespace hx::tool {

// The text is built line by line, each ending in CR LF, and the port goes into the channel address
// and the curl examples. The result still has its columns padded with blanks: the help window
// passes it through helpColumns before showing it, so a two-column row needs at least two blanks
// between its columns.
std::string aiHelpText(int port) {
  std::string out;
  auto line = [&out](std::string_view s) {
    out += s;
    out += "\r\n";
  };
  line("禾岫工具箱 · AI 控制说明");
  line("");
  line("一、连接");
  line(Format("  控制通道 http://127.0.0.1:%d（--port / 环境变量 HX_TOOL_PORT 可改，--no-http 关闭）", port));
  line("  能力自查：GET /api/status（工具 + 全部转换类型）；GET /api/ai/schema（含 curl 示例）");
  line("  其余接口均为 POST，请求体与返回都是 JSON；出错时返回 {\"ok\":false,\"error\":\"中文原因\"}");
  line("");
  line("二、转换接口 POST /api/convert");
  line("  参数：type 转换类型代码；input 字符串（按行拆分）或字符串数组");
  line("  返回：ok, type, label, ok_count, fail_count, results[{line, ok, output, error}], text");
  line("  逐行类型每行一个结果；失败行带行号，非法字符会指出所在位置");
  line("");
  line("三、转换类型");
  for (const ConvGroup& g : convGroups()) {
    line(Format("  【%s】", g.label));
    // A group's codes and ops are parallel lists, read with one index. The code is padded to 14
    // characters and one blank follows, so a code of 14 or more leaves a single blank, which
    // helpColumns does not take for a gap.
    for (size_t i = 0; i < g.codes.size(); ++i) line(Format("    %-14s %s", g.codes[i], g.ops[i]));
  }
  line("");
  line("四、调用示例");
  line("  " + curlExample(port, "GET", "/api/status", ""));
  line("  " + curlExample(port, "POST", "/api/convert", R"({"type":"base_10","input":["0x10","0b1010"]})"));
  line("  " + curlExample(port, "POST", "/api/convert", R"({"type":"json_pretty","input":"{\"a\":1}"})"));
  line("  无头：hx-tool.exe ai convert --type snake --text UserProfile");
  line("");
  line("五、常见问法（括号内是应发的请求）");
  line(R"(  「把这个时间戳转成本地时间」    （convert：type=from_ts_local，input="1700000000"）)");
  line(R"(  「把这几个十六进制转成十进制」  （convert：type=base_10，input=["0x1f","0xff"]）)");
  line(R"(  「帮我格式化这段 JSON」         （convert：type=json_pretty，input=JSON 文本）)");
  line(R"(  「解码这段 Base64」             （convert：type=b64_dec，input=Base64 文本）)");
  line(R"(  「把变量名改成 snake_case」     （convert：type=snake，input="UserProfile"）)");
  line(R"(  「去重后再排序」                （先 convert type=dedupe，再把结果 type=sort_lines）)");
  line("");
  line("注：时间类按本机时区解释，毫秒按 13 位及以上自动识别。");
  return out;
}

// Copies each line, replacing the first run of two or more blanks after its indentation with one
// tab: "  ab    cd" becomes "  ab\tcd". Indentation, later runs and line ends stay as they are.
std::string helpColumns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    end = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(at, end - at);
    size_t lead = line.find_first_not_of(' ');
    size_t gap = lead == std::string_view::npos ? std::string_view::npos : line.find("  ", lead);
    // A run followed only by the line end is trailing space, not a gap. On a last line without a
    // break both searches give npos, so the comparison still holds.
    if (gap == std::string_view::npos || line.find_first_not_of(' ', gap) >= line.find_first_of("\r\n", gap)) {
      out += line;  // no padding between two columns
    } else {
      out += line.substr(0, gap);
      out += '\t';
      out += line.substr(line.find_first_not_of(' ', gap));
    }
    at = end;
  }
  return out;
}

}  // namespace hx::tool
