#pragma once
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/args.hpp"
#include "ipc/events.hpp"
#include "ipc/reply.hpp"

namespace berthlark::ipc {

enum class RunPlace {
  Main,      // inside the dispatch, on the caller's (main) thread
  Task,      // a task on the async runtime's workers
  Blocking,  // a task whose body waits on the blocking pool
};

// What a body may use besides its arguments.
struct CallContext {
  std::string window = "main";
  EventSinkPtr events;  // the application handle; may be null in headless tools
};

// A body answers through `reply` exactly once (the guard covers a body that forgets). A body
// that throws Failure answers with its text; any other exception is an internal error.
using Body = std::function<void(const Args&, const CallContext&, const Reply&)>;

// Wraps a body that computes its value synchronously.
Body sync_body(std::function<Json(const Args&, const CallContext&)> fn);

// A command's own admission check, run on the raw arguments before they are decoded (after
// the permission table for plug-in commands): a text is the call's refusal.
using Admission = std::function<std::optional<std::string>(const Json& args)>;

struct Command {
  std::string name;
  std::vector<ArgSpec> args;
  RunPlace place;
  Body body;
  Admission admit = {};
};

class Registry {
 public:
  // Program commands: exact, case-sensitive names.
  void add(Command cmd);
  // Replaces the body of an existing command (units install theirs over "not built yet").
  void set_body(const std::string& name, Body body);
  // A plug-in command under its full name "plugin:<group>|<command>": decoded and run like a
  // program command, but only after the permission check.
  void add_plugin(Command cmd);
  // The window-`main` grants; a plug-in command outside them is refused.
  void set_grants(std::vector<std::string> grants);

  // Handles one call. `args_json` is the JSON text of the arguments. Every outcome, refusals
  // included, goes to `reply`. Main-thread bodies run before this returns.
  void invoke(const std::string& cmd, const std::string& args_json, const CallContext& ctx,
              Reply reply) const;
  void invoke(const std::string& cmd, const Json& args, const CallContext& ctx, Reply reply) const;

  const Command* find(const std::string& name) const;
  std::vector<std::string> names() const;

 private:
  void run(const Command& command, const Json& args, const CallContext& ctx, Reply reply) const;
  std::map<std::string, Command, std::less<>> commands_;
  std::map<std::string, Command, std::less<>> plugins_;
  std::vector<std::string> grants_;
};

// Runs `body` guarded: exceptions become failure replies.
void run_guarded(const std::string& cmd, const Body& body, const Args& args, const CallContext& ctx,
                 const Reply& reply);

// The answer for a command whose unit has not landed yet.
Body not_built(const std::string& cmd);

}  // namespace berthlark::ipc
