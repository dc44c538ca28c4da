#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "net/result.hpp"
#include "ssh/transport.hpp"

// The router-agent side of the SSH transport: the agent profile (30 s of silence ends a
// command). The installer commands build on these.
namespace berthlark::agent_install {

// The SSH client handler: its one decision is the router's host key against the record.
using InstallClient = ssh::Client;

inline net::Result<ssh::Target> lan_target(const std::string& host, std::uint16_t port) {
  return ssh::lan_target(host, port);
}

// An authenticated connection to `host` (port 22 when none is given) as root.
inline net::Result<std::unique_ptr<ssh::Session>> connect_router(
    const std::string& host, std::optional<std::uint16_t> port, const std::string& password,
    const InstallClient& client = InstallClient()) {
  return ssh::connect(host, port.value_or(22), password, ssh::kAgentProfile, client);
}

inline net::Result<ssh::RemoteOutput> run_remote(
    ssh::Session& session, const std::string& command,
    const std::optional<std::string>& input = std::nullopt) {
  return ssh::run_remote(session, command, input);
}

}  // namespace berthlark::agent_install
