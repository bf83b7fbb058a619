#pragma once
// Routing rules: the built-in whitelist, the custom rules as typed by the
// user, and which hosts they send through the tunnel.
#include <string>
#include <string_view>
#include <vector>

namespace hx::vpn {

const std::vector<std::string>& builtinRules();
std::vector<std::string> normalizeRules(const std::vector<std::string>& in);
bool hostMatch(std::string_view host, std::string_view rule);
// Against the built-in list and then the custom rules given.
bool matchWhitelist(std::string_view host, const std::vector<std::string>& custom);

}  // namespace hx::vpn
