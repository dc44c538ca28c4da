#include "app/plugins.hpp"

#include <cstdlib>
#include <memory>
#include <string>

#include "http_fetch/http_fetch.hpp"
#include "notification/notification.hpp"
#include "oauth/capture.hpp"
#include "opener/opener.hpp"
#include "os/os.hpp"
#include "process/process.hpp"
#include "process/relaunch.hpp"
#include "secrets/secrets.hpp"
#include "updater/updater.hpp"

#if defined(__APPLE__)
#include "notification/macos/notification_center.hpp"
#include "opener/macos/workspace.hpp"
#include "secrets/macos/keychain_backend.hpp"
#include "updater/macos/install.hpp"
#else
#include "notification/linux/backend.hpp"
#include "opener/linux/backend.hpp"
#include "secrets/linux/backend.hpp"
#include "updater/linux/install.hpp"
#endif

namespace berthlark::app::plugins {

namespace {

using shell::plugins::Host;

std::shared_ptr<berthlark::notification::Notifier> system_notifier() {
#if defined(__APPLE__)
  return berthlark::notification::notification_center();
#else
  return berthlark::notification::libnotify_notifier();
#endif
}

std::shared_ptr<berthlark::opener::Launcher> system_launcher() {
#if defined(__APPLE__)
  return berthlark::opener::workspace_launcher();
#else
  return berthlark::opener::gio_launcher();
#endif
}

std::shared_ptr<berthlark::secrets::SecretBackend> system_keyring() {
#if defined(__APPLE__)
  return berthlark::secrets::keychain_backend();
#else
  return berthlark::secrets::libsecret_backend();
#endif
}

}  // namespace

// No start-up check: the port is bound per sign-in, and a port that is taken is that call's
// failure, not the program's.
Plugin oauth() {
  Plugin p;
  p.group = std::string(berthlark::oauth::kGroup);
  p.commands = berthlark::oauth::commands(std::make_shared<berthlark::oauth::Capture>());
  return p;
}

Plugin opener() {
  Plugin p;
  p.group = "opener";
  auto launcher = system_launcher();
  p.commands.push_back(berthlark::opener::open_command(launcher));
  // The page's new-window requests take the same road; whatever fails the check is dropped.
  p.attach = [launcher](Host& host) {
    host.on_new_window(
        [launcher](const std::string& url) { berthlark::opener::open_new_window(*launcher, url); });
  };
  return p;
}

Plugin http() {
  Plugin p;
  p.group = "http";
  p.commands = http_fetch::commands();
  p.attach = [](Host& host) {
#if defined(BERTHLARK_DEBUG_FEATURES)
    // Test fixtures bring their own CA; a release build trusts the system store alone.
    if (const char* ca = std::getenv("BERTHLARK_TEST_CA_FILE"); ca && *ca) {
      http_fetch::set_extra_ca_file(std::string(ca));
    }
#endif
    // A reload ends the page that made the requests.
    host.on_page_load([] { http_fetch::cancel_all(); });
  };
  return p;
}

Plugin notification() {
  Plugin p;
  p.group = "notification";
  p.commands = berthlark::notification::commands(system_notifier());
  return p;
}

// Only `arch` is a command: the permission table refuses every other OS query.
Plugin os() {
  Plugin p;
  p.group = "os";
  p.commands = berthlark::os::commands();
  p.check = berthlark::os::check;
  return p;
}

// No start-up check: a keyring that cannot be reached is reported by each call, and the page
// then keeps its secrets in memory for the run.
Plugin secrets() {
  Plugin p;
  p.group = std::string(berthlark::secrets::kGroup);
  p.commands = berthlark::secrets::commands(system_keyring());
  return p;
}

// The package replaces the running executable, found afresh at install time (a restart
// runs the new one from the same path).
Plugin updater(const config::Deployment& deployment) {
  Plugin p;
  p.group = "updater";
  auto options = berthlark::updater::options_for(deployment);
  options.install = [](std::string_view package) -> std::optional<std::string> {
    std::string error;
    auto image = berthlark::process::current_image(error);
    if (!image) return "The update could not be installed: " + error;
#if defined(__APPLE__)
    return berthlark::updater::macos_install::replace_bundle(image->exe, package);
#else
    return berthlark::updater::linux_install::replace_executable(image->exe, package);
#endif
  };
  p.commands = berthlark::updater::commands(std::move(options));
  return p;
}

Plugin process() {
  Plugin p;
  p.group = "process";
  // Set once the plug-in is attached; the commands cannot run before.
  auto exit = std::make_shared<berthlark::process::Exit>();
  p.commands = berthlark::process::commands(exit);
  p.check = berthlark::process::check;
  p.attach = [exit](Host& host) { *exit = [&host](int status) { host.exit(status); }; };
  return p;
}

}  // namespace berthlark::app::plugins
