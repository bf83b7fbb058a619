/*
 * Holds the settings in ocrState().settings and mirrors them to config.json. At start-up initLog
 * must come before loadConfig, which logs a file it cannot parse; afterwards getConfig hands out
 * copies, and updateConfig merges a patch and rewrites the file. These last three hold the
 * settings lock throughout, disk work included, so two changes cannot mix their writes.
 */
#include "config.h"

#include <filesystem>
#include <mutex>

#include "frame/ai.h"
#include "frame/file.h"
#include "frame/json.h"
#include "frame/log.h"
#include "frame/text.h"
#include "state.h"

namespace hx::ocr {

namespace fs = std::filesystem;

namespace {

// Falls back to the temporary folder when the variable yields nothing, so a path can still be
// formed.
std::string under(const char* var, const std::string& name) {
  std::string base = envOr(var, "");
  if (base.empty()) {
    std::error_code ec;
    base = Narrow(fs::temp_directory_path(ec).wstring());
  }
  return Narrow((fs::path(Widen(base)) / L"Hexiu" / Widen(name)).wstring());
}

}  // namespace

std::string appDataDir() { return under("APPDATA", "HxOcr"); }
std::string localDataDir() { return under("LOCALAPPDATA", "HxOcr"); }
std::string configPath() { return Narrow((fs::path(Widen(appDataDir())) / L"config.json").wstring()); }
std::string logPath() { return Narrow((fs::path(Widen(localDataDir())) / L"hx-ocr.log").wstring()); }

bool parseConfig(const std::string& text, appConfig* out) {
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) return false;  // a byte-order mark does not decode
  std::string err;
  auto v = json::Parse(text, &err);
  if (!v || !v->is_object()) return false;
  appConfig c;
  // The record's own defaults are blanked first, so they cannot pass for values read from the
  // file. Work happens in a local record, leaving *out untouched on failure.
  c.language.clear();
  c.with_blocks = false;
  if (!json::Get(*v, "language", c.language) || !json::Get(*v, "with_blocks", c.with_blocks) ||
      !json::Get(*v, "shot_dir", c.shot_dir))
    return false;
  if (c.language.empty()) c.language = "auto";
  *out = c;
  return true;
}

std::string configText(const appConfig& c) {
  json::Value v = json::Value::object();
  v["language"] = c.language;
  v["with_blocks"] = c.with_blocks;
  v["shot_dir"] = c.shot_dir;
  json::WriteOptions o;
  o.indent = 2;
  o.escapeHTML = true;
  return json::Write(v, o);
}

void loadConfig() {
  OcrState::Settings& st = ocrState().settings;
  std::lock_guard<std::mutex> l(st.mu);
  std::string text;
  bool missing = false;
  if (!ReadFileBytes(configPath(), &text, nullptr, &missing)) return;
  appConfig c;
  if (!parseConfig(text, &c)) {
    // Remembered so that the first updateConfig copies the bad file aside before replacing it.
    st.fileBad = true;
    LogLine("配置文件无法解析，使用默认设置：" + configPath());
    return;
  }
  st.value = c;
}

appConfig getConfig() {
  OcrState::Settings& st = ocrState().settings;
  std::lock_guard<std::mutex> l(st.mu);
  return st.value;
}

Error updateConfig(const appConfig& patch) {
  OcrState::Settings& st = ocrState().settings;
  std::lock_guard<std::mutex> l(st.mu);
  appConfig& cfg = st.value;
  if (!patch.language.empty()) cfg.language = patch.language;
  // A bool has no empty state to mean "keep", so it is copied on every call. A caller changing
  // only the folder must start from getConfig(), or with_blocks is reset.
  cfg.with_blocks = patch.with_blocks;
  if (!patch.shot_dir.empty()) cfg.shot_dir = patch.shot_dir;
  std::error_code ec;
  fs::create_directories(fs::path(Widen(appDataDir())), ec);
  std::string err;
  // A file that did not decode is kept beside the new one, never lost.
  if (st.fileBad) {
    // If the copy fails, the old file is not overwritten, and fileBad stays set so that the next
    // change tries the copy again.
    if (!KeepBadCopy(configPath(), &err)) return err;
    st.fileBad = false;
  }
  if (!WriteFileAtomic(configPath(), configText(cfg), &err)) return err;
  return "";
}

void initLog() {
  std::error_code ec;
  fs::create_directories(fs::path(Widen(localDataDir())), ec);
  LogForm f;
  f.micro = true;
  SetLogForm(f);
  if (!LogToFile(logPath())) LogToNone();
}

}  // namespace hx::ocr
