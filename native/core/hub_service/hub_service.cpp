/*
 * Builds the hub service's commands on top of a platform Backend and works out the status they
 * report. A status call gathers three facts through probe(), two from the backend and one from a
 * connection to the hub's port, and compose_status turns them into JSON. Each other command runs
 * one backend step through step_body, which throws a returned failure text as ipc::Failure and
 * otherwise answers with a success text. The commands share ownership of the backend.
 */
#include "hub_service/hub_service.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <utility>

#include "ipc/failure.hpp"

namespace berthlark::hub_service {

namespace {

using Clock = std::chrono::steady_clock;

// A main-thread body: the backend's step, then its success text; a failure is the step's text.
ipc::Body step_body(std::shared_ptr<Backend> backend,
                    std::function<Done(Backend&, const ipc::Args&)> step,
                    std::function<std::string(const ipc::Args&)> success) {
  return ipc::sync_body(
      [backend = std::move(backend), step = std::move(step), success = std::move(success)](
          const ipc::Args& args, const ipc::CallContext&) -> Json {
        // The optional's presence decides, so a step that returns an empty string has still
        // failed.
        if (auto failure = step(*backend, args)) throw ipc::Failure(*failure);
        return success(args);
      });
}

}  // namespace

std::string start_blocked(const Probes& probes, const Texts& texts) {
  // Checked first, as auto_start means nothing without an installed service.
  if (!probes.installed) return std::string(kNotInstalled);
  if (!probes.auto_start) return std::string(texts.start_blocked_off);
  return {};
}

Json compose_status(const Probes& probes, const Texts& texts) {
  Json status = Json::object();
  status["supported"] = true;
  status["installed"] = probes.installed;
  status["running"] = probes.running;
  status["auto_start"] = probes.installed && probes.auto_start;
  status["auto_start_note"] = std::string(texts.auto_start_note);
  status["auto_start_off_blocked"] =
      probes.running ? std::string(texts.auto_start_off_blocked) : std::string();
  status["start_blocked"] = start_blocked(probes, texts);
  // Blank when nothing is installed and also when the hub answers; installed but silent is the one
  // case that gets a text.
  status["detail"] = probes.installed && !probes.running ? std::string(kNotAnswering) : "";
  status["admin_prompt"] = texts.admin_prompt;
  return status;
}

bool port_answers(std::uint16_t port, std::chrono::milliseconds window) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool open = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0) {
    open = true;
  } else if (errno == EINPROGRESS) {
    // The connection is still being made. poll waits for the socket to become writable, which
    // happens on success and on refusal alike, so SO_ERROR has to tell them apart.
    const auto deadline = Clock::now() + window;
    for (;;) {
      // Worked out anew on each pass, so that interrupted polls do not stretch the window: a
      // signal after 150 of 400 ms leaves 250.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd, POLLOUT, 0};
      int ready = ::poll(&p, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready > 0) {
        int err = 0;
        socklen_t len = sizeof err;
        open = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
      }
      break;
    }
  }
  ::close(fd);
  return open;
}

Probes probe(Backend& backend) {
  Probes p;
  p.installed = backend.installed();
  p.running = port_answers();
  // The && keeps the backend from being asked about a service that is not installed, as Backend's
  // contract requires.
  p.auto_start = p.installed && backend.auto_start();
  return p;
}

std::vector<ipc::Command> commands(std::shared_ptr<Backend> backend) {
  using enum ipc::RunPlace;
  // The commands without arguments: one step of the backend and a fixed text.
  auto action = [&backend](const char* name, Done (Backend::*step)(), std::string_view text) {
    // The text is kept as a view, so its characters must outlive the commands. step_body takes its
    // own copy of the backend pointer, so the reference captured here is used just while
    // commands() runs.
    return ipc::Command{name,
                        {},
                        Main,
                        step_body(
                            backend, [step](Backend& b, const ipc::Args&) { return (b.*step)(); },
                            [text](const ipc::Args&) { return std::string(text); })};
  };
  std::vector<ipc::Command> out;
  out.push_back({"hub_service_status",
                 {},
                 Main,
                 ipc::sync_body([backend](const ipc::Args&, const ipc::CallContext&) -> Json {
                   return compose_status(probe(*backend), backend->texts());
                 })});
  out.push_back(action("hub_service_install", &Backend::install, backend->texts().installed));
  out.push_back(action("hub_service_start", &Backend::start, kStarted));
  out.push_back(action("hub_service_stop", &Backend::stop, kStopped));
  out.push_back(action("hub_service_remove", &Backend::remove, kRemoved));
  out.push_back(
      {"hub_service_set_auto_start",
       {{"enabled", ipc::ArgType::Bool, true}},
       Main,
       step_body(
           backend,
           [](Backend& b, const ipc::Args& a) { return b.set_auto_start(a.boolean("enabled")); },
           [](const ipc::Args& a) {
             return std::string(a.boolean("enabled") ? kAutoStartOn : kAutoStartOff);
           })});
  return out;
}

}  // namespace berthlark::hub_service
