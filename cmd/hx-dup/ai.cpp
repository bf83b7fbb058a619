// hx-dup's `ai` machine commands: they act on the saved last scan inside this
// process and never talk to a running copy.
#include <cmath>
#include <cstdlib>
#include <thread>

#include "api.h"
#include "files.h"
#include "frame/ai.h"
#include "frame/text.h"

namespace hx::dup {

namespace {

// A plain decimal number (sign, digits, one point, exponent), as people type
// megabytes; false for anything else, including "nan" and "inf".
bool parseNumber(std::string_view s, double* out) {
  if (s.empty()) return false;
  std::string t(s);
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return false;
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

// The last result read on a thread of its own beside a search that will
// replace it (it is read only to keep an undecodable file aside): joined
// before the new result is stored, and on every way out.
class LoadBeside {
 public:
  explicit LoadBeside(Store& st)
      : t_([&st] {
          try {
            st.loadScan();
          } catch (const std::exception&) {
            // Left as if there were no earlier result; the new one is written anyway.
          }
        }) {}
  ~LoadBeside() { Join(); }
  void Join() {
    if (t_.joinable()) t_.join();
  }

 private:
  std::thread t_;
};

}  // namespace

int aiScan(Store& st, const std::vector<std::string>& rest) {
  LoadBeside loading(st);
  const AiFlags f = aiFlags(rest);
  std::string dir(TrimSpace(AiFlag(f, "dir")));
  if (dir.empty()) return aiFail("scan 需要 --dir 参数（扫描根目录，如 --dir D:\\x）");
  // The folder is named before a bad --min-size, as the command always did;
  // the run asks again.
  if (Error e = checkScanDir(dir)) return AiFailText(e.text());
  int64_t minSize = 1048576;
  std::string ms(TrimSpace(AiFlag(f, "min-size")));
  if (!ms.empty()) {
    double mb = 0;
    if (!parseNumber(ms, &mb) || mb < 0) return aiFail("--min-size 必须是非负数字（单位 MB）: %s", ms);
    minSize = int64_t(mb * 1024 * 1024);
  }
  ScanArgs a;
  a.dir = dir, a.minSize = minSize, a.ext = splitPaths(AiFlag(f, "ext"));
  scanResult res;
  if (Error e = runScan(st, a, &res, [&loading] { loading.Join(); })) return AiFailText(e.text());
  json::Value groups;
  for (const dupGroup& g : res.Groups) {
    json::Value files = json::Value::array();
    for (const dupFile& m : g.Files) files.push_back(m.Path);
    json::Value v = json::Value::object();
    v["group_id"] = g.ID;
    v["count"] = int64_t(g.Files.size());
    v["size"] = g.Size;
    v["wasted_bytes"] = g.Wasted;
    v["files"] = std::move(files);
    groups.push_back(std::move(v));
  }
  // Keys in byte order, as json::Map gives them; the groups moved in, not
  // copied (a scan of every file holds tens of thousands).
  json::Value doc = json::Value::object();
  doc["dir"] = res.Dir;
  doc["dup_groups"] = std::move(groups);
  doc["files"] = res.Files;
  doc["groups"] = int64_t(res.Groups.size());
  doc["ok"] = true;
  doc["wasted_bytes"] = res.Wasted;
  aiOut(doc);
  return 0;
}

int aiGroups(Store& st, const std::vector<std::string>&) {
  st.loadScan();
  auto s = st.getScan();
  if (!s) return aiFail("尚无扫描结果，请先执行 hx-dup ai scan --dir <目录>");
  aiOut(groupsReply(*s));
  return 0;
}

int aiPreview(Store& st, const std::vector<std::string>& rest) {
  st.loadScan();
  const AiFlags f = aiFlags(rest);
  int64_t id = 0;
  if (!aiGroupID(AiFlag(f, "group"), &id)) return aiFail("preview 需要 --group 参数（组号，见 hx-dup ai groups）");
  auto g = st.findGroup(id);
  if (!g) return aiFail("组 %d 不存在，请先执行 hx-dup ai scan --dir <目录>", id);
  plan p;
  if (std::string e = planDeletion(*g, AiFlag(f, "keep"), &p); !e.empty()) return aiFail("%v", e);
  aiOut(previewJSON(id, p));
  return 0;
}

int aiCleanup(Store& st, const std::vector<std::string>& rest) {
  st.loadScan();
  const AiFlags f = aiFlags(rest);
  int64_t id = 0;
  if (!aiGroupID(AiFlag(f, "group"), &id)) return aiFail("cleanup 需要 --group 参数（组号，见 hx-dup ai groups）");
  cleanResult r;
  if (std::string e = execClean(st, id, AiFlag(f, "keep"), AiFlag(f, "mode"), &r); !e.empty()) return aiFail("%v", e);
  aiOut(cleanJSON(r));
  return 0;
}

}  // namespace hx::dup
