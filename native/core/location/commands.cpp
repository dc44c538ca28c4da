#include "location/commands.hpp"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <exception>
#include <thread>
#include <utility>

#include "ipc/failure.hpp"

extern char** environ;

namespace berthlark::location {

namespace {

// Reaps the child in the background, so that no zombie stays behind for each click.
void reap_later(pid_t pid) {
  try {
    std::thread([pid] {
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: reap it now if it has already ended; otherwise it stays a zombie
    // until the program ends.
    waitpid(pid, nullptr, WNOHANG);
  }
}

}  // namespace

std::optional<std::string> open_settings(const std::string& program) {
  std::string path = program;
  std::string url(kPrivacyPane);
  char* argv[] = {path.data(), url.data(), nullptr};
  // The child starts with no signal blocked, whatever the calling thread blocks.
  posix_spawnattr_t attr;
  if (int rc = posix_spawnattr_init(&attr); rc != 0) return std::strerror(rc);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::strerror(rc);
  reap_later(pid);
  return std::nullopt;
}

std::vector<ipc::Command> commands() {
  using enum ipc::RunPlace;
  auto answer = [](std::string_view text) {
    return [text](const ipc::Args&, const ipc::CallContext&, const ipc::Reply& reply) {
      reply.fail(std::string(text));
    };
  };
  return {
      ipc::Command{"macos_current_position", {}, Blocking, answer(kNoServiceHere)},
      ipc::Command{"open_os_location_settings", {}, Main, answer(kNoSettingsHere)},
  };
}

void install(ipc::Registry& registry, Platform platform) {
  auto locator = std::make_shared<Locator>(platform.service, platform.main, platform.wait_limit);
  registry.set_body("macos_current_position",
                    [locator](const ipc::Args&, const ipc::CallContext&, const ipc::Reply& reply) {
                      // The runtime's own description of what went wrong, not an internal error.
                      try {
                        auto fix = locator->current_position();
                        if (fix) {
                          reply.ok(fix.value());
                        } else {
                          reply.fail(fix.error());
                        }
                      } catch (const std::exception& e) {
                        reply.fail(e.what());
                      }
                    });
  registry.set_body(
      "open_os_location_settings",
      ipc::sync_body([opener = platform.opener](const ipc::Args&, const ipc::CallContext&) -> Json {
        if (auto failure = open_settings(opener)) throw ipc::Failure(*failure);
        return nullptr;
      }));
}

}  // namespace berthlark::location
