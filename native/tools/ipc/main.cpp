// berthlark-ipc: runs one IPC call through the program's own registry without a window, as
// window `main`, and prints the reply JSON on stdout (or the failure text on stderr, exit 1).
// With --events it then prints native events as JSON lines {event, payload} until interrupted
// or until --for SECONDS have passed.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ipc/commands.hpp"
#include "secrets/libsecret/backend.hpp"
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
  std::cerr << "usage: berthlark-ipc [--events] [--for SECONDS] [COMMAND [JSON]]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool events = false;
  std::optional<double> for_secs;
  std::optional<std::string> cmd;
  std::string args = "{}";
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--events") {
      events = true;
    } else if (a == "--for" && i + 1 < argc) {
      for_secs = std::strtod(argv[++i], nullptr);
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
  ipc::Registry registry = ipc::build_registry();
  berthlark::secrets::install(registry, berthlark::secrets::libsecret_backend());

  int status = 0;
  if (cmd) {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    registry.invoke(*cmd, args, ctx, ipc::Reply(*cmd, [&](bool ok, std::string text) {
      {
        std::lock_guard lock(out_mu);
        (ok ? std::cout : std::cerr) << text << std::endl;
      }
      std::lock_guard lock(mu);
      status = ok ? 0 : 1;
      done = true;
      cv.notify_all();
    }));
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return done; });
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
