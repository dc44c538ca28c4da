// A notification server for in-shell runs, never shipped: it owns org.freedesktop.Notifications
// on the session bus, announces body markup among its capabilities, and appends each Notify
// call to a file as one JSON line {"app", "summary", "body"}. Prints "ready" once the name is
// owned.
//
//   berthlark-notify-recorder LOG_FILE
#include <gio/gio.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace {

// Answers desktop notification calls over D-Bus and logs what they carry. main() sets the log path
// first, because on_call() reads it from a global, and then GLib runs the callbacks from the main
// loop. on_bus() registers the object before the name is requested, so a client that finds the
// name also finds the object. The argument types in this XML must agree with the format strings in
// on_call().
constexpr const char* kIntrospection = R"XML(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg direction="out" type="as"/></method>
    <method name="Notify">
      <arg direction="in" type="s"/><arg direction="in" type="u"/><arg direction="in" type="s"/>
      <arg direction="in" type="s"/><arg direction="in" type="s"/><arg direction="in" type="as"/>
      <arg direction="in" type="a{sv}"/><arg direction="in" type="i"/>
      <arg direction="out" type="u"/>
    </method>
    <method name="CloseNotification"><arg direction="in" type="u"/></method>
    <method name="GetServerInformation">
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
      <arg direction="out" type="s"/><arg direction="out" type="s"/>
    </method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)XML";

std::string log_file;
// Raised before use, so the first id is 1; the notification specification does not allow 0.
guint32 last_id = 0;

// Each branch must answer the invocation exactly once, since the answer also releases it.
void on_call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
             GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  std::string m = method;
  if (m == "GetCapabilities") {
    // The "^as" format reads up to the null entry, so the list must end with one.
    const gchar* caps[] = {"body", "body-markup", nullptr};
    g_dbus_method_invocation_return_value(invocation,
                                          g_variant_new("(^as)", const_cast<gchar**>(caps)));
  } else if (m == "GetServerInformation") {
    g_dbus_method_invocation_return_value(
        invocation, g_variant_new("(ssss)", "berthlark-notify-recorder", "berthlark", "1", "1.2"));
  } else if (m == "Notify") {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariantIter* actions = nullptr;
    GVariantIter* hints = nullptr;
    // The "&s" texts point into params and must not be freed; the two iterators are new objects
    // and are freed below.
    g_variant_get(params, "(&su&s&s&sasa{sv}i)", &app, &replaces, &icon, &summary, &body, &actions,
                  &hints, &timeout);
    nlohmann::json line{{"app", app}, {"summary", summary}, {"body", body}};
    // The temporary stream closes at the end of this statement, so the line is written before the
    // caller gets its reply.
    std::ofstream(log_file, std::ios::app) << line.dump() << "\n";
    g_variant_iter_free(actions);
    g_variant_iter_free(hints);
    // A call that asks to replace an earlier notification still gets a new id.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++last_id));
  } else if (m == "CloseNotification") {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(
        invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown method");
  }
}

const GDBusInterfaceVTable kVtable = {on_call, nullptr, nullptr, {}};

void on_bus(GDBusConnection* bus, const gchar*, gpointer) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  // Registration runs only if the XML parsed, so error is set by at most one of the two calls.
  if (!node ||
      !g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0],
                                         &kVtable, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "cannot serve: %s\n", error ? error->message : "?");
    std::exit(1);
  }
  g_dbus_node_info_unref(node);
}

void on_name(GDBusConnection*, const gchar*, gpointer) {
  std::puts("ready");
  // Output to a pipe is buffered, so a waiting script would not see the line without this.
  std::fflush(stdout);
}

// GLib also calls this when the bus cannot be reached or another program already owns the name.
void on_lost(GDBusConnection*, const gchar* name, gpointer) {
  std::fprintf(stderr, "cannot own %s\n", name);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: berthlark-notify-recorder LOG_FILE\n", stderr);
    return 2;
  }
  log_file = argv[1];
  g_bus_own_name(G_BUS_TYPE_SESSION, "org.freedesktop.Notifications", G_BUS_NAME_OWNER_FLAGS_NONE,
                 on_bus, on_name, on_lost, nullptr, nullptr);
  // Nothing quits this loop; the program ends through std::exit() in a callback or by a signal.
  g_main_loop_run(g_main_loop_new(nullptr, FALSE));
}
