// Process entry of hx-ocr.exe: the log, the settings, the flags, then the
// one-shot headless run, or the control channel and the window.
#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

#include "actions.h"
#include "api.h"
#include "config.h"
#include "fake.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/file.h"
#include "frame/flags.h"
#include "frame/json.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "hxui/startup.h"
#include "source.h"
#include "window.h"
#include "winocr/ocr.h"

namespace hx::ocr {
namespace {

struct Headless {
  std::string lang;
  bool blocks = false, json = false;
  std::string out;
};

void printJSON(const json::Value& v) {
  json::WriteOptions o;
  o.escapeHTML = true;
  aiWriteText(json::Write(v, o) + "\n");
}

int64_t codePointCount(const std::string& s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

int headlessErr(const Headless& h, const std::string& msg) {
  if (h.json) printJSON(json::Map({{"error", msg}, {"ok", false}}));
  else aiWriteText("错误：" + msg + "\n");
  return 2;
}

int runHeadless(const Headless& h, const std::string& path) {
  if (TrimSpace(path).empty()) return headlessErr(h, "缺少 -image 参数：请传入要识别的图片路径");
  const std::string lang = h.lang.empty() ? getConfig().language : h.lang;
  Image img;
  if (std::string e = decodeImageFile(path, &img); !e.empty()) {
    LogLine("无头识别失败：" + e);
    return headlessErr(h, e);
  }
  const auto start = std::chrono::steady_clock::now();
  Result r;
  if (std::string e = Recognize(&img, lang, &r); !e.empty()) {
    LogLine(Format("无头识别失败：path=%s err=%v", path, e));
    return headlessErr(h, e);
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  const int64_t chars = codePointCount(r.Text);
  logInfo("无头识别完成：path=%s lang=%s 耗时=%dms 行数=%d 字数=%d", path, r.Language, int64_t(ms.count()),
          r.Lines.size(), chars);
  const int64_t elapsed = r.ElapsedNs / 1000000;
  if (!h.out.empty()) {
    std::string err;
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

int ocrMain(const std::vector<std::string>& args) {
  std::string *image = nullptr, *lang = nullptr, *out = nullptr, *shotDir = nullptr;
  bool *headless = nullptr, *blocks = nullptr, *asJSON = nullptr;
  ProgramHooks h;
  h.flags = [&](FlagSet& fs) {
    // The log and the settings come before the flags are read.
    initLog();
    // Wine has no Windows Runtime OCR: tests name a stand-in engine here.
    if (std::string fake = envOr("HX_OCR_FAKE_ENGINE", ""); !fake.empty()) {
      std::string err;
      if (auto b = fakeBackend(fake, &err)) setBackend(std::move(b));
      else LogLine("替身 OCR 引擎无法读取：" + err);
    }
    loadConfig();
    headless = fs.Bool("headless", false, "无头模式：直接识别并输出结果");
    image = fs.String("image", "", "无头模式：图片路径");
    lang = fs.String("lang", "", "识别语言：auto / zh-Hans / en-US");
    blocks = fs.Bool("blocks", false, "无头模式：输出分块坐标");
    asJSON = fs.Bool("json", false, "无头模式：输出 JSON");
    out = fs.String("out", "", "无头模式：把识别文本写到指定文件");
    shotDir = fs.String("shot-dir", "", "hx-shot 截图目录（自定义）");
  };
  ChannelHooks hooks;
  hooks.outcome = [](const Result& r, const std::string& source, const std::string& path) {
    postOutcome(r, "", -1, source, path, r.Width, r.Height);
  };
  hooks.settingsChanged = settingsChanged;
  h.routes = [&hooks](http::Server& s, int port) { registerRoutes(s, port, hooks); };
  // A headless run ends before the channel starts.
  h.windowServes = true;
  h.run = [&](const Started& s) {
    if (!shotDir->empty()) {
      appConfig c = getConfig();
      c.shot_dir = *shotDir;
      if (std::string e = updateConfig(c); !e.empty()) LogLine("保存截图目录失败：" + e);
    }
    if (*headless) {
      aiStdoutSetup();
      std::string path = *image;
      if (path.empty() && !s.words.empty()) path = s.words[0];
      return runHeadless({*lang, *blocks, *asJSON, *out}, path);
    }
    s.serve();
    runWindow(s.port);
    return 0;
  };
  return startProgram(ids::hxOcr, h, args);
}

}  // namespace
}  // namespace hx::ocr

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The toolkit takes its "-scale" arguments first.
  hx::runProgram(
      {}, [] { return hxui::Start("hx-ocr"); }, hx::ocr::ocrMain);
}
