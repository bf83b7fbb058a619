#pragma once
// What hx-ocr keeps between calls for the life of the process, in one record
// the program owns: the settings as last read or written and the last
// recognition's summary that the status reply shows. The channel's threads
// and the window reach it through ocrState(); each part has its own lock.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "config.h"

namespace hx::ocr {

struct LastOCR {
  std::string time;
  int64_t textLen = 0, lines = 0, elapsedMs = 0;
  std::string language, source;
};

struct OcrState {
  struct Settings {
    std::mutex mu;
    appConfig value;
    bool fileBad = false;  // config.json exists but did not decode
  } settings;

  struct Last {
    std::mutex mu;
    std::optional<LastOCR> value;
  } last;
};

OcrState& ocrState();

}  // namespace hx::ocr
