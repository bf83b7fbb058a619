// Console and standard-output side of the machine commands, and the
// environment reader.
#include <windows.h>

#include <algorithm>
#include <mutex>

#include "frame/ai.h"

namespace hx {
namespace {

// Process-wide: the process has one standard output and one error stream,
// and the form its `ai` answers take; writers on any thread share the lock.
struct Console {
  std::mutex mu;
  AiForm form;
} out;

// The kind of an output handle; a valid handle whose kind could not be told
// (the query itself failed) is written to as a pipe.
DWORD OutputType(HANDLE h) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return FILE_TYPE_UNKNOWN;
  SetLastError(NO_ERROR);
  DWORD t = GetFileType(h);
  return t == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR ? FILE_TYPE_PIPE : t;
}

bool IsConsole(HANDLE h) {
  DWORD mode;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode);
}

// Writes to a handle the way a Go *os.File does: a console gets UTF-16,
// anything else the bytes. False when there is no handle or a file or pipe
// took less than all (empty text is written to any handle).
bool WriteHandle(HANDLE h, std::string_view text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  if (text.empty()) return true;
  if (IsConsole(h)) {
    writeConsoleW(h, text);
    return true;
  }
  while (!text.empty()) {
    DWORD n = 0;
    DWORD chunk = DWORD(std::min<size_t>(text.size(), 1 << 30));
    if (!WriteFile(h, text.data(), chunk, &n, nullptr) || n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

}  // namespace

std::string envOr(const char* name, std::string_view def) {
  std::wstring wname = Widen(name);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return std::string(def);
  std::wstring v(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), v.data(), n);
  v.resize(n);
  std::string t(TrimSpace(Narrow(v)));
  return t.empty() ? std::string(def) : t;
}

void SetAiForm(const AiForm& f) {
  std::lock_guard<std::mutex> lk(out.mu);
  out.form = f;
}

const AiForm& GetAiForm() { return out.form; }

void writeConsoleW(void* console, std::string_view text) {
  std::wstring w = Widen(text);
  DWORD written = 0;
  WriteConsoleW(static_cast<HANDLE>(console), w.c_str(), DWORD(w.size()), &written, nullptr);
}

void aiWriteLine(std::string_view text) {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD type = OutputType(h);
  if (type == FILE_TYPE_CHAR) {
    writeConsoleW(h, std::string(text) + "\r\n");
    return;
  }
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
    // The document and its line end go out as they are: a reply can run to
    // tens of megabytes, and a joined copy would double the peak.
    WriteHandle(h, text);
    WriteHandle(h, "\r\n");
    return;
  }
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  HANDLE con =
      CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (con == INVALID_HANDLE_VALUE) return;
  writeConsoleW(con, std::string(text) + "\r\n");
  CloseHandle(con);
}

bool aiWriteText(std::string_view text) {
  std::lock_guard<std::mutex> lk(out.mu);
  return WriteHandle(GetStdHandle(STD_OUTPUT_HANDLE), text);
}

static void Emit(const std::string& text, bool writeLine) {
  if (writeLine) {
    aiWriteLine(text);
    return;
  }
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (IsConsole(h)) {
    WriteHandle(h, text + "\n");
    return;
  }
  // A document can run to tens of megabytes: no joined copy for a file or pipe.
  WriteHandle(h, text);
  WriteHandle(h, "\n");
}

std::string AiOutDocument(const json::Value& v, const AiForm& f) {
  json::WriteOptions o;
  o.indent = f.indent;
  o.escapeHTML = f.escapeHTML;
  std::string text;
  if (!json::TryWrite(v, &text, o)) text = "{\"ok\":false,\"error\":\"结果序列化失败\"}";
  return text;
}

std::string AiFailDocument(std::string_view msg, const AiForm& f) {
  if (f.failOkFirst) {
    json::Value v = json::Value::object();
    v["ok"] = false;
    v["error"] = std::string(msg);
    json::WriteOptions o;
    o.escapeHTML = f.escapeHTML;
    return json::Write(v, o);
  }
  return AiOutDocument(json::Map({{"error", std::string(msg)}, {"ok", false}}), f);
}

static AiForm currentForm() {
  std::lock_guard<std::mutex> lk(out.mu);
  return out.form;
}

void aiOut(const json::Value& v) {
  AiForm f = currentForm();
  // Into a file or pipe the document goes out as it is written, so a result
  // of hundreds of megabytes is never held a second time as text. A console
  // takes it whole (it is converted to UTF-16 in one piece).
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD type = OutputType(h);
  if (type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE) {
    json::WriteOptions o;
    o.indent = f.indent;
    o.escapeHTML = f.escapeHTML;
    if (json::TryWriteTo(
            v, [h](std::string_view piece) { WriteHandle(h, piece); }, o)) {
      WriteHandle(h, f.writeLine ? "\r\n" : "\n");
      return;
    }
  }
  Emit(AiOutDocument(v, f), f.writeLine);
}

int AiFailText(std::string_view msg) {
  AiForm f = currentForm();
  Emit(AiFailDocument(msg, f), f.writeLine);
  return 1;
}

void aiStdoutSetup() {
  HANDLE h = GetStdHandle(STD_OUTPUT_HANDLE);
  if (h && h != INVALID_HANDLE_VALUE) {
    SetLastError(NO_ERROR);
    // A handle whose kind could not be told (the query itself failed) is
    // still the caller's: dropping it would lose the whole document.
    if (GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() != NO_ERROR) return;
  }
  AttachConsole(ATTACH_PARENT_PROCESS);
  HANDLE con = CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!con || con == INVALID_HANDLE_VALUE) return;
  SetConsoleOutputCP(CP_UTF8);
  SetStdHandle(STD_OUTPUT_HANDLE, con);
  // Flag errors go to standard error: without one of its own it shares the console.
  HANDLE e = GetStdHandle(STD_ERROR_HANDLE);
  if (!e || e == INVALID_HANDLE_VALUE) SetStdHandle(STD_ERROR_HANDLE, con);
}

void PrintStderr(std::string_view text) { WriteHandle(GetStdHandle(STD_ERROR_HANDLE), text); }

}  // namespace hx
