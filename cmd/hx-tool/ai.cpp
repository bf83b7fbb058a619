// The `ai` machine commands' runners: one operation per process, done here
// (never by a running copy of the program), one JSON document on the console.
#include <functional>
#include <map>

#include "actions.h"
#include "channel.h"
#include "convert.h"
#include "engine.h"
#include "frame/ai.h"
#include "frame/file.h"
#include "frame/flags.h"
#include "frame/text.h"

namespace hx::tool {

namespace {

// The parser's own message for an outcome that is not Ok.
std::string parseError(const FlagSet::Result& r) {
  if (r.kind == FlagSet::Result::Help) return "flag: help requested";
  return r.output.substr(0, r.output.find('\n'));
}

// Parses the action's flags; on failure the parser's complaint and the flag
// list go to standard error, the failure object to the console, and *code
// holds the exit code.
bool parseFlags(FlagSet& fs, const std::vector<std::string>& args, int* code) {
  auto r = fs.Parse(args);
  if (r.ok()) return true;
  PrintStderr(r.output);
  *code = aiFail("参数错误: %v", parseError(r));
  return false;
}

// --file, when given, replaces --text with the file's content.
bool readText(const std::string& file, std::string* text, int* code) {
  if (file.empty()) return true;
  std::string err;
  if (!ReadFileBytes(file, text, &err)) {
    *code = aiFail("无法读取文件: %v", err);
    return false;
  }
  return true;
}

// The reply with its result moved in and the input let go first: inputs
// and results run to tens of megabytes, and no copy of either is kept.
json::Value withResult(json::Value reply, std::string* input, std::string result) {
  std::string().swap(*input);
  reply["result"] = std::move(result);
  return reply;
}

}  // namespace

int aiJSON(FlagSet& fs, const std::vector<std::string>& args) {
  std::string* action = fs.String("action", "validate", "操作：validate | format | minify");
  int64_t* indent = fs.Int("indent", 2, "格式化缩进空格数（2/4）");
  std::string* text = fs.String("text", "", "JSON 文本");
  std::string* file = fs.String("file", "", "读取该文件内容作为 JSON 文本");
  if (int code = 0; !parseFlags(fs, args, &code)) return code;
  int code = 0;
  if (!readText(*file, text, &code)) return code;
  if (*action == "format") {
    // The user's own file on the user's own command: no size bound.
    auto res = jsonFormat(*text, *indent, SIZE_MAX);
    if (!res.ok()) return aiFail("%v", res.error());
    aiOut(
        withResult(json::Map({{"action", *action}, {"indent", *indent}, {"ok", true}}), text, std::move(res).value()));
    return 0;
  }
  if (*action == "minify") {
    auto res = jsonMinify(*text);
    if (!res.ok()) return aiFail("%v", res.error());
    aiOut(withResult(json::Map({{"action", *action}, {"ok", true}}), text, std::move(res).value()));
    return 0;
  }
  if (*action == "validate") {
    Error res = jsonValidate(*text);
    if (res.ok()) {
      aiOut(json::Map({{"action", *action}, {"message", "JSON 合法"}, {"ok", true}, {"valid", true}}));
      return 0;
    }
    aiOut(json::Map({{"action", *action}, {"error", res.text()}, {"ok", false}, {"valid", false}}));
    return 1;
  }
  return aiFail("--action 仅支持 validate | format | minify，收到 %q", *action);
}

int aiTime(FlagSet& fs, const std::vector<std::string>& args) {
  std::string* action = fs.String("action", "now", "动作：to_ts | from_ts | now");
  std::string* value = fs.String("value", "", "时间字符串（to_ts）或时间戳（from_ts）");
  if (int code = 0; !parseFlags(fs, args, &code)) return code;
  auto res = timeRun(*action, *value);
  if (!res.ok()) return aiFail("%v", res.error());
  aiOut(timeReply(*action, *res));
  return 0;
}

int aiCodec(FlagSet& fs, const std::vector<std::string>& args) {
  std::string* action = fs.String("action", "b64enc", "动作：b64enc | b64dec | urlenc | urldec");
  std::string* text = fs.String("text", "", "输入文本");
  if (int code = 0; !parseFlags(fs, args, &code)) return code;
  auto res = codecRun(*action, *text);
  if (!res.ok()) return aiFail("%v", res.error());
  aiOut(json::Map({{"action", *action}, {"ok", true}, {"result", *res}}));
  return 0;
}

int aiRegex(FlagSet& fs, const std::vector<std::string>& args) {
  std::string* pattern = fs.String("pattern", "", "正则表达式");
  std::string* text = fs.String("text", "", "被测文本");
  if (int code = 0; !parseFlags(fs, args, &code)) return code;
  auto res = regexTest(*pattern, *text);
  if (!res.ok()) return aiFail("%v", res.error());
  aiOut(regexReply(*res));
  return 0;
}

int aiUUID(FlagSet& fs, const std::vector<std::string>& args) {
  int64_t* count = fs.Int("count", 5, "数量（1-100）");
  if (int code = 0; !parseFlags(fs, args, &code)) return code;
  auto res = uuidGen(*count);
  if (!res.ok()) return aiFail("%v", res.error());
  aiOut(uuidReply(*res));
  return 0;
}

int aiHash(FlagSet& fs, const std::vector<std::string>& args) {
  std::string* text = fs.String("text", "", "输入文本");
  std::string* file = fs.String("file", "", "对文件内容计算哈希（流式）");
  std::string* algos = fs.String("algos", "", "算法清单，逗号分隔：md5,sha1,sha256（默认全部）");
  if (int code = 0; !parseFlags(fs, args, &code)) return code;
  std::vector<std::string> list;
  if (!TrimSpace(*algos).empty()) {
    size_t start = 0;
    for (;;) {
      size_t comma = algos->find(',', start);
      list.push_back(algos->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  auto res = hashRun(*text, *file, list);
  if (!res.ok()) return aiFail("%v", res.error());
  aiOut(hashReply(*res));
  return 0;
}

int aiConvert(FlagSet& fs, const std::vector<std::string>& args) {
  std::string* type = fs.String("type", "", "转换类型（见 ai schema 的 convert_types）");
  std::string* text = fs.String("text", "", "输入文本（多行按行处理）");
  std::string* file = fs.String("file", "", "读取该文件内容作为输入");
  if (int code = 0; !parseFlags(fs, args, &code)) return code;
  std::string_view code = TrimSpace(*type);
  if (code.empty()) return aiFail("缺少 --type（可用：%s）", convCodesJoined(" | "));
  int rc = 0;
  if (!readText(*file, text, &rc)) return rc;
  json::Value input = std::move(*text);
  auto lines = convInputLines(&input);
  if (!lines.ok()) return aiFail("%v", lines.error());
  auto res = convertRun(code, *lines);
  lines = std::vector<std::string_view>();
  input = nullptr;
  if (!res.ok()) return aiFail("%v", res.error());
  const bool failed = res->failCount > 0;
  aiOut(convJSON(std::move(res).value()));
  return failed ? 1 : 0;
}

}  // namespace hx::tool
