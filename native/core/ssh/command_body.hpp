#pragma once
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "ipc/registry.hpp"
#include "net/result.hpp"
#include "runtime/runtime.hpp"

namespace berthlark::ssh {

// The body of a command that works on a router over SSH: `work` runs on the blocking pool (a
// session waits on the network), and its result or failure is the command's answer.
inline ipc::Body blocking_body(std::function<net::Result<std::string>(const ipc::Args&)> work) {
  return [work = std::move(work)](const ipc::Args& args, const ipc::CallContext&,
                                  const ipc::Reply& reply) {
    runtime::Runtime::instance().blocking().post([work, args, reply] {
      try {
        auto result = work(args);
        if (result)
          reply.ok(result.value());
        else
          reply.fail(result.error());
      } catch (const std::exception& e) {
        reply.fail("internal error in " + reply.command() + ": " + e.what());
      }
    });
  };
}

}  // namespace berthlark::ssh
