#pragma once
// Turning a file's bytes into text: byte-order marks, well-formed UTF-8, and
// GBK for everything else. Works on buffers; no window, no state.
#include <string>
#include <string_view>

namespace hx::diff {

struct textFile {
  std::string Text;      // UTF-8
  std::string Encoding;  // "utf-8-sig", "utf-16le", "utf-16be", "utf-8" or "gbk"
};

// Never fails: marks first, then UTF-8 as it is, else the whole data as GBK.
textFile decodeText(std::string data);
// (length / 2) code units in the given byte order; bad surrogates become U+FFFD.
std::string decodeUTF16(std::string_view data, bool bigEndian);

// Reads and decodes the whole file. Errors: "文件路径为空",
// "无法读取文件 %s: %v".
[[nodiscard]] bool readTextFile(const std::string& path, textFile* out, std::string* err);

}  // namespace hx::diff
