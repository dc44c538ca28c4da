/*
 * Offers a Notifier as three commands and prepares body text for the server that will display it.
 * The command closures share ownership of the notifier, so it lives as long as any of them. A
 * backend calls plain_body with the capabilities it has just read, while the commands pass title
 * and body on unchanged.
 */
#include "notification/notification.hpp"

#include <algorithm>

#include "config/config.hpp"
#include "ipc/failure.hpp"
#include "text/html.hpp"

namespace berthlark::notification {

std::string escape_markup(std::string_view text) { return text::escape_html(text, false); }

std::string plain_body(std::string_view body, const std::vector<std::string>& caps) {
  bool markup = std::find(caps.begin(), caps.end(), "body-markup") != caps.end();
  // With the capability, "R&D" is sent as "R&amp;D" and displays as typed; without it, escaping
  // would put the entity itself on screen.
  return markup ? escape_markup(body) : std::string(body);
}

std::vector<ipc::Command> commands(std::shared_ptr<Notifier> notifier) {
  using enum ipc::RunPlace;
  std::vector<ipc::Command> out;
  out.push_back({"is_permission_granted",
                 {},
                 Blocking,
                 ipc::sync_body([notifier](const ipc::Args&, const ipc::CallContext&) {
                   return Json(notifier->permission_granted());
                 })});
  out.push_back({"request_permission",
                 {},
                 Blocking,
                 ipc::sync_body([notifier](const ipc::Args&, const ipc::CallContext&) {
                   return Json(notifier->request_permission() ? "granted" : "denied");
                 })});
  out.push_back({"notify",
                 {{"title", ipc::ArgType::Text, true}, {"body", ipc::ArgType::Text, true}},
                 Blocking,
                 ipc::sync_body([notifier](const ipc::Args& a, const ipc::CallContext&) -> Json {
                   // An empty optional means shown; a value is the reason, which becomes the
                   // command's failure.
                   if (auto failure = notifier->show(config::app_config().product_name,
                                                     a.text("title"), a.text("body"))) {
                     throw ipc::Failure("plugin:notification|notify: " + *failure);
                   }
                   return nullptr;
                 })});
  return out;
}

}  // namespace berthlark::notification
