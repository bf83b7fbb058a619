/*
 * Runs one `ai` action in this process: aiCommand parses the flags, opens a Store on the data
 * folder, walks or indexes its list and hands one result to aiOut, or a message to aiFail. The
 * list and search branches number entries over the whole list, before filtering, because get and
 * copy look that number up again through aiEntryByIndex. The number is a position, so it fits only
 * while the list keeps its order. An action with no branch of its own ends in the summary of
 * counts.
 */
#include "ai.h"

#include <windows.h>
#include <shlobj.h>

#include <map>

#include "channel.h"
#include "codec.h"
#include "frame/ai.h"
#include "frame/flags.h"
#include "frame/text.h"
#include "frame/utf8.h"

namespace hx::clip {

std::string exeFileName() {
  wchar_t buf[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH);
  // A path that does not fit is cut and reported with n equal to MAX_PATH, so its last part could
  // not be taken for the file name.
  if (n == 0 || n >= MAX_PATH) return "hxclip.exe";
  std::wstring p(buf, n);
  size_t cut = p.find_last_of(L"\\/");
  std::string name = Narrow(cut == std::wstring::npos ? p : p.substr(cut + 1));
  return name.empty() ? "hxclip.exe" : name;
}

namespace {

// The roaming application-data folder where the shell keeps it (the user's
// "User Shell Folders" key, which is what the known-folder call reads), read
// without loading the shell: that would bring the window DLLs into every
// `ai` command. The shell is asked only when the value is not there.
std::string roamingAppData() {
  wchar_t raw[MAX_PATH];
  DWORD size = sizeof raw;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                   L"AppData", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, raw,
                   &size) == ERROR_SUCCESS) {
    wchar_t full[MAX_PATH];
    DWORD n = ExpandEnvironmentStringsW(raw, full, MAX_PATH);
    // n counts the closing zero, so 1 means an empty result, and a value above MAX_PATH is the
    // size needed rather than text written. Variables that are not set stay as %NAME%, so a
    // percent sign left over sends the lookup to the shell.
    if (n > 1 && n <= MAX_PATH && full[0] && !wcschr(full, L'%')) return Narrow(full);
  }
  wchar_t* p = nullptr;
  std::string base;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &p)) && p && *p) base = Narrow(p);
  CoTaskMemFree(p);
  return base;
}

}  // namespace

std::string defaultDataDir() {
  std::string base = roamingAppData();
  if (base.empty()) base = ".";
  return base + "\\HexiuClip";
}

Error aiEntryByIndex(Store& st, int64_t n, Entry* out) {
  // An omitted --index arrives as 0 and is refused here. With 3 entries, n = 3 reads all[2] and n
  // = 4 is out of range; out is left untouched on an error.
  if (n <= 0) return "序号无效（从 1 开始）";
  std::vector<Entry> all = st.list();
  if (n > int64_t(all.size())) return Sprintf("序号 %d 超出范围（共 %d 条）", {n, int64_t(all.size())});
  *out = all[size_t(n - 1)];
  return "";
}

std::string aiPreview(const Entry& e) {
  std::string s;
  if (e.Kind == "text") {
    s = e.Text;
  } else if (e.Kind == "files") {
    for (size_t i = 0; i < e.Files.size(); i++) s += (i ? " | " : "") + e.Files[i];
  } else if (e.Kind == "image") {
    s = Sprintf("%s (%dx%d)", {e.Image, e.Width, e.Height});
  }
  if (codePoints(s) <= 120) return s;
  size_t i = 0;
  for (int k = 0; k < 120; k++) {
    char32_t r;
    size_t len = DecodeRune(s, i, r);
    // Steps as codePoints does, at least one byte per round, so 120 rounds stay inside a text
    // already counted as longer and the cut does not split a valid character.
    i += len ? len : 1;
  }
  return s.substr(0, i) + "…";
}

namespace {

std::string parseError(const FlagSet::Result& r) {
  if (r.kind == FlagSet::Result::Help) return "flag: help requested";
  return r.output.substr(0, r.output.find('\n'));
}

json::Value head(const Entry& e, int64_t index) {
  return json::Map({{"at", e.At}, {"id", e.ID}, {"index", index}, {"kind", e.Kind}});
}

}  // namespace

int aiCommand(const std::string& action, const std::vector<std::string>& rest) {
  FlagSet fs("hxclip ai " + action);
  std::string* dir = fs.String("dir", "", "数据目录（默认 %APPDATA%\\HexiuClip）");
  // Pointers for flags that the action does not register stay null, so each may be read only under
  // the action that set it.
  std::string *type = nullptr, *q = nullptr;
  int64_t *limit = nullptr, *index = nullptr;
  if (action == "list") {
    type = fs.String("type", "", "类型过滤 text|image|files（可选）");
    limit = fs.Int("limit", 0, "最多输出条数（0=全部）");
  } else if (action == "get" || action == "copy") {
    index = fs.Int("index", 0, "条目序号（ai list 输出的 index，从 1 开始）");
  } else if (action == "search") {
    q = fs.String("q", "", "搜索关键词");
  }
  FlagSet::Result r = fs.Parse(rest);
  if (!r.ok()) {
    PrintStderr(r.output);
    return aiFail("参数错误: %v", parseError(r));
  }
  Store st(dir->empty() ? defaultDataDir() : *dir);

  if (action == "list") {
    json::Value out = json::Value::array();
    int64_t n = 0;
    for (const Entry& e : st.list()) {
      // Counted before the filter: for text, image, text with --type text the printed indexes are
      // 1 and 3.
      n++;
      if (!type->empty() && e.Kind != *type) continue;
      json::Value o = head(e, n);
      o["pinned"] = e.Pinned;
      o["preview"] = aiPreview(e);
      o["size"] = e.Size;
      out.push_back(json::SortedKeys(std::move(o)));
      if (*limit > 0 && int64_t(out.size()) >= *limit) break;
    }
    aiOut(out);
    return 0;
  }
  if (action == "get" || action == "copy") {
    Entry e;
    if (Error err = aiEntryByIndex(st, *index, &e)) return aiFail("%v", err);
    if (action == "copy") {
      if (Error err = copyEntry(st, e)) return aiFail("写回剪贴板失败: %v", err.text());
      aiOut(json::Map({{"index", *index}, {"kind", e.Kind}, {"ok", true}}));
      return 0;
    }
    json::Value o = head(e, *index);
    // get returns the full content where list gives a preview; an image is answered with its file
    // path, not its bytes.
    if (e.Kind == "text") o["text"] = e.Text;
    else if (e.Kind == "files") o["files"] = e.Files;
    else if (e.Kind == "image") o["png"] = st.imagePath(e.Image);
    aiOut(json::SortedKeys(std::move(o)));
    return 0;
  }
  if (action == "search") {
    if (TrimSpace(*q).empty()) return aiFail("缺少 --q 关键词");
    std::string needle = lowerText(*q);
    json::Value out = json::Value::array();
    int64_t n = 0;
    for (const Entry& e : st.list()) {
      n++;
      if (!entryMatches(e, "", needle)) continue;
      json::Value o = head(e, n);
      o["preview"] = aiPreview(e);
      out.push_back(json::SortedKeys(std::move(o)));
    }
    aiOut(out);
    return 0;
  }
  std::map<std::string, int64_t> byKind;
  int64_t pinned = 0, total = 0;
  for (const Entry& e : st.list()) {
    total++;
    pinned += e.Pinned ? 1 : 0;
    byKind[e.Kind]++;
  }
  json::Value kinds = json::Value::object();
  for (const auto& [k, v] : byKind) kinds[k] = v;
  aiOut(json::Map({{"byKind", kinds}, {"dir", st.dir()}, {"pinned", pinned}, {"total", total}}));
  return 0;
}

}  // namespace hx::clip
