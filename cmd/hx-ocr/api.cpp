/*
 * Answers the channel's status, recognition and configuration requests with JSON. Each handler
 * checks the method first, then the input, and leaves through fail at the first problem, so engine
 * and settings are touched only by requests that passed. A successful recognition is stored as the
 * last result under a mutex, and the status handler reads it back under the same one. The caller's
 * hooks run after the result or the settings have been stored and before the reply is written. The
 * line formatter is shared with the headless run.
 */
#include "api.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "config.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/text.h"
#include "source.h"
#include "state.h"

namespace hx::ocr {

namespace {

const char kBadTag[] = "语言标签格式不正确，示例：auto、zh-Hans、en-US";

// Uses the same key names that the configuration POST reads, so the object in a reply can be sent
// back as a request.
json::Value configJSON(const appConfig& c) {
  json::Value v = json::Value::object();
  v["language"] = c.language;
  v["with_blocks"] = c.with_blocks;
  v["shot_dir"] = c.shot_dir;
  return v;
}

// Skips UTF-8 continuation bytes, so "语言A", seven bytes long, counts as 3.
int64_t codePoints(const std::string& s) {
  int64_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// Local time, not UTC, padded with zeros to a fixed width.
std::string nowText() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return Format("%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
}

}  // namespace

// HTML escaping is off, so characters such as < and & in recognised text appear as themselves in
// the body.
void reply(http::Response& w, int status, const json::Value& v) {
  http::JSONReply o;
  o.status = status;
  o.escapeHTML = false;
  http::writeJSON(w, v, o);
}

// Returns void like the handlers, which lets them write "return fail(...)" in one step. An empty
// message leaves the error key out altogether.
void fail(http::Response& w, int status, const std::string& msg) {
  json::Value v = json::Value::object();
  v["ok"] = false;
  if (!msg.empty()) v["error"] = msg;
  reply(w, status, v);
}

// A line gets a words key only when blocks are wanted and it has words, so readers must expect the
// key to be absent. No lines at all gives an empty array, not null.
json::Value linesJSON(const std::vector<Line>& lines, bool blocks) {
  json::Value out = json::Value::array();
  for (const Line& l : lines) {
    json::Value lv = json::Value::object();
    lv["text"] = l.Text;
    if (blocks && !l.Words.empty()) {
      json::Value words = json::Value::array();
      for (const Word& wd : l.Words) {
        json::Value wv = json::Value::object();
        wv["text"] = wd.Text;
        wv["x"] = wd.X;
        wv["y"] = wd.Y;
        wv["width"] = wd.Width;
        wv["height"] = wd.Height;
        words.push_back(std::move(wv));
      }
      lv["words"] = std::move(words);
    }
    out.push_back(std::move(lv));
  }
  return out;
}

// Trouble with the engine does not fail the request: the reply is still 200, with ready false and
// the reason in engine.error.
void handleStatus(const http::Request& r, http::Response& w, int port) {
  if (r.method != "GET") return fail(w, 405, "只支持 GET 请求");
  std::vector<std::string> tags;
  const std::string langErr = AvailableLanguages(&tags);
  uint32_t maxDim = 0;
  // A failed query is shown as 0 and does not make the engine count as not ready.
  if (!MaxImageDimension(&maxDim).empty()) maxDim = 0;
  json::Value engine = json::Value::object();
  engine["ready"] = langErr.empty() && !tags.empty();
  // With no language pack the value is null, not an empty array.
  engine["languages"] = tags.empty() ? json::Value(nullptr) : json::Value(tags);
  engine["max_image_dimension"] = maxDim;
  std::string err = langErr;
  if (err.empty() && tags.empty()) err = "系统未安装可用的 OCR 语言包，请在“设置 → 时间和语言 → 语言”中添加语言";
  if (!err.empty()) engine["error"] = err;
  engine["engine"] = "Windows.Media.Ocr";
  engine["offline"] = true;
  json::Value lastV(nullptr);
  {
    // The lock covers only the copying into lastV and is released before the reply is built. The
    // last reference below points into the shared state, so it must not be used outside this
    // block.
    OcrState::Last& lastOCR = ocrState().last;
    std::lock_guard<std::mutex> l(lastOCR.mu);
    if (const std::optional<LastOCR>& last = lastOCR.value) {
      lastV = json::Value::object();
      lastV["time"] = last->time;
      lastV["text_len"] = last->textLen;
      lastV["lines"] = last->lines;
      lastV["elapsed_ms"] = last->elapsedMs;
      lastV["language"] = last->language;
      lastV["source"] = last->source;
      lastV["ok"] = true;
    }
  }
  reply(w, 200,
        json::Map({{"app", "hx-ocr"},
                   {"config", configJSON(getConfig())},
                   {"data_dir", appDataDir()},
                   {"engine", std::move(engine)},
                   {"label", kLabel},
                   {"last", std::move(lastV)},
                   {"log_file", logPath()},
                   {"ok", true},
                   {"os", "windows"},
                   {"port", port},
                   {"version", kVersion}}));
}

void handleOCR(const http::Request& r, http::Response& w, const ChannelHooks& hooks) {
  if (r.method != "POST") return fail(w, 405, "只支持 POST 请求");
  // A truncated body is let past this check even if it arrives empty, so that it is reported as
  // malformed JSON below.
  if (r.body.empty() && !r.bodyTruncated) return fail(w, 400, "请求体为空，请提供 image_path 或 image_base64");
  std::string path, b64, lang;
  std::optional<bool> blocksOpt;
  auto v = r.bodyTruncated ? std::nullopt : json::Parse(r.body);
  // The order matters: v is dereferenced only once it is known to hold a value. A field of the
  // wrong type ends in the same 400 as broken JSON.
  if (!v || !(v->is_object() || v->is_null()) || !json::Get(*v, "image_path", path) ||
      !json::Get(*v, "image_base64", b64) || !json::Get(*v, "language", lang) ||
      !json::Get(*v, "with_blocks", blocksOpt))
    return fail(w, 400, "请求 JSON 格式错误");
  if (path.empty() && b64.empty()) return fail(w, 400, "缺少图片：请提供 image_path 或 image_base64");
  // One snapshot supplies both defaults, so the language and the blocks switch cannot come from
  // two different states of the settings.
  const appConfig cfg = getConfig();
  if (lang.empty()) lang = cfg.language;
  if (!validLanguageTag(lang)) return fail(w, 400, kBadTag);
  // The optional tells a missing with_blocks from an explicit false: if the configuration says
  // true and the request says false, no words are returned.
  const bool blocks = blocksOpt.value_or(cfg.with_blocks);
  Image img;
  std::string source = "file";
  if (!b64.empty()) {
    // When both inputs are given the base64 image wins. The path is cleared so that the log, the
    // reply and the hook do not name a file that was not read.
    source = "base64", path.clear();
    if (std::string e = decodeBase64Image(b64, &img); !e.empty()) return fail(w, 400, e);
  } else if (std::string e = decodeImageFile(path, &img); !e.empty()) {
    return fail(w, 400, e);
  }
  Recognition res;
  // From here on a failure is the engine's and gives 500; problems with the request or its image
  // gave 400 above.
  if (std::string e = Recognize(&img, lang, &res); !e.empty()) {
    LogLine("API 识别失败：" + e);
    return fail(w, 500, e);
  }
  // The division drops the fraction: 2750000 ns is reported as 2 ms.
  const int64_t ms = res.ElapsedNs / 1000000, chars = codePoints(res.Text);
  logInfo("API 识别完成：source=%s path=%s lang=%s 耗时=%dms 字数=%d", source, path, res.Language, ms, chars);
  json::Value lines = linesJSON(res.Lines, blocks);
  json::Value image = json::Value::object();
  if (!path.empty()) image["path"] = path;
  image["width"] = res.Width;
  image["height"] = res.Height;
  image["source"] = source;
  json::Value out = json::Value::object();
  out["ok"] = true;
  out["text"] = res.Text;
  out["lines"] = std::move(lines);
  out["language"] = res.Language;
  out["elapsed_ms"] = ms;
  out["image"] = std::move(image);
  {
    OcrState::Last& lastOCR = ocrState().last;
    std::lock_guard<std::mutex> l(lastOCR.mu);
    lastOCR.value = LastOCR{nowText(), chars, int64_t(res.Lines.size()), ms, res.Language, source};
  }
  // Called after the block above has released the mutex, so a hook that reads the last result does
  // not deadlock on it.
  if (hooks.outcome) hooks.outcome(res, source, path);
  reply(w, 200, out);
}

void handleConfig(const http::Request& r, http::Response& w, const ChannelHooks& hooks) {
  if (r.method == "GET") {
    json::Value dirs = json::Value::array();
    // Sorted and without duplicates, so the order says nothing about which directory is preferred.
    for (const std::string& d : sortStringsUnique(shotCandidates(getConfig().shot_dir))) dirs.push_back(d);
    return reply(w, 200,
                 json::Map({{"config", configJSON(getConfig())},
                            {"ok", true},
                            {"paths", json::Map({{"data_dir", appDataDir()},
                                                 {"export_default", appDataDir()},
                                                 {"log_file", logPath()},
                                                 {"shot_dirs", std::move(dirs)}})}}));
  }
  if (r.method != "POST") return fail(w, 405, "只支持 GET / POST 请求");
  appConfig patch;
  // Cleared so that an omitted language stays empty and skips the tag check below, whatever value
  // appConfig starts with.
  patch.language.clear();
  patch.with_blocks = false;
  // Settings are small: only the first MiB is looked at, so a longer body
  // cannot be a whole settings document.
  constexpr size_t kConfigBodyLimit = 1 << 20;
  // The limit is 1048576 bytes: a body of exactly that size is still parsed, one byte more is
  // refused as malformed.
  const bool cut = r.bodyTruncated || r.body.size() > kConfigBodyLimit;
  auto v = cut ? std::nullopt : json::Parse(r.body);
  if (!v || !(v->is_object() || v->is_null()) || !json::Get(*v, "language", patch.language) ||
      !json::Get(*v, "with_blocks", patch.with_blocks) || !json::Get(*v, "shot_dir", patch.shot_dir))
    return fail(w, 400, "请求 JSON 格式错误");
  if (!patch.language.empty() && !validLanguageTag(patch.language)) return fail(w, 400, kBadTag);
  if (std::string e = updateConfig(patch); !e.empty()) return fail(w, 500, "保存配置失败：" + e);
  if (hooks.settingsChanged) hooks.settingsChanged();
  // Read again after the update, so the log and the reply show the settings in force and not
  // merely the patch.
  const appConfig c = getConfig();
  logInfo("配置已更新：{Language:%s WithBlocks:%t ShotDir:%s}", c.language, c.with_blocks, c.shot_dir);
  reply(w, 200, json::Map({{"config", configJSON(c)}, {"ok", true}}));
}

// Checks the form only: "zh-Hans" and "AUTO" pass, "zh_CN" fails on the underscore. A well-formed
// tag without an installed language pack also passes, and Recognize has to report that. Empty is
// accepted because it means that no language was chosen.
bool validLanguageTag(const std::string& tag) {
  if (tag.empty() || EqualFoldASCII(tag, "auto")) return true;
  if (tag.size() > 40) return false;
  // The cast to unsigned char is needed because isalnum is undefined for negative values, which
  // the bytes of non-ASCII text can be.
  for (char c : tag)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-')) return false;
  return true;
}

}  // namespace hx::ocr
