// A bare GTK + WebKitGTK program: the baseline of the IPC and cold-start benchmarks.
//
//   bare-webkit [--page FILE] [--script FILE] [--args JSON] [--width W] [--height H]
//
// Shows FILE (or an empty page) as bare://localhost/ in a fresh website-data folder under the
// XDG folders, answers every message on the "bare" handler at once with a fixed JSON text, and
// runs --script in the page once it has loaded, with --args as globalThis.__BERTHLARK_E2E_ARGS__.
// The script reports as the program's own suites do: {"line"} messages on the "berthlarkE2e"
// handler go to standard output, and {"done", "failed"} closes the window (status 0 when none
// failed).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// The shape of a local_ipv4s reply, so both sides carry the same text.
constexpr const char* kReply = R"({"ok":true,"value":["192.168.1.20","10.0.0.5"]})";
constexpr const char* kEmptyPage = "<!doctype html><html><body></body></html>";

// The single instance lives on main's stack and reaches the callbacks as their user data pointer.
// That holds because main stays inside gtk_main while they run.
struct State {
  std::string page = kEmptyPage;
  std::string script;
  std::string args = "null";
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  bool started = false;
  // Starts as failure, so a window closed before a final report still exits with 1.
  int status = 1;
};

// Leaves out untouched when the file cannot be opened. Binary mode keeps the bytes as they are on
// disk.
bool read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  out = text.str();
  return true;
}

// Answers a null path, "/" and "/index.html" with the page. Anything else, such as /favicon.ico,
// gets a not-found error, so an extra request by the page never receives HTML.
void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
  auto* s = static_cast<State*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::strcmp(path, "/") != 0 && std::strcmp(path, "/index.html") != 0) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the page, so the stream does not depend on the string in State. The request
  // takes its own reference to the stream, and both local references are dropped below.
  GBytes* bytes = g_bytes_new(s->page.data(), s->page.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(s->page.size()),
                                   "text/html");
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean on_call(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
  // The reply is a JavaScript string holding JSON text, not an object, and is created in the
  // context of the message it answers.
  JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kReply);
  webkit_script_message_reply_return_value(reply, answer);
  g_object_unref(answer);
  // TRUE tells WebKit that the reply has been dealt with here.
  return TRUE;
}

// Only the two keys the suites send are read: a line to print, or the end of the run.
void on_report(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* s = static_cast<State*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  // Reports arrive as JSON text inside a string; any other kind of value is ignored.
  if (!jsc_value_is_string(value)) return;
  JSCContext* ctx = jsc_value_get_context(value);
  gchar* text = jsc_value_to_string(value);
  JSCValue* message = jsc_value_new_from_json(ctx, text);
  g_free(text);
  if (message && jsc_value_is_object(message)) {
    // A missing property comes back as an undefined value rather than null, so both can be tested
    // and released without further checks. A message with a string "line" is printed even if it
    // also has "done".
    JSCValue* line = jsc_value_object_get_property(message, "line");
    JSCValue* done = jsc_value_object_get_property(message, "done");
    if (jsc_value_is_string(line)) {
      gchar* l = jsc_value_to_string(line);
      std::printf("%s\n", l);
      // Standard output is block-buffered when piped, so without the flush a reader would see the
      // lines late.
      std::fflush(stdout);
      g_free(l);
    } else if (jsc_value_to_boolean(done)) {
      JSCValue* failed = jsc_value_object_get_property(message, "failed");
      JSCValue* passed = jsc_value_object_get_property(message, "passed");
      // Success needs no failures and at least one pass. {"done":true,"failed":0,"passed":3} gives
      // 0, while "passed":0, or no "passed" at all, gives 1, so a run that tested nothing does not
      // count as good.
      s->status = jsc_value_to_int32(failed) == 0 && jsc_value_to_int32(passed) > 0 ? 0 : 1;
      g_object_unref(failed);
      g_object_unref(passed);
      // Destroying the window triggers on_destroy, which ends the main loop and lets main return
      // the status.
      if (s->window) gtk_widget_destroy(s->window);
    }
    g_object_unref(line);
    g_object_unref(done);
  }
  if (message) g_object_unref(message);
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* s = static_cast<State*>(data);
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  // The script running to its end is no verdict; that comes through on_report, so the window stays
  // open.
  if (value) {
    g_object_unref(value);
    return;
  }
  std::printf("not ok - the suite script failed: %s\n", error ? error->message : "unknown");
  std::fflush(stdout);
  g_clear_error(&error);
  s->status = 1;
  if (s->window) gtk_widget_destroy(s->window);
}

// Runs the script at the first finished load only; started keeps a reload from running it twice.
// Without a script the window simply stays open.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* s = static_cast<State*>(data);
  if (event != WEBKIT_LOAD_FINISHED || s->started || s->script.empty()) return;
  s->started = true;
  // WebKit runs this as the body of an async function, so the script may use await at its top
  // level. The arguments come in as the string parameter a instead of being pasted into the
  // source. The newline before ";return true;" keeps a closing // comment in the script from
  // swallowing the return.
  std::string body =
      "globalThis.__BERTHLARK_E2E_ARGS__ = JSON.parse(a);\n" + s->script + "\n;return true;";
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  // Each key of the dictionary becomes a parameter name of the function, which is where a in the
  // body comes from.
  g_variant_builder_add(&builder, "{sv}", "a", g_variant_new_string(s->args.c_str()));
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder),
      nullptr, nullptr, nullptr, on_script_done, s);
}

// Clears the pointers so that later callbacks see there is no window left to destroy, then ends
// the gtk_main call in main.
void on_destroy(GtkWidget*, gpointer data) {
  auto* s = static_cast<State*>(data);
  s->window = nullptr;
  s->view = nullptr;
  gtk_main_quit();
}

}  // namespace

int main(int argc, char** argv) {
  State s;
  int width = 1024;
  int height = 768;
  // Options are read in name and value pairs; a lone last argument is left for the parity check
  // after the loop.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string opt = argv[i];
    const char* value = argv[i + 1];
    if (opt == "--page") {
      if (!read_file(value, s.page)) return std::fprintf(stderr, "cannot read %s\n", value), 2;
    } else if (opt == "--script") {
      if (!read_file(value, s.script)) return std::fprintf(stderr, "cannot read %s\n", value), 2;
    } else if (opt == "--args") {
      s.args = value;
    } else if (opt == "--width") {
      width = std::atoi(value);
    } else if (opt == "--height") {
      height = std::atoi(value);
    } else {
      return std::fprintf(stderr, "unknown option %s\n", argv[i]), 2;
    }
  }
  // argc counts the program name, so complete pairs make it odd. With "--page a.html --script" it
  // is 4, and the last argument is reported as lacking its value.
  if (argc % 2 == 0) return std::fprintf(stderr, "%s needs a value\n", argv[argc - 1]), 2;
  if (!gtk_init_check(nullptr, nullptr)) return std::fprintf(stderr, "no display\n"), 1;

  // Both folders follow XDG_DATA_HOME and XDG_CACHE_HOME, so the caller gets a cold start by
  // pointing those at empty directories.
  gchar* data_dir = g_build_filename(g_get_user_data_dir(), "bare-webkit", nullptr);
  gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), "bare-webkit", nullptr);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  g_free(data_dir);
  g_free(cache_dir);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(context, "bare", on_scheme, &s, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(
      webkit_web_context_get_security_manager(context), "bare");

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);
  // The part after "::" must match the registered handler name, or the signal never reaches the
  // callback.
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_call),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler(content, "berthlarkE2e");
  g_signal_connect(content, "script-message-received::berthlarkE2e", G_CALLBACK(on_report), &s);

  // The context and content manager can only be set at construction, hence g_object_new. The view
  // keeps its own references, so the local ones are released right after.
  s.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content, nullptr));
  g_object_unref(context);
  g_object_unref(content);
  // Connected before the load starts, so the finished event cannot be missed.
  g_signal_connect(s.view, "load-changed", G_CALLBACK(on_load_changed), &s);

  s.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(s.window), width, height);
  gtk_container_add(GTK_CONTAINER(s.window), GTK_WIDGET(s.view));
  g_signal_connect(s.window, "destroy", G_CALLBACK(on_destroy), &s);
  gtk_widget_show_all(s.window);
  webkit_web_view_load_uri(s.view, "bare://localhost/");
  gtk_main();
  return s.status;
}
