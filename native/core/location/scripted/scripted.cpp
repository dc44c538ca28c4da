/*
 * Turns a JSON script into a location service that plays it back. `load` reads a file and hands it
 * to `parse`, whose `Script` goes into a `Service`. The managers a service creates share one
 * `Shared` state, so authorization status, the open prompt and the position in the response list
 * carry over from one manager to the next. Delegate calls are posted to the main thread, and each
 * job tests the manager's `Link` first, so a destroyed manager hears nothing more. Counters record
 * what happened for readers on other threads.
 */
#include "location/scripted/scripted.hpp"

#if defined(BERTHLARK_DEBUG_FEATURES)
#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace berthlark::location::scripted {

namespace {

using std::chrono::milliseconds;

net::Failed bad(const std::string& key, const std::string& what) {
  return net::failed("the location script's " + key + " " + what);
}

// Three outcomes: an absent key gives the fallback, a valid one its value, and nullopt means the
// key is present but wrong. So null, -1, 1.5 and "10" are all refused rather than replaced by the
// fallback.
std::optional<milliseconds> millis(const Json& obj, const char* key, milliseconds fallback) {
  if (!obj.contains(key)) return fallback;
  const Json& v = obj[key];
  if (!v.is_number_integer() || v.get<long long>() < 0) return std::nullopt;
  return milliseconds(v.get<long long>());
}

// The kinds are tried in the order locations, error, none, so an object with both `locations` and
// `error` counts as locations. `key` is the path so far, which lets a failure name a nested spot
// such as responses[0].then.afterMs.
net::Result<Delivery> delivery(const Json& j, const std::string& key) {
  if (!j.is_object()) return bad(key, "must be an object");
  Delivery d;
  auto after = millis(j, "afterMs", milliseconds(0));
  if (!after) return bad(key + ".afterMs", "must be a whole number of 0 or more");
  d.after = *after;
  if (j.contains("locations")) {
    if (!j["locations"].is_array()) return bad(key + ".locations", "must be an array");
    // An empty array is accepted and still makes a delivery: the delegate is then called with an
    // empty list.
    d.kind = Delivery::Kind::Locations;
    for (const auto& l : j["locations"]) {
      if (!l.is_object() || !l.contains("lat") || !l["lat"].is_number() || !l.contains("lon") ||
          !l["lon"].is_number() || (l.contains("accuracy") && !l["accuracy"].is_number())) {
        return bad(key + ".locations", "must hold {lat, lon, accuracy} numbers");
      }
      // A missing accuracy becomes -1, the mark for no valid accuracy, which `fix_json` turns into
      // a null `acc`.
      d.locations.push_back(
          {l["lat"].get<double>(), l["lon"].get<double>(), l.value("accuracy", -1.0)});
    }
  } else if (j.contains("error")) {
    const Json& e = j["error"];
    if (!e.is_object() || !e.contains("code") || !e["code"].is_number_integer() ||
        !e.contains("description") || !e["description"].is_string()) {
      return bad(key + ".error", "must be {code, description}");
    }
    d.kind = Delivery::Kind::Error;
    d.code = e["code"].get<long>();
    d.description = e["description"].get<std::string>();
  } else if (j.value("none", false) == true) {
    d.kind = Delivery::Kind::None;
  } else {
    return bad(key, "must hold locations, error or none");
  }
  return d;
}

}  // namespace

// Absent keys keep the defaults of `Script`, unknown keys are ignored, and the first wrong key
// ends the parse.
net::Result<Script> parse(const Json& json) {
  if (!json.is_object()) return net::failed("the location script must be a JSON object");
  Script s;
  if (json.contains("status")) {
    static const std::pair<const char*, AuthStatus> kStatus[] = {
        {"notDetermined", AuthStatus::NotDetermined},
        {"restricted", AuthStatus::Restricted},
        {"denied", AuthStatus::Denied},
        {"authorizedAlways", AuthStatus::AuthorizedAlways},
        {"authorizedWhenInUse", AuthStatus::AuthorizedWhenInUse}};
    const Json& v = json["status"];
    bool found = false;
    for (const auto& [name, status] : kStatus) {
      if (v.is_string() && v.get<std::string>() == name) {
        s.status = status;
        found = true;
      }
    }
    if (!found) return bad("status", "is not a known authorization status");
  }
  if (json.contains("promptAnswer")) {
    const Json& v = json["promptAnswer"];
    // A value that is not a string becomes "", which matches none of the three words and so fails
    // below like any unknown word.
    std::string a = v.is_string() ? v.get<std::string>() : "";
    if (a == "allow") {
      s.prompt_answer = PromptAnswer::Allow;
    } else if (a == "deny") {
      s.prompt_answer = PromptAnswer::Deny;
    } else if (a == "never") {
      s.prompt_answer = PromptAnswer::Never;
    } else {
      return bad("promptAnswer", "must be allow, deny or never");
    }
  }
  auto prompt_after = millis(json, "promptAfterMs", milliseconds(0));
  if (!prompt_after) return bad("promptAfterMs", "must be a whole number of 0 or more");
  s.prompt_after = *prompt_after;
  auto wait = millis(json, "waitLimitMs", s.wait_limit);
  if (!wait) return bad("waitLimitMs", "must be a whole number of 0 or more");
  s.wait_limit = *wait;
  if (json.contains("openProgram")) {
    if (!json["openProgram"].is_string()) return bad("openProgram", "must be a text");
    s.open_program = json["openProgram"].get<std::string>();
  }
  if (json.contains("responses")) {
    if (!json["responses"].is_array()) return bad("responses", "must be an array");
    for (std::size_t i = 0; i < json["responses"].size(); ++i) {
      const Json& r = json["responses"][i];
      std::string key = "responses[" + std::to_string(i) + "]";
      auto first = delivery(r, key);
      if (!first) return net::failed(first.error());
      Response response{first.value(), std::nullopt};
      // Only one level is read: a `then` inside this `then` is ignored.
      if (r.is_object() && r.contains("then")) {
        auto then = delivery(r["then"], key + ".then");
        if (!then) return net::failed(then.error());
        response.then = then.value();
      }
      s.responses.push_back(std::move(response));
    }
  }
  return s;
}

net::Result<Script> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return net::failed("cannot read the location script " + path);
  std::stringstream text;
  text << in.rdbuf();
  // The last argument makes malformed text come back as a discarded value instead of an exception.
  Json json = Json::parse(text.str(), nullptr, false);
  if (json.is_discarded()) return net::failed("the location script " + path + " is not JSON");
  return parse(json);
}

// One manager as the posted callbacks see it: they reach its delegate only while it lives.
struct Link {
  LocationDelegate* delegate = nullptr;
  LocationManager* manager = nullptr;
  bool alive = true;  // main thread only
};

// Posted jobs hold a shared reference to this, so it can outlive the service and its managers. The
// plain fields belong to the main thread; the atomics and the list under `mu` are what the getters
// read from elsewhere.
struct Service::Shared : std::enable_shared_from_this<Shared> {
  Script script;
  std::shared_ptr<MainThread> main;
  // Main thread only, like the system's own state.
  AuthStatus status = AuthStatus::NotDetermined;
  bool prompt_open = false;
  // Counts requests across all managers, so a second manager continues the script where the first
  // left off.
  std::size_t next_response = 0;
  // Weak, so that a link goes away with its manager and the last queued job that holds it.
  std::vector<std::weak_ptr<Link>> links;

  std::atomic<int> prompts{0};
  std::atomic<int> requests{0};
  std::atomic<int> live{0};
  std::atomic<int> delivered{0};
  std::atomic<int> violations{0};
  mutable std::mutex mu;
  std::vector<int> live_at_first;

  // Only counts the wrong thread; the call still goes ahead.
  void check() {
    if (!main->on_main_thread()) ++violations;
  }

  // Calls into the delegate of `link` on the main thread, after `delay`, if it still lives.
  template <typename F>
  void later(const std::shared_ptr<Link>& link, milliseconds delay, F call) {
    auto self = shared_from_this();
    (void)main->post(
        [self, link, call] {
          self->check();
          // Tested when the job runs, not when it is posted, because the manager may be destroyed
          // during the delay. The job's own share of the link keeps the flag readable until then.
          if (!link->alive) return;
          call(*link->delegate, *link->manager);
        },
        delay);
  }

  void answer(PromptAnswer a) {
    check();
    // An answer without an open prompt is dropped, so only the first of two answers takes effect.
    if (!prompt_open || a == PromptAnswer::Never) return;
    prompt_open = false;
    // Set before the callbacks go out, since delegates read the new status from the manager. They
    // are posted rather than called here, so a delegate that creates a manager cannot change
    // `links` during the loop.
    status = a == PromptAnswer::Allow ? AuthStatus::AuthorizedWhenInUse : AuthStatus::Denied;
    for (auto& weak : links) {
      if (auto link = weak.lock()) {
        later(link, milliseconds(0),
              [](LocationDelegate& d, LocationManager& m) { d.authorization_changed(m); });
      }
    }
  }

  void deliver(const std::shared_ptr<Link>& link, const Delivery& d, milliseconds at) {
    switch (d.kind) {
      case Delivery::Kind::None:
        return;
      case Delivery::Kind::Locations:
        // The bare `this` stays valid because `later` keeps a shared reference in the same job.
        later(link, at, [this, list = d.locations](LocationDelegate& del, LocationManager& m) {
          ++delivered;
          del.locations_updated(m, list);
        });
        return;
      case Delivery::Kind::Error:
        later(link, at,
              [code = d.code, text = d.description](LocationDelegate& del, LocationManager& m) {
                del.failed(m, code, text);
              });
        return;
    }
  }
};

namespace {

class Manager final : public LocationManager {
 public:
  Manager(std::shared_ptr<Service::Shared> shared, LocationDelegate& delegate)
      : s_(std::move(shared)), link_(std::make_shared<Link>()) {
    s_->check();
    link_->delegate = &delegate;
    link_->manager = this;
    ++s_->live;
    std::erase_if(s_->links, [](const std::weak_ptr<Link>& w) { return w.expired(); });
    s_->links.push_back(link_);
    // The system calls the authorization method as soon as the manager exists.
    auto s = s_;
    // Posted, so the creator can store the manager and drop an older one first. When `Locator`
    // replaces a request, two managers live during this constructor, but the first callback
    // records 1.
    s_->later(link_, std::chrono::milliseconds(0), [s](LocationDelegate& d, LocationManager& m) {
      {
        // The lock ends before the delegate is called, so a delegate may itself call
        // `live_at_first_call`.
        std::lock_guard lock(s->mu);
        s->live_at_first.push_back(s->live.load());
      }
      d.authorization_changed(m);
    });
  }

  ~Manager() override {
    s_->check();
    link_->alive = false;
    --s_->live;
  }

  AuthStatus authorization_status() override {
    s_->check();
    return s_->status;
  }

  void request_when_in_use_authorization() override {
    s_->check();
    // The system asks only while undecided, and shows one prompt at a time.
    if (s_->status != AuthStatus::NotDetermined || s_->prompt_open) return;
    s_->prompt_open = true;
    ++s_->prompts;
    // The prompt stays open until `answer_prompt` is called, and further permission requests do
    // nothing meanwhile.
    if (s_->script.prompt_answer == PromptAnswer::Never) return;
    auto s = s_;
    (void)s_->main->post([s, a = s_->script.prompt_answer] { s->answer(a); },
                         s_->script.prompt_after);
  }

  void request_location() override {
    s_->check();
    ++s_->requests;
    const auto& all = s_->script.responses;
    // Without responses the request is counted but stays unanswered; this also keeps `all.size() -
    // 1` below from wrapping round.
    if (all.empty()) return;
    // With two responses, requests one to four get the first, second, second and second.
    const Response& r = all[std::min(s_->next_response, all.size() - 1)];
    ++s_->next_response;
    s_->deliver(link_, r.first, r.first.after);
    // Both deliveries are queued now, so the delays are added: 100 ms and a `then` of 50 ms arrive
    // 100 and 150 ms after the request.
    if (r.then) s_->deliver(link_, *r.then, r.first.after + r.then->after);
  }

 private:
  std::shared_ptr<Service::Shared> s_;
  std::shared_ptr<Link> link_;
};

}  // namespace

Service::Service(Script script, std::shared_ptr<MainThread> main) : s_(std::make_shared<Shared>()) {
  // Copied out of the script because a prompt's answer changes it, while the script itself stays
  // as loaded.
  s_->status = script.status;
  s_->script = std::move(script);
  s_->main = std::move(main);
}

Service::~Service() = default;

std::unique_ptr<LocationManager> Service::create_manager(LocationDelegate& delegate) {
  return std::make_unique<Manager>(s_, delegate);
}

void Service::answer_prompt(PromptAnswer answer) {
  // The job holds the state itself, so it can still run after the service is gone.
  auto s = s_;
  (void)s_->main->post([s, answer] { s->answer(answer); });
}

int Service::prompts() const { return s_->prompts.load(); }
int Service::location_requests() const { return s_->requests.load(); }
int Service::live_managers() const { return s_->live.load(); }
int Service::location_deliveries() const { return s_->delivered.load(); }
int Service::violations() const { return s_->violations.load(); }

std::vector<int> Service::live_at_first_call() const {
  // Held while the result is copied, as the main thread may be appending.
  std::lock_guard lock(s_->mu);
  return s_->live_at_first;
}

}  // namespace berthlark::location::scripted
#endif
