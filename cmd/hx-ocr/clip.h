#pragma once
// The clipboard as an image source, and the text copy of a result.
#include <windows.h>

#include <string>

#include "winocr/ocr.h"

namespace hx::ocr {

// A copied bitmap ("剪贴板图片"), a copied file or copied text naming an
// image file (its path). "" or the message.
Error clipboardImage(HWND owner, Image* out, std::string* path);
std::string clipboardTextPath(Image* out, std::string* path);
std::string clipboardSetText(HWND owner, const std::string& text);

}  // namespace hx::ocr
