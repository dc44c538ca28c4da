#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace berthlark::shell {

// What a window shell must offer the program. Only facilities that both the GTK web view and
// the macOS web view have: a custom URL scheme, a document-start user script for the top
// frame of one origin, script message handlers (with reply), calling a page function with
// arguments passed as data, a persistent website-data folder, and navigation, new-window and
// permission decisions.

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Response {
  int status = 200;
  std::string reason;
  std::string content_type;
  Headers headers;  // sent as given, Content-Type among them
  std::string body;
};

struct WindowSpec {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
};

struct Size {
  int width = 0;
  int height = 0;
};

// Answers one page message: called exactly once, on the main thread.
using MessageReply = std::function<void(std::string json_text)>;

struct ViewSpec {
  std::string scheme;                                     // served by `serve`
  std::function<Response(const std::string& url)> serve;  // every request of `scheme`
  std::string start_url;
  std::string app_origin;  // the only origin the main frame may show and the bridge serves
  // Whether a navigation (of the main frame or a frame) may start.
  std::function<bool(const std::string& url)> may_navigate;
  std::string user_script;      // injected at document start, top frame of app_origin only
  std::string message_handler;  // script message handler with reply
  std::function<void(std::string message, MessageReply reply)> on_message;
  // Plain handlers (no reply), for test runs only.
  std::vector<std::pair<std::string, std::function<void(std::string)>>> notify_handlers;
  std::function<void()> on_load_finished;                     // each finished main-frame load
  std::function<void()> on_load_started;                      // each main-frame load start
  std::function<void(const std::string& url)> on_new_window;  // the request itself is refused
  // The program's folder (its identifier) in the user's data and cache places: website data,
  // local storage among it, lives there and must not move.
  std::string data_folder;
  bool developer_extras = false;
  // Debug builds only: driven by WebKitWebDriver (a GTK test facility; other backends ignore it).
  bool automation = false;
  // Debug builds only: appended to the web view's own user agent.
  std::string user_agent_suffix;
};

class Backend {
 public:
  virtual ~Backend() = default;
  // Connects to the display; false with `error` set when there is none.
  virtual bool connect(std::string& error) = 0;
  // Runs the main loop; `ready` runs once it is running. Returns when the window is gone.
  virtual void run(std::function<void()> ready) = 0;
  // Creates the one window with its web view and loads the start page.
  virtual void open(const WindowSpec& window, const ViewSpec& view) = 0;
  // Calls `body` as an async function in the page's top frame with string arguments bound by
  // name; `done` gets the JSON text of the result, or the error message.
  virtual void call_function(const std::string& body, const Headers& string_args,
                             std::function<void(bool ok, std::string result)> done) = 0;
  virtual std::string title() const = 0;
  // The content area in physical pixels.
  virtual Size inner_size() const = 0;
  virtual void close() = 0;
  // Runs `fn` on the main thread; callable from any thread. Calls keep their order.
  virtual void post(std::function<void()> fn) = 0;
  // Runs `fn` on the main thread once `delay` has passed; callable from any thread.
  virtual void post_after(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
};

// The backend of this platform (gtk/ here).
std::unique_ptr<Backend> make_backend();

}  // namespace berthlark::shell
