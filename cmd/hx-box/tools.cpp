/*
 * Holds the hub's catalogue of tools and answers where each one runs, whether it is built, whether
 * it is on and whether it is up. The catalogue is built once from kRows and not changed
 * afterwards, so it is read without a lock. On/off choices live in ToolState, a map under a shared
 * mutex that is written to tools.json with each change; a row without an entry falls back to its
 * defOn. initToolStoreAt creates that store, and until then toolEnabled accepts a null one.
 * ClassPresence remembers window probes for a short time.
 */
#include "cmd/hx-box/tools.h"

#include <ctime>
#include <mutex>
#include <unordered_map>

#include "frame/file.h"
#include "frame/json.h"
#include "frame/localtime.h"
#include "frame/program.h"
#include "frame/text.h"
#include "hxui/theme.h"
#include "remind/settings.h"

namespace hx::box {

using remind::Settings;
using remind::SettingsStore;

namespace {

// A card of the catalogue. A program of the suite is named by its record,
// which gives the card's id, what it runs, its icon file and window classes;
// "{port}" in its capabilities stands for the record's port. Any other card
// (a local page, a tool of another toolchain) says those itself.
struct Other {
  const char *id, *run, *workdir, *iconFile;
};
// Exactly one of program and other is set in a row; the Catalogue constructor reads other whenever
// program is null.
struct RowSpec {
  const hx::ProgramId* program;
  const Other* other;
  // The table fills these four by position. They end up in hiddenOK, resident, external and defOn,
  // in that order.
  bool hidden, resident, external, on;
  const char *label, *desc, *cat, *caps;
  uint32_t ownColor;  // 0: take the category's colour
};

// "go" has no .exe ending, so toolRunParts leaves it as it is and takes hx-icogen under the root
// as its working directory.
const Other kIcogen{"icogen", "go", "hx-icogen", ""};
// Here run is a path below the root. The row is marked external, so toolExternalPath resolves it
// instead of toolRunParts.
const Other kSite{"site", "hx-site/index.html", "", "hx-site.ico"};

using namespace hx::ids;

// The catalogue, in display order.
const RowSpec kRows[] = {
    {&hxclip, nullptr, true, true, false, true, "剪贴板历史", "自动记录复制的内容", "效率与提醒", "CLI · HTTP",
     0x00EED322},
    {&hxPass, nullptr, true, false, false, true, "密码库", "密码与凭据安全管理", "安全", "CLI · HTTP", 0x0024BFFB},
    {&hxnotes, nullptr, true, false, false, true, "本地笔记", "笔记记录 · 纯离线", "效率与提醒", "CLI · HTTP",
     0x00B672F4},
    {&hxvpnClient, nullptr, false, false, false, true, "VPN 代理", "全局/白名单分流出网", "网络传输", "CLI · HTTP",
     0x00BFD42D},
    {&hxtunnelClient, nullptr, false, false, false, true, "内网穿透", "远程端口映射发布", "网络传输", "CLI · HTTP",
     0x003C92FB},
    {&hxsalary, nullptr, true, true, false, true, "veru", "实时时薪 · 摸鱼计价", "效率与提醒", "CLI · HTTP",
     0x008571FB},
    {&hxbeam, nullptr, false, false, false, true, "快传备份", "手机扫码传文件/照片到电脑", "网络传输",
     "手机→电脑 · HTTP {port}", 0x00EED322},
    {&hxDiff, nullptr, false, false, false, false, "禾岫文本比对", "文本/文件行级差异对照", "文本与文档",
     "AI diff/stat · HTTP {port}", 0},
    {&hxexport, nullptr, false, false, false, false, "禾岫导出", "Markdown → HTML/PDF/长图", "文本与文档",
     "AI html/pdf/png · HTTP {port}", 0},
    {&hxPdf, nullptr, false, false, false, false, "禾岫PDF", "图片转 PDF / 合并 / 拆分", "文本与文档",
     "AI img2pdf/merge · HTTP {port}", 0},
    {&hxDl, nullptr, false, false, false, false, "禾岫下载器", "多线程 URL 下载", "网络传输",
     "AI add/wait · HTTP {port}", 0},
    {&hxsend, nullptr, false, false, false, false, "禾岫互传", "同 WiFi 设备间互传文件/文本", "网络传输",
     "AI send-file · UDP 28890 / HTTP {port}", 0},
    {&hxDup, nullptr, false, false, false, false, "禾岫查重", "按内容查重文件并清理", "文件处理",
     "AI scan/cleanup · HTTP {port}", 0},
    {&hxImg, nullptr, false, false, false, false, "禾岫图片压缩", "批量压缩图片到新目录", "文件处理",
     "AI compress · HTTP {port}", 0},
    {&hxrename, nullptr, false, false, false, false, "禾岫批量重命名", "规则队列批量改名（可撤销）", "文件处理",
     "AI preview/apply · HTTP {port}", 0},
    {&hxShred, nullptr, false, false, false, false, "禾岫文件粉碎", "不可恢复删除（覆写+改名）", "文件处理",
     "AI shred/preview（需 --yes） · HTTP {port}", 0},
    {&hxTodo, nullptr, false, false, false, false, "禾岫宠物待办", "桌宠形态待办 + 到期提醒", "效率与提醒",
     "AI add/list/done · HTTP {port}", 0},
    {&hxRemind, nullptr, false, false, false, false, "禾岫提醒（独立版）",
     "定时提醒 + 番茄钟 + 桌宠（box 已内置同名功能）", "效率与提醒", "AI add/list/pom · HTTP {port}", 0},
    {&hxVault, nullptr, false, false, false, false, "禾岫保险箱", "AES-256-GCM 本地加密保险箱", "安全",
     "AI encrypt/decrypt · 本地 HTTP", 0},
    {nullptr, &kIcogen, false, false, false, false, "图标生成器", "生成工具 .ico / png（需 Go 工具链）", "开发者工具",
     "无参数", 0},
    {&hxTool, nullptr, false, false, false, false, "禾岫开发者工具", "JSON · 时间戳 · 编码 · 正则 · UUID · 哈希",
     "开发者工具", "AI json/time/codec/regex/uuid/hash · HTTP {port}", 0},
    {&hxZip, nullptr, false, false, false, false, "禾岫压缩", "zip / tar.gz 压缩解压（自动修复中文乱码）", "文件处理",
     "AI pack/unpack/list · HTTP {port}", 0},
    {nullptr, &kSite, false, false, true, false, "禾岫站点", "浏览器打开本地站点首页", "网络传输",
     "浏览器打开 · 外部程序", 0},
    {&hxOcr, nullptr, false, false, false, false, "禾岫截图取字", "图片取字（Windows 离线 OCR，剪贴板/本地图/hx-shot）",
     "文件处理", "AI ocr/status · HTTP {port}", 0x00EED322},
    {&hxNet, nullptr, false, false, false, false, "禾岫网络体检", "本机网络诊断 · 端口占用定位", "网络传输",
     "AI diag/ports/kill · HTTP {port}", 0x00F8BD38},
    {&hxDisk, nullptr, true, false, false, false, "禾岫空间管家", "磁盘占用可视化 · 候选式安全清理", "文件处理",
     "AI status/scan/candidates/clean/config · HTTP {port} · -headless / -hidden", 0},
};

// Each row is held twice: rows keeps the display order, registry finds a row by id. The copies
// agree because neither is changed after construction.
struct Catalogue {
  std::vector<ToolMeta> rows;
  std::unordered_map<std::string, ToolMeta> registry;
  Catalogue() {
    for (const RowSpec& r : kRows) {
      ToolMeta m;
      m.label = r.label;
      m.desc = r.desc;
      // As 0 stands for "none", a row cannot have 0 as its own colour.
      m.color = r.ownColor ? r.ownColor : catColor(r.cat);
      m.caps = r.caps;
      if (const hx::ProgramId* p = r.program) {
        m.id = p->tool;
        m.run = std::string(p->exe) + ".exe";
        m.iconFile = p->icon;
        m.cls = p->windowClass;
        m.classAlt = p->altClass;
        // Fills in the first "{port}", 6 being its length: "AI diff/stat · HTTP {port}" becomes
        // "AI diff/stat · HTTP 9770". A text without it, such as "CLI · HTTP", is left alone.
        if (size_t at = m.caps.find("{port}"); at != std::string::npos)
          m.caps.replace(at, 6, std::to_string(p->defaultPort));
      } else {
        m.id = r.other->id;
        m.run = r.other->run;
        m.workdir = r.other->workdir;
        m.iconFile = r.other->iconFile;
      }
      m.hiddenOK = r.hidden;
      m.resident = r.resident;
      m.external = r.external;
      m.cat = r.cat;
      m.defOn = r.on;
      rows.push_back(m);
    }
    // emplace keeps the first entry for an id, so a repeated id would stay in the list but
    // toolByID would not reach the later row.
    for (const auto& m : rows) registry.emplace(m.id, m);
  }
};

const Catalogue& catalogue() {
  // Built on the first call, once even if several threads arrive together. It lives until the
  // program ends, which lets toolByID hand out plain pointers.
  static const Catalogue c;
  return c;
}

// Compares plain bytes, so the bytes of Chinese text in UTF-8 never match and the locale plays no
// part.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string trimmed(const std::string& s) { return std::string(hx::TrimSpace(s)); }

std::string fmtLocal(int64_t unix, const char* fmt) { return localTimeText(unix, fmt); }

}  // namespace

// 开发者工具 has no branch and shares the last value with any unknown name.
uint32_t catColor(const std::string& cat) {
  if (cat == "安全") return 0x0024BFFB;
  if (cat == "文件处理") return 0x00FA8BA7;
  if (cat == "网络传输") return 0x00EED322;
  if (cat == "效率与提醒") return 0x00B672F4;
  if (cat == "文本与文档") return 0x00FAA560;
  return 0x00B8A394;
}

const std::vector<ToolMeta>& toolList() { return catalogue().rows; }

// Null for an unknown id. Otherwise the pointer leads into the static catalogue, so the caller may
// keep it and must not free it.
const ToolMeta* toolByID(const std::string& id) {
  const auto& reg = catalogue().registry;
  auto it = reg.find(id);
  return it == reg.end() ? nullptr : &it->second;
}

const std::vector<std::string>& categoryOrder() {
  // The names have to be spelled as in the cat column of kRows, since categories are plain strings
  // compared by content.
  static const std::vector<std::string> order = {"文本与文档", "网络传输", "文件处理",
                                                 "效率与提醒", "安全",     "开发者工具"};
  return order;
}

ToolCard remindCard() {
  // The closing false says that this card has no switch. To match, On and toolEnabled answer true
  // for this id whatever the file holds.
  return {"remind", "◆", "hx-remind.ico", "提醒 · 番茄钟", "定时提醒 · 专注计时", 0x00FF5C7C, false};
}
ToolCard settingsCard() {
  return {"settings", "◆", "hx-box.ico", "设 置", "称呼 · 头像 · 提示音 · 界面缩放", 0x00A8908B, false};
}

std::string toolsRootDir(const std::string& toolsRootSetting, const std::string& appDir) {
  std::string r = trimmed(toolsRootSetting);
  // A setting is returned without a look at the disk, so a wrong folder shows up later as missing
  // tools rather than being replaced by the default.
  if (!r.empty()) return r;
  std::string t = joinPath(appDir, "tools");
  return dirExists(t) ? t : appDir;
}

bool endsWithExe(const std::string& s) {
  // Without this guard size() - 4 would wrap round for shorter strings and substr would throw.
  if (s.size() < 4) return false;
  return hx::EqualFoldASCII(std::string_view(s).substr(s.size() - 4), ".exe");
}

// Splits run at blanks into a program and its arguments, then decides where it lies and where it
// runs. There is no quoting, so a path in run cannot contain a blank. With the root C:\r,
// hxclip.exe becomes C:\r\hxclip.exe and runs in C:\r.
RunParts toolRunParts(const ToolMeta& row, const std::string& root) {
  RunParts p;
  std::vector<std::string> parts;
  std::string cur;
  for (char c : row.run) {
    if (isSpace(c)) {
      // A moved-from string has unspecified content, so it is cleared before the next word is
      // collected.
      if (!cur.empty()) parts.push_back(std::move(cur)), cur.clear();
    } else {
      cur += c;
    }
  }
  // The last word has no blank after it to push it.
  if (!cur.empty()) parts.push_back(cur);
  // For a blank run all fields stay empty, the working directory included.
  if (parts.empty()) return p;
  p.exePath = parts[0];
  p.args.assign(parts.begin() + 1, parts.end());
  p.workDir = root;
  if (endsWithExe(p.exePath)) {
    p.exePath = joinPath(root, p.exePath);
    p.workDir = dirOf(p.exePath);
  }
  // Comes last so that the row's own workdir wins over the root and over the program's folder.
  if (!row.workdir.empty()) p.workDir = joinPath(root, row.workdir);
  return p;
}

ExeFacts toolExeExists(const ToolMeta& row, const std::string& root) {
  ExeFacts f;
  f.path = toolRunParts(row, root).exePath;
  if (endsWithExe(f.path)) {
    FileFacts ff = fileFacts(f.path);
    // A folder that happens to carry the program's name does not count as the program.
    f.exists = ff.exists && !ff.isDir;
  } else {
    // A bare command is not searched for: exists stays false, and this flag lets toolAvailability
    // choose its own text for it.
    f.isSystemCmd = true;
  }
  return f;
}

std::string toolExternalPath(const ToolMeta& row, const std::string& root) {
  std::string rel = row.run;
  for (auto& c : rel)
    if (c == '/') c = '\\';
  return joinPath(root, rel);
}

// The special cases come first. A built-in or external row must return before toolExeExists, which
// would take a page such as hx-site/index.html for a system command.
Availability toolAvailability(const ToolMeta& row, const std::string& root, int64_t nowUnix) {
  using namespace hxui;
  if (row.builtin) return {"内置可用", GREEN, true};
  if (row.external) {
    std::string p = toolExternalPath(row, root);
    FileFacts f = fileFacts(p);
    if (f.exists && !f.isDir) return {"可打开（浏览器）", GREEN, true};
    return {"站点文件缺失：" + p + "（请把 hx-site\\index.html 放到工具根目录）", RED, false};
  }
  ExeFacts e = toolExeExists(row, root);
  if (e.exists) {
    FileFacts f = fileFacts(e.path);
    // 2592000 seconds are 30 days, and exactly 30 days still counts as fresh. An old build gets a
    // warning but can be run, and a file time that cannot be read gives no warning.
    if (f.timeOk && nowUnix - f.mtimeUnix > 2592000)
      return {"可运行（构建于 " + fmtLocal(f.mtimeUnix, "%Y-%m-%d") + "，可能过期）", AMBER, true};
    return {"可运行", GREEN, true};
  }
  if (e.isSystemCmd) return {"产物缺失：需 Go 工具链执行 " + row.run + "（本机未检测到 " + e.path + "）", RED, false};
  return {"未构建：缺少 " + baseName(e.path) + "（请先在对应仓库执行 build.ps1，或把 exe 放进工具根目录）", RED, false};
}

std::string toolRunHint(const ToolMeta& row, const std::string& root) {
  if (row.external) return toolExternalPath(row, root) + "（由系统默认浏览器打开）";
  // toolRunParts would return empty paths here, so the hint names the missing entry instead.
  if (trimmed(row.run).empty()) return "注册项缺少 run 配置";
  RunParts p = toolRunParts(row, root);
  return p.exePath + "（工作目录 " + p.workDir + "）";
}

std::string toolExeMtime(const ToolMeta& row, const std::string& root) {
  ExeFacts e = toolExeExists(row, root);
  // An empty result means either that there is no program file or, below, that its time could not
  // be read.
  if (!e.exists) return "";
  FileFacts f = fileFacts(e.path);
  if (!f.timeOk) return "";
  return fmtLocal(f.mtimeUnix, "%Y-%m-%d %H:%M:%S");
}

std::string toolIconPath(const std::string& name, const std::string& toolsRoot) {
  if (name.empty()) return "";
  // The second name toggles the prefix: hx-clip.ico is also tried as clip.ico, and pdf.ico as
  // hx-pdf.ico. The name as given comes first and wins when both files exist.
  std::string alt = name.rfind("hx-", 0) == 0 ? name.substr(3) : "hx-" + name;
  for (const std::string& c : {name, alt}) {
    std::string p = joinPath(toolsRoot, c);
    FileFacts f = fileFacts(p);
    if (f.exists && !f.isDir) return p;
  }
  return "";
}

// ---- enable map ----

std::string encodeToolMap(const std::map<std::string, bool>& m) {
  hx::json::Value o = hx::json::Value::object();
  for (const auto& [k, v] : m) o[k] = v;  // std::map: byte order
  return hx::json::Write(o, {.indent = 2, .escapeHTML = true});
}

// Reads leniently and returns an empty map whenever the text is no object. The flag tells the
// cases apart: it is set for text that is there but unusable, such as "{broken" or "[true]", and
// not for null or an empty file.
std::map<std::string, bool> decodeToolMap(std::string_view text, bool* unreadable) {
  std::map<std::string, bool> m;
  if (unreadable) *unreadable = false;
  auto doc = hx::json::Parse(text);
  if (!doc || !(doc->is_object() || doc->is_null())) {
    // Blank text holds nothing worth keeping, so it is not reported as unreadable.
    if (unreadable) *unreadable = !hx::TrimSpace(text).empty();
    return m;
  }
  if (doc->is_null()) return m;
  // A value other than true or false is stored as false, not skipped, so it switches off even a
  // tool that is on by default. Unknown ids are kept, and the next save writes them back.
  for (auto it = doc->begin(); it != doc->end(); ++it) m[it.key()] = it->is_boolean() && it->get<bool>();
  return m;
}

bool ToolState::On(const std::string& id) const {
  if (id == "remind" || id == "settings") return true;
  const ToolMeta* row = toolByID(id);
  // Without a row the answer is off, even if the file has true under that id.
  if (!row) return false;
  // Many readers may hold this lock together; a switch waits for them and then holds it alone.
  std::shared_lock lk(mu_);
  auto it = enabled_.find(id);
  return it != enabled_.end() ? it->second : row->defOn;
}

// Returns a copy, so the caller can go through it without holding the lock.
std::map<std::string, bool> ToolState::snapshot() const {
  std::shared_lock lk(mu_);
  return enabled_;
}

// The caller must hold mu_ exclusively, because the map and keepBad_ are used here without
// locking.
Error ToolState::saveLocked() {
  if (keepBad_) {
    // What the user had could not be read; keep it beside the new file first.
    if (std::string e; !hx::KeepBadCopy(path_, &e)) return e;
    // Cleared only after the copy succeeded. If the copy fails, the save stops before the old file
    // is overwritten and the next save tries again; once cleared, later saves leave the kept copy
    // alone.
    keepBad_ = false;
  }
  std::string e;
  return hx::WriteFileAtomic(path_, encodeToolMap(enabled_), &e) ? "" : e;
}

// For callers without the lock. SetMany holds it already and must call saveLocked, since mu_
// cannot be locked twice by one thread.
Error ToolState::save() {
  std::unique_lock lk(mu_);
  return saveLocked();
}

Error ToolState::Set(const std::string& id, bool on) { return SetMany({id}, on); }

// Changes all ids under one lock and with one write, so readers see the batch as a whole or not at
// all. The ids are not checked against the catalogue here; switchTool does that for a single id.
Error ToolState::SetMany(const std::vector<std::string>& ids, bool on) {
  std::unique_lock lk(mu_);
  // The whole map is kept, not just the old values, so an entry that did not exist before is
  // removed again when the save fails.
  std::map<std::string, bool> before = enabled_;
  for (const auto& id : ids) enabled_[id] = on;
  std::string e = saveLocked();
  if (!e.empty()) enabled_ = std::move(before);
  return e;
}

Error initToolStoreAt(const std::string& path, const SettingsStore* settings, std::unique_ptr<ToolState>* out,
                      const std::function<void(const std::string&)>& log) {
  if (std::string e = makeDirs(dirOf(path)); !e.empty()) return e;
  auto st = std::make_unique<ToolState>(path);
  std::string data, rerr;
  bool fresh = false;
  // A missing file is reported through fresh and is no failure. Any other read error ends the call
  // and leaves *out untouched, so unread choices are not replaced by defaults.
  if (!hx::ReadFileBytes(path, &data, &rerr, &fresh) && !fresh) return rerr;
  if (!fresh) {
    bool unreadable = false;
    st->enabled_ = decodeToolMap(data, &unreadable);
    // Nothing is written now; the flag makes the first save set the broken file aside.
    st->keepBad_ = unreadable;
    if (unreadable && log) log("tools.json 无法解析，按默认值运行；下次保存前会把原文件留作 tools.json.bad");
  } else {
    // First start without a tools.json: the six older switches are taken over from the settings,
    // or from default settings if there is no settings store. Other rows get no entry and keep
    // their defOn.
    Settings s = settings ? settings->Get() : Settings{};
    st->enabled_ = {{"clip", s.ClipOn()}, {"pass", s.PassOn()},     {"notes", s.NotesOn()},
                    {"vpn", s.VpnOn()},   {"tunnel", s.TunnelOn()}, {"salary", s.SalaryOn()}};
    // The error is logged and not returned: the store works from memory, and the next switch
    // writes the file again.
    if (std::string e = st->save(); !e.empty() && log) log("迁移工具开关失败（不影响使用）: " + e);
  }
  *out = std::move(st);
  return "";
}

bool toolEnabled(const ToolState* store, const std::string& id) {
  if (id == "remind" || id == "settings") return true;
  if (store) return store->On(id);
  // Without a store the row's default decides, and an unknown id is off, just as in ToolState::On.
  const ToolMeta* row = toolByID(id);
  return row && row->defOn;
}

std::vector<std::string> enabledToolIDs(const ToolState* store) {
  std::vector<std::string> ids;
  for (const auto& r : toolList())
    if (toolEnabled(store, r.id)) ids.push_back(r.id);
  return ids;
}

// The order is fixed: the reminder card, the enabled tools in catalogue order, the settings card.
// With everything switched off two cards remain.
std::vector<ToolCard> allToolCards(const ToolState* store) {
  std::vector<ToolCard> cards{remindCard()};
  for (const auto& r : toolList()) {
    if (!toolEnabled(store, r.id)) continue;
    // A row without an icon file gets one from its id: diff gives diff.ico, which toolIconPath
    // also finds as hx-diff.ico.
    cards.push_back({r.id, "◆", r.iconFile.empty() ? r.id + ".ico" : r.iconFile, r.label, r.desc, r.color, true});
  }
  cards.push_back(settingsCard());
  return cards;
}

// Either of the two classes is enough. An empty class name is never passed to the probe.
bool toolWindowRunning(const ToolMeta& row, const ClassProbe& probe) {
  if (!row.cls.empty() && probe(row.cls)) return true;
  return !row.classAlt.empty() && probe(row.classAlt);
}

ClassPresence::ClassPresence(ClassProbe probe, std::chrono::milliseconds ttl, Clock now)
    : probe_(std::move(probe)), ttl_(ttl), now_(std::move(now)) {}

// Answers from memory while the last answer is younger than ttl_, else probes again. With 100 ms,
// an answer 99 ms old is reused and one of exactly 100 ms is not. The time is taken before the
// probe, so a slow probe uses up part of its answer's age.
bool ClassPresence::operator()(const std::string& cls) {
  const auto t = now_();
  {
    std::lock_guard lk(mu_);
    auto it = seen_.find(cls);
    if (it != seen_.end()) {
      Seen& e = it->second;
      // While one caller probes again, the others take the last answer.
      if (t - e.at < ttl_ || e.probing) return e.up;
      // Set under the lock, so a single caller goes on to refresh this entry. A class without an
      // entry has no earlier answer to give, so callers who meet there each probe.
      e.probing = true;
    }
  }
  // Probed outside the lock: one slow answer holds up no other class.
  const bool up = probe_(cls);
  std::lock_guard lk(mu_);
  // Looked up afresh, because Forget may have emptied the map during the probe and the earlier
  // reference would dangle. Storing the new entry also ends the probing mark.
  seen_[cls] = Seen{up, t, false};
  return up;
}

void ClassPresence::Forget() {
  std::lock_guard lk(mu_);
  seen_.clear();
}

RunState toolRunState(const ToolMeta& row, bool windowUp, const std::function<bool()>& salaryUp) {
  RunState s;
  // salary is judged by its channel, not its window, and a missing channel check counts as not
  // running. For other rows salaryUp is not called.
  s.running = row.id == "salary" ? salaryUp && salaryUp() : windowUp;
  // Ending a tool needs a main window class and a window that is up. So salary can be running
  // without being able to exit, and so can icogen, which has no class.
  s.canExit = !row.builtin && !row.cls.empty() && windowUp;
  return s;
}

// Checks in order that there is a store, that the id is in the catalogue and that the choice was
// saved, and returns at the first that fails. r.row is set from the second check on, so it is also
// there when the save fails.
ToolSwitch switchTool(ToolState* store, const std::string& id, bool on) {
  ToolSwitch r;
  if (!store) {
    r.outcome = ToolSwitch::NotReady;
    return r;
  }
  r.row = toolByID(id);
  if (!r.row) {
    r.outcome = ToolSwitch::UnknownTool;
    return r;
  }
  // A failed save has already been undone in the store, so the tool keeps its former state.
  if (std::string e = store->Set(id, on); !e.empty()) {
    r.outcome = ToolSwitch::SaveFailed;
    r.error = e;
    return r;
  }
  // Only asks the caller to start the tool, and only once the choice is saved. clip is resident
  // and gets true when switched on; diff gets false.
  r.startResident = on && r.row->resident;
  return r;
}

StatusLine toolStatus(const std::string& id, const ToolState* store, bool pending, bool salaryRunning,
                      const ClassProbe& probe) {
  using namespace hxui;
  // The order of the tests decides the text. Off comes before external, external before pending,
  // and pending before the window, so a tool being started shows 启动中… even when its window is
  // already up.
  if (id == "remind") return {"运行中", GREEN};
  // Returns in every branch, so neither pending nor the window probe has a say for salary.
  if (id == "salary") {
    if (!toolEnabled(store, id)) return {"已停用", MUTED};
    if (salaryRunning) return {"运行中", GREEN};
    return {"已启用 · 未运行", AMBER};
  }
  if (id == "settings") return {"内置功能", MUTED};
  if (!toolEnabled(store, id)) return {"已停用", MUTED};
  const ToolMeta* row = toolByID(id);
  if (row && row->external) return {"外部程序", MUTED};
  if (pending) return {"启动中…", ACCENTLight};
  if (row && toolWindowRunning(*row, probe)) return {"运行中", GREEN};
  return {"已启用 · 未运行", AMBER};
}

}  // namespace hx::box
