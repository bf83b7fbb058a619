#pragma once
// Links, file names and header values of the download manager, on plain
// text (no Win32), so the rules are tested on tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hx::dl {

// A parsed http(s) link. scheme is lower-cased; path is percent-decoded;
// rawPath keeps the escapes as written.
struct Url {
  std::string scheme, user, host, port, path, rawPath, rawQuery, fragment;
  bool hasQuery = false, hasFragment = false;
  // The written form: lower-case scheme, the rest as given.
  std::string String() const;
  // The host without brackets, for connecting.
  std::string Hostname() const;
  int PortOr(int def) const;
};
// Parses an absolute or relative reference; nullopt on a malformed one.
std::optional<Url> parseUrl(std::string_view text);
// ref resolved against base (a redirect's Location).
std::optional<Url> resolveRef(const Url& base, std::string_view ref);

// Percent-decoding; query form turns "+" into a blank. nullopt on a bad escape.
std::optional<std::string> unescape(std::string_view s, bool queryForm);

std::string sanitizeName(std::string_view s);
std::string inferName(const Url& u);
std::string cdFileName(std::string_view value);
int64_t parseContentRangeTotal(std::string_view value);
// The first byte of a "bytes a-b/c" value, -1 when absent or malformed.
int64_t parseContentRangeStart(std::string_view value);

// The n-th alternative of a taken file name: "a(1).zip", "a(2).zip", ...;
// a name without extension gets the number at its end; a leading dot is part
// of the stem (".bashrc(1)").
std::string numberedName(std::string_view name, int n);

// The words a person reads for a common failure code of WinHTTP (12xxx) or
// of its sockets (100xx); empty for the others, which keep the system's text
// with the code. The code itself goes to the log.
std::string plainNetError(uint32_t code);

// Whether the host is a loopback address or "localhost".
bool isLoopbackHost(std::string_view host);
// Whether NO_PROXY's list (comma-separated, "*", ".suffix", host[:port])
// exempts the host.
bool noProxyMatches(std::string_view noProxy, std::string_view host, std::string_view port);
// The proxy to use for a link: "" for none; else "host:port".
struct ProxyEnv {
  std::string http, https, noProxy;
};
std::string proxyFor(const ProxyEnv& env, const Url& u);

}  // namespace hx::dl
