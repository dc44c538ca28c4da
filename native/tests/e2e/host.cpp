// The in-shell test host, never shipped: the real shell, bridge and registry, plus a
// test-only command that emits native events from a worker thread.
//
//   berthlark-e2e-host [--e2e FILE [--e2e-args JSON]]   the shell with the test command
//   berthlark-e2e-host --print-policy                   the policy the shell serves
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/units.hpp"
#include "ipc/failure.hpp"
#include "shell/app.hpp"

namespace {

using namespace berthlark;

// e2e_emit {events: JSON text of [{event, payload}, ...]}: answers null at once, then a
// worker thread emits the events in order, the way the listener and NMEA threads do.
ipc::Command emit_command() {
  return ipc::Command{
      "e2e_emit",
      {{"events", ipc::ArgType::Text, true}},
      ipc::RunPlace::Main,
      ipc::sync_body([](const ipc::Args& args, const ipc::CallContext& ctx) -> Json {
        Json events = Json::parse(args.text("events"), nullptr, false);
        if (!events.is_array()) throw ipc::Failure("e2e_emit: events must be a JSON array");
        for (const auto& e : events) {
          if (!e.is_object() || !e.contains("event") || !e["event"].is_string()) {
            throw ipc::Failure("e2e_emit: each event needs a name");
          }
        }
        std::thread([sink = ctx.events, events = std::move(events)] {
          for (const auto& e : events)
            sink->emit(e["event"].get<std::string>(), e.value("payload", Json()));
        }).detach();
        return nullptr;
      })};
}

int run(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--print-policy") {
    std::puts(shell::build_context().policy.c_str());
    return 0;
  }
  shell::Options options;
  if (auto refused = shell::parse_options(argc, argv, options)) {
    std::fprintf(stderr, "berthlark-e2e-host: %s\n", refused->c_str());
    return 2;
  }
  shell::Builder builder;
  ipc::Registry registry = berthlark::app::build_registry();
  registry.add(emit_command());
  builder.invoke_handler(std::move(registry));
  std::string error;
  auto app = builder.build(shell::build_context(), std::move(options), error);
  if (!app) {
    std::fprintf(stderr, "berthlark-e2e-host: %s\n", error.c_str());
    return 1;
  }
  return app->run();
}

}  // namespace

int main(int argc, char** argv) {
  int status = run(argc, argv);
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}
