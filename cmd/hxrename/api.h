#pragma once
// hxrename's faces for scripts and agents: the control channel's handlers
// and the `ai` machine commands over the engine of rules.h and fsops.h (the
// table of actions reading them is actions.h). No window here.
#include <string>
#include <vector>

#include "frame/http/http.h"
#include "frame/json.h"

namespace hx::ren {

inline constexpr char kVersion[] = "2.0.0";
inline constexpr char kAppName[] = "禾岫重命名";

// The text as a decimal integer above 0, else def.
int aiPortText(std::string_view text, int def);

// The channel's handlers, one per route of the table.
void rootRoute(const http::Request& r, http::Response& w);
void listRoute(const http::Request& r, http::Response& w);
void previewRoute(const http::Request& r, http::Response& w);
void applyRoute(const http::Request& r, http::Response& w);
void historyRoute(const http::Request& r, http::Response& w);
void undoRoute(const http::Request& r, http::Response& w);
// The capability document as the channel's reply.
void schemaReply(http::Response& w, const json::Value& doc);

// The machine commands, each given the words after its own; each returns the
// exit code.
int aiList(const std::vector<std::string>& rest);
int aiPreview(const std::vector<std::string>& rest);
int aiApply(const std::vector<std::string>& rest);
int aiHistory(const std::vector<std::string>& rest);

}  // namespace hx::ren
