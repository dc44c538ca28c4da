#pragma once
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ipc/registry.hpp"

namespace berthlark::secrets {

// The protected secret store's plug-in: the front end's secret keys, held by the platform's
// keyring. The logic lives here; a backend per platform does the storing.

inline constexpr std::string_view kGroup = "secrets";
inline constexpr std::string_view kInvalidKey = "invalid secret key";
inline constexpr std::string_view kUnavailable = "Secret store unavailable: ";

// A store that cannot be reached or refused the operation; what() names the cause.
class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One platform store, holding one item per key for this program. Calls may block (D-Bus, the
// Keychain); the plug-in makes one at a time and never from the main thread. Each throws
// StoreError when the store fails.
class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  // Every item of this program as (key, value).
  virtual std::vector<std::pair<std::string, std::string>> list() = 0;
  // Stores `value` under `key`, replacing the item that held the key.
  virtual void put(const std::string& key, const std::string& value) = 0;
  // Removes the item of `key`; an absent key is not an error.
  virtual void erase(const std::string& key) = 0;
  // Removes every item of this program.
  virtual void erase_all() = 0;
};

// 1 to 256 characters of [A-Za-z0-9_.:-].
bool valid_key(std::string_view key);

// The four commands, named within the group: get_all {} -> {key: value}; set {key, value},
// remove {key} and clear {} -> null. All run on the blocking pool. A refused key fails with
// "invalid secret key"; a store failure with "Secret store unavailable: <cause>".
std::vector<ipc::Command> commands(std::shared_ptr<SecretBackend> backend);

// Adds the commands to `registry` as "plugin:secrets|<command>".
void install(ipc::Registry& registry, std::shared_ptr<SecretBackend> backend);

}  // namespace berthlark::secrets
