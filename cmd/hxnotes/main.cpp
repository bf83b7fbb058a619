// Process entry of hxnotes.exe: with `ai` first one machine command;
// otherwise flags, log, notes folder, port, the single-instance guard and the
// window (which starts the control channel).
#include <windows.h>

#include <string>
#include <vector>

#include "ai.h"
#include "frame/ai.h"
#include "frame/entry.h"
#include "frame/flags.h"
#include "frame/log.h"
#include "frame/program.h"
#include "frame/text.h"
#include "frame/win.h"
#include "hxui/startup.h"
#include "store.h"
#include "window.h"

namespace hx::notes {
namespace {

int portOf(std::string_view text) {
  std::string_view s = TrimSpace(text);
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  if (i == s.size() || !AllDigits(s.substr(i)) || s.size() > 7) return 9600;
  long v = std::stol(std::string(s));
  return v < 1 || v > 65535 ? 9600 : int(v);
}

int notesMain(const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "ai") {
    aiStdoutSetup();
    return aiMain(std::vector<std::string>(args.begin() + 1, args.end()));
  }
  const ProgramId& me = ids::hxnotes;
  FlagSet fs(me.exe);
  std::string* portFlag = fs.String("port", "9600", "HTTP AI 通道端口");
  std::string* dirFlag = fs.String("dir", "", "笔记目录（默认 exe 运行目录下 notes\\ 子目录）");
  std::string* openFlag = fs.String("open", "", "启动后直接打开指定笔记名");
  bool* noHTTP = fs.Bool("no-http", false, "关闭 HTTP AI 通道");
  bool* hidden = fs.Bool("hidden", false, "启动时不显示主窗（工具箱静默拉起用）");
  std::string* logFlag = fs.String("log", "", "日志文件路径（windowsgui 无控制台时便于排查）");
  if (int code = 0; !parseStartFlags(fs, args, &code)) return code;

  openLog(me, *logFlag);
  std::string dir(TrimSpace(*dirFlag));
  if (dir.empty()) dir = defaultNoteDir();
  if (std::string e = makeDirs(dir); !e.empty()) {
    logInfo("无法创建笔记目录 %s: %s", dir, e);
    return 1;
  }
  int port = portOf(*portFlag);
  logInfo("禾岫笔记 v%s  笔记目录: %s", kVersion, dir);

  std::string mutex = me.mutex;
  if (std::string suffix = envOr("HXUI_INSTANCE_SUFFIX", ""); !suffix.empty()) mutex += "-" + suffix;
  if (!acquireSingleInstance(mutex, me.windowClass)) {
    logInfo("已有笔记实例在运行，退出本次启动");
    return 0;
  }
  UIStart s{dir, port, !*noHTTP, *hidden, std::string(TrimSpace(*openFlag))};
  if (std::string e = runUI(s); !e.empty()) {
    logInfo("%s", e);
    return 1;
  }
  logInfo("禾岫笔记已退出");
  return 0;
}

}  // namespace
}  // namespace hx::notes

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  hx::runProgram({}, [] { return hxui::Start("hxnotes"); }, hx::notes::notesMain);
}
