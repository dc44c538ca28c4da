#pragma once
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/registry.hpp"

// Desktop notifications. Bodies carry device names from the LAN, so they always read as plain
// text, whatever the notification server would make of markup.
namespace berthlark::notification {

// The platform's notification service, one per platform.
class Notifier {
 public:
  virtual ~Notifier() = default;
  // Whether notifications would reach the user now.
  virtual bool permission_granted() = 0;
  // Asks for permission where the platform asks the user; true when granted.
  virtual bool request_permission() = 0;
  // Shows one notification from `app`; the text is why it could not be shown.
  virtual std::optional<std::string> show(const std::string& app, const std::string& title,
                                          const std::string& body) = 0;
};

// `text` with &, < and > written as entities, for a server that reads body markup.
std::string escape_markup(std::string_view text);

// The body to hand a server with capabilities `caps`: escaped when the server renders markup
// ("body-markup"), unchanged otherwise.
std::string plain_body(std::string_view body, const std::vector<std::string>& caps);

// is_permission_granted, request_permission and notify {title, body} (named without the
// plug-in prefix), on the blocking pool: the platform services may wait on their bus.
std::vector<ipc::Command> commands(std::shared_ptr<Notifier> notifier);

}  // namespace berthlark::notification
