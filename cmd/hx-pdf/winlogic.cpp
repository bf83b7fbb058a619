/*
 * Works out what the hx-pdf window shows and starts from plain strings and numbers, with no window
 * handle. Each check takes box texts and returns an OpStart at the first failed test, with ok
 * still false and one message set. Only beginOp acts beyond its return value, through the caller's
 * busy flag and uiLog.
 */
#include "winlogic.h"

#include "api.h"
#include "frame/text.h"

namespace hx::pdf {

// "【生成】完成" gives tag 生成, title 完成 and Green; a line without both brackets keeps its whole text
// under the tag 提示.
LogRow logRow(std::string_view line) {
  LogRow r;
  const std::string_view open = "【", close = "】";
  size_t end = line.find(close);
  if (line.size() >= 3 && line.substr(0, open.size()) == open && end != std::string_view::npos) {
    r.tag = std::string(line.substr(open.size(), end - open.size()));
    r.title = std::string(line.substr(end + close.size()));
  } else {
    r.tag = "提示";
    r.title = std::string(line);
  }
  auto has = [&](std::string_view w) { return line.find(w) != std::string_view::npos; };
  // Failure words are tested first, so a line with both 失败 and 完成 is red; with no listed word the
  // row stays Muted.
  if (has("失败") || has("错误")) r.colour = LogRow::Red;
  else if (has("完成") || has("已添加") || has("就绪")) r.colour = LogRow::Green;
  else if (has("开始")) r.colour = LogRow::Accent;
  return r;
}

// With pageRight 100, captionW 40, marginW 50, outRight 400, gap 8 and captionGap 4: captionX 108,
// marginX 152, outX 210, outW 190.
MarginRow marginRow(int pageRight, int captionW, int marginW, int outRight, int gap, int captionGap) {
  MarginRow r;
  r.captionX = pageRight + gap;
  r.marginX = r.captionX + captionW + captionGap;
  r.outX = r.marginX + marginW + gap;
  r.outW = outRight - r.outX;
  return r;
}

bool beginOp(std::atomic<bool>& busy, std::string_view name) {
  bool expected = false;
  // Test and set are one atomic step, so of two simultaneous callers one wins. Nothing here clears
  // the flag again.
  if (busy.compare_exchange_strong(expected, true)) return true;
  uiLog(Format("【%s】已有任务在执行中，请稍候", name));
  return false;
}

std::string appendPaths(std::string_view box, const std::vector<std::string>& paths) {
  std::string text(TrimSpace(box));
  for (const std::string& p : paths) {
    // The separator goes in only after existing text, so an empty box gets no leading ";".
    if (!text.empty()) text += ';';
    text += p;
  }
  return text;
}

OpStart checkGenerate(std::string_view files, std::string_view out, std::string_view margin) {
  OpStart s;
  s.paths = splitPaths(files);
  if (s.paths.empty()) return s.status = "请先填写图片文件（多个用 ; 分隔，或点「添加图片…」选择）", s;
  s.out = std::string(TrimSpace(out));
  if (s.out.empty()) return s.status = "请先填写输出 PDF 路径", s;
  // This failure fills logLine and leaves status empty, so a caller has to look at both.
  if (!parseMargin(margin, &s.margin))
    return s.logLine = Format("【生成】边距无效: %s（应为非负数字，单位 pt）", TrimSpace(margin)), s;
  s.ok = true;
  return s;
}

OpStart checkInfo(std::string_view path) {
  OpStart s;
  s.out = std::string(TrimSpace(path));
  if (s.out.empty()) return s.status = "请先填写 PDF 文件路径", s;
  s.ok = true;
  return s;
}

OpStart checkMerge(std::string_view inputs, std::string_view out) {
  OpStart s;
  s.paths = splitPaths(inputs);
  if (s.paths.size() < 2) return s.status = "请填写至少两个输入 PDF（多个用 ; 分隔）", s;
  s.out = std::string(TrimSpace(out));
  if (s.out.empty()) return s.status = "请填写输出 PDF 路径", s;
  s.ok = true;
  return s;
}

OpStart checkSplit(std::string_view inputs, std::string_view out, std::string_view ranges) {
  OpStart s;
  s.paths = splitPaths(inputs);
  if (s.paths.empty()) return s.status = "请先填写 PDF 文件路径", s;
  if (s.paths.size() >= 2)
    return s.status = Format("一次只支持拆分一个文件（当前 %d 个），请只保留一个路径", s.paths.size()), s;
  s.out = std::string(TrimSpace(out));
  if (s.out.empty()) return s.status = "请先填写输出目录", s;
  // The ranges are only trimmed here, so empty or malformed text still passes with ok true.
  s.ranges = std::string(TrimSpace(ranges));
  s.ok = true;
  return s;
}

}  // namespace hx::pdf
