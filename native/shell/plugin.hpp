#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ipc/events.hpp"
#include "ipc/registry.hpp"

namespace berthlark::shell::plugins {

// What a plug-in may reach of the running shell. Everything here is called on the main thread
// except `post` and the event sink, which any thread may use.
class Host {
 public:
  virtual ~Host() = default;
  virtual ipc::EventSinkPtr events() = 0;
  virtual void post(std::function<void()> fn) = 0;
  // The page's new-window requests (target="_blank", window.open). The shell refuses them as
  // views either way; a handler may act on the URL (hand it to the system opener).
  virtual void on_new_window(std::function<void(const std::string& url)> handler) = 0;
  // Each start of a main-frame load (a reload drops the page's pending work).
  virtual void on_page_load(std::function<void()> handler) = 0;
  // Flushes and ends the process with `status`.
  [[noreturn]] virtual void exit(int status) = 0;
};

// A plug-in: a group of commands named "plugin:<group>|<command>". Each command carries its
// argument table and run-place and is decoded and run by the registry, behind the permission
// table, like any other command.
struct Plugin {
  std::string group;
  std::vector<ipc::Command> commands;  // names without the "plugin:<group>|" prefix
  // Runs when the plug-in is registered; a text is the reason it cannot work.
  std::function<std::optional<std::string>()> check;
  // Runs once the shell is built (at once for a plug-in registered in the set-up step).
  std::function<void(Host&)> attach;
};

// Runs the plug-in's check (and, in debug builds, the fault seam BERTHLARK_TEST_FAULT=
// "plugin:<group>"). Returns the start-up failure line "plug-in <group> failed: <reason>".
std::optional<std::string> check(const Plugin& plugin);

// Adds the plug-in's commands to `registry` under their full names.
void add_commands(ipc::Registry& registry, const Plugin& plugin);

}  // namespace berthlark::shell::plugins
