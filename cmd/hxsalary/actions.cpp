// hxsalary's one table of actions and the channel's routes read from it.
// No capability document is made from it, so the rows carry no texts.
#include "actions.h"

#include "channel.h"

namespace hx::salary {

Actions salaryActions(Engine& e) {
  auto on = [&e](void (*f)(Engine&, const http::Request&, http::Response&)) {
    return [&e, f](const http::Request& r, http::Response& w) { f(e, r, w); };
  };
  Actions t;
  Action a;

  // The hub's liveness probe.
  a = {};
  a.path = "/api/ping", a.route = on(apiPing);
  t.push_back(a);

  // One route for both methods: GET reads, POST changes the configuration.
  a = {};
  a.path = "/api/salary", a.route = on(apiSalary);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/salary/clock", a.route = on(apiSalClock);
  t.push_back(a);

  a = {};
  a.method = "POST", a.path = "/api/salary/reset", a.route = on(apiSalReset);
  t.push_back(a);
  return t;
}

void registerRoutes(http::Server& s, Engine& e) { AddRoutes(s, salaryActions(e)); }

}  // namespace hx::salary
