/*
 * Decides whether a host name belongs to a fixed list of domains or to the custom rules the caller
 * passes in. matchWhitelist cleans the host, then tries it with hostMatch against the built-in
 * rules first and the custom ones after, stopping at the first hit. hostMatch compares bytes and
 * folds no case, so both sides must already be lowercase; normalizeRules brings typed rules into
 * that form.
 */
#include "rules.h"

#include "frame/text.h"

namespace hx::vpn {

// Built on the first call and kept until the process ends, so the reference stays valid. Entries
// skip normalizeRules and must be written lowercase, with no port or trailing dot.
const std::vector<std::string>& builtinRules() {
  static const std::vector<std::string> list = {
      // search, its mail, video and static content
      "google.com",
      "googleapis.com",
      "gstatic.com",
      "googleusercontent.com",
      "googlevideo.com",
      "gmail.com",
      "youtube.com",
      "ytimg.com",
      "ggpht.com",
      "bing.com",
      "duckduckgo.com",
      // AI assistants
      "openai.com",
      "chatgpt.com",
      "oaistatic.com",
      "anthropic.com",
      "claude.ai",
      "gemini.google.com",
      "perplexity.ai",
      "poe.com",
      "mistral.ai",
      "x.ai",
      // code hosting, registries, model hubs
      "github.com",
      "githubusercontent.com",
      "githubassets.com",
      "github.io",
      "gitlab.com",
      "bitbucket.org",
      "docker.com",
      "docker.io",
      "gcr.io",
      "ghcr.io",
      "quay.io",
      "npmjs.com",
      "npmjs.org",
      "pypi.org",
      "pythonhosted.org",
      "crates.io",
      "rubygems.org",
      "golang.org",
      "huggingface.co",
      // social networks, messaging, forums
      "twitter.com",
      "x.com",
      "twimg.com",
      "facebook.com",
      "fbcdn.net",
      "instagram.com",
      "whatsapp.com",
      "telegram.org",
      "t.me",
      "discord.com",
      "discord.gg",
      "reddit.com",
      "redditmedia.com",
      "quora.com",
      "stackoverflow.com",
      "medium.com",
      // encyclopedias, news, web archive
      "wikipedia.org",
      "wikimedia.org",
      "nytimes.com",
      "bbc.com",
      "reuters.com",
      "archive.org",
      // images, art, video, live streaming
      "pinterest.com",
      "flickr.com",
      "deviantart.com",
      "pixiv.net",
      "vimeo.com",
      "twitch.tv",
      // note-taking
      "notion.so",
      "evernote.com",
      // content delivery, static-site and cloud hosting
      "cloudflare.com",
      "cloudfront.net",
      "akamaized.net",
      "fastly.net",
      "jsdelivr.net",
      "vercel.app",
      "netlify.app",
      "herokuapp.com",
  };
  return list;
}

std::vector<std::string> normalizeRules(const std::vector<std::string>& in) {
  std::vector<std::string> out;
  for (const std::string& raw : in) {
    std::string r = ToLowerASCII(TrimSpace(raw));
    if (r.empty()) continue;
    if (r.back() == '.') r.pop_back();
    // Cuts a port: "example.com:443" becomes "example.com". A "]" after the last colon means the
    // colon is inside an IPv6 literal, so "[::1]" stays whole.
    size_t c = r.rfind(':');
    if (c != std::string::npos && r.find(']', c) == std::string::npos) r.resize(c);
    // Input such as "." or ":443" becomes empty only at this point.
    if (r.empty()) continue;
    bool seen = false;
    for (const std::string& k : out) seen = seen || k == r;
    if (!seen) out.push_back(r);
  }
  return out;
}

bool hostMatch(std::string_view host, std::string_view rule) {
  if (rule.find_first_of("*?") != std::string_view::npos) return false;
  if (host == rule) return true;
  if (host.size() == rule.size() + 4 && host.substr(0, 4) == "www." && host.substr(4) == rule) return true;
  // The dot keeps the match on a label boundary: for rule "x.com", "api.x.com" passes, but
  // "netflix.com" has "i" there and fails. The size test comes first so the index cannot wrap
  // below zero.
  return host.size() > rule.size() && host.substr(host.size() - rule.size()) == rule &&
         host[host.size() - rule.size() - 1] == '.';
}

bool matchWhitelist(std::string_view hostIn, const std::vector<std::string>& custom) {
  std::string host(hostIn);
  if (!host.empty() && host.back() == '.') host.pop_back();
  host = ToLowerASCII(host);
  if (host.empty()) return false;
  bool onlyDigitsDots = true;
  for (char c : host) {
    if (c == ':') return false;  // an IPv6 literal: a colon before any letter
    if (!((c >= '0' && c <= '9') || c == '.')) {
      onlyDigitsDots = false;
      break;
    }
  }
  if (onlyDigitsDots) return false;
  for (const std::string& r : builtinRules())
    if (hostMatch(host, r)) return true;
  for (const std::string& r : custom)
    if (hostMatch(host, r)) return true;
  return false;
}

}  // namespace hx::vpn
