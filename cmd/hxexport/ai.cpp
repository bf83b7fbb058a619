/*
 * Turns one `ai` export command into a conversion and a single JSON answer. aiExport checks the
 * flags, has aiReadMD load the Markdown with its title and base URL, converts it to an HTML
 * fragment and passes that to exportTo with the mode. The Outcome that comes back picks either a
 * failure text through aiFail or the result object printed at the end.
 */
#include "ai.h"

#include "channel.h"
#include "frame/ai.h"
#include "frame/file.h"
#include "md.h"
#include "naming.h"

namespace hx::xport {

Error aiReadMD(const std::string& path, MDFile* out) {
  std::string err;
  if (!ReadFileBytes(path, &out->md, &err)) return "无法读取输入文件: " + err;
  size_t sep = path.find_last_of("\\/");
  // Without a separator the folder is ".", so a bare a.md resolves against the current directory;
  // a path like /a.md keeps its one slash instead of becoming empty.
  std::string dir = systemFullPath(sep == std::string::npos ? "." : path.substr(0, sep == 0 ? 1 : sep));
  out->base = fileURL(dir.empty() ? "." : dir);
  out->title = titleOf(path);
  return {};
}

int aiExport(const std::string& action, const std::vector<std::string>& rest, const ExportDeps& d) {
  AiFlags f = aiFlags(rest);
  std::string in = AiFlag(f, "in"), out = AiFlag(f, "out");
  if (action == "clip") {
    if (in.empty()) return aiFail("clip 需要 --in 输入 MD 路径");
  } else if (in.empty() || out.empty()) {
    return aiFail("%s 需要 --in 输入 MD 路径与 --out 输出路径", action);
  }
  MDFile src;
  if (Error e = aiReadMD(in, &src)) return aiFail("%v", e.text());
  std::string frag = MDToHTML(src.md, src.base);
  // exportTo takes the clipboard export under the mode wx; the answer below names it clip again.
  std::string mode = action == "clip" ? "wx" : action;
  if (mode != "wx" && mode != "html" && mode != "pdf" && mode != "png")
    return aiFail("未知子命令: %s（可用: html / pdf / png / clip）", action);
  Outcome o = exportTo(d, mode, frag, src.title, out, "hxexport-ai-");
  switch (o.kind) {
    case Failure::Write: return aiFail("写出失败: %v", o.err);
    case Failure::Temp: return aiFail("写出临时文件失败: %v", o.err);
    case Failure::Clip: return aiFail("写入剪贴板失败: %v", o.err);
    case Failure::Render: return aiFail(mode == "pdf" ? "PDF 渲染失败: %v" : "长图渲染失败: %v", o.err);
    case Failure::None: break;
  }
  if (mode == "wx")
    aiOut(json::Map({{"copied", true},
                     {"in", in},
                     {"mode", "clip"},
                     {"note", "已按公众号排版写入剪贴板，可直接 Ctrl+V"},
                     {"ok", true}}));
  else if (mode == "png" && !o.warning.empty())
    aiOut(json::Map({{"in", in}, {"mode", "png"}, {"ok", true}, {"out", out}, {"warning", o.warning}}));
  else if (mode == "png")
    aiOut(
        json::Map({{"bytes", o.size}, {"height", o.height}, {"in", in}, {"mode", "png"}, {"ok", true}, {"out", out}}));
  else aiOut(json::Map({{"bytes", o.size}, {"in", in}, {"mode", mode}, {"ok", true}, {"out", out}}));
  return 0;
}

}  // namespace hx::xport
