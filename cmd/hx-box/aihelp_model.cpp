/*
 * Turns the tool list into one flat list of typed lines, from which both the pixel height and the
 * clipboard text are derived. A new kind therefore needs a case in both switches, or it falls to
 * their defaults as a blank gap. No state is kept between calls.
 */
#include "cmd/hx-box/aihelp_model.h"

#include <algorithm>

namespace hx::box {

using remind::AiToolDoc;

std::vector<HelpLine> aiHelpLines(const std::vector<AiToolDoc>& tools) {
  std::vector<HelpLine> out;
  auto add = [&](int kind, std::string text) {
    // Lines past the cap are dropped silently, so a long tool list loses the closing notes first.
    if (out.size() < kHelpLinesMax) out.push_back({kind, std::move(text)});
  };
  add(0, "总览");
  add(1, "· 全部工具内置本机 HTTP 控制通道，仅监听 127.0.0.1，不对公网开放。");
  add(1, "· 每个工具都有 GET /api/ai/schema：机器可读能力清单（全部端点 + 参数 + 示例 + CLI）。");
  add(1, "· 支持无头 CLI 的工具：<exe> ai <action>，不启动界面，经 HTTP 控制运行中的实例，");
  add(1, "  stdout 输出中文 JSON：成功 exit 0，失败 exit 1。除 hxbox.exe 外，其余 exe");
  add(1, "  均位于 hxbox.exe 同级的 tools\\ 子目录。");
  add(3, "");
  for (const AiToolDoc& t : tools) {
    add(0,
        t.name + "\u3000" + t.exe + " · 端口 " + std::to_string(t.port) + " · " + (t.hasCLI ? "CLI + HTTP" : "HTTP"));
    add(1, "· " + t.desc + "\u3000先拉能力清单：");
    add(2, t.schema);
    for (const auto& e : t.examples) add(2, e);
    add(3, "");
  }
  add(0, "备注");
  add(1, "· 修改类操作先拉 schema 核对参数名；端口可用 --port / 环境变量覆盖（各工具 schema 有说明）。");
  add(1, "· 密码库涉及主密码，AI 仅应在用户明示授权时调用解锁 / 导出类操作。");
  add(1, "· 本页可「复制全部」，把全文粘给 AI 或经剪贴板工具读取均可。");
  return out;
}

int helpLineHeight(int kind) {
  switch (kind) {
    case 0: return 40;
    case 1:
    case 2: return 28;
    default: return 14;
  }
}

int aiHelpContentHeight(const std::vector<HelpLine>& lines) {
  int h = 14;
  for (const auto& l : lines) h += helpLineHeight(l.kind);
  return h;
}

std::string aiHelpText(const std::vector<HelpLine>& lines) {
  std::string s = "禾岫工具箱 · AI 操作说明\n\n";
  for (const auto& l : lines) {
    switch (l.kind) {
      case 0: s += "【" + l.text + "】\n"; break;
      case 1: s += l.text + "\n"; break;
      case 2: s += "  " + l.text + "\n"; break;
      default: s += "\n"; break;
    }
  }
  return s;
}

int aiHelpScrolled(int scrollY, int d, int contentH, int footerH, int clientH) {
  // With content 1000, footer 50 and client 600 the limit is 462. When everything fits, max keeps
  // it at 0, since std::clamp needs its upper bound not below its lower.
  int mx = std::max(0, contentH + footerH - clientH + 12);
  return std::clamp(scrollY - d, 0, mx);
}

}  // namespace hx::box
