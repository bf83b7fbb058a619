/*
 * Supplies the shared parts of the capability documents: the head, the curl example of a route and
 * the list of tools. It also turns an action table into path and handler pairs for a server.
 * Nothing here keeps state between calls; the returned closures own copies of what they need, so
 * they may outlive the call that made them.
 */
#include "remind/schema.h"

#include <memory>
#include <utility>

#include "frame/capability.h"

namespace hx::remind {

using hx::Action;
using hx::Actions;

// The returned maker holds the base address and the general curl maker by value. It fills in the
// path first, then chooses between its own bodiless line and the general one.
hx::ExampleMaker aiExamples(int port) {
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  hx::ExampleMaker curl = hx::CurlExamples(base, hx::CurlForm::HeaderBodyUrl);
  return [base, curl](std::string_view method, std::string_view path, std::string_view body) {
    std::string p(path);
    // Only the first {id} is replaced, and its four characters become "1", so a path ending in
    // /{id} ends in /1.
    if (size_t at = p.find("{id}"); at != p.npos) p.replace(at, 4, "1");
    // Given no data, curl sends GET unless -X names the method, so a POST or DELETE without a body
    // needs this explicit form.
    if (method != "GET" && body.empty()) return "curl.exe -X " + std::string(method) + " " + base + p;
    return curl(method, p, body);
  };
}

// Rows without a path are left out, and so are rows with neither a fixed reply nor a route. When a
// row has both, the fixed reply wins.
std::vector<std::pair<std::string, hx::http::Handler>> routesOf(const Actions& rows) {
  std::vector<std::pair<std::string, hx::http::Handler>> out;
  for (const Action& a : rows) {
    if (!a.path) continue;
    if (a.fixed) {
      // The reply is built once here and shared by copies of the handler; each request gets its
      // own copy, so changing one response leaves the stored reply alone.
      auto reply = std::make_shared<hx::http::Response>();
      a.fixed(*reply);
      out.emplace_back(a.path, [reply](const hx::http::Request&, hx::http::Response& w) { w = *reply; });
    } else if (a.route) {
      out.emplace_back(a.path, a.route);
    }
  }
  return out;
}

std::vector<AiToolDoc> aiToolsDocs() {
  // Each row below states its port twice, as the number and in this schema line; change both
  // together.
  auto schemaOf = [](int port) { return "curl.exe http://127.0.0.1:" + std::to_string(port) + "/api/ai/schema"; };
  return {
      {"box",
       "工具箱 · 提醒/番茄钟/桌宠",
       "hxbox.exe",
       9800,
       "定时提醒、番茄钟、桌宠、子工具启停（本程序）",
       true,
       schemaOf(9800),
       {"hxbox.exe ai add --title 站会 --time \"09:30\" --repeat weekly --weekday 1", "hxbox.exe ai list",
        "hxbox.exe ai pom start", "hxbox.exe ai tools --open clip", "hxbox.exe ai pet say --text 该喝水啦"}},
      {"clip",
       "剪贴板历史",
       "hxclip.exe",
       9200,
       "自动记录复制的文本/图片/文件，可搜索、置顶、写回",
       true,
       schemaOf(9200),
       {"hxclip.exe ai list --type text --limit 10", "hxclip.exe ai get --index 3", "hxclip.exe ai copy --index 3",
        "hxclip.exe ai search --q 关键词"}},
      {"pass",
       "密码库",
       "hx-pass.exe",
       9720,
       "密码与凭据管理（涉及主密码的操作需用户明示授权）",
       true,
       schemaOf(9720),
       {"hx-pass.exe ai status --vault D:\\vault.dat", "hx-pass.exe ai list --vault D:\\vault.dat --master 主密码",
        "hx-pass.exe ai copy --vault D:\\vault.dat --master 主密码 --id 1", "hx-pass.exe ai generate --length 16"}},
      {"notes",
       "云笔记",
       "hxnotes.exe",
       9600,
       "本地 Markdown 笔记 + 定时同步",
       true,
       schemaOf(9600),
       {"hxnotes.exe ai list", "hxnotes.exe ai read --name 日记.md",
        "hxnotes.exe ai write --name 日记.md --content \"# 正文\"", "hxnotes.exe ai search --q 关键词"}},
      {"vpn",
       "VPN 代理",
       "hxvpn-client.exe",
       9090,
       "全局/白名单分流出网（改配置走 HTTP /api/config，连接日志 /api/logs）",
       true,
       schemaOf(9090),
       {"hxvpn-client.exe ai status", "hxvpn-client.exe ai mode whitelist", "hxvpn-client.exe ai whitelist",
        "curl.exe http://127.0.0.1:9090/api/logs"}},
      {"tunnel",
       "内网穿透",
       "hxtunnel-client.exe",
       9100,
       "内网服务穿透发布（无 ai 子命令，全部走 HTTP）",
       false,
       schemaOf(9100),
       {"curl.exe http://127.0.0.1:9100/api/status", "curl.exe -X POST http://127.0.0.1:9100/api/connect"}},
      {"salary",
       "veru",
       "hxbox.exe",
       9800,
       "实时时薪计价 · 带薪摸鱼 · 学习计时（内置，工作/学习双模式）",
       true,
       schemaOf(9800),
       {"hxbox.exe ai salary status", "hxbox.exe ai salary clock --status slack",
        "hxbox.exe ai salary config --mode work --daily 8 --pay 12000 --month-days 22 --ot-on true --ot-pay 30",
        "hxbox.exe ai salary reset"}},
  };
}

// Only the port and version vary; the name, program and description are the same for any caller.
hx::DocHead docHead(int port, std::string version) {
  hx::DocHead h;
  h.app = "禾岫提醒";
  h.exe = "hx-remind";
  h.port = port;
  h.version = std::move(version);
  h.desc =
      "桌面定时提醒 + 番茄钟工具：到点弹原生置顶提醒窗（知道了/稍后10分钟/今日不再提醒），番茄钟工作休息自动切换并计数；Win32 原生窗口 + "
      "托盘常驻，HTTP 仅为本机 AI 控制通道";
  return h;
}

}  // namespace hx::remind
