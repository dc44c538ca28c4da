#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/assets.hpp"
#include "config/config.hpp"
#include "ipc/events.hpp"
#include "ipc/registry.hpp"
#include "shell/backend.hpp"
#include "shell/plugin.hpp"

namespace berthlark::shell {

// The value the shell needs to start: the configuration, the packed front end and the policy
// served with it. Built once, then read-only.
struct Context {
  const config::AppConfig* app = nullptr;
  const config::Deployment* deployment = nullptr;
  const assets::AssetTable* assets = nullptr;
  std::string policy;  // the deployment's policy with the table's script hashes
};

// Builds the context from the generated configuration and the embedded asset table. Throws
// std::runtime_error when the shell could not start from it (no entry page, no window).
Context build_context();

// The program's own command-line options. Debug builds only; a release build knows none.
struct Options {
  bool automation = false;        // --automation: driven by WebKitWebDriver
  bool dev_server = false;        // --dev-server: the front end from the development server
  std::string e2e_script;         // --e2e FILE: the suite's text, run in the page after load
  std::string e2e_args = "null";  // --e2e-args JSON
  std::string test_location;      // --test-location FILE: the scripted location service's script
};

// Why a job for the main thread was refused once the loop has ended.
inline constexpr std::string_view kLoopEnded = "the window event loop has ended";

// Parses argv into `out`; the text is why the arguments were refused.
std::optional<std::string> parse_options(int argc, char** argv, Options& out);

class Application;

// The set-up step: runs once the window exists; a text is a failure that ends start-up.
using SetupHook = std::function<std::optional<std::string>(Application&)>;

// Collects what start-up hands the shell before the application exists.
class Builder {
 public:
  // Registers a plug-in now (its check runs at once); the failure line when it fails.
  std::optional<std::string> plugin(plugins::Plugin plugin);
  void setup(SetupHook hook);
  // The IPC dispatcher: every page call goes to `registry`.
  void invoke_handler(ipc::Registry registry);
  // Connects to the display and builds the application: nullptr with `error` set when the
  // window system is not available.
  std::unique_ptr<Application> build(Context context, Options options, std::string& error);

 private:
  std::vector<plugins::Plugin> plugins_;
  SetupHook setup_;
  ipc::Registry registry_;
};

// The running shell: one window `main` with one web view.
class Application final : public plugins::Host {
 public:
  ~Application() override;

  // The cloneable application handle: emits native events to the page from any thread.
  ipc::EventSinkPtr events() override;
  void post(std::function<void()> fn) override;
  // As post, after `delay`; once the loop has ended the job is refused with kLoopEnded.
  std::optional<std::string> try_post(std::function<void()> fn,
                                      std::chrono::milliseconds delay = {});
  // Whether the caller is the thread that runs the window loop.
  bool on_main_thread() const;
  void on_new_window(std::function<void(const std::string& url)> handler) override;
  void on_page_load(std::function<void()> handler) override;
  [[noreturn]] void exit(int status) override;

  // Registers a plug-in on the running application (the set-up step's plug-ins).
  std::optional<std::string> register_plugin(plugins::Plugin plugin);

  // Runs the loop: creates the window, runs the set-up step, and returns the exit status
  // once the window is gone.
  int run();

  struct State;  // the shell's own, defined where it is built

 private:
  friend class Builder;
  explicit Application(std::unique_ptr<State> state);
  std::unique_ptr<State> s_;
};

}  // namespace berthlark::shell
