#pragma once
// Printing pages through an installed Microsoft Edge, headless. The export
// service talks to a Renderer, so tests can put a fake one in its place; the
// real one finds msedge.exe, builds its command lines and supervises it in a
// kill-on-close job.
#include <cstdint>
#include <string>
#include <vector>

#include "frame/error.h"

namespace hx::xport {

inline constexpr const char* kNoEdge = "未找到 Microsoft Edge（本工具使用系统自带 Edge 渲染 PDF/长图）";
inline constexpr const char* kCutWarning = "内容超过 16000px，长图已在底部截断";
inline constexpr int kMaxHeight = 16000;

class Renderer {
 public:
  virtual ~Renderer() = default;
  // The browser's executable, or false with the lookup message.
  [[nodiscard]] virtual bool find(std::string* path, std::string* err) = 0;
  // Prints the page to a PDF; "" or the error text.
  virtual Error renderPDF(const std::string& page, const std::string& pdf) = 0;
  // A screenshot of the page at the width and the measured height. An error
  // with the PNG written is the warning of an image cut at kMaxHeight.
  virtual Error renderPNG(const std::string& page, const std::string& measurePage, const std::string& png, int width,
                          int* height) = 0;
};

// The three places an installed Edge lives, from the variables' values as
// read (empty: unset, that place is skipped).
std::vector<std::string> edgeCandidates(const std::string& programFilesX86, const std::string& programFiles,
                                        const std::string& localAppData);
// The arguments of the three runs after the executable and the common ones.
std::vector<std::string> edgeCommonArgs(const std::string& profileDir);
std::vector<std::string> pdfArgs(const std::string& pdf, const std::string& pageURL);
std::vector<std::string> measureArgs(const std::string& pageURL);
std::vector<std::string> pngArgs(int width, int height, const std::string& png, const std::string& pageURL);
// The height the measuring run's output carries in its title: >0, or the
// error text ("无法获取页面高度", "页面高度异常").
int heightFromDump(const std::string& dump, std::string* err);
// The command line of the arguments, each quoted as the C runtime splits it.
std::wstring windowsCommandLine(const std::vector<std::string>& args);

struct EdgeOptions {
  int limitMs = 60000;  // each run, the measuring one too
  int pollMs = 200;
};

// The real binding.
class EdgeRenderer : public Renderer {
 public:
  explicit EdgeRenderer(EdgeOptions o = {}) : o_(o) {}
  [[nodiscard]] bool find(std::string* path, std::string* err) override;
  Error renderPDF(const std::string& page, const std::string& pdf) override;
  Error renderPNG(const std::string& page, const std::string& measurePage, const std::string& png, int width,
                  int* height) override;
  // Runs the arguments (executable first) until the output file exists with
  // a size above zero, the process ends or the limit passes. "" on success.
  Error runEdge(const std::vector<std::string>& args, const std::string& out);
  // Runs to the end, standard output and error together in *text.
  Error runCapture(const std::vector<std::string>& args, std::string* text);

 private:
  EdgeOptions o_;
};

}  // namespace hx::xport
