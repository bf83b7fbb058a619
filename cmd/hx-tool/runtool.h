#pragma once
// What the window's 执行 button computes for each tool, without the window:
// the output text, whether it is a failure, and for the converter the hint
// and status line. The window only copies these into its controls.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace hx::tool {

// The output box's failure mark. The channel and `ai` write "✗", which the
// window's faces lack (it would show as a box); "×" is in every one of them.
inline constexpr char kFailMark[] = "× ";

// Tools 0-5. op: the operation drop-down's index; param: the parameter box
// as typed; file and the three check boxes for the hash tool.
struct ToolRequest {
  int tool = 0;
  int op = 0;
  std::string param;
  std::string input;
  std::string file;
  bool md5 = true, sha1 = true, sha256 = true;
};

struct ToolOutput {
  std::string paramError;  // not empty: the parameter box is marked and nothing ran
  std::string text;        // the output box; a failure begins with kFailMark
  bool failed = false;
};
ToolOutput runToolText(const ToolRequest& r);

// The regular-expression tool's listing of matches.
struct RegexResult;
std::string regexListing(const RegexResult& r);

enum class HintColor { None, Amber, Red };

struct ConvOutput {
  bool ran = false;    // false: blank input, the output box is emptied
  std::string output;  // the output box
  bool outputRed = false;
  std::string hint;  // the hint line; empty = none
  HintColor hintColor = HintColor::None;
  std::string status;
  bool statusFailed = false;  // nothing was converted: told in the error colour, as a failed run is
};
// Tool 6. category and op: the two drop-downs' indexes (clamped as the window
// does); clock: the time of day shown in the status line.
ConvOutput runConverter(int category, int op, std::string_view input, std::string_view clock);

// The status line after tools 0-5.
std::string toolStatus(bool failed, std::string_view clock);

// The right column below the parameter card, in the window's pixels: the
// card holds one row of controls, and the input and output boxes share
// whatever height the window has left between it and the status line, the
// output the larger part. `s` scales a design length; `labelGap` is a
// label's line and its gap, `statusH` the status line's height.
struct IoLayout {
  int cardH = 0, lblInY = 0, inY = 0, inH = 0, btnY = 0, lblOutY = 0, outY = 0, outH = 0, lblStatusY = 0;
};
IoLayout ioLayout(int clientH, int labelGap, int statusH, const std::function<int(int)>& s);

// A failure's text broken into lines no wider than `width` as `measure`
// finds them (at the last blank that fits, else between any two
// characters), so a box that never wraps shows it whole; its own line ends
// stay. A line too narrow for one character still gets that character.
std::string wrapToWidth(std::string_view text, int width, const std::function<int(std::string_view)>& measure);

}  // namespace hx::tool
