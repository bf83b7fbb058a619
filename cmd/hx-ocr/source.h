#pragma once
// hx-ocr's image sources as bytes: files, Base64 text, the clipboard's
// bitmap block, and the newest screenshot of the sibling hx-shot program's
// folders. Decoding goes by content, never by name. No <windows.h>.
#include <string>
#include <string_view>
#include <vector>

#include "winocr/ocr.h"

namespace hx::ocr {

inline constexpr int64_t kMaxFileBytes = int64_t(64) << 20;
inline constexpr int kMaxClipSide = 20000;
// Decoded images above this many pixels are refused before allocation.
inline constexpr int64_t kMaxPixels = int64_t(100) * 1000 * 1000;

// Each returns "" or the message.
Error decodeImageBytes(std::string_view bytes, Image* out);
Error decodeImageFile(const std::string& path, Image* out);
std::string decodeBase64Image(std::string_view text, Image* out);
Error decodeDIB(std::string_view dib, Image* out);

// The folders searched for screenshots, in order: the saved folder, then
// hx-shot's roaming and local folders (each only when its source is set).
std::vector<std::string> shotCandidates(const std::string& shotDir);
Error latestShotImage(const std::string& shotDir, std::string* path);

// The path with a known folder written as %APPDATA%, %LOCALAPPDATA% or
// %USERPROFILE%.
std::string shortDirPath(const std::string& path);
std::vector<std::string> sortStringsUnique(std::vector<std::string> v);

// The preview: fitted into maxW x maxH (integer division, each side at least
// 1), resampled with a Catmull-Rom kernel, as rows of blue, green, red and
// 255, bottom row first. False for an empty image.
bool buildThumb(const Image& img, int maxW, int maxH, std::vector<uint8_t>* bgra, int* tw, int* th);

}  // namespace hx::ocr
