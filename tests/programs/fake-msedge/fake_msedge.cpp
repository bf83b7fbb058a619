// Test-only stand-in for msedge.exe, placed where hxexport looks for Edge.
// Each run appends its arguments as one JSON array line to msedge-log.txt
// beside itself, then acts on FAKE_EDGE_MODE:
//   (unset)  --print-to-pdf=F: F holds "%PDF-1.4" and the page's bytes;
//            --screenshot=F: a PNG header of the --window-size;
//            --dump-dom: the page with <title>FAKE_EDGE_HEIGHT</title>
//   hang     writes nothing and sleeps for ten minutes
//   linger   writes its output, then sleeps for ten minutes
//   fail     writes nothing, exit code 3
//   nofile   writes nothing, exit code 0
//   empty    writes an empty output, exit code 0
// FAKE_EDGE_DELAY_MS: waits that long before doing any of it.
// Each page it was given is kept as last-pdf.html, last-measure.html or
// last-shot.html beside it, for a real browser to load afterwards.
// A file fake-edge.env beside it (KEY=VALUE lines) sets these variables too,
// so a test can change a running program's Edge without restarting it.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}
std::wstring widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}
std::string readFile(const std::string& path);
std::string selfDir();
std::string env(const char* name) {
  std::string file = readFile(selfDir() + "fake-edge.env");
  std::string key = std::string(name) + "=";
  for (size_t at = 0; at < file.size();) {
    size_t nl = file.find('\n', at);
    std::string line = file.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
    at = nl == std::string::npos ? file.size() : nl + 1;
  }
  char buf[256];
  DWORD n = GetEnvironmentVariableA(name, buf, sizeof buf);
  return n && n < sizeof buf ? std::string(buf, n) : "";
}
std::string jsonText(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}
void writeFile(const std::string& path, const std::string& bytes, bool append = false) {
  // Runs that overlap append to one log. Wine's appending write is a seek to
  // the end and a write, so two at once can land on the same place: a writer
  // holds the log alone, and another waits out that moment instead of
  // overwriting its line.
  HANDLE h = INVALID_HANDLE_VALUE;
  for (int i = 0; i < 50 && h == INVALID_HANDLE_VALUE; i++) {
    if (i) Sleep(20);
    h = CreateFileW(widen(path).c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD n = 0;
  WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
  CloseHandle(h);
}
std::string readFile(const std::string& path) {
  HANDLE h = CreateFileW(widen(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                         0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "";
  std::string out;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n) out.append(buf, n);
  CloseHandle(h);
  return out;
}
std::string selfDir() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  std::string self = narrow(std::wstring(buf, n));
  return self.substr(0, self.find_last_of("\\/") + 1);
}
// file:///D:/a%20b.html -> D:\a b.html
std::string pathOfURL(const std::string& url) {
  std::string p = url.rfind("file:///", 0) == 0 ? url.substr(8) : url;
  std::string out;
  for (size_t i = 0; i < p.size(); i++) {
    if (p[i] == '%' && i + 2 < p.size()) {
      out += char(std::stoi(p.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += p[i] == '/' ? '\\' : p[i];
    }
  }
  return out;
}
uint32_t crc32(const std::string& s) {
  uint32_t c = 0xFFFFFFFF;
  for (unsigned char b : s) {
    c ^= b;
    for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320 ^ (c >> 1) : c >> 1;
  }
  return ~c;
}
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }
std::string png(uint32_t w, uint32_t h) {
  std::string ihdr = "IHDR" + be32(w) + be32(h) + std::string("\x08\x02\x00\x00\x00", 5);
  std::string iend = "IEND";
  return std::string("\x89PNG\r\n\x1a\n", 8) + be32(13) + ihdr + be32(crc32(ihdr)) + be32(0) + iend + be32(crc32(iend));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) args.push_back(narrow(argv[i]));
  std::string dir = selfDir();
  std::string line = "[";
  for (size_t i = 0; i < args.size(); i++) {
    if (i) line += ',';
    line += jsonText(args[i]);
  }
  writeFile(dir + "msedge-log.txt", line + "]\n", true);

  std::string mode = env("FAKE_EDGE_MODE");
  if (std::string delay = env("FAKE_EDGE_DELAY_MS"); !delay.empty()) Sleep(DWORD(std::stoul(delay)));
  if (mode == "hang") Sleep(600000);
  if (mode == "fail") return 3;
  if (mode == "nofile") return 0;

  std::string page = args.empty() ? "" : readFile(pathOfURL(args.back()));
  int w = 800, h = 600;
  for (const std::string& a : args) {
    if (a.rfind("--window-size=", 0) == 0) std::sscanf(a.c_str() + 14, "%d,%d", &w, &h);
  }
  for (const std::string& a : args) {
    if (a.rfind("--print-to-pdf=", 0) == 0) writeFile(dir + "last-pdf.html", page);
    if (a.rfind("--screenshot=", 0) == 0) writeFile(dir + "last-shot.html", page);
    if (a == "--dump-dom") writeFile(dir + "last-measure.html", page);
  }
  for (const std::string& a : args) {
    if (a.rfind("--print-to-pdf=", 0) == 0) writeFile(a.substr(15), mode == "empty" ? "" : "%PDF-1.4\n" + page);
    if (a.rfind("--screenshot=", 0) == 0) writeFile(a.substr(13), png(uint32_t(w), uint32_t(h)));
    if (a == "--dump-dom") {
      std::string height = env("FAKE_EDGE_HEIGHT");
      if (height.empty()) height = "1200";
      std::string dom = height == "none" ? "<html><head><title>m</title></head><body></body></html>"
                                         : "<html><head><title>" + height + "</title></head><body>" +
                                               std::to_string(page.size()) + "</body></html>";
      std::fwrite(dom.data(), 1, dom.size(), stdout);
      std::fflush(stdout);
    }
  }
  if (mode == "linger") Sleep(600000);
  return 0;
}
