#pragma once
// hx-ocr's binding of the OCR engine Windows provides: the installed
// recognition languages, the largest image side the engine takes, and the
// text of an in-memory image with its lines and word boxes, each line tidied
// for Chinese and Latin text. Every call into the engine, from any thread,
// runs under one lock, so recognitions run one at a time.
//
// The engine sits behind Backend: the real one speaks to the Windows
// Runtime; tests (and a program started with a fake selected) put another
// behind it with setBackend. No <windows.h> here.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/error.h"

namespace hx::ocr {

struct Word {
  std::string Text;
  int X = 0, Y = 0, Width = 0, Height = 0;
};

struct Line {
  std::string Text;
  std::vector<Word> Words;
};

struct Recognition {
  std::string Text;
  std::vector<Line> Lines;
  std::string Language;
  int Width = 0, Height = 0;
  int64_t ElapsedNs = 0;  // the recognition proper, not the pixel conversion
};

// A decoded image: straight (not premultiplied) 8-bit RGBA, rows top first.
struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> rgba;
};

// What an engine gives back before tidying.
struct RawWord {
  std::string text;
  float x = 0, y = 0, w = 0, h = 0;
};
struct RawLine {
  std::string text;
  std::vector<RawWord> words;
};
struct RawResult {
  std::string text;  // the engine's whole text
  std::vector<RawLine> lines;
  std::string language;  // tag of the engine used
};

// Each call returns "" or the error's whole message.
class Backend {
 public:
  virtual ~Backend() = default;
  virtual std::string languages(std::vector<std::string>* tags) = 0;
  virtual std::string maxDimension(uint32_t* n) = 0;
  // bgra: w * h pixels, 4 bytes each, premultiplied, alpha 255.
  virtual std::string recognize(const std::vector<uint8_t>& bgra, int w, int h, const std::string& lang,
                                RawResult* out) = 0;
};

// The Windows Runtime engine.
std::unique_ptr<Backend> windowsBackend();
// Replaces the engine for the rest of the process (before the first call;
// the read of the largest side is kept once made).
void setBackend(std::unique_ptr<Backend> b);

Error AvailableLanguages(std::vector<std::string>* tags);
Error MaxImageDimension(uint32_t* n);
// lang: "auto", "" or a tag such as "zh-Hans". A null image is "no image".
Error Recognize(const Image* img, const std::string& lang, Recognition* out);

// The pixel hand-over: premultiplied through the 16-bit colour model, blue,
// green, red, then 255.
std::vector<uint8_t> toBGRA(const Image& img);

// Line tidying and its parts.
std::string tidyLine(const std::string& line);
bool isHan(char32_t c);
bool isCJKPunct(char32_t c);
// prev/next 0 when missing.
bool dropCJKSpace(char32_t prev, char32_t next);
// The install hint for a tag without a recogniser.
std::string langHint(const std::string& tag);

}  // namespace hx::ocr
