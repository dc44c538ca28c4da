#pragma once
#include <stdexcept>
#include <string>

namespace berthlark::ipc {

// A command's own failure: its text goes to the page unchanged. Any other exception that
// escapes a body is reported as "internal error in <cmd>: <what>".
class Failure : public std::runtime_error {
 public:
  explicit Failure(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace berthlark::ipc
