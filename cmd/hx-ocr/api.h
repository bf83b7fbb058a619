#pragma once
// hx-ocr's loopback control channel's handlers: status with the engine's
// languages and the channel's last recognition, recognition of a path or
// Base64 image, the settings.
#include <functional>
#include <string>
#include <vector>

#include "frame/http/http.h"
#include "frame/json.h"
#include "winocr/ocr.h"

namespace hx::ocr {

inline constexpr char kVersion[] = "1.0.0";
inline constexpr char kLabel[] = "禾岫截图取字";

// Empty, "auto" in any case, or up to 40 ASCII letters, digits and dashes.
bool validLanguageTag(const std::string& tag);

// What the channel tells the window: a recognition to show (with its source,
// path and image size) and a settings change to repaint for. Either may be
// empty.
struct ChannelHooks {
  std::function<void(const Recognition& r, const std::string& source, const std::string& path)> outcome;
  std::function<void()> settingsChanged;
};

// The channel's replies: JSON with <, > and & as they are; a failure as
// {"ok": false, "error": msg} (no error key for an empty msg).
void reply(http::Response& w, int status, const json::Value& v);
void fail(http::Response& w, int status, const std::string& msg);

// A recognition's lines as both doors print them: [{"text": …}], each with
// its "words" (text, x, y, width, height) when blocks is set and it has any.
json::Value linesJSON(const std::vector<Line>& lines, bool blocks);

// The channel's handlers, one per route of the table (actions.h).
void handleStatus(const http::Request& r, http::Response& w, int port);
void handleOCR(const http::Request& r, http::Response& w, const ChannelHooks& hooks);
void handleConfig(const http::Request& r, http::Response& w, const ChannelHooks& hooks);

}  // namespace hx::ocr
