/*
 * Answers the pet's HTTP requests: a GET returns its state as JSON, and POSTs under one prefix are
 * told apart by the rest of the path. Window work is handed to the queue functions in PetDeps,
 * while decoding, cropping and saving an avatar run inside the request itself. Errors end a
 * handler early with a plain-text status; successes answer in JSON. The table built at the end
 * holds both the described rows and the handlers, which share one PetRoutes object.
 */
#include "pet/routes.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "frame/file.h"
#include "frame/http/api.h"
#include "frame/text.h"
#include "pet/image.h"
#include "remind/schema.h"
#include "remind/settings.h"

namespace hx::pet {

using hx::http::readReq;
using hx::http::Request;
using hx::http::Response;
using hx::http::WriteText;
using hx::http::writeJSON;
using hx::json::Value;
using remind::Settings;
using remind::SettingsStore;

// Without a settings store the fields come from a default Settings. The avatar value depends on
// the saved picture being on disk, not on the AvatarSrc setting.
hx::json::Value petInfo(const SettingsStore* settings, const std::string& dataDir) {
  Settings s = settings ? settings->Get() : Settings{};
  std::string err;
  bool custom = false;
  {
    std::error_code ec;
    // The error_code overload makes a failed lookup read as "default" instead of throwing.
    custom = std::filesystem::is_regular_file(std::filesystem::path(hx::Widen(pet::avatarPath(dataDir))), ec);
  }
  return hx::json::Map({{"visible", s.PetVisible},
                        {"x", s.PetX},
                        {"y", s.PetY},
                        {"avatar", custom ? "custom" : "default"},
                        {"nickname", s.Nickname}});
}

namespace {

// Takes obj by value, so the caller's object stays as it was; a key already present is
// overwritten.
Value with(Value obj, std::initializer_list<std::pair<const std::string, Value>> more) {
  for (const auto& [k, v] : more) obj[k] = v;
  return hx::json::SortedKeys(std::move(obj));
}

class PetRoutes {
 public:
  explicit PetRoutes(PetDeps d) : d_(std::move(d)) {}

  void get(const Request& req, Response& w) const {
    if (req.method != "GET") return WriteText(w, 405, "仅支持 GET");
    writeJSON(w, with(info(), {{"ok", true}}));
  }

  void action(const Request& req, Response& w) const {
    if (req.method != "POST") return WriteText(w, 405, "仅支持 POST");
    // "/api/pet/say" leaves "say", and the bare prefix leaves an empty name that ends in the 404.
    // A path shorter than the prefix would make substr throw, so this must be reached only through
    // the prefix route.
    std::string act = req.path.substr(std::string_view("/api/pet/").size());
    if (act == "show" || act == "hide") return showHide(act == "show", w);
    if (act == "say") return say(req, w);
    if (act == "avatar") return avatar(req, w);
    WriteText(w, 404, "未知桌宠操作（可用 show / hide / say / avatar）");
  }

 private:
  Value info() const { return petInfo(d_.settings, d_.dataDir); }

  void showHide(bool on, Response& w) const {
    if (!d_.windowExists || !d_.windowExists()) return WriteText(w, 409, "桌宠窗口未创建（界面可能未启动）");
    // Copied so that the job holds its own function: after a time-out this call has returned, and
    // the job must not refer to its locals.
    auto set = d_.setVisible;
    bool ran = d_.runSync && d_.runSync(
                                 [set, on] {
                                   if (set) set(on);
                                 },
                                 2000);
    if (!ran) return WriteText(w, 500, "界面线程未响应，操作未生效");
    // info() is read after the job has run, so the reply shows the settings as they stand then.
    writeJSON(w, with(info(), {{"ok", true}, {"msg", on ? "已显示桌宠" : "已隐藏桌宠"}}));
  }

  void say(const Request& req, Response& w) const {
    std::string text;
    if (!readReq(w, req, [&](const Value& v, std::string*) { return hx::json::Get(v, "text", text); })) return;
    std::string t(hx::TrimSpace(text));
    if (t.empty()) return WriteText(w, 400, "text 不能为空（要宠物说的话）");
    // The job owns its text: it may run long after this request is answered.
    if (d_.async)
      d_.async([say = d_.say, t] {
        if (say) say(t);
      });
    writeJSON(w, hx::json::Map({{"ok", true}, {"msg", "宠物已开口（气泡 5 秒）"}, {"text", t}}));
  }

  // A true reset wins over any path sent with it. Otherwise the picture is decoded, cropped and
  // written before the setting is saved, so a bad picture returns with the old file and setting
  // untouched.
  void avatar(const Request& req, Response& w) const {
    std::string path;
    std::optional<bool> reset;
    int64_t x = 0, y = 0, cw = 0, ch = 0;
    auto decode = [&](const Value& v, std::string*) {
      return hx::json::Get(v, "path", path) && hx::json::Get(v, "reset", reset) && hx::json::Get(v, "x", x) &&
             hx::json::Get(v, "y", y) && hx::json::Get(v, "w", cw) && hx::json::Get(v, "h", ch);
    };
    if (!readReq(w, req, decode)) return;
    const std::string file = pet::avatarPath(d_.dataDir);
    if (reset.value_or(false)) {
      std::error_code ec;
      // Removing a file that does not exist sets no error, so resetting twice succeeds.
      std::filesystem::remove(std::filesystem::path(hx::Widen(file)), ec);
      if (ec) return WriteText(w, 500, "删除头像文件失败：" + ec.message());
      if (std::string e = saveSrc(""); !e.empty()) return WriteText(w, 500, "保存设置失败：" + e);
      refresh();
      return writeJSON(w, hx::json::Map({{"ok", true}, {"msg", "已恢复默认萌宠头像"}, {"avatar", "default"}}));
    }
    std::string p(hx::TrimSpace(path));
    if (p.empty()) return WriteText(w, 400, "需要 path 图片路径，或 reset=true 恢复默认");
    // A request must not make the hub reach out to a network share or a device.
    if (!pet::isLocalPath(p)) return WriteText(w, 400, "头像只能取本机文件（不支持网络共享或设备路径）");
    pet::Image img;
    if (std::string e = pet::decodeImageFile(p, &img); !e.empty()) return WriteText(w, 400, e);
    // The whole picture by default, shifted by its ox and oy. A crop applies only when both sizes
    // are positive: x 100, y 50, w 400, h 400 becomes the edges 100, 50, 500, 450.
    pet::Rect r{img.ox, img.oy, img.ox + img.w, img.oy + img.h};
    if (cw > 0 && ch > 0) r = {int(x), int(y), int(x + cw), int(y + ch)};
    pet::Image sq = pet::cropSquareTo(img, r, 256);
    if (std::string e = pet::savePNGAtomic(file, sq); !e.empty()) return WriteText(w, 500, e);
    if (std::string e = saveSrc(p); !e.empty()) return WriteText(w, 500, "保存设置失败：" + e);
    refresh();
    writeJSON(
        w, hx::json::Map({{"ok", true}, {"msg", "头像已更新（256×256）"}, {"avatar", "custom"}, {"size", "256x256"}}));
  }

  // Returns an error message, empty on success; having no store counts as success.
  std::string saveSrc(const std::string& src) const {
    if (!d_.settings) return "";
    return d_.settings->Update([&](Settings& s) { s.AvatarSrc = src; });
  }

  void refresh() const {
    if (d_.async)
      d_.async([f = d_.refreshAvatar] {
        if (f) f();
      });
  }

  PetDeps d_;
};

}  // namespace

// The route lambdas each hold the shared_ptr, so the handlers and their copy of deps live as long
// as any copy of the rows.
hx::Actions petRows(const PetDeps& deps) {
  auto r = std::make_shared<PetRoutes>(deps);
  hx::Actions t;
  hx::Action a;

  a = {};
  a.path = "/api/pet", a.desc = "桌宠状态：visible / x / y / avatar(default|custom) / nickname",
  a.route = [r](const Request& q, Response& w) { r->get(q, w); };
  t.push_back(a);

  // Clearing the action first keeps the previous row's route, params and body out of this one.
  a = {};
  a.method = "POST", a.path = "/api/pet/show", a.desc = "显示桌宠（持久化 pet_visible）";
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pet/hide", a.desc = "隐藏桌宠（持久化 pet_visible）";
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pet/say", a.desc = "让桌宠说一句话（气泡 5 秒）";
  a.params = {{"text", "要说的话（非空）"}};
  a.body = R"({"text":"主人，该喝水啦"})";
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/pet/avatar",
  a.desc = "设置/恢复自定义头像：传 path(+可选 x/y/w/h 原图坐标) 或 reset=true";
  a.params = {{"path", "图片路径（jpg/jpeg/png/gif/bmp）"},
              {"x", "裁切起点 X（可空）"},
              {"y", "裁切起点 Y（可空）"},
              {"w", "裁切宽（可空）"},
              {"h", "裁切高（可空）"},
              {"reset", "true 恢复默认萌宠"}};
  a.body = R"({"path":"D:\\\\photo.jpg","x":100,"y":50,"w":400,"h":400})";
  t.push_back(a);

  // show, hide, say and avatar share one handler under the prefix.
  a = {};
  a.method = "POST", a.path = "/api/pet/", a.undocumented = true,
  a.route = [r](const Request& q, Response& w) { r->action(q, w); };
  t.push_back(a);
  return t;
}

std::vector<std::pair<std::string, hx::http::Handler>> petRoutes(const PetDeps& deps) {
  return remind::routesOf(petRows(deps));
}

}  // namespace hx::pet
