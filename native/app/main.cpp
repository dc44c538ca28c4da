// Start-up: the plug-ins, the dispatcher and the set-up step go to the shell; the context is
// built on a thread of its own; then the window's loop runs until the window is closed.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "config/config.hpp"
#include "ipc/commands.hpp"
#include "listener/listener.hpp"
#include "shell/app.hpp"
#include "shell/plugins/slots.hpp"

namespace {

using namespace berthlark;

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

std::optional<std::string> setup(shell::Application& app) {
  if (auto failure = app.register_plugin(shell::plugins::updater(config::active_deployment()))) {
    return failure;
  }
  if (auto failure = app.register_plugin(shell::plugins::process())) return failure;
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
  for (auto make : {shell::plugins::oauth, shell::plugins::opener, shell::plugins::http,
                    shell::plugins::notification, shell::plugins::os, shell::plugins::secrets}) {
    if (auto failure = builder.plugin(make())) fail(*failure, 1);
  }
  // 3. The set-up step and the dispatcher.
  builder.setup(setup);
  builder.invoke_handler(ipc::build_registry());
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
