#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "net/result.hpp"

// The record of router host keys: one line per router address and port, written at the first
// successful check and never changed afterwards (trust on first use).
namespace berthlark::ssh {

struct HostKey {
  std::string type;    // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", ...
  std::string base64;  // the public key blob
  bool operator==(const HostKey&) const = default;
};

// $XDG_DATA_HOME/com.zt5corp.berthlark/router_host_keys (else ~/.local/share/...); on macOS
// ~/Library/Application Support/com.zt5corp.berthlark/router_host_keys.
std::string default_host_key_path();

enum class KeyVerdict { recorded, matched, changed };

// The file holds lines "[<address>]:<port> <key type> <base64 key>"; lines of any other form
// are kept as they are and ignored. Every read and write happens behind one lock (a mutex for
// this process, an flock for the others), and a write replaces the file through a temporary
// file and a rename, so a reader never sees half a file.
class HostKeyStore {
 public:
  explicit HostKeyStore(std::string path) : path_(std::move(path)) {}
  static HostKeyStore for_user() { return HostKeyStore(default_host_key_path()); }

  const std::string& path() const { return path_; }
  std::optional<HostKey> find(const std::string& address, std::uint16_t port) const;
  // Compares `key` with the entry for address and port; records it when there is none. The
  // failure text says why the record could not be read or written.
  net::Result<KeyVerdict> check(const std::string& address, std::uint16_t port,
                                const HostKey& key) const;

 private:
  std::string path_;
};

}  // namespace berthlark::ssh
