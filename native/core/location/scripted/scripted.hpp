#pragma once
// A location service that follows a script: the stand-in that tests and debug runs put in place
// of the operating system's. It calls the delegate methods through the main thread's queue, as
// the system does, and notes every call that arrives on another thread. Debug builds only.
#if defined(BERTHLARK_DEBUG_FEATURES)
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/json.hpp"
#include "location/commands.hpp"
#include "location/location.hpp"
#include "net/result.hpp"

namespace berthlark::location::scripted {

enum class PromptAnswer { Allow, Deny, Never };

// What the service sends after a `request_location`.
struct Delivery {
  enum class Kind { Locations, Error, None };
  Kind kind = Kind::None;
  std::vector<Location> locations;  // may be empty
  long code = 0;
  std::string description;
  std::chrono::milliseconds after{0};  // after the request, or after the first delivery
};

struct Response {
  Delivery first;
  std::optional<Delivery> then;
};

struct Script {
  AuthStatus status = AuthStatus::NotDetermined;  // the setting at start, kept across managers
  PromptAnswer prompt_answer = PromptAnswer::Never;
  std::chrono::milliseconds prompt_after{0};
  std::vector<Response> responses;  // one per request, in order; the last repeats
  std::chrono::milliseconds wait_limit{60'000};
  std::string open_program{kOpenProgram};
};

// The JSON form: {status, promptAnswer, promptAfterMs, responses: [{locations: [{lat, lon,
// accuracy}], afterMs, then?} | {error: {code, description}, afterMs, then?} | {none: true}],
// waitLimitMs, openProgram}. The failure names the key that is wrong.
net::Result<Script> parse(const Json& json);
net::Result<Script> load(const std::string& path);

class Service final : public LocationService {
 public:
  Service(Script script, std::shared_ptr<MainThread> main);
  ~Service() override;

  std::unique_ptr<LocationManager> create_manager(LocationDelegate& delegate) override;

  // Answers the open permission prompt (the script's "never" leaves it to this); callable from
  // any thread, applied on the main thread.
  void answer_prompt(PromptAnswer answer);

  // Counters, readable from any thread.
  int prompts() const;
  int location_requests() const;
  int live_managers() const;
  int location_deliveries() const;  // location lists that reached a live manager's delegate
  int violations() const;           // manager or delegate calls off the main thread
  // The number of live managers each time a new manager's delegate first heard from it.
  std::vector<int> live_at_first_call() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> s_;
};

}  // namespace berthlark::location::scripted
#endif
