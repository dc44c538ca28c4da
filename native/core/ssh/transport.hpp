#pragma once
#include <boost/asio/ip/address_v4.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/result.hpp"
#include "ssh/host_keys.hpp"

// The one SSH transport to the vehicle's router: a LAN IPv4 target, password sign-in as root,
// one exec per call. Every call blocks its thread (libssh is used in blocking mode), so callers
// run it on the blocking pool, never on a runtime worker.
namespace berthlark::ssh {

struct Target {
  boost::asio::ip::address_v4 address;
  std::uint16_t port;
};

// `host` exactly as typed must be a dotted-decimal IPv4 literal in the LAN ranges.
net::Result<Target> lan_target(const std::string& host, std::uint16_t port);

struct Profile {
  std::chrono::seconds connect;     // TCP connect, version exchange and key exchange together
  std::chrono::seconds inactivity;  // restarts with every message from the router
};
constexpr Profile kAgentProfile{std::chrono::seconds(15), std::chrono::seconds(30)};
constexpr Profile kLockdownProfile{std::chrono::seconds(15), std::chrono::seconds(45)};

// The host-key decision of a connection: the router's key against the record.
class Client {
 public:
  explicit Client(HostKeyStore store = HostKeyStore::for_user()) : store_(std::move(store)) {}
  const HostKeyStore& store() const { return store_; }
  // The key recorded for the router, if any: its type is what the key exchange asks for first.
  std::optional<HostKey> recorded(const Target& target) const {
    return store_.find(target.address.to_string(), target.port);
  }
  // Trust on first use: records an unknown router's key; a changed key is refused.
  net::Result<KeyVerdict> check(const Target& target, const HostKey& key) const {
    return store_.check(target.address.to_string(), target.port, key);
  }

 private:
  HostKeyStore store_;
};

// An authenticated connection; dropping it closes it.
class Session {
 public:
  struct Impl;
  explicit Session(std::unique_ptr<Impl> impl);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

net::Result<std::unique_ptr<Session>> connect(const std::string& host, std::uint16_t port,
                                              const std::string& password, const Profile& profile,
                                              const Client& client = Client());

// How a command's channel ended: the router closed it, the router fell silent past the
// inactivity time-out, or the connection went away first.
enum class Ending { closed, silent, lost };

struct RemoteOutput {
  std::string text;  // standard output and standard error, as UTF-8, in arrival order
  Ending ending = Ending::closed;
};

// Runs `command` with `input` (whole, then end-of-file) on standard input. The exit status is
// not read.
net::Result<RemoteOutput> run_remote(Session& session, const std::string& command,
                                     const std::optional<std::string>& input = std::nullopt);

// Decodes one stream of UTF-8 that arrives in pieces: a sequence cut at a piece's end waits
// for the next piece; only what is still incomplete at the end becomes U+FFFD.
class StreamDecoder {
 public:
  std::string feed(std::string_view bytes);
  std::string finish();

 private:
  std::string carry_;
};

}  // namespace berthlark::ssh
