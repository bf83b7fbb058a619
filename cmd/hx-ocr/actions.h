#pragma once
// hx-ocr's one table of actions: the channel's routes and the capability
// document's texts. The program has no `ai` words: its one face outside the
// channel and the window is the headless run, whose command line the
// document shows and whose entry is here.
#include <string>
#include <vector>

#include "api.h"
#include "frame/actions.h"
#include "frame/flags.h"
#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::ocr {

Actions ocrActions(int port, const ChannelHooks& hooks);
json::Value aiSchema();
void registerRoutes(http::Server& s, int port, const ChannelHooks& hooks);

// The headless run's flags, read with the start's: -headless turns it on;
// -image (else the first word after the flags), -lang, -blocks, -json, -out.
struct HeadlessFlags {
  bool* on = nullptr;
  std::string *image = nullptr, *lang = nullptr, *out = nullptr;
  bool *blocks = nullptr, *json = nullptr;
};
HeadlessFlags addHeadlessFlags(FlagSet& fs);
// Recognises the one image and prints its text, or its JSON with -json, on
// standard output (-out writes the text to that file instead); 0, or 2 with
// the reason when the image is missing or cannot be read or recognised.
int runHeadless(const HeadlessFlags& f, const std::vector<std::string>& words);

}  // namespace hx::ocr
