#pragma once
// The machine-command (`ai`) side every program shares: reading the words
// after the action, the port and value readers, and printing a result or a
// failure as JSON on the console, a file or a pipe.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "frame/error.h"
#include "frame/json.h"
#include "frame/text.h"

namespace hx {

// ---- words and values (no Win32) ----

// "--name value" pairs: a word that begins with "--" names a flag (the name
// may be empty); the next word is its value unless it is missing or begins
// with "--", then the value is "true". Other words are skipped; a flag given
// twice keeps its last value. A flag not given reads as "" through AiFlag.
using AiFlags = std::map<std::string, std::string, std::less<>>;
AiFlags aiFlags(const std::vector<std::string>& words);
std::string AiFlag(const AiFlags& f, std::string_view name);

// The trimmed text as a port when it is ASCII digits only and at least 1,
// else def (no upper bound; a number too large for an int gives def).
int aiPort(std::string_view text, int def);
// --port when it is ASCII digits above 0 (trimmed), else aiPort of envText
// (the port variable's value as the caller read it).
int aiPortOf(const AiFlags& f, std::string_view envText, int def);

// Ids: trimmed ASCII digits above 0, else "编号无效: %q" of the text as given.
// Returns success or the error text.
Error parseID(std::string_view text, int64_t* id);
// "1"/"true"/"yes" and "0"/"false"/"no" (trimmed, any case), else
// "仅支持 true / false，收到: %q" of the text as given.
Error aiBool(std::string_view text, bool* out);
// Whole numbers in flag values: trimmed, ASCII digits only, empty is 0.
[[nodiscard]] bool aiWhole(std::string_view text, int64_t* out);

// ---- environment ----

// The variable's value trimmed, or def when that is empty.
std::string envOr(const char* name, std::string_view def);

// ---- output ----

// How a program prints its machine output.
struct AiForm {
  // true: each document goes through aiWriteLine (console as UTF-16, file or
  // pipe as UTF-8, CR LF after it). false: to standard output with a line
  // feed after it.
  bool writeLine = false;
  int indent = 2;            // blanks per level; 0 writes one compact line
  bool escapeHTML = true;    // <, > and & as \u003c, \u003e, \u0026
  bool failOkFirst = false;  // failures as {"ok":false,"error":...} on one line
};
void SetAiForm(const AiForm& form);
const AiForm& GetAiForm();

// Writes the text to a console handle as UTF-16; the outcome is ignored.
void writeConsoleW(void* console, std::string_view text);
// The text and "\r\n" to standard output: WriteConsoleW on a console, UTF-8
// bytes to a file or pipe, else through the parent's console ("CONOUT$"),
// else dropped.
void aiWriteLine(std::string_view text);

// Writes the text as it is, nothing added, to standard output as
// aiStdoutSetup left it: a console gets UTF-16, a file or pipe the bytes (no
// line-end translation). For programs that build their documents themselves.
// False when there is no standard output or it took less than all.
bool aiWriteText(std::string_view text);

// Prints the value in the program's form; a value that cannot be encoded
// prints {"ok":false,"error":"结果序列化失败"} instead.
void aiOut(const json::Value& v);

// Run once at the start of a machine command: standard output stays where
// the caller sent it (file, pipe, console); a program started from a console
// without redirection borrows its parent's console, in UTF-8. Every failure
// is silent and leaves standard output in place.
void aiStdoutSetup();
// The documents aiOut and aiFail print in a given form, for callers that
// deliver the text themselves.
std::string AiOutDocument(const json::Value& v, const AiForm& f);
std::string AiFailDocument(std::string_view msg, const AiForm& f);
// Prints the failure object ({"error": msg, "ok": false}) and returns 1.
int AiFailText(std::string_view msg);
template <typename... A>
int aiFail(std::string_view format, const A&... args) {
  return AiFailText(Sprintf(format, {FmtArg(args)...}));
}

// Writes text to standard error (a console gets UTF-16); used for the flag
// parser's usage and errors.
void PrintStderr(std::string_view text);

}  // namespace hx
