/*
 * Takes one call from its name and arguments to an answer. The text overload of invoke parses the
 * arguments and passes them on; the Json overload picks the command, checking grants first for
 * plug-in names; run then applies the admission check, decodes the arguments and starts the body
 * where its run-place asks. A refusal at one of these steps goes to the reply and ends the call.
 * No lock guards the tables, so they must not be changed while another thread is in invoke.
 */
#include "ipc/registry.hpp"

#include <algorithm>

#include "ipc/failure.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::ipc {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
}  // namespace

Body sync_body(std::function<Json(const Args&, const CallContext&)> fn) {
  return [fn = std::move(fn)](const Args& args, const CallContext& ctx, const Reply& reply) {
    reply.ok(fn(args, ctx));
  };
}

Body not_built(const std::string& cmd) {
  return [cmd](const Args&, const CallContext&, const Reply& reply) {
    reply.fail(cmd + " is not built yet");
  };
}

// Failure derives from std::exception, so its handler must come first or its text would get the
// internal-error prefix. Only exceptions thrown before the body returns are caught, not those from
// work it leaves running elsewhere.
void run_guarded(const std::string& cmd, const Body& body, const Args& args, const CallContext& ctx,
                 const Reply& reply) {
  try {
    body(args, ctx, reply);
  } catch (const Failure& f) {
    reply.fail(f.what());
  } catch (const std::exception& e) {
    reply.fail("internal error in " + cmd + ": " + e.what());
  } catch (...) {
    reply.fail("internal error in " + cmd + ": unknown exception");
  }
}

void Registry::add(Command cmd) {
  std::string name = cmd.name;
  commands_.insert_or_assign(std::move(name), std::move(cmd));
}

// at() throws std::out_of_range for a name that was not added; plug-in commands are not searched.
void Registry::set_body(const std::string& name, Body body) {
  commands_.at(name).body = std::move(body);
}

void Registry::add_plugin(Command cmd) {
  std::string name = cmd.name;
  plugins_.insert_or_assign(std::move(name), std::move(cmd));
}

void Registry::set_grants(std::vector<std::string> grants) { grants_ = std::move(grants); }

const Command* Registry::find(const std::string& name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, cmd] : commands_) out.push_back(name);
  return out;
}

void Registry::invoke(const std::string& cmd, const std::string& args_json, const CallContext& ctx,
                      Reply reply) const {
  // With exceptions turned off, a parse error yields a discarded value instead of a throw.
  Json args = Json::parse(args_json, nullptr, false);
  // Unparseable text is reported like any other non-object argument value.
  if (args.is_discarded()) args = Json();
  invoke(cmd, args, ctx, std::move(reply));
}

void Registry::invoke(const std::string& cmd, const Json& args, const CallContext& ctx,
                      Reply reply) const {
  if (!cmd.starts_with(kPluginPrefix)) {
    const Command* command = find(cmd);
    if (!command) {
      reply.fail("unknown command: " + cmd);
      return;
    }
    run(*command, args, ctx, std::move(reply));
    return;
  }
  // Plug-in commands: the permission table first, before anything of the call is looked at.
  bool granted =
      ctx.window == "main" && std::find(grants_.begin(), grants_.end(), cmd) != grants_.end();
  // An ungranted name gets the same refusal whether or not it is registered.
  if (!granted) {
    reply.fail(cmd + " is not allowed");
    return;
  }
  auto it = plugins_.find(cmd);
  if (it == plugins_.end()) {
    reply.fail(cmd + " is not available in this shell");
    return;
  }
  run(it->second, args, ctx, std::move(reply));
}

void Registry::run(const Command& command, const Json& args, const CallContext& ctx,
                   Reply reply) const {
  if (command.admit) {
    if (auto refusal = command.admit(args)) {
      reply.fail(std::move(*refusal));
      return;
    }
  }
  DecodeResult decoded = decode_args(command.name, args, command.args);
  if (!decoded.args) {
    reply.fail(decoded.error);
    return;
  }
  if (command.place == RunPlace::Main) {
    run_guarded(command.name, command.body, *decoded.args, ctx, reply);
    return;
  }
  // The job may outlive this call, so it owns copies of the name, body and context, and takes over
  // the decoded arguments.
  auto job = [name = command.name, body = command.body, args = std::move(*decoded.args), ctx,
              reply]() { run_guarded(name, body, args, ctx, reply); };
  // A thread or task that cannot be started is this call's failure, answered by the guard.
  Body start = [&job, place = command.place](const Args&, const CallContext&, const Reply&) {
    auto& rt = runtime::Runtime::instance();
    if (place == RunPlace::Blocking) {
      rt.blocking().post(std::move(job));
    } else {
      rt.spawn(std::move(job));
    }
  };
  // start runs before this returns, so its reference to job stays valid. It ignores the arguments,
  // which were already moved into the job.
  run_guarded(command.name, start, *decoded.args, ctx, reply);
}

}  // namespace berthlark::ipc
