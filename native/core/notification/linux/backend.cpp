// Kept out of berthlark_core: it brings GLib and libnotify, which only the program links.
#include "notification/linux/backend.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <string>
#include <vector>

namespace berthlark::notification {

namespace {

// Neither permission method prompts or remembers an answer: each sends a fresh query, so the
// result follows a notification server that starts or stops while the program runs.
class Libnotify final : public Notifier {
 public:
  bool permission_granted() override { return server_answers(); }
  bool request_permission() override { return server_answers(); }

  std::optional<std::string> show(const std::string& app, const std::string& title,
                                  const std::string& body) override {
    std::lock_guard lock(mu_);
    start(app);
    std::vector<std::string> caps;
    // The caller owns the list and its strings, so they are copied into `caps` before both are
    // freed. With no capabilities listed, the body goes out unescaped.
    GList* list = notify_get_server_caps();
    for (GList* c = list; c; c = c->next) caps.emplace_back(static_cast<const char*>(c->data));
    g_list_free_full(list, g_free);
    std::string text = plain_body(body, caps);
    NotifyNotification* n = notify_notification_new(title.c_str(), text.c_str(), nullptr);
    notify_notification_set_app_name(n, app.c_str());
    GError* error = nullptr;
    bool shown = notify_notification_show(n, &error);
    // Gives up only this reference; the error is a separate object and can still be read below.
    g_object_unref(n);
    if (shown) return std::nullopt;
    std::string reason = error ? error->message : "the notification server did not take it";
    g_clear_error(&error);
    return reason;
  }

 private:
  // libnotify keeps process-wide state without locks: every call goes through `mu_`.
  void start(const std::string& app) {
    // Only the first caller's name reaches notify_init, and that may be server_answers' fixed one;
    // `show` therefore sets the name on each notification too. Call with `mu_` held.
    if (!notify_is_initted()) notify_init(app.c_str());
  }

  bool server_answers() {
    std::lock_guard lock(mu_);
    start("Berthlark");
    char *name = nullptr, *vendor = nullptr, *version = nullptr, *spec = nullptr;
    bool ok = notify_get_server_info(&name, &vendor, &version, &spec);
    g_free(name);
    g_free(vendor);
    g_free(version);
    g_free(spec);
    return ok;
  }

  std::mutex mu_;
};

}  // namespace

std::shared_ptr<Notifier> libnotify_notifier() { return std::make_shared<Libnotify>(); }

}  // namespace berthlark::notification
