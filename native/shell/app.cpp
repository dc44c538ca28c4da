/*
 * Builds and runs the desktop shell: one window whose web view shows the packed front end, with
 * page calls and native events carried between the page and the program. `build_context` and
 * `parse_options` prepare the input, `Builder::build` moves it into a `State`, and
 * `Application::run` opens the window inside the backend's loop and returns the exit status. Page
 * messages pass a token check, reach the registry and are answered through a job posted to the
 * main thread; events travel the other way as posted calls. The callbacks given to the view hold
 * references to the `State`, so it has to outlive the loop.
 */
#include "shell/app.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "shell/bridge.hpp"
#include "shell/navigation.hpp"
#include "shell/serve.hpp"

namespace berthlark::shell {

namespace {

constexpr std::string_view kScheme = "berthlark";
constexpr std::string_view kAppOrigin = "berthlark://localhost";
constexpr std::string_view kTestChannel = "berthlarkE2e";

// The asset check in `build_context` and the start URL both use this form, so the page checked is
// the page loaded: "index.html" and "/index.html" both give "/index.html".
std::string entry_path(const config::AppConfig& app) {
  return app.window.url.starts_with("/") ? app.window.url : "/" + app.window.url;
}

// "http://localhost:5173/" -> "http://localhost:5173"
std::string origin_of(const std::string& url) {
  auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return url;
  auto path = url.find_first_of("/?#", scheme_end + 3);
  return path == std::string::npos ? url : url.substr(0, path);
}

// Delivers each event to the page in emit order: the backend's post keeps order.
class PageEvents final : public ipc::EventSink {
 public:
  PageEvents(Backend* backend, std::string token) : backend_(backend), token_(std::move(token)) {}

  void emit(const std::string& event, const Json& payload) override {
    // Serialised before posting, because the job runs later and must not hold the caller's
    // reference. Invalid UTF-8 is replaced instead of making `dump` throw.
    std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    backend_->post([backend = backend_, token = token_, event, text = std::move(text)] {
      // Token, event name and payload are bound as string arguments, never spliced into the
      // function's text, so quotes in a payload cannot alter the script.
      backend->call_function(std::string(deliver_function()),
                             {{"t", token}, {"e", event}, {"p", text}}, [](bool, std::string) {});
    });
  }

 private:
  Backend* backend_;
  std::string token_;
};

}  // namespace

Context build_context() {
  Context ctx;
  ctx.app = &config::app_config();
  ctx.deployment = &config::active_deployment();
  ctx.assets = &assets::embedded();
  const auto& w = ctx.app->window;
  if (w.label != "main" || w.width <= 0 || w.height <= 0) {
    throw std::runtime_error("the configuration has no usable window main");
  }
  if (!assets::find(*ctx.assets, entry_path(*ctx.app))) {
    throw std::runtime_error("the packed front end has no " + entry_path(*ctx.app));
  }
  ctx.policy = config::build_policy(*ctx.deployment, ctx.assets->script_hashes);
  return ctx;
}

// `out` is reset first, so nothing from an earlier parse survives; after a refusal it may still
// hold the options read before the bad one. Without the debug features any argument is refused,
// and the known debug names get a message of their own.
std::optional<std::string> parse_options(int argc, char** argv, Options& out) {
  out = Options{};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
#if defined(BERTHLARK_DEBUG_FEATURES)
    // Advances the loop's own index, so the value is consumed here and not read again as an
    // option.
    auto value = [&](std::string& into) -> bool {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--automation") {
      out.automation = true;
    } else if (arg == "--dev-server") {
      out.dev_server = true;
    } else if (arg == "--e2e") {
      std::string path;
      if (!value(path)) return "--e2e needs a script file";
      std::ifstream in(path, std::ios::binary);
      if (!in) return "cannot read the e2e script " + path;
      std::stringstream text;
      text << in.rdbuf();
      out.e2e_script = text.str();
      // `run` takes an empty script to mean that no suite was asked for, so an empty file has to
      // be refused here.
      if (out.e2e_script.empty()) return "the e2e script " + path + " is empty";
    } else if (arg == "--test-location") {
      if (!value(out.test_location)) return "--test-location needs a script file";
    } else if (arg == "--e2e-args") {
      if (!value(out.e2e_args)) return "--e2e-args needs a JSON text";
      // Parsed only to validate: the page later runs `JSON.parse` on the same text.
      if (Json::parse(out.e2e_args, nullptr, false).is_discarded()) {
        return "--e2e-args is not valid JSON";
      }
    } else {
      return "unknown option " + arg;
    }
#else
    if (arg == "--automation" || arg == "--dev-server" || arg == "--e2e" || arg == "--e2e-args" ||
        arg == "--test-location") {
      return arg + " is only available in debug builds";
    }
    return "unknown option " + arg;
#endif
  }
  return std::nullopt;
}

struct Application::State {
  // Declared first and so destroyed last: the event sink and the registered window commands keep
  // raw pointers to it.
  std::unique_ptr<Backend> backend;
  Context ctx;
  Options opts;
  ipc::Registry registry;
  SetupHook setup;
  std::string token;
  std::string origin;
  ipc::EventSinkPtr events;
  std::vector<std::function<void(const std::string&)>> new_window;
  std::vector<std::function<void()>> page_load;
  int status = 0;
  bool suite_started = false;
  // Cleared when the loop returns: later jobs for the main thread are refused.
  std::mutex loop_mu;
  bool loop_open = true;
  std::thread::id main_thread = std::this_thread::get_id();
};

Application::Application(std::unique_ptr<State> state) : s_(std::move(state)) {}
Application::~Application() = default;

ipc::EventSinkPtr Application::events() { return s_->events; }

void Application::post(std::function<void()> fn) { (void)try_post(std::move(fn)); }

// The lock is held across the check and the hand-over, so `run` cannot mark the loop as ended
// between the two. A zero or negative delay takes the plain `post` path.
std::optional<std::string> Application::try_post(std::function<void()> fn,
                                                 std::chrono::milliseconds delay) {
  std::lock_guard lock(s_->loop_mu);
  if (!s_->loop_open) return std::string(kLoopEnded);
  if (delay.count() > 0) {
    s_->backend->post_after(delay, std::move(fn));
  } else {
    s_->backend->post(std::move(fn));
  }
  return std::nullopt;
}

bool Application::on_main_thread() const { return std::this_thread::get_id() == s_->main_thread; }

void Application::on_new_window(std::function<void(const std::string&)> handler) {
  s_->new_window.push_back(std::move(handler));
}

void Application::on_page_load(std::function<void()> handler) {
  s_->page_load.push_back(std::move(handler));
}

// `_exit` skips destructors, exit handlers and stdio flushing, hence the two flushes before it.
void Application::exit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

std::optional<std::string> Application::register_plugin(plugins::Plugin plugin) {
  // `Builder::plugin` makes the same check for plug-ins added before the build; this path has to
  // make it itself.
  if (auto failure = plugins::check(plugin)) return failure;
  plugins::add_commands(s_->registry, plugin);
  if (plugin.attach) plugin.attach(*this);
  return std::nullopt;
}

namespace {

void handle_call(Application::State& s, std::string message, MessageReply reply) {
  auto call = read_call(message, s.token);
  if (!call) {
    reply(error_reply(std::string(kRefused)));
    return;
  }
  // Task commands answer from other threads; only the main thread may answer the page.
  auto page = std::make_shared<MessageReply>(std::move(reply));
  Backend* backend = s.backend.get();
  ipc::Reply answer(call->cmd, [backend, page](bool ok, std::string text) {
    std::string json = ok ? ok_reply(text) : error_reply(text);
    backend->post([page, json = std::move(json)] { (*page)(json); });
  });
  ipc::CallContext ctx;
  ctx.window = s.ctx.app->window.label;
  ctx.events = s.events;
  s.registry.invoke(call->cmd, call->args, ctx, std::move(answer));
}

// The one web view: the packed front end on the app scheme (or the development server), the
// bridge for that origin only, and the hooks plug-ins may add to.
ViewSpec app_view(Application::State& s) {
  ViewSpec view;
  view.scheme = std::string(kScheme);
  view.serve = [&s](const std::string& url) {
    if (!same_origin(url, kAppOrigin)) return not_found(s.ctx.policy);
    std::string path = url.substr(kAppOrigin.size());
    return serve(*s.ctx.assets, s.ctx.policy, path.empty() ? "/" : path);
  };
  view.start_url = s.opts.dev_server ? s.ctx.app->dev_server_url
                                     : std::string(kAppOrigin) + entry_path(*s.ctx.app);
  view.app_origin = s.origin;
  NavigationRule rule{s.origin, {}};
  // Frame navigation follows the same `frame-src` list as the deployment's policy; without that
  // directive the list stays empty.
  for (const auto& d : s.ctx.deployment->csp) {
    if (d.name == "frame-src") rule.frame_sources = d.sources;
  }
  view.may_navigate = [rule](const std::string& url) { return rule.may_navigate(url); };
  view.user_script = bridge_script(s.token, s.origin);
  view.message_handler = std::string(kMessageHandler);
  view.on_message = [&s](std::string message, MessageReply reply) {
    handle_call(s, std::move(message), std::move(reply));
  };
  view.on_new_window = [&s](const std::string& url) {
    // The list is read when the request comes, so handlers added after the view opened, such as by
    // the set-up step, are called too, in the order they were added.
    for (auto& h : s.new_window) h(url);
  };
  view.on_load_started = [&s] {
    for (auto& h : s.page_load) h();
  };
  view.data_folder = s.ctx.app->identifier;
#if defined(BERTHLARK_DEBUG_FEATURES)
  view.developer_extras = true;
  view.automation = s.opts.automation;
  // The page takes its macOS road by the user agent; in-shell runs of the location service
  // must reach it here.
  if (!s.opts.test_location.empty()) view.user_agent_suffix = " Macintosh";
#endif
  return view;
}

#if defined(BERTHLARK_DEBUG_FEATURES)
// --e2e: runs the suite in the page once it has loaded. The suite reports each line and, last,
// its totals through a channel of its own; the window closes when it is done.
void add_suite(Application::State& s, ViewSpec& view) {
  view.notify_handlers.emplace_back(std::string(kTestChannel), [&s](std::string message) {
    Json m = Json::parse(message, nullptr, false);
    if (m.is_object() && m.contains("line") && m["line"].is_string()) {
      std::fputs((m["line"].get<std::string>() + "\n").c_str(), stdout);
      std::fflush(stdout);
    } else if (m.is_object() && m.value("done", false)) {
      // Missing counts default to failure, and so does a run without tests: 0 failed and 0 passed
      // gives status 1.
      bool passed = m.value("failed", 1) == 0 && m.value("passed", 0) > 0;
      s.status = passed ? 0 : 1;
      s.backend->close();
    }
  });
  view.on_load_finished = [&s] {
    // A reload finishes another load; the flag keeps the suite from starting twice.
    if (s.suite_started) return;
    s.suite_started = true;
    // The line break before ";return true;" keeps a trailing line comment in the script from
    // swallowing the return.
    std::string body = "globalThis.__BERTHLARK_E2E_ARGS__ = JSON.parse(a);\n" + s.opts.e2e_script +
                       "\n;return true;";
    s.backend->call_function(body, {{"a", s.opts.e2e_args}}, [&s](bool ok, std::string error) {
      // Success only means the script was started without error; the "done" message sets the
      // status and closes the window.
      if (ok) return;
      std::fputs(("not ok - the suite script failed: " + error + "\n").c_str(), stdout);
      std::fflush(stdout);
      s.status = 1;
      s.backend->close();
    });
  };
}
#endif

}  // namespace

int Application::run() {
  State& s = *s_;
  // Recorded again because the application may have been constructed on another thread than the
  // one that runs the loop.
  s.main_thread = std::this_thread::get_id();
  s.backend->run([this, &s] {
    ViewSpec view = app_view(s);
#if defined(BERTHLARK_DEBUG_FEATURES)
    // Must come before `open`, which receives the finished view with the suite's handlers in it.
    if (!s.opts.e2e_script.empty()) add_suite(s, view);
#endif
    const auto& w = s.ctx.app->window;
    s.backend->open(WindowSpec{w.label, w.title, w.width, w.height}, view);
    if (s.setup) {
      if (auto failure = s.setup(*this)) {
        std::fputs((*failure + "\n").c_str(), stderr);
        s.status = 1;
        s.backend->close();
      }
    }
  });
  {
    // Waits for a `try_post` in progress; later ones get `kLoopEnded`.
    std::lock_guard lock(s.loop_mu);
    s.loop_open = false;
  }
  return s.status;
}

std::optional<std::string> Builder::plugin(plugins::Plugin plugin) {
  if (auto failure = plugins::check(plugin)) return failure;
  plugins_.push_back(std::move(plugin));
  return std::nullopt;
}

void Builder::setup(SetupHook hook) { setup_ = std::move(hook); }

void Builder::invoke_handler(ipc::Registry registry) { registry_ = std::move(registry); }

// Moves the registry, hook and plug-ins out of the builder, so a builder serves for one successful
// build.
std::unique_ptr<Application> Builder::build(Context context, Options options, std::string& error) {
  auto state = std::make_unique<Application::State>();
  state->backend = make_backend();
  if (!state->backend->connect(error)) return nullptr;
  state->ctx = std::move(context);
  state->opts = std::move(options);
  state->registry = std::move(registry_);
  state->setup = std::move(setup_);
  try {
    state->token = new_token();
  } catch (const std::exception& e) {
    error = e.what();
    return nullptr;
  }
  state->origin =
      state->opts.dev_server ? origin_of(state->ctx.app->dev_server_url) : std::string(kAppOrigin);
  // Needs the token already made, since the sink keeps its own copy.
  state->events = std::make_shared<PageEvents>(state->backend.get(), state->token);

  // The window facilities the shell answers itself, from the real window.
  Backend* backend = state->backend.get();
  state->registry.add_plugin(
      ipc::Command{"plugin:window|title",
                   {},
                   ipc::RunPlace::Main,
                   ipc::sync_body([backend](const ipc::Args&, const ipc::CallContext&) {
                     return Json(backend->title());
                   })});
  state->registry.add_plugin(
      ipc::Command{"plugin:window|inner_size",
                   {},
                   ipc::RunPlace::Main,
                   ipc::sync_body([backend](const ipc::Args&, const ipc::CallContext&) {
                     Size size = backend->inner_size();
                     Json out = Json::object();
                     out["width"] = size.width;
                     out["height"] = size.height;
                     return out;
                   })});

  std::unique_ptr<Application> app(new Application(std::move(state)));
  // Plug-ins attach in the order they were added, each after its commands are registered. The
  // window does not exist yet at this point; `run` opens it.
  for (auto& plugin : plugins_) {
    plugins::add_commands(app->s_->registry, plugin);
    if (plugin.attach) plugin.attach(*app);
  }
  plugins_.clear();
  return app;
}

}  // namespace berthlark::shell
