/*
 * Keeps one call's answer in shared state, so that copies of a handle deliver a single result.
 */
#include "ipc/reply.hpp"

namespace berthlark::ipc {

Reply::Reply(std::string cmd, ReplySink sink) : state_(std::make_shared<State>()) {
  state_->cmd = std::move(cmd);
  state_->sink = std::move(sink);
}

void Reply::ok(const Json& value) const {
  // Invalid UTF-8 becomes U+FFFD here instead of making dump throw.
  state_->send(true, value.dump(-1, ' ', false, Json::error_handler_t::replace));
}
void Reply::fail(std::string text) const { state_->send(false, std::move(text)); }
bool Reply::answered() const { return state_->done.load(); }
const std::string& Reply::command() const { return state_->cmd; }

void Reply::State::send(bool ok, std::string text) {
  // The atomic exchange lets one of several racing threads reach the sink.
  if (done.exchange(true)) return;
  if (sink) sink(ok, std::move(text));
}

Reply::State::~State() {
  if (!done.load()) send(false, "internal error: " + cmd + " ended without a reply");
}

}  // namespace berthlark::ipc
