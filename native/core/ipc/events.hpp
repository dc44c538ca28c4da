#pragma once
#include <memory>
#include <string>

#include "ipc/json.hpp"

namespace berthlark::ipc {

// The application handle that emitters hold: delivers a native event to every page.
// Callable from any thread; the shell keeps the order of emits. A failed emit is ignored.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const Json& payload) = 0;
};

using EventSinkPtr = std::shared_ptr<EventSink>;

}  // namespace berthlark::ipc
