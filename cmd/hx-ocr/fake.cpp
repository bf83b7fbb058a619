/*
 * Answers recognitions from a prepared JSON record without looking at the pixels. fakeBackend
 * fills a Fake completely before handing it over, and the overrides then only read its fields, so
 * repeated calls with the same language give the same answer.
 */
#include "fake.h"

#include "frame/file.h"
#include "frame/json.h"

namespace hx::ocr {

namespace {

class Fake : public Backend {
 public:
  std::vector<std::string> tags;
  uint32_t maxDim = 0;
  std::string error;
  RawResult result;

  std::string languages(std::vector<std::string>* t) override {
    *t = tags;
    return "";
  }
  std::string maxDimension(uint32_t* n) override {
    *n = maxDim;
    return "";
  }
  std::string recognize(const std::vector<uint8_t>&, int, int, const std::string& lang, RawResult* out) override {
    // Returns before *out is written, so a failure leaves the caller's result as it was.
    if (!error.empty()) return error;
    *out = result;
    // A language in the file wins. Otherwise the requested tag is echoed: "en-US" stays "en-US",
    // while "" and "auto" become "zh-Hans-CN".
    if (out->language.empty()) out->language = lang.empty() || lang == "auto" ? "zh-Hans-CN" : lang;
    return "";
  }
};

}  // namespace

std::unique_ptr<Backend> fakeBackend(const std::string& path, std::string* err) {
  std::string text;
  if (!ReadFileBytes(path, &text, err)) return nullptr;
  auto v = json::Parse(text, err);
  if (!v || !v->is_object()) return nullptr;
  auto f = std::make_unique<Fake>();
  const json::Value& d = *v;
  try {
    if (d.contains("languages")) f->tags = d["languages"].get<std::vector<std::string>>();
    f->maxDim = d.value("max_dimension", 0u);
    f->error = d.value("error", "");
    f->result.language = d.value("language", "");
    f->result.text = d.value("text", "");
    if (d.contains("lines"))
      for (const json::Value& l : d["lines"]) {
        RawLine rl;
        rl.text = l.value("text", "");
        if (l.contains("words"))
          for (const json::Value& w : l["words"])
            rl.words.push_back({w.value("text", ""), w.value("x", 0.0f), w.value("y", 0.0f), w.value("width", 0.0f),
                                w.value("height", 0.0f)});
        f->result.lines.push_back(std::move(rl));
      }
  } catch (const std::exception& e) {
    *err = e.what();
    return nullptr;
  }
  return f;
}

}  // namespace hx::ocr
