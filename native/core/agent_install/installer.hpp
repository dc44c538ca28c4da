#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "agent_install/agent_install.hpp"
#include "ipc/registry.hpp"
#include "net/result.hpp"

// install_router_agent: the router agent, its service, configuration, management door, feed
// set-up, webhook receiver and hub API gateway written over SSH by one install script, then a
// read-only probe on the same connection whose marker words decide the answer.
namespace berthlark::agent_install {

// The install script's here-document delimiter; no inserted text may hold it.
constexpr const char* kMarker = "ZORV_EOF_7f3a";

constexpr const char* kNoConfig = "No agent configuration was supplied.";
constexpr const char* kReservedMarker =
    "The configuration contains a reserved marker and cannot be installed.";
constexpr const char* kNotPlain =
    "The configuration contains a line that is not a plain setting and cannot be installed.";
constexpr const char* kNotWritten =
    "The hub-lite files were not written to the router. Check that the admin account has full "
    "access (some firmware restricts SSH to a limited shell).";

// The refusals made before any connection: a blank text, the marker, and any line that is not
// a blank line, a comment or a plain KEY=value setting (the text is sourced as root).
std::optional<std::string> refuse_config(const std::string& config);

// The install script for `config` (already admitted by refuse_config). Pure.
std::string build_install_script(const std::string& config);

// The one-line probe: FILES_OK, RUNNING and DOOR_OK. Its own command line never matches the
// pattern it looks for.
extern const char* const kProbe;

// The answer for the probe's output, or the failure text.
net::Result<std::string> judge_probe(const std::string& output);

// The whole command. Blocks its thread for as long as the router takes.
net::Result<std::string> install_router_agent(const std::string& host, const std::string& password,
                                              const std::string& config,
                                              std::optional<std::uint16_t> port,
                                              const InstallClient& client = InstallClient());

// Sets the body of the declared install_router_agent; it runs on the blocking pool.
void install(ipc::Registry& registry);

}  // namespace berthlark::agent_install
