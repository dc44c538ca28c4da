/*
 * Checks a link's scheme and shape before a Launcher gets it. Both the `open` command and
 * new-window requests go through is_openable, since the GIO launcher checks nothing itself; the
 * command throws on refusal or failure, a new window drops both silently.
 */
#include "opener/opener.hpp"

#include <algorithm>
#include <cctype>

#include "ipc/failure.hpp"
#include "text/ascii.hpp"

namespace berthlark::opener {

namespace {

bool iprefix(std::string_view s, std::string_view prefix) { return text::istarts_with(s, prefix); }

// The host of "//authority..." after the scheme: no user part, no port.
bool has_host(std::string_view rest) {
  if (!rest.starts_with("//")) return false;
  rest.remove_prefix(2);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  // The last '@' ends the user part: "a@b@c" leaves "c".
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.starts_with("[")) {
    auto close = authority.find(']');
    // "[]" closes at index 1 and is refused; "[::1]" closes at 4.
    return close != std::string_view::npos && close > 1;
  }
  // ":8080" leaves an empty host, so a port alone is refused.
  std::string_view host = authority.substr(0, authority.find(':'));
  return !host.empty();
}

}  // namespace

bool is_openable(std::string_view url) {
  if (std::any_of(url.begin(), url.end(), [](char c) {
        // Where char is signed, UTF-8 bytes would be negative and count as control characters
        // without this cast.
        auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7F;
      })) {
    return false;
  }
  if (iprefix(url, "https:")) return has_host(url.substr(6));
  if (iprefix(url, "http:")) return has_host(url.substr(5));
  // "mailto:" is 7 characters, so something must follow it.
  if (iprefix(url, "mailto:")) return url.size() > 7;
  return false;
}

ipc::Command open_command(std::shared_ptr<Launcher> launcher) {
  return ipc::Command{
      "open",
      {{"path", ipc::ArgType::Text, true}, {"with", ipc::ArgType::Text, false}},
      ipc::RunPlace::Main,
      ipc::sync_body([launcher](const ipc::Args& a, const ipc::CallContext&) -> Json {
        if (a.has("with")) throw ipc::Failure(std::string(kNoProgramChoice));
        std::string path = a.text("path");
        if (!is_openable(path)) throw ipc::Failure(std::string(kLinksOnly));
        if (auto failure = launcher->launch(path)) {
          throw ipc::Failure("plugin:opener|open: " + *failure);
        }
        return nullptr;
      })};
}

void open_new_window(Launcher& launcher, const std::string& url) {
  if (is_openable(url)) launcher.launch(url);
}

}  // namespace berthlark::opener
