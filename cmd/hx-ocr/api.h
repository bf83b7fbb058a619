#pragma once
// hx-ocr's loopback control channel: status with the engine's languages and
// the channel's last recognition, recognition of a path or Base64 image, the
// settings, and the capability document.
#include <functional>
#include <string>

#include "frame/http.h"
#include "frame/json.h"
#include "winocr/ocr.h"

namespace hx::ocr {

inline constexpr char kVersion[] = "1.0.0";
inline constexpr char kLabel[] = "禾岫截图取字";

// Empty, "auto" in any case, or up to 40 ASCII letters, digits and dashes.
bool validLanguageTag(const std::string& tag);

json::Value ocrSchema();

// What the channel tells the window: a recognition to show (with its source,
// path and image size) and a settings change to repaint for. Either may be
// empty.
struct ChannelHooks {
  std::function<void(const Result& r, const std::string& source, const std::string& path)> outcome;
  std::function<void()> settingsChanged;
};

void registerRoutes(http::Server& s, int port, const ChannelHooks& hooks);

}  // namespace hx::ocr
