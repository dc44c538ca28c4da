// berthlark-ipc: runs one IPC call through the program's own registry without a window, as
// window `main`, and prints the reply JSON on stdout (or the failure text on stderr, exit 1).
// With --events it then prints native events as JSON lines {event, payload} until interrupted
// or until --for SECONDS have passed. While the call is pending the tool's main thread runs a
// GLib main loop, the main thread of commands that need one. A debug build takes
// --test-location FILE: the scripted location service in place of this build's answers, and
// trusts the test CA in BERTHLARK_TEST_CA_FILE for the program's own https downloads.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/units.hpp"
#include "http_fetch/http_fetch.hpp"
#include "location/commands.hpp"
#include "location/scripted/scripted.hpp"
#include "secrets/linux/backend.hpp"
#include "secrets/secrets.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;

namespace {

std::mutex out_mu;

class PrintingSink : public ipc::EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    Json line;
    line["event"] = event;
    line["payload"] = payload;
    std::lock_guard lock(out_mu);
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
  }
};

[[noreturn]] void finish(int code) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(code);  // worker threads are never joined
}

int usage() {
  std::cerr << "usage: berthlark-ipc [--events] [--for SECONDS] [--test-location FILE] "
               "[COMMAND [JSON]]\n";
  return 2;
}

// The tool's main thread while a call is pending: jobs go to GLib's default context, which
// main() iterates until the answer is in.
class GlibMain final : public berthlark::location::MainThread {
 public:
  GlibMain() : id_(std::this_thread::get_id()) {}

  bool on_main_thread() const override { return std::this_thread::get_id() == id_; }

  void end() {
    std::lock_guard lock(mu_);
    ended_ = true;
  }

 protected:
  berthlark::location::Posted schedule(std::function<void()> job,
                                       std::chrono::milliseconds delay) override {
    std::lock_guard lock(mu_);
    if (ended_) return {false, "the tool's main loop has ended"};
    // Timeouts of one priority are dispatched in the order they became due.
    GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(job)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
    return {};
  }

 private:
  std::mutex mu_;
  bool ended_ = false;
  std::thread::id id_;
};

}  // namespace

int main(int argc, char** argv) {
  bool events = false;
  std::optional<double> for_secs;
  std::optional<std::string> cmd;
  std::optional<std::string> test_location;
  std::string args = "{}";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--events") {
      events = true;
    } else if (a == "--for" && i + 1 < argc) {
      for_secs = std::strtod(argv[++i], nullptr);
    } else if (a == "--test-location") {
#if defined(BERTHLARK_DEBUG_FEATURES)
      if (i + 1 >= argc) return usage();
      test_location = argv[++i];
#else
      std::cerr << "berthlark-ipc: --test-location is only available in debug builds\n";
      return 2;
#endif
    } else if (!cmd) {
      cmd = a;
    } else if (args == "{}") {
      args = a;
    } else {
      return usage();
    }
  }
  if (!cmd && !events) return usage();

  ipc::CallContext ctx;
  ctx.window = "main";
  if (events) ctx.events = std::make_shared<PrintingSink>();
  ipc::Registry registry = berthlark::app::build_registry();
  berthlark::secrets::install(registry, berthlark::secrets::libsecret_backend());
  auto main_thread = std::make_shared<GlibMain>();
#if defined(BERTHLARK_DEBUG_FEATURES)
  // The program's own https downloads trust the fixtures' CA, as the shell's http plug-in does.
  if (const char* ca = std::getenv("BERTHLARK_TEST_CA_FILE"); ca && *ca) {
    berthlark::http_fetch::set_extra_ca_file(std::string(ca));
  }
  if (test_location) {
    namespace scripted = berthlark::location::scripted;
    auto script = scripted::load(*test_location);
    if (!script) {
      std::cerr << "berthlark-ipc: " << script.error() << "\n";
      return 2;
    }
    berthlark::location::install(
        registry, {std::make_shared<scripted::Service>(script.value(), main_thread), main_thread,
                   script.value().wait_limit, script.value().open_program});
  }
#endif

  int status = 0;
  if (cmd) {
    std::atomic<bool> done{false};
    registry.invoke(*cmd, args, ctx, ipc::Reply(*cmd, [&](bool ok, std::string text) {
      {
        std::lock_guard lock(out_mu);
        (ok ? std::cout : std::cerr) << text << std::endl;
        status = ok ? 0 : 1;
      }
      done = true;
      g_main_context_wakeup(g_main_context_default());
    }));
    // A wake-up sent before the loop blocks is kept until it polls, so none is lost.
    while (!done) g_main_context_iteration(g_main_context_default(), TRUE);
    main_thread->end();
  }
  if (events) {
    if (for_secs) {
      std::this_thread::sleep_for(std::chrono::duration<double>(*for_secs));
    } else {
      for (;;) pause();  // until a signal ends the process
    }
  }
  finish(status);
}
