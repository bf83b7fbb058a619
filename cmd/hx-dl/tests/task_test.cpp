#include "task.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "frame/file.h"
#include "frame/log.h"
#include "frame/text.h"
#include "download.h"
#include "fsops.h"

using namespace hx::dl;

namespace {

// A folder no earlier run has used (Wine reuses process ids, so the id alone
// would meet an old folder with an old store in it).
std::string tempDir() {
  wchar_t buf[MAX_PATH];
  GetTempPathW(MAX_PATH, buf);
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  for (int n = 0;; n++) {
    std::string d = hx::Narrow(buf) + hx::Format("hxdl-%d-%d-%d", int(GetCurrentProcessId()), t.QuadPart, n);
    if (CreateDirectoryW(hx::Widen(d).c_str(), nullptr)) return d;
  }
}

std::string readFile(const std::string& p) {
  std::string s;
  (void)hx::ReadFileBytes(p, &s);  // a missing file reads as empty
  return s;
}

// A manager that never starts a download: the tests drive its operations.
ManagerOptions opts(const std::string& dir) {
  ManagerOptions o;
  o.dir = dir;
  o.maxJobs = 1;
  o.defaultDir = joinPath(dir, "dl");
  o.now = [] { return std::string("2026-01-02 03:04:05"); };
  o.work = [](Manager&, std::shared_ptr<Task>, std::shared_ptr<Cancel>) {};
  return o;
}

}  // namespace

TEST(Store, ExactForm) {
  Task t;
  t.ID = 1;
  t.URL = "http://h/a<b>&c";
  t.Dir = "C:\\d";
  t.Name = "a";
  t.SavePath = "C:\\d\\a";
  t.Status = kFailed;
  t.Err = "x";
  t.CreatedAt = "2026-01-02 03:04:05";
  EXPECT_EQ(encodeStore({}), "[]");
  EXPECT_EQ(encodeStore({t}),
            "[\n  {\n    \"id\": 1,\n    \"url\": \"http://h/a\\u003cb\\u003e\\u0026c\",\n    \"dir\": \"C:\\\\d\",\n"
            "    \"name\": \"a\",\n    \"save_path\": \"C:\\\\d\\\\a\",\n    \"total\": -1,\n    \"done\": 0,\n"
            "    \"status\": \"失败\",\n    \"error\": \"x\",\n    \"range_ok\": true,\n"
            "    \"created_at\": \"2026-01-02 03:04:05\"\n  }\n]");
  auto back = decodeStore(encodeStore({t}));
  ASSERT_TRUE(back);
  EXPECT_EQ(encodeStore(*back), encodeStore({t}));
  for (const char* bad : {"{}", "not json", "[1]", "[{\"id\":\"x\"}]"}) EXPECT_FALSE(decodeStore(bad)) << bad;
}

TEST(Manager, OperationsAndTheirMessages) {
  std::string dir = tempDir();
  Manager m(opts(dir));
  struct Case {
    const char* link;
    const char* err;
  } refused[] = {
      {"ftp://h/x", "仅支持 http/https 直链"}, {"http:///x", "仅支持 http/https 直链"}, {"", "仅支持 http/https 直链"}};
  for (const auto& c : refused) {
    auto r = m.Add(c.link, "");
    ASSERT_TRUE(std::holds_alternative<OpError>(r)) << c.link;
    EXPECT_EQ(std::get<OpError>(r).msg, c.err);
  }
  auto a = m.Add("  https://h/f.zip  ", "");
  ASSERT_TRUE(std::holds_alternative<Manager::Added>(a));
  EXPECT_EQ(std::get<Manager::Added>(a).id, 1);
  auto v = m.Get(1);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->t.URL, "https://h/f.zip");
  EXPECT_EQ(v->t.SavePath, joinPath(joinPath(dir, "dl"), "f.zip"));
  auto dup = m.Add("https://h/f.zip", "");
  EXPECT_EQ(std::get<OpError>(dup).msg, "已存在同路径任务（等待，任务 1）");
  EXPECT_EQ(m.Pause(1)->msg, "任务当前状态为「等待」，无法暂停");
  EXPECT_EQ(m.Pause(9)->msg, "任务 9 不存在");
  EXPECT_FALSE(m.Resume(1));
  EXPECT_EQ(m.Resume(9)->msg, "任务 9 不存在");
  EXPECT_EQ(m.Remove(9, false)->msg, "任务 9 不存在");
  EXPECT_FALSE(m.Remove(1, false));
  EXPECT_TRUE(m.List().empty());
  EXPECT_EQ(readFile(m.StorePath()), "[]");
}

TEST(Manager, LoadNormalisesAndKeepsABadStore) {
  std::string dir = tempDir();
  std::string part = joinPath(dir, "x.bin.part");
  ASSERT_TRUE(hx::WriteFileAtomic(part, std::string(1234, 'p')));
  std::string store =
      "[{\"id\":4,\"url\":\"http://h/x.bin\",\"dir\":\"" + hx::Quote(dir).substr(1, hx::Quote(dir).size() - 2) +
      "\",\"name\":\"x.bin\",\"save_path\":\"" +
      hx::Quote(joinPath(dir, "x.bin")).substr(1, hx::Quote(joinPath(dir, "x.bin")).size() - 2) +
      "\",\"total\":0,\"done\":7,\"status\":\"下载中\",\"range_ok\":true,\"created_at\":\"t\"},"
      "{\"id\":2,\"url\":\"http://h/y\",\"dir\":\"d\",\"name\":\"y\",\"save_path\":\"d\\\\y\",\"total\":5,\"done\":5,"
      "\"status\":\"完成\",\"range_ok\":false,\"created_at\":\"t\"}]";
  ASSERT_TRUE(hx::WriteFileAtomic(joinPath(dir, "tasks.json"), store));
  {
    Manager m(opts(dir));
    auto l = m.List();
    ASSERT_EQ(l.size(), 2u);
    EXPECT_EQ(l[0].t.Status, kWaiting);
    EXPECT_EQ(l[0].t.Total, -1);
    EXPECT_EQ(l[0].t.Done, 1234);
    EXPECT_TRUE(l[0].partExists);
    EXPECT_EQ(l[1].t.Done, 5);
    EXPECT_EQ(l[1].progress, 100);
    auto a = m.Add("http://h/z", joinPath(dir, "dl"));
    EXPECT_EQ(std::get<Manager::Added>(a).id, 5);
  }
  // An unparsable store is kept beside as .bad before the first save.
  ASSERT_TRUE(hx::WriteFileAtomic(joinPath(dir, "tasks.json"), "{not json"));
  Manager m(opts(dir));
  EXPECT_TRUE(m.List().empty());
  EXPECT_EQ(readFile(joinPath(dir, "tasks.json")), "{not json");
  ASSERT_TRUE(std::holds_alternative<Manager::Added>(m.Add("http://h/q", joinPath(dir, "dl"))));
  EXPECT_EQ(readFile(joinPath(dir, "tasks.json.bad")), "{not json");
  EXPECT_EQ(decodeStore(readFile(joinPath(dir, "tasks.json")))->size(), 1u);
}

TEST(Manager, FinishTakesTheNextFreeName) {
  std::string dir = tempDir();
  ASSERT_TRUE(hx::WriteFileAtomic(joinPath(dir, "a.zip"), "old"));
  ASSERT_TRUE(hx::WriteFileAtomic(joinPath(dir, "a(1).zip"), "old1"));
  std::string name;
  EXPECT_EQ(Manager::freeTarget(dir, "a.zip", &name), joinPath(dir, "a(2).zip"));
  EXPECT_EQ(name, "a(2).zip");
  EXPECT_EQ(Manager::freeTarget(dir, "b.zip", &name), joinPath(dir, "b.zip"));
}

TEST(Manager, SchedulerHonoursTheLimitAndFillsFreedSlots) {
  std::string dir = tempDir();
  ManagerOptions o = opts(dir);
  std::mutex mu;
  std::vector<int64_t> started;
  // A worker that ends only when the test cancels it.
  o.work = [&](Manager& m, std::shared_ptr<Task> t, std::shared_ptr<Cancel> c) {
    {
      std::lock_guard<std::mutex> l(mu);
      started.push_back(t->ID);
    }
    while (!c->cancelled()) Sleep(5);
    m.settle(t->ID, *c, "");
  };
  Manager m(o);
  for (const char* l : {"http://h/1", "http://h/2", "http://h/3"})
    ASSERT_TRUE(std::holds_alternative<Manager::Added>(m.Add(l, joinPath(dir, "dl"))));
  m.schedule();
  m.schedule();
  // Until the condition holds, for as long as a loaded machine may take to
  // start a thread.
  auto until = [](const std::function<bool()>& ok) {
    for (int i = 0; i < 2000 && !ok(); i++) Sleep(5);
  };
  auto wait = [&](size_t n) {
    until([&] {
      std::lock_guard<std::mutex> l(mu);
      return started.size() >= n;
    });
  };
  wait(1);
  EXPECT_EQ(m.Get(1)->t.Status, kRunning);
  EXPECT_EQ(m.Get(2)->t.Status, kWaiting);
  // Resumed while it runs: no change, no error. Asked before the pause, for
  // a paused task resumes (the worker may settle the pause at once).
  EXPECT_FALSE(m.Resume(1));
  EXPECT_EQ(m.Get(1)->t.Status, kRunning);
  EXPECT_FALSE(m.Pause(1));
  until([&] { return m.Get(1)->t.Status == kPaused; });
  EXPECT_EQ(m.Get(1)->t.Status, kPaused);
  m.schedule();
  wait(2);
  m.Shutdown();
  std::lock_guard<std::mutex> l(mu);
  EXPECT_EQ(started, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(m.Get(2)->t.Status, kWaiting);  // a shutdown leaves it ready to resume
}

TEST(Recycle, RefusedPathsKeepTheirFiles) {
  struct Case {
    const char* path;
    const char* msg;
  } cases[] = {
      {"\\\\server\\share\\f.bin", "网络路径不支持系统回收站，已保留文件：\\\\server\\share\\f.bin"},
      {"relative\\f.bin", "无法识别文件所在磁盘，已保留：relative\\f.bin"},
  };
  for (const auto& c : cases) {
    auto e = recycleSupported(c.path);
    ASSERT_TRUE(e) << c.path;
    EXPECT_EQ(e->Error(), c.msg);
  }
  EXPECT_FALSE(recycleSupported("C:\\x"));
  // A path that is not there counts as moved.
  EXPECT_FALSE(moveToRecycleBin(joinPath(tempDir(), "never-made.bin")));
  auto unc = moveToRecycleBin("\\\\server\\share\\f.bin.part");
  ASSERT_TRUE(unc);
  EXPECT_EQ(unc->msg, "网络路径不支持系统回收站，已保留文件：\\\\server\\share\\f.bin.part");
}

// A list that cannot be saved says so in the log, with the system's reason:
// the downloads it holds would otherwise be gone at the next start unnoticed.
TEST(Manager, AFailedSaveIsLoggedWithItsReason) {
  std::string dir = tempDir();
  ASSERT_TRUE(CreateDirectoryW(hx::Widen(joinPath(dir, "tasks.json")).c_str(), nullptr));  // nothing can replace it
  std::string lines;
  hx::LogToFunc([&](std::string_view l) { lines += l; });
  {
    Manager m(opts(dir));
    ASSERT_TRUE(std::holds_alternative<Manager::Added>(m.Add("http://h/q", joinPath(dir, "dl"))));
  }
  hx::LogToStderr();
  EXPECT_NE(lines.find("任务列表保存失败: rename "), std::string::npos) << lines;
}
