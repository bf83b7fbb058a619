// hx-ocr's one table of actions and what is read from it: the channel's
// routes and the capability document; beside them the headless run the
// document's command line names.
#include "actions.h"

#include <chrono>

#include "config.h"
#include "frame/ai.h"
#include "frame/file.h"
#include "source.h"
#include "winocr/ocr.h"
#include "frame/log.h"
#include "frame/text.h"

namespace hx::ocr {

namespace {

constexpr char kBase[] = "http://127.0.0.1:28800";

// The body goes through cmdQuoted so that JSON with its own double quotes reaches curl as one
// command-line argument.
std::string postExample(std::string_view path, std::string_view body) {
  return "curl -X POST " + std::string(kBase) + std::string(path) + " -H \"Content-Type: application/json\" -d " +
         cmdQuoted(body);
}

}  // namespace

// Builds the whole table anew on each call: registerRoutes uses it for the handlers, aiSchema for
// the texts. The one Action is reset with a = {} before every row, because push_back copies it and
// a parameter list or route left from the row before would otherwise be carried along. The
// handlers capture port and hooks by value, so they stay usable after the caller's hooks object is
// gone.
Actions ocrActions(int port, const ChannelHooks& hooks) {
  Actions t;
  Action a;

  a = {};
  a.path = "/api/status", a.desc = "查询运行状态、OCR 引擎语言包与最近一次识别结果";
  a.example = "curl " + std::string(kBase) + "/api/status";
  a.route = [port](const http::Request& r, http::Response& w) { handleStatus(r, w, port); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/ocr", a.desc = "识别本地图片或 base64 图片，返回纯文本与分块坐标";
  a.params = {{"image_path", ""}, {"image_base64", ""}, {"language", ""}, {"with_blocks", ""}};
  a.example = postExample("/api/ocr", R"({"image_path":"D:\\test.png","language":"zh-Hans","with_blocks":true})");
  a.route = [hooks](const http::Request& r, http::Response& w) { handleOCR(r, w, hooks); };
  t.push_back(a);

  // One route answers both methods; the document lists them apart.
  a = {};
  a.path = "/api/config", a.desc = "读取当前配置与目录";
  a.example = "curl " + std::string(kBase) + "/api/config";
  a.route = [hooks](const http::Request& r, http::Response& w) { handleConfig(r, w, hooks); };
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/config", a.desc = "更新配置（language / with_blocks / shot_dir）";
  a.example = postExample("/api/config", R"({"language":"zh-Hans","with_blocks":true})");
  t.push_back(a);

  a = {};
  a.path = "/api/ai/schema", a.undocumented = true;
  // The handler calls aiSchema, which calls ocrActions again. That does not recurse, since
  // building the table only stores this lambda and never runs it.
  a.route = [](const http::Request& r, http::Response& w) {
    if (r.method != "GET") return fail(w, 405, "只支持 GET 请求");
    reply(w, 200, aiSchema());
    const std::string ua = r.Header("User-Agent");
    // A reader whose User-Agent contains "curl", in exactly that case, leaves no log line; other
    // readers are logged by that header.
    if (ua.find("curl") == std::string::npos) LogLine("AI schema 已读取：" + ua);
  };
  t.push_back(a);
  return t;
}

namespace {

// The document's own entry shape: keys in byte order, the parameters as a
// list of names (the status route shows an empty list, the configuration
// none).
json::Value entry(const Action& a) {
  json::Value e = json::Value::object();
  e["example"] = a.example;
  e["method"] = a.method;
  if (!a.params.empty() || std::string_view(a.path) == "/api/status") {
    json::Value names = json::Value::array();
    // Only the name of each pair is shown; the second string is dropped.
    for (const auto& p : a.params) names.push_back(p.first);
    e["params"] = std::move(names);
  }
  e["path"] = a.path;
  e["summary"] = a.desc;
  return e;
}

}  // namespace

// Builds a second table just for its texts. The 28800 passed here ends up only in the status
// handler's capture, and that handler is never run from this table.
json::Value aiSchema() {
  static const ChannelHooks none;  // the document reads the rows' texts only
  DocHead head;
  head.app = "hx-ocr", head.version = kVersion, head.order = DocOrder::Alphabetical;
  json::Value cli = json::Map(
      {{"exit_code", "0=成功，2=参数/识别失败"},
       {"headless", "hx-ocr.exe -headless -image <图片路径> [-lang zh-Hans] [-blocks] [-json] [-out <txt>]"}});
  return CapabilityDoc(
      head, EntriesOf(ocrActions(28800, none), entry), std::move(cli),
      {{"data", json::Map({{"data_dir", appDataDir()}, {"log_file", logPath()}})},
       {"label", kLabel},
       {"notes", json::Value::array({"图片只在本地处理，不上传网络", "中文语言包缺失时会返回可操作的中文提示"})},
       {"offline", true},
       {"ok", true}});
}

namespace {

// The flag values copied out of HeadlessFlags. runHeadless fills it by position, so the member
// order matters: swapping blocks and json would still compile and silently exchange the two
// switches.
struct Headless {
  std::string lang;
  bool blocks = false, json = false;
  std::string out;
};

// Escapes HTML characters, unlike the channel's reply, and ends the document with a newline.
void printJSON(const json::Value& v) {
  json::WriteOptions o;
  o.escapeHTML = true;
  aiWriteText(json::Write(v, o) + "\n");
}

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx, which gives one per
// character. "中a" is the four bytes E4 B8 AD 61, of which B8 and AD are skipped, so the result is
// 2.
int64_t codePointCount(const std::string& s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Writes the reason through aiWriteText, the same way results go out, in the form -json asked for.
// It returns the exit code 2 so that callers can end with a single return.
int headlessErr(const Headless& h, const std::string& msg) {
  if (h.json) printJSON(json::Map({{"error", msg}, {"ok", false}}));
  else aiWriteText("错误：" + msg + "\n");
  return 2;
}

// Checks the path, decodes, recognises, then prints or writes; the first step that fails ends the
// run with code 2.
int recognizeOne(const Headless& h, const std::string& path) {
  if (TrimSpace(path).empty()) return headlessErr(h, "缺少 -image 参数：请传入要识别的图片路径");
  // An empty -lang means the saved configuration's language.
  const std::string lang = h.lang.empty() ? getConfig().language : h.lang;
  Image img;
  if (std::string e = decodeImageFile(path, &img); !e.empty()) {
    LogLine("无头识别失败：" + e);
    return headlessErr(h, e);
  }
  const auto start = std::chrono::steady_clock::now();
  Recognition r;
  if (std::string e = Recognize(&img, lang, &r); !e.empty()) {
    LogLine(Format("无头识别失败：path=%s err=%v", path, e));
    return headlessErr(h, e);
  }
  // This wall time covers only the Recognize call, as the clock starts after decoding, and it goes
  // to the log. The elapsed_ms that is printed comes from the engine result's own ElapsedNs, so
  // the two numbers may differ.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const int64_t chars = codePointCount(r.Text);
  logInfo("无头识别完成：path=%s lang=%s 耗时=%dms 行数=%d 字数=%d", path, r.Language, int64_t(ms.count()),
          r.Lines.size(), chars);
  const int64_t elapsed = r.ElapsedNs / 1000000;
  if (!h.out.empty()) {
    std::string err;
    // The file gets the text exactly as recognised, without the newline that standard output adds.
    // A failed write returns 2 even though the recognition succeeded.
    if (!WriteFileAtomic(h.out, r.Text, &err)) return headlessErr(h, "写入文件失败：" + err);
    if (h.json)
      printJSON(json::Map({{"chars", chars},
                           {"elapsed_ms", elapsed},
                           {"language", r.Language},
                           {"lines", r.Lines.size()},
                           {"ok", true},
                           {"out", h.out}}));
    else aiWriteText("已写入：" + h.out + "\n");
    return 0;
  }
  if (h.json) {
    // The -blocks switch has an effect only here: plain text output and the -out report carry no
    // word positions.
    json::Value lines = linesJSON(r.Lines, h.blocks);
    printJSON(json::Map({{"elapsed_ms", elapsed},
                         {"image", json::Map({{"height", r.Height}, {"path", path}, {"width", r.Width}})},
                         {"language", r.Language},
                         {"lines", std::move(lines)},
                         {"ok", true},
                         {"text", r.Text}}));
    return 0;
  }
  aiWriteText(r.Text + "\n");
  return 0;
}

}  // namespace

// The empty defaults have a meaning later: no -lang falls back to the configuration, no -out
// prints to standard output, and no -image lets a plain word name the file.
HeadlessFlags addHeadlessFlags(FlagSet& fs) {
  HeadlessFlags f;
  f.on = fs.Bool("headless", false, "无头模式：直接识别并输出结果");
  f.image = fs.String("image", "", "无头模式：图片路径");
  f.lang = fs.String("lang", "", "识别语言：auto / zh-Hans / en-US");
  f.blocks = fs.Bool("blocks", false, "无头模式：输出分块坐标");
  f.json = fs.Bool("json", false, "无头模式：输出 JSON");
  f.out = fs.String("out", "", "无头模式：把识别文本写到指定文件");
  return f;
}

// Does not look at f.on, so the caller decides whether to run it. The other pointers are
// dereferenced unchecked and start out null, so f must come from addHeadlessFlags. A given -image
// wins over the words, and words after the first are ignored.
int runHeadless(const HeadlessFlags& f, const std::vector<std::string>& words) {
  aiStdoutSetup();
  std::string path = *f.image;
  if (path.empty() && !words.empty()) path = words[0];
  return recognizeOne({*f.lang, *f.blocks, *f.json, *f.out}, path);
}

void registerRoutes(http::Server& s, int port, const ChannelHooks& hooks) { AddRoutes(s, ocrActions(port, hooks)); }

}  // namespace hx::ocr
