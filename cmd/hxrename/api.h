#pragma once
// hxrename's faces for scripts and agents: the control channel's routes, the
// capability document and the `ai` machine commands over the engine of
// rules.h and fsops.h. No window here.
#include <string>
#include <vector>

#include "frame/http.h"
#include "frame/json.h"

namespace hx::ren {

inline constexpr char kVersion[] = "2.0.0";
inline constexpr char kAppName[] = "禾岫重命名";

json::Value renameSchema(int port);
// The text as a decimal integer above 0, else def.
int aiPortText(std::string_view text, int def);

void registerRoutes(http::Server& s, int port);

// The words after `ai`; returns the exit code.
int aiMain(const std::vector<std::string>& args);

}  // namespace hx::ren
