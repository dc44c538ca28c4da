#include "location/fix.hpp"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <exception>
#include <future>
#include <optional>
#include <string>
#include <utility>

namespace berthlark::location {

namespace {

using Outcome = net::Result<Json>;

Json number(double v) {
  // 2^53: beyond it a double no longer holds every whole number.
  constexpr double kExact = 9007199254740992.0;
  if (std::isfinite(v) && std::trunc(v) == v && std::fabs(v) < kExact) {
    return Json(static_cast<std::int64_t>(v));
  }
  return Json(v);
}

// Holds the sending end until the first result; the waiter keeps the receiving end. Freeing
// an unanswered delegate closes the channel, which ends its waiter at once.
class FixDelegate final : public LocationDelegate {
 public:
  explicit FixDelegate(std::promise<Outcome> sender) : sender_(std::move(sender)) {}

  bool done() const { return done_; }

  void authorization_changed(LocationManager& manager) override {
    switch (manager.authorization_status()) {
      case AuthStatus::NotDetermined:
        manager.request_when_in_use_authorization();  // the answer calls this method again
        break;
      case AuthStatus::Restricted:
      case AuthStatus::Denied:
        finish(net::failed(std::string(kPermissionDenied)));
        break;
      case AuthStatus::AuthorizedAlways:
      case AuthStatus::AuthorizedWhenInUse:
        manager.request_location();
        break;
    }
  }

  void locations_updated(LocationManager&, const std::vector<Location>& locations) override {
    if (locations.empty()) return;
    finish(fix_json(locations.back()));
  }

  void failed(LocationManager&, long code, const std::string& description) override {
    if (code == kDeniedErrorCode) {
      finish(net::failed(std::string(kPermissionDenied)));
    } else {
      finish(net::failed("Couldn't get a location fix (" + description + ")"));
    }
  }

  // A second result is dropped; one sent after the waiter gave up goes nowhere.
  void finish(Outcome result) {
    if (sender_) {
      sender_->set_value(std::move(result));
      sender_.reset();
    }
    done_ = true;
  }

 private:
  std::optional<std::promise<Outcome>> sender_;
  bool done_ = false;
};

// The manager holds no strong reference to its delegate: the pair keeps both alive, and the
// manager goes first (members are destroyed in reverse order).
struct Pair {
  std::unique_ptr<FixDelegate> delegate;
  std::unique_ptr<LocationManager> manager;
};

}  // namespace

Json fix_json(const Location& location) {
  Json out = Json::object();
  out["acc"] =
      location.horizontal_accuracy >= 0 ? number(location.horizontal_accuracy) : Json(nullptr);
  out["lat"] = number(location.lat);
  out["lon"] = number(location.lon);
  return out;
}

struct Locator::State {
  std::shared_ptr<LocationService> service;
  std::shared_ptr<MainThread> main;
  // The request in flight, or the last one not yet cleaned up. Main thread only: no lock.
  std::optional<Pair> slot;

  void set_up(std::promise<Outcome> sender) {
    assert(main->on_main_thread());
    auto delegate = std::make_unique<FixDelegate>(std::move(sender));
    std::unique_ptr<LocationManager> manager;
    try {
      manager = service->create_manager(*delegate);
    } catch (const std::exception& e) {
      delegate->finish(net::failed(e.what()));  // the service's own description
      return;
    }
    // Releasing an earlier pair frees its sender: the thread waiting for it ends at once.
    std::optional<Pair> earlier =
        std::exchange(slot, Pair{std::move(delegate), std::move(manager)});
    earlier.reset();
  }

  void clean_up() {
    assert(main->on_main_thread());
    // A request that timed out unanswered stays until a later set-up or clean-up.
    if (slot && slot->delegate->done()) slot.reset();
  }

  void release() {
    assert(main->on_main_thread());
    slot.reset();
  }
};

Locator::Locator(std::shared_ptr<LocationService> service, std::shared_ptr<MainThread> main,
                 std::chrono::milliseconds wait_limit)
    : s_(std::make_shared<State>()), limit_(wait_limit) {
  s_->service = std::move(service);
  s_->main = std::move(main);
}

Locator::~Locator() {
  try {
    s_->main->post([s = s_] { s->release(); });
  } catch (...) {
    // A main loop that cannot take the job ends with the process; so does the slot.
  }
}

net::Result<Json> Locator::current_position() {
  auto sender = std::make_shared<std::promise<Outcome>>();
  std::future<Outcome> receiver = sender->get_future();
  auto s = s_;
  Posted posted = s->main->post([s, sender] { s->set_up(std::move(*sender)); });
  if (!posted) return net::failed(std::string(kNoMainThread) + posted.reason);

  Outcome result = net::failed(std::string(kTimedOut));
  if (receiver.wait_for(limit_) == std::future_status::ready) {
    try {
      result = receiver.get();
    } catch (const std::future_error&) {
      // Closed without a result: a newer request released this one.
    }
  }
  try {
    (void)s->main->post([s] { s->clean_up(); });
  } catch (...) {
    // Whether the clean-up could be handed over is not looked at.
  }
  return result;
}

}  // namespace berthlark::location
