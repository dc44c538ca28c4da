#include "ipc/registry.hpp"

#include <algorithm>

#include "ipc/failure.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::ipc {

namespace {
constexpr std::string_view kPluginPrefix = "plugin:";
const std::string kHttpFetch = "plugin:http|fetch";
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
  Json args = Json::parse(args_json, nullptr, false);
  // Unparseable text is reported like any other non-object argument value.
  if (args.is_discarded()) args = Json();
  invoke(cmd, args, ctx, std::move(reply));
}

bool in_https_scope(const std::string& url) {
  std::string lower = url.substr(0, 9);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.starts_with("https://") && url.size() > 8 && url[8] != '/';
}

std::string https_scope_refusal(const std::string& url) {
  return kHttpFetch + ": URL outside the scope https://*/*: " + url;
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
  if (!granted) {
    reply.fail(cmd + " is not allowed");
    return;
  }
  if (cmd == kHttpFetch && args.is_object()) {
    auto it = args.find("url");
    std::string url = it != args.end() && it->is_string() ? it->get<std::string>() : "";
    if (!in_https_scope(url)) {
      reply.fail(https_scope_refusal(url));
      return;
    }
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
  DecodeResult decoded = decode_args(command.name, args, command.args);
  if (!decoded.args) {
    reply.fail(decoded.error);
    return;
  }
  if (command.place == RunPlace::Main) {
    run_guarded(command.name, command.body, *decoded.args, ctx, reply);
    return;
  }
  auto job = [name = command.name, body = command.body, args = std::move(*decoded.args), ctx,
              reply]() { run_guarded(name, body, args, ctx, reply); };
  auto& rt = runtime::Runtime::instance();
  if (command.place == RunPlace::Blocking) {
    rt.blocking().post(std::move(job));
  } else {
    rt.spawn(std::move(job));
  }
}

}  // namespace berthlark::ipc
