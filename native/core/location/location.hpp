#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The computer's location service, seen through the narrow interfaces the fix needs. A platform
// adapter (macos/) or the scripted stand-in (scripted/) implements them; every call into them
// and every delegate callback happens on the main thread.
namespace berthlark::location {

enum class AuthStatus {
  NotDetermined,
  Restricted,
  Denied,
  AuthorizedAlways,
  AuthorizedWhenInUse,
};

struct Location {
  double lat = 0;
  double lon = 0;
  double horizontal_accuracy = -1;  // metres; negative when the service has no valid accuracy
};

// The service's error code for a refused permission.
inline constexpr long kDeniedErrorCode = 1;

class LocationManager;

// What the service calls back, on the main thread.
class LocationDelegate {
 public:
  virtual ~LocationDelegate() = default;
  virtual void authorization_changed(LocationManager& manager) = 0;
  // `locations` may be empty; the newest is last.
  virtual void locations_updated(LocationManager& manager,
                                 const std::vector<Location>& locations) = 0;
  virtual void failed(LocationManager& manager, long code, const std::string& description) = 0;
};

// One manager of the service. It does not own its delegate, which must outlive it; destroying
// the manager releases it, and no callback reaches its delegate afterwards.
class LocationManager {
 public:
  virtual ~LocationManager() = default;
  virtual AuthStatus authorization_status() = 0;
  virtual void request_when_in_use_authorization() = 0;
  // One location, then the service stops by itself.
  virtual void request_location() = 0;
};

class LocationService {
 public:
  virtual ~LocationService() = default;
  // A manager whose delegate is `delegate`. The service calls the delegate's authorization
  // method soon after, from the main loop.
  virtual std::unique_ptr<LocationManager> create_manager(LocationDelegate& delegate) = 0;
};

// Whether a job was taken; `reason` says why not.
struct Posted {
  bool ok = true;
  std::string reason;
  explicit operator bool() const { return ok; }
};

// The window shell's main thread, as the fix needs it.
class MainThread {
 public:
  virtual ~MainThread() = default;
  // Runs `job` on the main thread once `delay` has passed; callable from any thread. Refused,
  // with the reason, once the main loop has ended. Jobs of equal delay keep their order.
  Posted post(std::function<void()> job, std::chrono::milliseconds delay = {}) {
    return schedule(std::move(job), delay);
  }
  virtual bool on_main_thread() const = 0;

 protected:
  virtual Posted schedule(std::function<void()> job, std::chrono::milliseconds delay) = 0;
};

}  // namespace berthlark::location
