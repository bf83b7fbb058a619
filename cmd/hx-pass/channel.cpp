/*
 * Serves the vault over HTTP: it keeps the session tokens and turns JSON requests into vault calls
 * and JSON replies. A protected request passes behindSession, which finds and renews its token,
 * before the handler decodes the body, calls the vault and answers through ok or fail. Unlock
 * creates tokens and lock drops them all. Handlers that change the vault or its lock state call
 * refresh after success, so the window can follow. The token map has its own mutex; the handlers
 * take no lock of their own around the vault.
 */
#include "channel.h"

#include <cmath>
#include <optional>

#include "export.h"
#include "frame/crypto.h"
#include "frame/http/api.h"
#include "frame/log.h"
#include "frame/text.h"
#include "gen.h"

namespace hx::pass {

// ---- sessions ----

Result<std::string> Sessions::create() {
  std::string raw, err;
  // Random bytes and time are fetched before the mutex is taken, so other requests do not wait on
  // them. 32 bytes become a token of 64 hex digits.
  if (!crypto::RandomBytes(32, &raw, &err)) return Error(err);
  std::string token = crypto::Hex(raw);
  int64_t t = now_();
  std::lock_guard lk(mu_);
  if (expiry_.size() >= cap_) {
    // Expired tokens are swept only when the map is full, so that a live session is not pushed out
    // while dead ones take up room. "Expired" means strictly before t, the same test as in check.
    for (auto it = expiry_.begin(); it != expiry_.end();) it = it->second < t ? expiry_.erase(it) : std::next(it);
  }
  // With 256 live tokens and a cap of 256, the one closest to expiry goes, leaving 255 and room
  // for the new one. The test for an empty map ends the loop even with a cap of 0.
  while (!expiry_.empty() && expiry_.size() >= cap_) {
    auto oldest = expiry_.begin();
    for (auto it = expiry_.begin(); it != expiry_.end(); ++it)
      if (it->second < oldest->second) oldest = it;
    expiry_.erase(oldest);
  }
  expiry_[token] = t + kTokenLifeSec;
  return token;
}

bool Sessions::check(const std::string& token) {
  // authToken returns an empty string when the request carries no token, so that case ends here.
  if (token.empty()) return false;
  int64_t t = now_();
  std::lock_guard lk(mu_);
  auto it = expiry_.find(token);
  if (it == expiry_.end()) return false;
  // A token made at 1000 expires at 1900. A check at 1900 still passes and moves the expiry to
  // 2800; a first check at 1901 removes the token and fails.
  if (it->second < t) {
    expiry_.erase(it);
    return false;
  }
  it->second = t + kTokenLifeSec;
  return true;
}

void Sessions::dropAll() {
  std::lock_guard lk(mu_);
  expiry_.clear();
}

size_t Sessions::size() {
  std::lock_guard lk(mu_);
  // Counts expired tokens too, as long as neither check nor a full map has removed them.
  return expiry_.size();
}

// ---- helpers ----

json::Value entryView(const Entry& e) {
  // Fields are copied one by one, so a new field in Entry stays out of the replies until it is
  // added here.
  json::Value v = json::Value::object();
  v["id"] = e.ID;
  v["title"] = e.Title;
  v["username"] = e.Username;
  v["url"] = e.URL;
  v["note"] = e.Note;
  v["category"] = e.Category;
  v["updated_at"] = e.UpdatedAt;
  v["has_password"] = !e.Password.empty();
  return v;
}

std::string fmtAny(const json::Value* v) {
  if (!v || v->is_null()) return "";
  // A string is returned as it stands, so an id may come as "12" as well as 12.
  if (v->is_string()) return v->get<std::string>();
  if (v->is_number_integer()) return std::to_string(v->get<int64_t>());
  if (v->is_number_unsigned()) return std::to_string(v->get<uint64_t>());
  if (v->is_number_float()) {
    // Cuts toward zero: 12.7 gives "12" and -3.9 gives "-3". The bounds lie just inside the
    // int64_t range, beyond which the cast would be undefined; larger values and NaN fall through
    // to their JSON text.
    double d = std::trunc(v->get<double>());
    if (d >= -9.2e18 && d <= 9.2e18) return std::to_string(int64_t(d));
    return json::Write(*v);
  }
  return json::Write(*v);
}

namespace {

using http::Request;
using http::Response;

void reply(Response& w, int status, const json::Value& v) { http::writeJSON(w, v, {status, true, 0}); }
void fail(Response& w, int status, const std::string& msg) {
  reply(w, status, json::Map({{"error", msg}, {"ok", false}}));
}
void ok(Response& w, json::Value extra) {
  // Added after the caller's fields, so the sorting has to come last to put "ok" in its place
  // among them.
  extra["ok"] = true;
  reply(w, 200, json::SortedKeys(std::move(extra)));
}

// The body as one strict JSON value; nullopt for an empty body, text that is
// not one value or text after it.
std::optional<json::Value> readBody(const Request& r) {
  // A body of nothing but white space counts as empty.
  if (TrimSpace(r.body).empty()) return std::nullopt;
  return json::Parse(r.body);
}

std::string authToken(const Request& r, bool bodyToo) {
  // The header wins over the query, and the query over the body. The body is parsed only when both
  // are missing, and a token there that is not a string is ignored.
  std::string t = r.Header("X-Auth-Token");
  if (t.empty()) t = r.QueryParam("token");
  if (t.empty() && bodyToo) {
    // Keys of a decoded map are matched exactly, as a map would.
    if (auto v = readBody(r); v && v->is_object()) {
      auto it = v->find("token");
      if (it != v->end() && it->is_string()) t = it->get<std::string>();
    }
  }
  return t;
}

constexpr const char* kBadJSON = "请求格式错误";
constexpr const char* kBadSession = "会话无效或已过期，请重新解锁";

// A decimal id after the route's prefix: optional sign, digits, in range.
std::optional<int64_t> parseInt64(std::string_view s) {
  size_t i = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? 1 : 0;
  // stoll alone would skip leading blanks and stop at the first other character, so "7/x" would
  // pass as 7. This check refuses it, along with "" and a lone sign.
  if (i == s.size() || !AllDigits(s.substr(i))) return std::nullopt;
  try {
    size_t used = 0;
    // Digits that do not fit make stoll throw out_of_range, which the catch below turns into
    // nullopt.
    long long v = std::stoll(std::string(s), &used, 10);
    if (used != s.size()) return std::nullopt;
    return int64_t(v);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The body read as a plain map: the key matches exactly.
int64_t idOf(const json::Value& body) {
  // Anything without a usable id gives 0: a body that is no object, a missing or null id, or one
  // like true. Callers look up 0 as they would any other id. {"id":"12"} and {"id":12.7} both give
  // 12.
  if (!body.is_object()) return 0;
  auto it = body.find("id");
  return parseInt64(fmtAny(it == body.end() ? nullptr : &*it)).value_or(0);
}

void refresh(ChannelDeps& d) {
  // Calling an empty std::function throws, so the test is needed when no window has set one.
  if (d.refresh) d.refresh();
}

std::string parentDir(const std::string& path) {
  // Accepts both kinds of separator: D:\data\vault.dat gives D:\data, and a bare vault.dat gives
  // "." for the current folder.
  size_t i = path.find_last_of("\\/");
  return i == std::string::npos ? std::string(".") : path.substr(0, i);
}

// Decodes the entry fields shared by POST and PUT.
bool readEntry(const json::Value& v, Entry* e) {
  // Stops at the first field that fails to decode, leaving the later ones unread, so on false the
  // caller must discard *e.
  return json::Get(v, "title", e->Title) && json::Get(v, "username", e->Username) && json::Get(v, "url", e->URL) &&
         json::Get(v, "note", e->Note) && json::Get(v, "category", e->Category);
}

// Lets a body of JSON null through to the field readers, while arrays, numbers and strings are
// refused as malformed.
bool isObjectOrNull(const json::Value& v) { return v.is_object() || v.is_null(); }

}  // namespace

http::Handler onDeps(ChannelDeps* d, Route f) {
  // Keeps the pointer, not a copy, and dereferences it per request: d may be null while the table
  // is built, but must be valid when the handler runs.
  return [d, f](const Request& r, Response& w) { f(*d, r, w); };
}

http::Handler behindSession(ChannelDeps* d, Route f) {
  return [d, f](const Request& r, Response& w) {
    // A successful check also renews the token, so each accepted request extends the session. The
    // body is searched for a token too, and the handler then parses it again for its own fields.
    if (!d->sessions->check(authToken(r, true))) return fail(w, 401, kBadSession);
    f(*d, r, w);
  };
}

void writeReply(Response& w, const json::Value& v) { reply(w, 200, v); }

void apiStatus(ChannelDeps& d, const Request& r, Response& w) {
  // The token is optional here and the body is not searched for it. A valid one is renewed by this
  // call too; without one the entry count reads 0, even when the vault is unlocked.
  bool valid = d.sessions->check(authToken(r, false));
  bool unlocked = d.vault->Unlocked();
  int count = valid && unlocked ? d.vault->EntryCount() : 0;
  reply(w, 200, json::Map({{"entry_count", count}, {"initialized", d.vault->Initialized()}, {"unlocked", unlocked}}));
}

void apiSetup(ChannelDeps& d, const Request& r, Response& w) {
  auto body = readBody(r);
  std::string master;
  if (!body || !isObjectOrNull(*body) || !json::Get(*body, "master", master)) return fail(w, 400, kBadJSON);
  // Tells an empty password apart from a malformed body, so the caller gets the fitting message.
  if (master.empty()) return fail(w, 400, "主密码不能为空");
  Status st = d.vault->Setup(master);
  // Wiped before the status is tested, so the early return on failure leaves no copy in master
  // either.
  crypto::Wipe(master);
  if (st) return fail(w, 400, st.msg);
  logInfo("已初始化密码库: %s", d.vault->Path());
  refresh(d);
  // Setup hands out no token; the client has to call unlock next.
  ok(w, json::Map({{"message", "主密码设置成功，请解锁"}}));
}

void apiUnlock(ChannelDeps& d, const Request& r, Response& w) {
  auto body = readBody(r);
  std::string master;
  if (!body || !isObjectOrNull(*body) || !json::Get(*body, "master", master)) return fail(w, 400, kBadJSON);
  Status st = d.vault->Unlock(master);
  crypto::Wipe(master);
  // A wrong master password answers 401, other unlock failures 400, so a client can tell when to
  // ask for the password again.
  if (st) return fail(w, st.badMaster ? 401 : 400, st.msg);
  // The reply names no system detail: the random source's words stay here.
  Result<std::string> token = d.sessions->create();
  if (!token.ok()) return fail(w, 500, "生成会话失败");
  logInfo("密码库已解锁: %s", d.vault->Path());
  refresh(d);
  ok(w, json::Map({{"token", *token}, {"expires_in", kTokenLifeSec}}));
}

void apiLock(ChannelDeps& d, const Request&, Response& w) {
  d.vault->Lock();
  // Locking the vault is not enough: a token still within its time would work again after the next
  // unlock, without its holder knowing the master password.
  d.sessions->dropAll();
  logInfo("密码库已锁定: %s", d.vault->Path());
  refresh(d);
  ok(w, json::Map({{"message", "已锁定"}}));
}

void apiEntryByID(ChannelDeps& d, const Request& r, Response& w) {
  // The prefix row brings requests here, so the path is at least as long as the prefix.
  // "/api/entries/12" leaves "12"; a bare "/api/entries/" leaves "" and answers 400. The id is
  // checked before the method, so a bad id gives 400 whatever the method.
  std::string rest = r.path.substr(std::string("/api/entries/").size());
  auto id = parseInt64(rest);
  if (!id) return fail(w, 400, "条目 ID 不正确");
  if (r.method == "PUT") {
    auto body = readBody(r);
    Entry in;
    // Optional so that UpdateEntry can tell a password that was not sent, where the old one is
    // kept, from one that was.
    std::optional<std::string> pwd;
    if (!body || !isObjectOrNull(*body) || !readEntry(*body, &in) || !json::Get(*body, "password", pwd))
      return fail(w, 400, kBadJSON);
    Entry out;
    if (Status s = d.vault->UpdateEntry(*id, pwd, in, &out)) return fail(w, 400, s.msg);
    logInfo("更新条目 #%d（%s）", out.ID, out.Title);
    refresh(d);
    return ok(w, json::Map({{"entry", entryView(out)}}));
  }
  if (r.method == "DELETE") {
    TrashRecord rec;
    Entry removed;
    int pos = 0;
    // SoftDelete fills the trash record, the removed entry and its former position, which the
    // reply passes on for an undo. A failure here answers 404, where a failed update answers 400.
    if (Status s = d.vault->SoftDelete(*id, "api", &rec, &removed, &pos)) return fail(w, 404, s.msg);
    logInfo("删除条目 #%d（已移入最近删除，保留 7 天）", removed.ID);
    refresh(d);
    return ok(w, json::Map({{"msg", "已删除（可在「最近删除」中恢复，保留 7 天）"},
                            {"entry", entryView(removed)},
                            {"can_undo", true},
                            {"trash_index", 0},
                            {"trash_total", d.vault->TrashCount()},
                            {"original_index", pos},
                            {"deleted_at", rec.DeletedAt}}));
  }
  fail(w, 405, "不支持的请求方法");
}

void apiEntries(ChannelDeps& d, const Request& r, Response& w) {
  if (r.method == "GET") {
    json::Value list = json::Value::array();
    for (const Entry& e : d.vault->ListEntries(r.QueryParam("q"))) list.push_back(entryView(e));
    return ok(w, json::Map({{"entries", std::move(list)}}));
  }
  if (r.method == "POST") {
    auto body = readBody(r);
    Entry in;
    // The decoders run in one chain, so the entry reaches the vault only when every field read
    // here has decoded.
    if (!body || !isObjectOrNull(*body) || !readEntry(*body, &in) || !json::Get(*body, "id", in.ID) ||
        !json::Get(*body, "password", in.Password) || !json::Get(*body, "updated_at", in.UpdatedAt))
      return fail(w, 400, kBadJSON);
    Entry out;
    if (Status s = d.vault->AddEntry(in, &out)) return fail(w, 400, s.msg);
    logInfo("新增条目 #%d（%s）", out.ID, out.Title);
    refresh(d);
    return ok(w, json::Map({{"entry", entryView(out)}}));
  }
  fail(w, 405, "不支持的请求方法");
}

void apiGenerate(ChannelDeps&, const Request& r, Response& w) {
  auto body = readBody(r);
  int64_t length = 0, count = 0;
  std::string charset;
  // Three states per switch: true, false, or not sent. The last is passed on as nullopt, leaving
  // the default to genPassword; a missing length is likewise passed as 0.
  std::optional<bool> sw[4];
  if (!body || !isObjectOrNull(*body) || !json::Get(*body, "length", length) || !json::Get(*body, "upper", sw[0]) ||
      !json::Get(*body, "lower", sw[1]) || !json::Get(*body, "digits", sw[2]) || !json::Get(*body, "symbols", sw[3]) ||
      !json::Get(*body, "count", count) || !json::Get(*body, "charset", charset))
    return fail(w, 400, kBadJSON);
  Result<std::string> pwd = genPassword(length, sw[0], sw[1], sw[2], sw[3]);
  if (!pwd.ok()) return fail(w, 400, pwd.error().text());
  ok(w, json::Map({{"pwd", *pwd}, {"length", int64_t(charCount(*pwd))}}));
}

void apiReveal(ChannelDeps& d, const Request& r, Response& w) {
  auto body = readBody(r);
  // A missing or malformed body becomes id 0, so it ends in the same lookup and its 404 instead of
  // a 400.
  auto e = d.vault->FindEntry(body ? idOf(*body) : 0);
  if (!e) return fail(w, 404, "条目不存在");
  // The one reply here that carries a stored password; the other handlers show entries through
  // entryView.
  ok(w, json::Map({{"id", e->ID}, {"title", e->Title}, {"password", e->Password}}));
}

Error copyPassword(Vault& v, Clipboard& cb, int64_t id, Entry* copied, int* status) {
  // *status is written on failure only, and an empty Error means success. The command ignores
  // *status, and the route uses it as its reply code.
  auto e = v.FindEntry(id);
  if (!e) {
    *status = 404;
    return "条目不存在";
  }
  if (e->Password.empty()) {
    *status = 400;
    return "该条目没有密码";
  }
  if (Error err = cb.writeText(e->Password, true)) {
    // On this path the entry does not reach the caller, so its password has to be wiped here.
    crypto::Wipe(e->Password);
    *status = 500;
    return "写入剪贴板失败: " + err.text();
  }
  *copied = std::move(*e);
  return {};
}

void apiCopy(ChannelDeps& d, const Request& r, Response& w) {
  auto body = readBody(r);
  Entry e;
  int status = 0;
  if (Error err = copyPassword(*d.vault, *d.clip, body ? idOf(*body) : 0, &e, &status))
    return fail(w, status, err.text());
  // Has to come before the wipe of e.Password, since it is handed that text. The command waits for
  // the clipboard wipe itself, while the route schedules it and goes on to reply.
  scheduleClipboardWipe(*d.clip, e.Password, d.sleep);
  crypto::Wipe(e.Password);
  logInfo("已复制条目 #%d 的密码到剪贴板", e.ID);
  ok(w, json::Map({{"clear_in", kWipeSeconds}}));
}

void apiStrength(ChannelDeps&, const Request& r, Response& w) {
  auto body = readBody(r);
  std::string pwd;
  if (!body || !isObjectOrNull(*body) || !json::Get(*body, "pwd", pwd)) return fail(w, 400, kBadJSON);
  StrengthResult res = scorePassword(pwd);
  crypto::Wipe(pwd);
  json::Value v = json::Value::object();
  v["score"] = res.score;
  v["level"] = res.level;
  v["tips"] = res.tips;
  // Sent through reply and not ok, so this answer has no "ok" field, unlike the command's.
  reply(w, 200, v);
}

void apiChangeMaster(ChannelDeps& d, const Request& r, Response& w) {
  auto body = readBody(r);
  std::string oldM, newM;
  if (!body || !isObjectOrNull(*body) || !json::Get(*body, "old", oldM) || !json::Get(*body, "new", newM))
    return fail(w, 400, kBadJSON);
  Status st = d.vault->ChangeMaster(oldM, newM);
  // Both passwords are wiped before the status is tested, so each way out below is covered.
  crypto::Wipe(oldM);
  crypto::Wipe(newM);
  // A wrong old password gets its own wording, because the request carries two passwords and the
  // message should say which one failed.
  if (st) return fail(w, st.badMaster ? 401 : 400, st.badMaster ? "旧主密码错误" : st.msg);
  logInfo("主密码已修改（库已重加密）: %s", d.vault->Path());
  refresh(d);
  ok(w, json::Map({{"message", "主密码已修改，库已重新加密"}}));
}

void apiExport(ChannelDeps& d, const Request& r, Response& w) {
  auto body = readBody(r);
  std::string dir;
  if (!body || !isObjectOrNull(*body) || !json::Get(*body, "dir", dir)) return fail(w, 400, kBadJSON);
  std::string folder(TrimSpace(dir));
  // A missing or blank dir falls back to the folder of the vault file. The file name is not chosen
  // here; the reply reports the full path from the export result.
  if (folder.empty()) folder = parentDir(d.vault->Path());
  ExportResult res = exportEntries(*d.vault, folder);
  if (!res.err.empty()) return fail(w, 400, res.err);
  logInfo("AI 已导出 %d 条条目到 %s（明文，含密码）", res.count, res.path);
  ok(w, json::Map({{"path", res.path}, {"count", res.count}}));
}

}  // namespace hx::pass
