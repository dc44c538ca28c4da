// A recording application handle and a waiting call through a registry, for suites that drive
// commands in-process and look at the events they emit.
#pragma once
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ipc/events.hpp"
#include "ipc/registry.hpp"

namespace berthlark::test {

class EventRecorder : public ipc::EventSink {
 public:
  struct Event {
    std::chrono::steady_clock::time_point at;
    std::string event;
    std::string json;  // the payload's JSON text, as the shell would pass it
  };

  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu_);
    events_.push_back({std::chrono::steady_clock::now(), event, payload.dump()});
  }

  std::vector<Event> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }

  // The events emitted at or after `from`.
  std::vector<Event> since(std::chrono::steady_clock::time_point from) const {
    std::vector<Event> out;
    for (auto& e : events())
      if (e.at >= from) out.push_back(e);
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<Event> events_;
};

struct Answer {
  bool ok = false;
  std::string text;  // the reply JSON text, or the failure text
  double seconds = 0;
};

// One call, waiting for its answer (at most 120 s: a lost reply fails loudly).
inline Answer call(const ipc::Registry& r, const std::string& cmd, const Json& args,
                   ipc::EventSinkPtr events = nullptr) {
  std::promise<Answer> p;
  auto f = p.get_future();
  const auto start = std::chrono::steady_clock::now();
  r.invoke(cmd, args, ipc::CallContext{.window = "main", .events = std::move(events)},
           ipc::Reply(cmd, [&p, start](bool ok, std::string text) {
             std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
             p.set_value({ok, std::move(text), took.count()});
           }));
  if (f.wait_for(std::chrono::seconds(120)) != std::future_status::ready)
    throw std::runtime_error("no answer from " + cmd);
  return f.get();
}

}  // namespace berthlark::test
