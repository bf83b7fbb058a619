#pragma once
// The current user's WinINet proxy values, and the switch that points them at
// the local proxy while keeping what the user had, to give it back later.
#include <string>

#include "frame/error.h"

namespace hx::vpn {

Error regAdd(const std::string& name, const std::string& value, const std::string& type);
bool regQuery(const std::string& name, std::string* out);
Error sysProxyEnable(int port, const std::string& bypass);
Error sysProxyDisable();

// The user's three values are kept in keptPath (once, by the first switch
// of a run) before the proxy is pointed at 127.0.0.1:port.
Error switchOnKeeping(const std::string& keptPath, int port, const std::string& bypass);
// Gives the kept values back when the registry still points at the address
// this run (or a run that died) wrote, then forgets them. ownerGoneOnly: only
// when the process that kept them is no longer running (start-up). True when
// it wrote the registry.
[[nodiscard]] bool restoreKept(const std::string& keptPath, bool ownerGoneOnly, std::string* err);
// The file beside the configuration that keeps the user's values.
std::string keptPathFor(const std::string& configPath);

}  // namespace hx::vpn
