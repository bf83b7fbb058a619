// hx-remind's table of actions: the rows it serves, prints and documents.
#include "cmd/hx-remind/actions.h"

#include <utility>

#include "frame/http/api.h"
#include "frame/program.h"
#include "remind/schema.h"

namespace hx::remind_app {

hx::Actions remindActions(int port, const remind::RemindDeps& rd, const pet::PetDeps& pd, const remind::AiIO* io) {
  hx::Actions t;
  // The document's own row comes first. Its handler calls aiSchema, which builds this table again;
  // that does not recurse because the handler runs on a request, not while the table is built.
  hx::Action a = hx::SchemaRow(hx::kSchemaDesc);
  // The document depends on the port alone.
  a.fixed = [port](hx::http::Response& w) { hx::http::writeJSON(w, aiSchema(port)); };
  t.push_back(std::move(a));
  for (hx::Action& r : remind::remindRows(rd)) t.push_back(std::move(r));
  for (hx::Action& r : pet::petRows(pd)) t.push_back(std::move(r));
  for (hx::Action& r : remind::aiWordRows(io, remind::Edition::Remind, aiSchema)) t.push_back(std::move(r));
  return t;
}

hx::json::Value aiSchema(int port) {
  // Empty deps and no io are enough here, as the rows are built to be described and not run.
  return hx::CapabilityDoc(remind::docHead(port, kVersion), remindActions(port, {}, {}), remind::aiExamples(port), {});
}

void registerRoutes(hx::http::Server& s, int port, const ChannelDeps& d) {
  hx::AddRoutes(s, remindActions(port, d.remind, d.pet));
}

int aiMainWith(const std::vector<std::string>& args, const remind::AiIO& io) {
  // The rows hold the address of io, so io must outlive the dispatch; aiMain keeps its own in a
  // local until the call returns.
  return remind::dispatchAi(remindActions(hx::ids::hxRemind.defaultPort, {}, {}, &io), args, io);
}

int aiMain(const std::vector<std::string>& args) {
  const remind::AiIO io = remind::liveAiIO();
  return aiMainWith(args, io);
}

}  // namespace hx::remind_app
