/*
 * Turns the commands of the secret store into calls on a platform backend. Each command checks its
 * arguments, then goes through one shared Store, whose mutex lets a single backend call run at a
 * time and whose catch turns a StoreError into the failure the front end sees. Loading also
 * filters and sorts what the backend returns, since the platform store may hold items written by
 * others. Installing only prefixes the command names and hands them to the registry.
 */
#include "secrets/secrets.hpp"

#include <map>
#include <mutex>

#include "ipc/failure.hpp"
#include "text/utf8.hpp"

namespace berthlark::secrets {

namespace {

constexpr std::size_t kMaxKey = 256;

// One backend call at a time: a clear must not interleave with a write, and the platform
// stores are not meant to be driven from several threads at once.
struct Store {
  std::shared_ptr<SecretBackend> backend;
  std::mutex mu;

  template <typename Fn>
  auto call(Fn&& fn) {
    // Held until `fn` has returned, so `fn` must not use call() again on the same store: the mutex
    // is not recursive.
    std::lock_guard lock(mu);
    try {
      return fn(*backend);
    } catch (const StoreError& e) {
      // Only StoreError is translated here; any other exception passes through unchanged.
      throw ipc::Failure(std::string(kUnavailable) + e.what());
    }
  }
};

// Runs before the store is locked, so a refused key never reaches the backend.
std::string checked_key(const ipc::Args& args) {
  std::string key = args.text("key");
  if (!valid_key(key)) throw ipc::Failure(std::string(kInvalidKey));
  return key;
}

ipc::Command command(std::string name, std::vector<ipc::ArgSpec> args,
                     std::function<Json(Store&, const ipc::Args&)> fn,
                     const std::shared_ptr<Store>& store) {
  // The body keeps a shared pointer to the store, so the backend lives as long as any command made
  // from it.
  return ipc::Command{
      std::move(name), std::move(args), ipc::RunPlace::Blocking,
      ipc::sync_body([fn = std::move(fn), store](const ipc::Args& a, const ipc::CallContext&) {
        return fn(*store, a);
      })};
}

}  // namespace

bool valid_key(std::string_view key) {
  // Counts bytes: 256 pass, 257 are refused.
  if (key.empty() || key.size() > kMaxKey) return false;
  // Compares ASCII ranges directly, so the locale has no influence and each byte of a non-ASCII
  // letter is refused.
  for (char c : key) {
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
              c == '_' || c == '.' || c == ':' || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<ipc::Command> commands(std::shared_ptr<SecretBackend> backend) {
  auto store = std::make_shared<Store>();
  store->backend = std::move(backend);
  using ipc::ArgType;
  std::vector<ipc::Command> out;
  out.push_back(command(
      "get_all", {},
      [](Store& s, const ipc::Args&) {
        auto items = s.call([](SecretBackend& b) { return b.list(); });
        // Sorted and one value per key. Items this program cannot have written (a foreign
        // key, bytes that are not text) are left out rather than failing the whole load.
        std::map<std::string, std::string> sorted;
        for (auto& [key, value] : items) {
          // A value that the conversion would alter is not valid UTF-8 and could not be passed on
          // unchanged as JSON text.
          if (!valid_key(key) || text::to_valid_utf8(value) != value) continue;
          // emplace() does not replace, so of two items with the same key the first one listed
          // wins.
          sorted.emplace(std::move(key), std::move(value));
        }
        // Made an object explicitly, so an empty store answers {} and not null.
        Json all = Json::object();
        for (auto& [key, value] : sorted) all[key] = std::move(value);
        return all;
      },
      store));
  out.push_back(command(
      "set", {{"key", ArgType::Text, true}, {"value", ArgType::Text, true}},
      [](Store& s, const ipc::Args& a) {
        std::string key = checked_key(a);
        std::string value = a.text("value");
        s.call([&](SecretBackend& b) { b.put(key, value); });
        return Json();
      },
      store));
  out.push_back(command(
      "remove", {{"key", ArgType::Text, true}},
      [](Store& s, const ipc::Args& a) {
        std::string key = checked_key(a);
        s.call([&](SecretBackend& b) { b.erase(key); });
        return Json();
      },
      store));
  out.push_back(command(
      "clear", {},
      [](Store& s, const ipc::Args&) {
        s.call([](SecretBackend& b) { b.erase_all(); });
        return Json();
      },
      store));
  return out;
}

void install(ipc::Registry& registry, std::shared_ptr<SecretBackend> backend) {
  for (ipc::Command cmd : commands(std::move(backend))) {
    // Gives "plugin:secrets|get_all", for example. The loop variable is a copy, so it can be
    // renamed and then moved from.
    cmd.name = "plugin:" + std::string(kGroup) + "|" + cmd.name;
    registry.add_plugin(std::move(cmd));
  }
}

}  // namespace berthlark::secrets
