// The GTK 3 + WebKitGTK 4.1 backend. Only the main thread touches GTK or WebKit; other
// threads reach it through post().
#include "shell/backend.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <mutex>

#include "shell/bridge.hpp"

// The window icons compiled in from the build's icon set (icon/icon.cmake).
extern "C" void berthlark_icons_register_resource(void);

namespace berthlark::shell {

namespace {

// How long a close waits for the page to send its pending writes.
constexpr guint kFlushLimitMs = 3000;

// Asks the page to send what it still holds: listeners of "berthlark:close" hand their work to
// waitUntil, and the call resolves once all of it has settled.
constexpr const char* kFlushPage =
    "const waits = [];\n"
    "window.dispatchEvent(new CustomEvent('berthlark:close', {detail: {waitUntil(p) { "
    "waits.push(p); }}}));\n"
    "await Promise.allSettled(waits);\n"
    "return true;";

// Every window of the program gets the icon; sizes the build did not make are left out.
void set_default_icon() {
  // The icons are looked up by resource path below, so the resource has to be registered first.
  berthlark_icons_register_resource();
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128, 256}) {
    std::string path = "/com/zt5corp/berthlark/icons/" + std::to_string(size) + "x" +
                       std::to_string(size) + ".png";
    // A size that is not in the resource gives null and is skipped; the error detail is not asked
    // for.
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_resource(path.c_str(), nullptr)) {
      icons = g_list_append(icons, pixbuf);
    }
  }
  gtk_window_set_default_icon_list(icons);
  // GTK keeps its own references to the icons, so both the list and the references made here are
  // released.
  g_list_free_full(icons, g_object_unref);
}

// Drops the parameters: "text/html; charset=utf-8" becomes "text/html". Text without a semicolon
// is returned unchanged.
std::string mime_essence(const std::string& content_type) {
  auto semi = content_type.find(';');
  return semi == std::string::npos ? content_type : content_type.substr(0, semi);
}

// "http://localhost:5173" -> "http://localhost"
std::string pattern_host(const std::string& origin) {
  auto host = origin.find("://");
  auto colon = host == std::string::npos ? std::string::npos : origin.find(':', host + 3);
  return colon == std::string::npos ? origin : origin.substr(0, colon);
}

// One page call's reply handle, answered once on the main thread.
struct PendingReply {
  // Both pointers are references owned by this struct. answer() releases them and sets them to
  // null.
  WebKitScriptMessageReply* reply;
  JSCContext* context;

  void answer(const std::string& json_text) {
    // A null reply means the call was already answered, so a second answer does nothing.
    if (!reply) return;
    // The reply goes back as a JavaScript string, not an object; the injected script parses it
    // itself.
    JSCValue* value = jsc_value_new_string(context, json_text.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
    reply = nullptr;
    context = nullptr;
  }
};

// Holds the single window and its web view. Both pointers are null before open() and again after
// the window is destroyed, and methods test them to tell whether a page exists. GTK callbacks
// receive the object as a raw pointer, so it must stay alive and in place while they can still
// fire.
class GtkBackend final : public Backend {
 public:
  bool connect(std::string& error) override {
    // The checking form of the initialiser returns false without a display, where gtk_init would
    // end the program.
    if (!gtk_init_check(nullptr, nullptr)) {
      error = "cannot open the display";
      return false;
    }
    set_default_icon();
    return true;
  }

  void run(std::function<void()> ready) override {
    ready_ = std::move(ready);
    // An idle source delays ready_ until the main loop is turning, so that work done in it,
    // closing included, happens inside gtk_main.
    g_idle_add(
        [](gpointer self) -> gboolean {
          auto* b = static_cast<GtkBackend*>(self);
          if (b->ready_) b->ready_();
          return G_SOURCE_REMOVE;
        },
        this);
    running_ = true;
    // A close() made before this point had no loop to end and left only the flag; entering the
    // loop now would wait for a quit that has already been asked for.
    if (!quit_requested_) gtk_main();
    running_ = false;
  }

  void open(const WindowSpec& window, const ViewSpec& view) override {
    // The copy comes first because the signal handlers connected below read spec_, and some keep
    // pointers into it.
    spec_ = view;
    gchar* data_dir = g_build_filename(g_get_user_data_dir(), spec_.data_folder.c_str(), nullptr);
    gchar* cache_dir = g_build_filename(g_get_user_cache_dir(), spec_.data_folder.c_str(), nullptr);
    // Site data and cache go to separate per-user folders with the same folder name, so they
    // persist between runs.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    g_free(data_dir);
    g_free(cache_dir);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager from here on.
    g_object_unref(data);

    // Requests for the app's own scheme are answered by on_scheme_request, so this has to be in
    // place before start_url is loaded.
    webkit_web_context_register_uri_scheme(context, spec_.scheme.c_str(), on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Marks the scheme as secure, so that its pages are treated like https ones, and then lets
    // cross-origin requests to it follow the CORS rules.
    webkit_security_manager_register_uri_scheme_as_secure(security, spec_.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, spec_.scheme.c_str());

    if (spec_.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), this);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // URL patterns match the host without its port; the script itself checks the port.
    std::string allowed = pattern_host(spec_.app_origin) + "/*";
    // The list ends with a null pointer and borrows the text of `allowed`, which must outlive the
    // call below.
    const gchar* allow_list[] = {allowed.c_str(), nullptr};
    WebKitUserScript* script =
        webkit_user_script_new(spec_.user_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, spec_.message_handler.c_str(), nullptr);
    // The part after "::" is the signal detail: the callback fires for this handler name alone, so
    // it must equal the name registered above.
    std::string signal = "script-message-with-reply-received::" + spec_.message_handler;
    g_signal_connect(content, signal.c_str(), G_CALLBACK(on_message_with_reply), this);
    for (auto& [name, handler] : spec_.notify_handlers) {
      webkit_user_content_manager_register_script_message_handler(content, name.c_str());
      std::string detail = "script-message-received::" + name;
      // The callback gets the address of the function stored in spec_.notify_handlers. Changing
      // that container or assigning spec_ again would leave the pointer dangling.
      g_signal_connect(content, detail.c_str(), G_CALLBACK(on_notify), &handler);
    }

    WebKitSettings* settings = webkit_settings_new_with_settings(
        "enable-developer-extras", spec_.developer_extras ? TRUE : FALSE,
        "media-playback-requires-user-gesture", FALSE, "javascript-can-open-windows-automatically",
        FALSE, nullptr);
    if (!spec_.user_agent_suffix.empty()) {
      // The suffix is added to WebKit's own user agent, so sites still recognise the engine.
      std::string agent = webkit_settings_get_user_agent(settings) + spec_.user_agent_suffix;
      webkit_settings_set_user_agent(settings, agent.c_str());
    }
    // Alarm sounds must start without a click.
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);

    // The context, content manager and automation flag can be set only while the view is being
    // constructed, hence g_object_new with the full property list.
    view_ = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                     "settings", settings, "website-policies", policies,
                     "is-controlled-by-automation", spec_.automation ? TRUE : FALSE, nullptr));
    // The view keeps references to these four objects, so the local ones are dropped.
    g_object_unref(context);
    g_object_unref(content);
    g_object_unref(settings);
    g_object_unref(policies);

    // Connected before the first load, so that start_url itself passes through on_decide_policy.
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view_, "query-permission-state", G_CALLBACK(on_query_permission), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    if (spec_.automation) {
      // WebDriver closes the browser through the view; without this DELETE /session fails.
      g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
    }

    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), window.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window_), window.width, window.height);
    gtk_window_set_role(GTK_WINDOW(window_), window.label.c_str());
    // The window's container takes over the view, so destroying the window also takes the view
    // down; on_window_destroy clears both pointers for that reason.
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
    g_signal_connect(window_, "destroy", G_CALLBACK(on_window_destroy), this);
    gtk_widget_show_all(window_);
    gtk_widget_grab_focus(GTK_WIDGET(view_));
    // Loading comes last, once the scheme, script, message handlers and policy callbacks are all
    // in place.
    webkit_web_view_load_uri(view_, spec_.start_url.c_str());
  }

  // Runs `body` as an async function in the page, with each entry of string_args as a named
  // parameter. `done` is called before this returns when there is no view or an argument is
  // invalid, and otherwise later from on_function_done.
  void call_function(const std::string& body, const Headers& string_args,
                     std::function<void(bool, std::string)> done) override {
    if (!view_) {
      done(false, "the page is gone");
      return;
    }
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    for (const auto& [name, value] : string_args) {
      // GVariant strings must be valid UTF-8. With an explicit length the check also refuses
      // embedded zero bytes, so c_str() below cannot cut a value short.
      if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) {
        // The builder may already hold earlier arguments, and leaving without clearing it would
        // leak them.
        g_variant_builder_clear(&builder);
        done(false, "argument " + name + " is not UTF-8 text");
        return;
      }
      g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(value.c_str()));
    }
    // The C callback carries a single pointer, so the function moves to the heap; on_function_done
    // takes ownership back and frees it.
    auto* pending = new std::function<void(bool, std::string)>(std::move(done));
    webkit_web_view_call_async_javascript_function(
        view_, body.c_str(), static_cast<gssize>(body.size()), g_variant_builder_end(&builder),
        nullptr, nullptr, nullptr, on_function_done, pending);
  }

  std::string title() const override {
    if (!window_) return "";
    const gchar* t = gtk_window_get_title(GTK_WINDOW(window_));
    return t ? t : "";
  }

  // GTK reports sizes in logical units; multiplying by the scale factor gives device pixels. A
  // window of 800 by 600 at scale 2 gives 1600 by 1200. Without a window the result is a default
  // Size.
  Size inner_size() const override {
    if (!window_) return {};
    int w = 0, h = 0;
    gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
    int scale = gtk_widget_get_scale_factor(window_);
    return {w * scale, h * scale};
  }

  void close() override {
    if (window_) {
      // Destroying the window does not emit "delete-event", so a close from here skips the page
      // flush done in on_delete.
      gtk_widget_destroy(window_);  // the destroy handler ends the loop
    } else if (running_) {
      gtk_main_quit();
    } else {
      // The loop has not started yet; run() reads this flag and does not enter it.
      quit_requested_ = true;
    }
  }

  void post(std::function<void()> fn) override {
    {
      std::lock_guard lock(mu_);
      queue_.push_back(std::move(fn));
      // A drain is already due or under way and will pick up the new entry, so one wake-up serves
      // many posts.
      if (scheduled_) return;
      scheduled_ = true;
    }
    // The lock is released before this call because GLib may run on_drain directly when the caller
    // is on the main thread, and on_drain locks the same mutex. Posted work can therefore run
    // before post() returns.
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, on_drain, this, nullptr);
  }

  void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
    // A zero or negative delay takes the ordinary queue and keeps its order there; it also keeps
    // negative values out of the unsigned cast below.
    if (delay.count() <= 0) {
      post(std::move(fn));
      return;
    }
    // A source attached to the default context from another thread is thread-safe.
    GSource* source = g_timeout_source_new(static_cast<guint>(delay.count()));
    // The callback fires once. The last argument frees the heap copy of the function when the
    // source is destroyed, whether or not it has run.
    g_source_set_callback(
        source,
        [](gpointer data) -> gboolean {
          (*static_cast<std::function<void()>*>(data))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)),
        [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    g_source_attach(source, nullptr);
    // The main context now holds the source, so the local reference can go.
    g_source_unref(source);
  }

 private:
  // Runs queued work in order; work queued meanwhile runs in the same pass.
  static gboolean on_drain(gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    for (;;) {
      std::function<void()> fn;
      {
        std::lock_guard lock(b->mu_);
        if (b->queue_.empty()) {
          // Cleared under the same lock that found the queue empty. A post() on another thread
          // either adds its entry before this check and is drained here, or sees false afterwards
          // and schedules a new drain.
          b->scheduled_ = false;
          return G_SOURCE_REMOVE;
        }
        fn = std::move(b->queue_.front());
        b->queue_.pop_front();
      }
      // Runs with the mutex released, so the function may call post() itself without deadlocking.
      fn();
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    Response r = b->spec_.serve(webkit_uri_scheme_request_get_uri(request));
    // g_bytes_new copies the body, so WebKit can go on reading the stream after `r` is gone.
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), r.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, mime_essence(r.content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : r.headers) {
      // Appending instead of replacing keeps several headers of the same name.
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // The response takes ownership of the headers, which is why they are not released below with
    // the other objects.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_message_with_reply(WebKitUserContentManager*, JSCValue* value,
                                        WebKitScriptMessageReply* reply, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    std::string message;
    // A message that is not a string leaves the text empty. Empty text is not valid JSON, so
    // read_call gives no call for it.
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      message = text;
      g_free(text);
    }
    // The answer may come after this handler has returned, so the reply and its context are kept
    // by reference. The shared pointer is needed because std::function must be copyable, and all
    // copies have to see the same answered state.
    auto pending = std::make_shared<PendingReply>(
        PendingReply{webkit_script_message_reply_ref(reply),
                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))});
    b->spec_.on_message(std::move(message),
                        [pending](std::string json_text) { pending->answer(json_text); });
    // TRUE tells WebKit that the reply is taken care of, even if it is sent later.
    return TRUE;
  }

  static void on_notify(WebKitUserContentManager*, WebKitJavascriptResult* result,
                        gpointer handler) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    // These handlers have no reply channel, so a value that is not a string is dropped silently.
    // The value belongs to `result` and is not released here.
    if (!jsc_value_is_string(value)) return;
    gchar* text = jsc_value_to_string(value);
    std::string message = text;
    g_free(text);
    (*static_cast<std::function<void(std::string)>*>(handler))(std::move(message));
  }

  static void on_function_done(GObject* view, GAsyncResult* result, gpointer data) {
    // Takes back the function allocated in call_function, so it is freed on both the failure and
    // the success path.
    std::unique_ptr<std::function<void(bool, std::string)>> done(
        static_cast<std::function<void(bool, std::string)>*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view),
                                                                            result, &error);
    // No value means the script threw, its promise was rejected or the call itself failed; the
    // error's message becomes the result text.
    if (!value) {
      std::string message = error && error->message ? error->message : "unknown error";
      g_clear_error(&error);
      (*done)(false, message);
      return;
    }
    gchar* json = jsc_value_to_json(value, 0);
    // A result with no JSON form, such as undefined, is reported as "null".
    std::string text = json ? json : "null";
    g_free(json);
    g_object_unref(value);
    (*done)(true, text);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // With no may_navigate function set, every navigation is refused.
        if (b->spec_.may_navigate && b->spec_.may_navigate(uri)) {
          webkit_policy_decision_use(decision);
        } else {
          webkit_policy_decision_ignore(decision);
        }
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        // Never a second view: it could hold the bridge.
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        webkit_policy_decision_ignore(decision);
        if (b->spec_.on_new_window) b->spec_.on_new_window(uri);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        // Frames may show the policy's frame sources; the page itself only the app origin.
        auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        // FALSE leaves the decision to WebKit's default handling, so frame responses are not
        // restricted here.
        if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) return FALSE;
        std::string uri =
            webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
        // Second half of the navigation check: may_navigate also admits frame sources, so a
        // main-frame load of one gets this far and is stopped here, before its content is shown.
        if (same_origin(uri, b->spec_.app_origin)) return FALSE;
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      default:
        return FALSE;
    }
  }

  // window.open asks for a view here, without a new-window policy decision: it gets none, and
  // its URL takes the same road as a target="_blank" link.
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (uri && b->spec_.on_new_window) b->spec_.on_new_window(uri);
    // Returning null makes window.open yield no window; the URL has already been handed on.
    return nullptr;
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer) {
    // Denied without a prompt, and TRUE keeps the default handler from deciding again.
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static gboolean on_query_permission(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer) {
    // Gives page code that queries a permission the same answer an actual request would get.
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    // Redirect and commit events also arrive here and are passed over; just the start and the
    // finish are reported.
    if (event == WEBKIT_LOAD_STARTED && b->spec_.on_load_started) b->spec_.on_load_started();
    if (event == WEBKIT_LOAD_FINISHED && b->spec_.on_load_finished) b->spec_.on_load_finished();
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    WebKitApplicationInfo* info = webkit_application_info_new();
    // The name is the window title, which is empty text while there is no window.
    webkit_application_info_set_name(info, b->title().c_str());
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_view), self);
  }

  // The session drives the one view; it never gets a second.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<GtkBackend*>(self)->view_;
  }

  static void on_view_close(WebKitWebView*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    // Goes straight to destruction, without the wait for pending writes that on_delete makes.
    if (b->window_) gtk_widget_destroy(b->window_);
  }

  // A close of the window (the window manager's close button, or its close request) first lets
  // the page send its pending writes: the window goes once the page reports done, or after
  // kFlushLimitMs. A second close while waiting goes at once.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    // FALSE lets GTK go on and destroy the window. This is the path for a second close during the
    // wait, and for a window with no page left to ask.
    if (b->closing_ || !b->view_) return FALSE;
    b->closing_ = true;
    // The timer starts before the page is asked, so a page that never settles its promises still
    // cannot hold the window longer than the limit.
    b->flush_timer_ = g_timeout_add(kFlushLimitMs, on_flush_limit, b);
    // A failed call (the page gone, or its wait collected unresolved) has nothing to wait for.
    b->call_function(kFlushPage, {}, [b](bool, std::string) { b->finish_close(); });
    // TRUE stops GTK from destroying the window now; finish_close does it later.
    return TRUE;
  }

  static gboolean on_flush_limit(gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    // The source ends with this callback's return value, so the id is cleared first to keep
    // finish_close from removing it again.
    b->flush_timer_ = 0;
    b->finish_close();
    return G_SOURCE_REMOVE;
  }

  // Reached from the page's answer or from the time limit, whichever comes first. If the window
  // has already been destroyed, window_ is null and nothing happens.
  void finish_close() {
    if (flush_timer_ != 0) {
      g_source_remove(flush_timer_);
      flush_timer_ = 0;
    }
    if (window_) gtk_widget_destroy(window_);  // the destroy handler ends the loop
  }

  static void on_window_destroy(GtkWidget*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    // The window can go while the flush timer is still pending, for instance through close() or a
    // second close request, so the timer is cancelled here too.
    if (b->flush_timer_ != 0) {
      g_source_remove(b->flush_timer_);
      b->flush_timer_ = 0;
    }
    // Cleared at once so that later calls to title(), inner_size() or call_function() find no
    // window or page instead of a destroyed widget.
    b->window_ = nullptr;
    b->view_ = nullptr;
    if (b->running_) {
      gtk_main_quit();
    } else {
      b->quit_requested_ = true;
    }
  }

  ViewSpec spec_;
  std::function<void()> ready_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  bool running_ = false;
  bool quit_requested_ = false;
  // Set by the first close request and not reset, so the page is asked to flush once at most.
  bool closing_ = false;
  // Id of the pending flush timer; 0 means none.
  guint flush_timer_ = 0;
  // Guards queue_ and scheduled_. The other fields have no lock and belong to the main thread.
  std::mutex mu_;
  std::deque<std::function<void()>> queue_;
  // True from the post() that wakes the main loop until on_drain finds the queue empty.
  bool scheduled_ = false;
};

}  // namespace

// The caller becomes the sole owner and must keep the object until the loop has ended.
std::unique_ptr<Backend> make_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace berthlark::shell
