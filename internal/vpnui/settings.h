#pragma once
// The clients' settings in force and their file: the record every surface
// reads (replaced as a whole), the path it came from, the last error text,
// and reading and writing the JSON file.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "frame/json.h"

namespace hx::vpnui {

// The record in force; readers keep the copy they took while a writer puts
// a new one in its place.
template <class Config>
class SettingsSlot {
 public:
  std::shared_ptr<const Config> current() const {
    std::lock_guard<std::mutex> lk(mu_);
    return cfg_;
  }
  void set(Config c) {
    auto p = std::make_shared<const Config>(std::move(c));
    std::lock_guard<std::mutex> lk(mu_);
    cfg_ = std::move(p);
  }
  std::string path() const {
    std::lock_guard<std::mutex> lk(mu_);
    return path_;
  }
  void setPath(std::string p) {
    std::lock_guard<std::mutex> lk(mu_);
    path_ = std::move(p);
  }

 private:
  mutable std::mutex mu_;
  std::shared_ptr<const Config> cfg_ = std::make_shared<const Config>();
  std::string path_;
};

// The status record's last error, read and replaced from any thread.
class LastErrorText {
 public:
  std::string LastError() const {
    std::lock_guard<std::mutex> lk(mu_);
    return lastError_;
  }
  void SetLastError(std::string e) {
    std::lock_guard<std::mutex> lk(mu_);
    lastError_ = std::move(e);
  }

 private:
  mutable std::mutex mu_;
  std::string lastError_;
};

// Reads the file at path (a leading byte-order mark passed over) and hands
// the document to decode. A missing file is no error: true, decode not called
// (the record keeps its defaults). False with *err on a read failure, or with
// "配置文件解析失败: " and the reason when the text is no JSON or decode
// refuses it.
[[nodiscard]] bool loadSettingsFile(const std::string& path,
                                    const std::function<bool(const json::Value&, std::string*)>& decode,
                                    std::string* err);
// The document indented, a newline at the end, written atomically and
// readable by the owner only.
[[nodiscard]] bool saveSettingsFile(const std::string& path, const json::Value& doc, std::string* err);

}  // namespace hx::vpnui
