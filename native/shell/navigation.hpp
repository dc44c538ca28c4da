#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace berthlark::shell {

// Where the web view may navigate. The main frame stays on the app origin; frames may also
// load what the policy's frame-src lists. The navigation decision cannot tell the two apart,
// so it admits frame-src targets and the shell refuses a main-frame response from anywhere
// but the app origin.
struct NavigationRule {
  std::string app_origin;
  std::vector<std::string> frame_sources;  // frame-src of the policy, 'self' included

  bool may_navigate(std::string_view url) const;
};

// True when `url` matches one content-security-policy source expression: a scheme ("https:"),
// or scheme://host[:port] where the host may begin with "*." for any subdomain. Keywords
// ('self', 'none', hashes) match nothing here.
bool matches_source(std::string_view url, std::string_view source);

}  // namespace berthlark::shell
