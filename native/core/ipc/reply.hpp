#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ipc/json.hpp"

namespace berthlark::ipc {

// Where one call's answer goes. `ok` true: `text` is the JSON text of the value;
// `ok` false: `text` is the plain failure text. Called exactly once per call, from any thread.
using ReplySink = std::function<void(bool ok, std::string text)>;

// A cloneable handle on one call's answer. The first answer wins; later ones are dropped.
// When the last handle goes away unanswered, the guard answers
// "internal error: <cmd> ended without a reply", so the page never waits forever.
class Reply {
 public:
  Reply(std::string cmd, ReplySink sink);

  void ok(const Json& value) const;
  void fail(std::string text) const;
  bool answered() const;
  const std::string& command() const;

 private:
  struct State {
    std::string cmd;
    ReplySink sink;
    std::atomic<bool> done{false};
    ~State();
    void send(bool ok, std::string text);
  };
  std::shared_ptr<State> state_;
};

}  // namespace berthlark::ipc
