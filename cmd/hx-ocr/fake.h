#pragma once
// The stand-in engine a test selects with HX_OCR_FAKE_ENGINE (a JSON file
// read at start-up), because Wine has no Windows Runtime OCR:
//   {"languages": [...], "max_dimension": N, "error": "...", "language": "...",
//    "text": "...", "lines": [{"text": "...", "words": [{"text", "x", "y",
//    "width", "height"}]}]}
// Every key is optional; "error" makes each recognition fail with it.
#include <memory>
#include <string>

#include "winocr/ocr.h"

namespace hx::ocr {

// nullptr (with *err) when the file cannot be read or decoded.
std::unique_ptr<Backend> fakeBackend(const std::string& path, std::string* err);

}  // namespace hx::ocr
