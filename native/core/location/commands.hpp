#pragma once
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/registry.hpp"
#include "location/fix.hpp"
#include "location/location.hpp"

// `macos_current_position` and `open_os_location_settings`.
namespace berthlark::location {

inline constexpr std::string_view kPrivacyPane =
    "x-apple.systempreferences:com.apple.preference.security?Privacy_LocationServices";
// The system command that opens it on macOS.
inline constexpr std::string_view kOpenProgram = "/usr/bin/open";
inline constexpr std::string_view kNoServiceHere =
    "This computer's location service is only available in the macOS build.";
inline constexpr std::string_view kNoSettingsHere =
    "The location settings can only be opened in the macOS build.";

// Starts `program` with the privacy pane's URL as its one argument and returns without waiting
// for it; a waiter of its own reaps the child. The system's text when it cannot be started.
std::optional<std::string> open_settings(const std::string& program);

// Both commands as a build without a location service answers them: the current position on
// the blocking pool, the settings on the main thread, each with its one text.
std::vector<ipc::Command> commands();

// A platform that has a location service.
struct Platform {
  std::shared_ptr<LocationService> service;
  std::shared_ptr<MainThread> main;
  std::chrono::milliseconds wait_limit = kWaitLimit;
  std::string opener;  // the program that opens the privacy pane
};

// Puts the platform's bodies in place of the answers of `commands()`.
void install(ipc::Registry& registry, Platform platform);

}  // namespace berthlark::location
