// Process entry of hxnotes.exe: the start its record describes (log, port,
// the single-instance guard), the notes folder, then the window, which
// starts the control channel.
#include <windows.h>

#include <string>
#include <vector>

#include "ai.h"
#include "channel.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win/win.h"
#include "hxui/startup.h"
#include "store.h"
#include "window.h"

namespace hx::notes {
namespace {

// The hooks capture these locals by reference, and startProgram is called while they are still in
// scope, so state passes between them: flags sets the three pointers, before turns dirFlag into
// dir, and routes and run read the result.
int notesMain(const std::vector<std::string>& args) {
  std::string* dirFlag = nullptr;
  std::string* openFlag = nullptr;
  bool* hidden = nullptr;
  std::string dir;
  ProgramHooks h;
  h.ai = aiMain;
  h.flags = [&](FlagSet& fs) {
    // The flag pointers are null until this hook has run; before and run dereference them without
    // a check.
    dirFlag = fs.String("dir", "", "笔记目录（默认 exe 运行目录下 notes\\ 子目录）");
    openFlag = fs.String("open", "", "启动后直接打开指定笔记名");
    hidden = fs.Bool("hidden", false, "启动时不显示主窗（工具箱静默拉起用）");
  };
  h.before = [&](const Started&) {
    dir = std::string(TrimSpace(*dirFlag));
    // A missing flag and one holding only blanks both end up here, since the value is trimmed
    // first.
    if (dir.empty()) dir = defaultNoteDir();
    // The returned string is the failure text, empty on success.
    if (std::string e = makeNoteDirs(dir); !e.empty()) {
      logInfo("无法创建笔记目录 %s: %s", dir, e);
      return 1;
    }
    logInfo("禾岫笔记 v%s  笔记目录: %s", kVersion, dir);
    return 0;
  };
  h.windowServes = true;
  h.routes = [&dir](http::Server& srv, int) { registerRoutes(srv, dir); };
  h.run = [&](const Started& s) {
    UIStart u{dir, s.serve, *hidden, std::string(TrimSpace(*openFlag))};
    if (Error e = runUI(u)) {
      logInfo("%s", e);
      return 1;
    }
    logInfo("禾岫笔记已退出");
    return 0;
  };
  return startProgram(ids::hxnotes, h, args);
}

}  // namespace
}  // namespace hx::notes

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram(
      {}, [] { return hxui::Start(hx::ids::hxnotes.exe); }, hx::notes::notesMain);
}
