#pragma once
#include <chrono>
#include <memory>
#include <string_view>

#include "ipc/json.hpp"
#include "location/location.hpp"
#include "net/result.hpp"

// One location fix: the service is driven from the main thread while the caller waits on its
// own (blocking-pool) thread; the two share only a one-shot channel.
namespace berthlark::location {

inline constexpr std::chrono::milliseconds kWaitLimit{60'000};

inline constexpr std::string_view kPermissionDenied =
    "Location permission denied — allow Berthlark under System Settings → Privacy & Security → "
    "Location Services.";
inline constexpr std::string_view kTimedOut = "Timed out waiting for a location fix.";
inline constexpr std::string_view kNoMainThread = "Couldn't reach the main thread: ";

// The fix as the page gets it, in the order acc, lat, lon; `acc` is null for a negative
// accuracy. Whole numbers are written without a fraction, as the page would write them.
Json fix_json(const Location& location);

class Locator {
 public:
  Locator(std::shared_ptr<LocationService> service, std::shared_ptr<MainThread> main,
          std::chrono::milliseconds wait_limit = kWaitLimit);
  // The manager in flight is released on the main thread.
  ~Locator();
  Locator(const Locator&) = delete;
  Locator& operator=(const Locator&) = delete;

  // Blocks the calling thread (never the main thread) for at most the wait limit. A newer
  // request replaces this one, which then ends at once with the time-out text. Exceptions of
  // the main-thread seam pass through.
  net::Result<Json> current_position();

  std::chrono::milliseconds wait_limit() const { return limit_; }

  struct State;

 private:
  std::shared_ptr<State> s_;
  std::chrono::milliseconds limit_;
};

}  // namespace berthlark::location
