// Start-up: the plug-ins, the dispatcher and the set-up step go to the shell; the context is
// built on a thread of its own; then the window's loop runs until the window is closed.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "app/plugins.hpp"
#include "app/units.hpp"
#include "config/config.hpp"
#include "listener/listener.hpp"
#include "location/commands.hpp"
#include "shell/app.hpp"

#if defined(__APPLE__)
#include "location/macos/core_location.hpp"
#include "location/macos/main_queue.hpp"
#elif defined(BERTHLARK_DEBUG_FEATURES)
#include "location/scripted/scripted.hpp"
#endif

namespace {

using namespace berthlark;
namespace plugins = berthlark::app::plugins;

constexpr int kContextFailed = 101;
constexpr std::size_t kContextStack = 8 * 1024 * 1024;

[[noreturn]] void finish(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  // Nothing is joined or torn down: listener tasks and NMEA threads end with the process.
  _exit(status);
}

[[noreturn]] void fail(const std::string& line, int status) {
  std::fputs((line + "\n").c_str(), stderr);
  finish(status);
}

bool test_fault(const char* which) {
#if defined(BERTHLARK_DEBUG_FEATURES)
  const char* fault = std::getenv("BERTHLARK_TEST_FAULT");
  return fault && std::string(fault) == which;
#else
  (void)which;
  return false;
#endif
}

struct ContextBuild {
  std::optional<shell::Context> context;
  std::string error;
};

void* build_context(void* arg) {
  auto* job = static_cast<ContextBuild*>(arg);
  try {
    if (test_fault("context")) throw std::runtime_error("test fault");
    job->context = shell::build_context();
  } catch (const std::exception& e) {
    job->error = e.what();
  } catch (...) {
    job->error = "unknown failure";
  }
  return nullptr;
}

shell::Context build_context_on_thread() {
  ContextBuild job;
  pthread_attr_t attr;
  pthread_t thread;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, kContextStack);
  if (rc == 0)
    rc = test_fault("thread") ? EAGAIN : pthread_create(&thread, &attr, build_context, &job);
  if (rc != 0) fail("unable to create thread with 8MiB stack", kContextFailed);
  pthread_attr_destroy(&attr);
  pthread_join(thread, nullptr);
  if (!job.context) {
    for (char& c : job.error) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    fail("the generated application context failed during creation: " + job.error, kContextFailed);
  }
  return std::move(*job.context);
}

#if !defined(__APPLE__) && defined(BERTHLARK_DEBUG_FEATURES)
// The window's main thread for the scripted location service, bound in the set-up step; no
// call can arrive before the window exists.
class AppMainThread final : public location::MainThread {
 public:
  void bind(shell::Application& app) { app_.store(&app); }
  bool on_main_thread() const override {
    auto* app = app_.load();
    return app && app->on_main_thread();
  }

 protected:
  location::Posted schedule(std::function<void()> job, std::chrono::milliseconds delay) override {
    auto* app = app_.load();
    if (!app) return {false, "the window is not open yet"};
    if (auto refused = app->try_post(std::move(job), delay)) return {false, *refused};
    return {};
  }

 private:
  std::atomic<shell::Application*> app_{nullptr};
};
#endif

// Where this build has a location service, its bodies replace the registry's answers; `bind`
// is then called in the set-up step.
std::function<void(shell::Application&)> location_service(const shell::Options& options,
                                                          ipc::Registry& registry) {
#if defined(__APPLE__)
  (void)options;
  location::install(registry, {location::core_location_service(), location::main_queue(),
                               location::kWaitLimit, std::string(location::kOpenProgram)});
  return [](shell::Application&) {};
#elif defined(BERTHLARK_DEBUG_FEATURES)
  if (options.test_location.empty()) return [](shell::Application&) {};
  auto script = location::scripted::load(options.test_location);
  if (!script) fail("berthlark: " + script.error(), 2);
  auto main = std::make_shared<AppMainThread>();
  location::install(registry, {std::make_shared<location::scripted::Service>(script.value(), main),
                               main, script.value().wait_limit, script.value().open_program});
  return [main](shell::Application& app) { main->bind(app); };
#else
  (void)options;
  (void)registry;
  return [](shell::Application&) {};
#endif
}

std::optional<std::string> setup(shell::Application& app) {
  if (auto failure = app.register_plugin(plugins::updater(config::active_deployment()))) {
    return failure;
  }
  if (auto failure = app.register_plugin(plugins::process())) return failure;
  // Returns at once; a port that cannot be bound leaves the program without the listener.
  listener::start_webhook_server(app.events());
  return std::nullopt;
}

[[noreturn]] void run(int argc, char** argv) {
  shell::Options options;
  if (auto refused = shell::parse_options(argc, argv, options)) fail("berthlark: " + *refused, 2);

  // 1. The builder.
  shell::Builder builder;
  // 2. Plug-ins, in this order.
  for (auto make : {plugins::oauth, plugins::opener, plugins::http, plugins::notification,
                    plugins::os, plugins::secrets}) {
    if (auto failure = builder.plugin(make())) fail(*failure, 1);
  }
  // 3. The set-up step and the dispatcher.
  ipc::Registry registry = berthlark::app::build_registry();
  auto bind_location = location_service(options, registry);
  builder.setup([bind_location](shell::Application& app) {
    bind_location(app);
    return setup(app);
  });
  builder.invoke_handler(std::move(registry));
  // 4. The context, on its own thread.
  shell::Context context = build_context_on_thread();
  // 5. The application.
  std::string error;
  auto app = builder.build(std::move(context), std::move(options), error);
  if (!app) fail("berthlark: " + error, 1);
  // 6.-8. The window, the set-up step and the loop until the window is closed.
  finish(app->run());
}

}  // namespace

int main(int argc, char** argv) { run(argc, argv); }
