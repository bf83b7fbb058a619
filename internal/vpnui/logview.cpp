/*
 * Turns log lines, byte counts and durations into display text, with no state kept between calls.
 */
#include "internal/vpnui/logview.h"

#include <cstdio>

#include "frame/text.h"

namespace hx::vpnui {

LogClass classifyLog(std::string_view m) {
  auto has = [&](std::string_view s) { return m.find(s) != std::string_view::npos; };
  // Failure words are tested first, so a message holding both 成功 and 断开 counts as an error.
  if (has("失败") || has("错误") || has("不可达") || has("断开")) return LogClass::Error;
  if (has("生效") || has("已连接") || has("成功")) return LogClass::Success;
  return LogClass::Info;
}

const char* logClassLabel(LogClass c) {
  switch (c) {
    case LogClass::Error: return "错误";
    case LogClass::Success: return "成功";
    default: return "信息";
  }
}

std::string fmtBytes(int64_t n) {
  char b[48];
  // Units step by 1024: 1536 gives "1.5KB" and 1023 stays "1023B".
  if (n >= (int64_t(1) << 30)) {
    std::snprintf(b, sizeof b, "%.2fGB", double(n) / double(int64_t(1) << 30));
  } else if (n >= (1 << 20)) {
    std::snprintf(b, sizeof b, "%.1fMB", double(n) / double(1 << 20));
  } else if (n < 1024) {
    std::snprintf(b, sizeof b, "%lldB", (long long)n);
  } else {
    std::snprintf(b, sizeof b, "%.1fKB", double(n) / 1024.0);
  }
  return b;
}

std::string fmtDur(int64_t ns) {
  // Part seconds are cut off. 3661 s gives "1:01:01", while 65 s, having no hours, gives "1:05".
  int64_t s = ns / 1000000000;
  int64_t h = s / 3600, m = (s / 60) % 60;
  s %= 60;
  char b[48];
  if (h > 0) {
    std::snprintf(b, sizeof b, "%lld:%02lld:%02lld", (long long)h, (long long)m, (long long)s);
  } else {
    std::snprintf(b, sizeof b, "%lld:%02lld", (long long)m, (long long)s);
  }
  return b;
}

void splitLogLine(std::string_view line, std::string* time, std::string* msg) {
  // Eight characters of time and two spaces make ten, so a longer line has a message; the length
  // test also guards line[2].
  if (line.size() > 10 && line[2] == ':') {
    *time = std::string(line.substr(0, 8));
    *msg = std::string(TrimSpace(line.substr(10)));
  } else {
    time->clear();
    *msg = std::string(line);
  }
}

}  // namespace hx::vpnui
