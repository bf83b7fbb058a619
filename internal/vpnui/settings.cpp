/*
 * Moves a settings document between its JSON file and the caller, whose decode turns it into a
 * record.
 */
#include "internal/vpnui/settings.h"

#include "frame/file.h"

namespace hx::vpnui {

bool loadSettingsFile(const std::string& path, const std::function<bool(const json::Value&, std::string*)>& decode,
                      std::string* err) {
  std::string data;
  bool notFound = false;
  if (!ReadFileBytes(path, &data, err, &notFound)) return notFound;
  std::string_view text = data;
  // The view skips the three bytes of the mark without copying the text.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string perr;
  auto doc = json::Parse(text, &perr);
  // Decode runs just on a parsed document; perr carries the reason from whichever step failed.
  if (!doc || !decode(*doc, &perr)) {
    *err = "配置文件解析失败: " + perr;
    return false;
  }
  return true;
}

bool saveSettingsFile(const std::string& path, const json::Value& doc, std::string* err) {
  json::WriteOptions wo;
  wo.indent = 2;
  std::string text = json::Write(doc, wo) + "\n";
  AtomicWriteOptions ao;
  ao.ownerOnly = true;
  return WriteFileAtomic(path, text, err, ao);
}

}  // namespace hx::vpnui
