// Kept out of berthlark_core: it brings GLib and libsecret, which only the shell and the
// headless tools link.
//
// The path-level calls that keep the load fast are in the part of libsecret marked as subject
// to change; they have kept their form since they appeared.
#define SECRET_API_SUBJECT_TO_CHANGE 1
#include "secrets/linux/backend.hpp"

#include <libsecret/secret.h>

#include <cstring>
#include <map>
#include <string>

namespace berthlark::secrets {

namespace {

constexpr const char* kSchemaName = "com.zt5corp.berthlark.Secret";
constexpr const char* kKeyAttribute = "key";
constexpr const char* kLabelPrefix = "Berthlark ";

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out;
    std::memset(&out, 0, sizeof out);
    out.name = kSchemaName;
    // The schema name is stored with each item and matched on search, so items of other
    // programs with a `key` attribute are never read or removed.
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0].name = kKeyAttribute;
    out.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return out;
  }();
  return &s;
}

// Owners of the GLib values one call uses.
struct Error {
  GError* e = nullptr;
  ~Error() { g_clear_error(&e); }
  [[noreturn]] void raise(const char* what) const {
    throw StoreError(e && e->message ? std::string(e->message) : std::string(what));
  }
};

struct Attributes {
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  ~Attributes() { g_hash_table_unref(table); }
  // The strings are not copied: `value` must outlive the table.
  void key(const std::string& value) {
    g_hash_table_insert(table, const_cast<char*>(kKeyAttribute), const_cast<char*>(value.c_str()));
  }
};

struct Service {
  SecretService* service = nullptr;
  Service() {
    Error err;
    service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err.e);
    if (!service) err.raise("no Secret Service on the session bus");
  }
  ~Service() { g_object_unref(service); }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;
};

struct Paths {
  gchar** v = nullptr;
  ~Paths() { g_strfreev(v); }
  bool empty() const { return !v || !*v; }
};

struct Values {
  GHashTable* table = nullptr;  // item path -> SecretValue
  ~Values() {
    if (table) g_hash_table_unref(table);
  }
};

// The `key` attribute of each item by path, asked for all at once: one round trip after the
// other would add about half a millisecond per secret to the load before the page mounts.
std::map<std::string, std::string> keys_of(Service& svc, const Paths& paths) {
  struct Pending {
    int left = 0;
    std::map<std::string, std::string> keys;
    std::string error;
  } pending;
  struct Ask {
    Pending* pending;
    std::string path;
  };
  GDBusConnection* bus = g_dbus_proxy_get_connection(G_DBUS_PROXY(svc.service));
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  for (gchar** p = paths.v; *p; ++p) {
    ++pending.left;
    g_dbus_connection_call(
        bus, "org.freedesktop.secrets", *p, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.Secret.Item", "Attributes"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* ask = static_cast<Ask*>(data);
          Pending& state = *ask->pending;
          --state.left;
          GError* e = nullptr;
          GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
          if (!reply) {
            if (state.error.empty()) state.error = e && e->message ? e->message : "no reply";
            g_clear_error(&e);
          } else {
            GVariant* attrs = nullptr;
            g_variant_get(reply, "(v)", &attrs);
            const char* key = nullptr;
            if (g_variant_is_of_type(attrs, G_VARIANT_TYPE("a{ss}")) &&
                g_variant_lookup(attrs, kKeyAttribute, "&s", &key)) {
              state.keys.emplace(ask->path, key);
            }
            g_variant_unref(attrs);
            g_variant_unref(reply);
          }
          delete ask;
        },
        new Ask{&pending, *p});
  }
  while (pending.left > 0) g_main_context_iteration(context, TRUE);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  if (!pending.error.empty()) throw StoreError(pending.error);
  return pending.keys;
}

// Some items are locked: the item-level search asks the keyring to unlock them (on a desktop,
// with its own prompt), then reads each.
std::vector<std::pair<std::string, std::string>> list_unlocking(Service& svc) {
  Attributes match;
  Error err;
  auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK |
                                              SECRET_SEARCH_LOAD_SECRETS);
  GList* items =
      secret_service_search_sync(svc.service, schema(), match.table, flags, nullptr, &err.e);
  if (err.e) err.raise("search failed");
  std::vector<std::pair<std::string, std::string>> out;
  bool locked = false;
  for (GList* l = items; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    GHashTable* attrs = secret_item_get_attributes(item);
    const auto* key = static_cast<const char*>(g_hash_table_lookup(attrs, kKeyAttribute));
    SecretValue* value = secret_item_get_secret(item);
    if (key && value) {
      gsize len = 0;
      const gchar* data = secret_value_get(value, &len);
      out.emplace_back(key, std::string(data, len));
    } else if (key) {
      locked = true;  // still locked after the unlock request (a dismissed prompt)
    }
    if (value) secret_value_unref(value);
    g_hash_table_unref(attrs);
  }
  g_list_free_full(items, g_object_unref);
  // A partial answer would read as secrets that are gone; refuse it instead.
  if (locked) throw StoreError("the keyring is locked");
  return out;
}

class LibsecretBackend final : public SecretBackend {
 public:
  std::vector<std::pair<std::string, std::string>> list() override {
    Service svc;
    Attributes match;
    Paths unlocked, locked;
    Error err;
    if (!secret_service_search_for_dbus_paths_sync(svc.service, schema(), match.table, nullptr,
                                                   &unlocked.v, &locked.v, &err.e)) {
      err.raise("search failed");
    }
    if (!locked.empty()) return list_unlocking(svc);
    if (unlocked.empty()) return {};
    Values values;
    values.table = secret_service_get_secrets_for_dbus_paths_sync(
        svc.service, const_cast<const gchar**>(unlocked.v), nullptr, &err.e);
    if (!values.table) err.raise("the secrets could not be read");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& [path, key] : keys_of(svc, unlocked)) {
      auto* value = static_cast<SecretValue*>(g_hash_table_lookup(values.table, path.c_str()));
      if (!value) continue;  // removed meanwhile
      gsize len = 0;
      const gchar* data = secret_value_get(value, &len);
      out.emplace_back(key, std::string(data, len));
    }
    return out;
  }

  void put(const std::string& key, const std::string& value) override {
    Service svc;
    Attributes attrs;
    attrs.key(key);
    std::string label = kLabelPrefix + key;
    SecretValue* secret =
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    Error err;
    // Replaces the item with the same attributes, so each key has one item.
    gboolean ok =
        secret_service_store_sync(svc.service, schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                  label.c_str(), secret, nullptr, &err.e);
    secret_value_unref(secret);
    if (!ok || err.e) err.raise("the item could not be stored");
  }

  void erase(const std::string& key) override {
    Service svc;
    Attributes attrs;
    attrs.key(key);
    clear(svc, attrs);
  }

  void erase_all() override {
    Service svc;
    Attributes attrs;
    clear(svc, attrs);
  }

 private:
  // FALSE without an error means nothing matched, which is fine.
  static void clear(Service& svc, Attributes& attrs) {
    Error err;
    secret_service_clear_sync(svc.service, schema(), attrs.table, nullptr, &err.e);
    if (err.e) err.raise("the items could not be removed");
  }
};

}  // namespace

std::shared_ptr<SecretBackend> libsecret_backend() { return std::make_shared<LibsecretBackend>(); }

}  // namespace berthlark::secrets
