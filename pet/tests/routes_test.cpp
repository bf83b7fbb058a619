/*
 * Drives the pet's HTTP handlers without a server or a window. A fixture hands them a real
 * settings store in a temporary folder and callbacks that record what was asked for. Work meant
 * for the main thread lands in a queue, so a test can look at the state between a reply and the
 * job it queued. Replies are compared as whole JSON texts, apart from the line end.
 */
#include "pet/routes.h"

#include <gtest/gtest.h>

#include <deque>

#include "frame/file.h"
#include "frame/tests/testdir.h"
#include "pet/image.h"
#include "remind/settings.h"

namespace hx::pet {
namespace {

using hx::http::Request;
using hx::http::Response;
using remind::LoadSettings;
using remind::Settings;
using remind::SettingsStore;

// The routes over a real settings store and a queue the test drains by hand,
// standing in for the main thread.
struct Pet {
  // Declared first, so the folder exists before the settings are loaded from it and is destroyed
  // after the members below.
  hx::testing::TempDir dir;
  std::unique_ptr<SettingsStore> settings = LoadSettings(dir.str()).store;
  std::deque<std::function<void()>> jobs;
  // window is what windowExists answers; uiAnswers set to false plays a main thread that does not
  // respond in time.
  bool window = true, uiAnswers = true;
  std::vector<std::string> said;
  std::vector<bool> shown;
  int refreshed = 0;
  std::map<std::string, hx::http::Handler> routes;

  // The callbacks capture this and the handlers may keep them, so a Pet must stay at the address
  // where it was built.
  Pet() {
    PetDeps d;
    d.settings = settings.get();
    d.dataDir = dir.str();
    d.windowExists = [this] { return window; };
    d.async = [this](std::function<void()> f) { jobs.push_back(std::move(f)); };
    // Queues the job in both cases and ignores the timeout. When uiAnswers is false it returns
    // false at once and leaves the job queued, like a wait that ran out.
    d.runSync = [this](std::function<void()> f, int) {
      jobs.push_back(std::move(f));
      if (uiAnswers) drain();
      return uiAnswers;
    };
    // Stores the flag as well as recording it, as the replies are expected to report the new
    // state.
    d.setVisible = [this](bool on) {
      shown.push_back(on);
      EXPECT_EQ(settings->Update([on](Settings& s) { s.PetVisible = on; }), "");
    };
    d.say = [this](const std::string& t) { said.push_back(t); };
    d.refreshAvatar = [this] { ++refreshed; };
    for (auto& [p, h] : petRoutes(d)) routes[p] = h;
  }
  // Each job leaves the queue before it runs, so a job may queue another, which the same loop then
  // runs.
  void drain() {
    while (!jobs.empty()) {
      auto f = std::move(jobs.front());
      jobs.pop_front();
      f();
    }
  }
  Response call(const std::string& method, const std::string& path, const std::string& body = "") {
    Request q;
    q.method = method;
    q.path = path;
    q.body = body;
    Response w;
    // Only the bare path goes to the exact route; anything longer goes to the one ending in a
    // slash. The handler still sees the full path.
    routes.at(path == "/api/pet" ? "/api/pet" : "/api/pet/")(q, w);
    return w;
  }
  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = dir.str() + "\\" + name;
    EXPECT_TRUE(hx::WriteFileAtomic(p, bytes));
    return p;
  }
  std::string avatar() const { return pet::avatarPath(dir.str()); }
};

// The reply without the line end every reply carries.
std::string text(const Response& w) {
  std::string b = w.body();
  if (!b.empty() && b.back() == '\n') b.pop_back();
  return b;
}

// Doubles backslashes for use inside a JSON string: C:\a becomes C:\\a. Quotes are not escaped,
// and Windows file names cannot hold them.
std::string jsonPath(const std::string& p) {
  std::string o;
  for (char c : p) o += c == '\\' ? std::string("\\\\") : std::string(1, c);
  return o;
}

TEST(PetRoutes, RefusalsAnswerTheirStatusAndText) {
  Pet pet;
  // The bodies are raw strings, so JSON does the unescaping: \t becomes a tab that is trimmed
  // away, and \\\\server becomes \\server.
  struct Case {
    const char *method, *path, *body;
    int status;
    const char* text;
  } cases[] = {
      {"POST", "/api/pet", "", 405, "仅支持 GET"},
      {"GET", "/api/pet/show", "", 405, "仅支持 POST"},
      {"POST", "/api/pet/dance", "", 404, "未知桌宠操作（可用 show / hide / say / avatar）"},
      {"POST", "/api/pet/say", R"({"text":" \t "})", 400, "text 不能为空（要宠物说的话）"},
      {"POST", "/api/pet/avatar", R"({"path":"  "})", 400, "需要 path 图片路径，或 reset=true 恢复默认"},
      {"POST", "/api/pet/avatar", R"({"path":"\\\\server\\share\\a.png"})", 400,
       "头像只能取本机文件（不支持网络共享或设备路径）"},
      {"POST", "/api/pet/avatar", R"({"path":"\\\\?\\C:\\a.png"})", 400,
       "头像只能取本机文件（不支持网络共享或设备路径）"},
  };
  for (const auto& c : cases) {
    Response w = pet.call(c.method, c.path, c.body);
    EXPECT_EQ(w.status(), c.status) << c.path << " " << c.body;
    EXPECT_EQ(text(w), c.text) << c.path << " " << c.body;
  }
  // A refused request must not leave work behind for the main thread.
  EXPECT_TRUE(pet.jobs.empty());
  pet.window = false;
  EXPECT_EQ(pet.call("POST", "/api/pet/show").status(), 409);
}

TEST(PetRoutes, ShowHideWaitForTheMainThreadAndSayDoesNot) {
  Pet pet;
  Response w = pet.call("POST", "/api/pet/hide");
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(text(w),
            R"({"avatar":"default","msg":"已隐藏桌宠","nickname":"主人","ok":true,"visible":false,"x":0,"y":0})");
  // No drain is needed here: the handler waited in runSync, which ran the job before the reply was
  // built.
  EXPECT_EQ(pet.shown, std::vector<bool>{false});
  pet.uiAnswers = false;
  w = pet.call("POST", "/api/pet/show");
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(text(w), "界面线程未响应，操作未生效");
  pet.drain();  // the job stays queued and still runs
  EXPECT_EQ(pet.shown, (std::vector<bool>{false, true}));

  w = pet.call("POST", "/api/pet/say", R"({"text":"  该喝水啦 "})");
  EXPECT_EQ(text(w), R"({"msg":"宠物已开口（气泡 5 秒）","ok":true,"text":"该喝水啦"})");
  // The reply comes while the job is still queued; the words are spoken only when the queue is
  // drained.
  EXPECT_TRUE(pet.said.empty());
  pet.drain();
  EXPECT_EQ(pet.said, std::vector<std::string>{"该喝水啦"});
  // visible is true although the show request was answered with 500, because its job stored the
  // flag when it ran late.
  EXPECT_EQ(text(pet.call("GET", "/api/pet")),
            R"({"avatar":"default","nickname":"主人","ok":true,"visible":true,"x":0,"y":0})");
}

TEST(PetRoutes, AvatarIsCutSavedAndReset) {
  Pet pet;
  pet::Image img = pet::Image::blank(40, 20);
  for (int y = 0; y < 20; y++)
    for (int x = 0; x < 40; x++) {
      uint8_t* p = img.at(x, y);
      p[0] = x < 30 ? 0 : 255, p[3] = 255;  // red on the right quarter
    }
  std::string src = pet.file("photo.png", pet::encodePNG(img));
  // The rectangle (30, 0)–(40, 10) is all red.
  Response w =
      pet.call("POST", "/api/pet/avatar", R"({"path":" )" + jsonPath(src) + R"( ","x":30,"y":0,"w":10,"h":10})");
  ASSERT_EQ(w.status(), 200) << w.body();
  EXPECT_EQ(text(w), R"({"avatar":"custom","msg":"头像已更新（256×256）","ok":true,"size":"256x256"})");
  pet::Image got;
  ASSERT_EQ(pet::decodeImageFile(pet.avatar(), &got), "");
  EXPECT_EQ(got.w * 1000 + got.h, 256256);
  // The 10 × 10 cut is enlarged to 256 × 256. Had the rectangle been ignored, this corner would
  // come from the black part and be 0.
  EXPECT_EQ(got.at(0, 0)[0], 255);
  // The path was sent with spaces around it and is stored trimmed.
  EXPECT_EQ(pet.settings->Get().AvatarSrc, src);
  pet.drain();
  EXPECT_EQ(pet.refreshed, 1);
  // Position 1 is right after the opening brace.
  EXPECT_EQ(pet.call("GET", "/api/pet").body().find(R"("avatar":"custom")"), 1u);

  // A file that is not an image answers the decoder's text and keeps the avatar.
  std::string saved;
  EXPECT_TRUE(hx::ReadFileBytes(pet.avatar(), &saved));
  // The extension is accepted, so this refusal comes from the content.
  w = pet.call("POST", "/api/pet/avatar", R"({"path":")" + jsonPath(pet.file("x.jpg", "not an image")) + R"("})");
  EXPECT_EQ(w.status(), 400);
  EXPECT_EQ(w.body().rfind("不支持的图片格式（支持 jpg/jpeg/png/gif/bmp）: ", 0), 0u) << w.body();
  std::string after;
  EXPECT_TRUE(hx::ReadFileBytes(pet.avatar(), &after));
  EXPECT_EQ(after, saved);

  // reset wins over a path, and a second reset finds nothing to delete.
  for (int i = 0; i < 2; i++) {
    w = pet.call("POST", "/api/pet/avatar", R"({"reset":true,"path":")" + jsonPath(src) + R"("})");
    EXPECT_EQ(text(w), R"({"avatar":"default","msg":"已恢复默认萌宠头像","ok":true})");
  }
  // A size of 0 also stands for a file that does not exist.
  EXPECT_EQ(hx::fileSize(pet.avatar()), 0);
  EXPECT_EQ(pet.settings->Get().AvatarSrc, "");
}

}  // namespace
}  // namespace hx::pet
