/*
 * Decides which URLs the web view may load by comparing them with the app origin and a list of
 * policy sources. may_navigate tries the app origin first and then each source through
 * matches_source, which splits both texts and compares scheme, host and effective port. Comparison
 * is by exact, case-sensitive text.
 */
#include "shell/navigation.hpp"

#include "shell/bridge.hpp"

namespace berthlark::shell {

namespace {

// The fields are views into the text passed to split, so that text must outlive them.
struct Origin {
  std::string_view scheme;
  std::string_view host;
  std::string_view port;  // empty for the scheme's default
};

// "https://host:port/path" -> its parts; false for anything without "scheme://host".
bool split(std::string_view url, Origin& out) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return false;
  out.scheme = url.substr(0, colon);
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return false;
  auto port = authority.rfind(':');
  // A bracketed IPv6 authority contains colons of its own, so it stays whole in host.
  if (port != std::string_view::npos && authority.find(']') == std::string_view::npos) {
    out.host = authority.substr(0, port);
    out.port = authority.substr(port + 1);
  } else {
    out.host = authority;
    out.port = {};
  }
  return !out.host.empty();
}

std::string_view default_port(std::string_view scheme) {
  if (scheme == "https" || scheme == "wss") return "443";
  if (scheme == "http" || scheme == "ws") return "80";
  return {};
}

}  // namespace

bool matches_source(std::string_view url, std::string_view source) {
  if (source.empty() || source.front() == '\'') return false;
  if (source.back() == ':' && source.find('/') == std::string_view::npos) {
    return url.starts_with(source);
  }
  Origin want;
  Origin got;
  if (!split(source, want) || !split(url, got)) return false;
  if (want.scheme != got.scheme) return false;
  if (want.host.starts_with("*.")) {
    // Keeping the dot admits "a.example.com" but neither "example.com" nor "badexample.com".
    std::string_view suffix = want.host.substr(1);  // ".example.com"
    if (got.host.size() <= suffix.size() || !got.host.ends_with(suffix)) return false;
  } else if (want.host != got.host) {
    return false;
  }
  std::string_view want_port = want.port.empty() ? default_port(want.scheme) : want.port;
  std::string_view got_port = got.port.empty() ? default_port(got.scheme) : got.port;
  return want_port == got_port;
}

bool NavigationRule::may_navigate(std::string_view url) const {
  if (same_origin(url, app_origin) || url == "about:blank" || url == "about:srcdoc") return true;
  for (const auto& source : frame_sources) {
    if (matches_source(url, source)) return true;
  }
  return false;
}

}  // namespace berthlark::shell
