#pragma once
// clang-format off
#include <utility>  // first: Boost 1.74's awaitable uses std::exchange without it
// clang-format on

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <exception>
#include <functional>
#include <future>
#include <string>

#include "ipc/failure.hpp"
#include "ipc/registry.hpp"
#include "net/lanes.hpp"
#include "net/result.hpp"
#include "runtime/runtime.hpp"

// Running one network call: a coroutine on one lane thread, its exceptions
// mapped to a failure text once, and its result handed to a callback, a command's reply or a
// waiting tool.
namespace berthlark::net {

// The text of an exception that escaped a call.
inline std::string what(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// Runs `work` whole on one lane (see lanes.hpp); `done` is called once, on that lane's thread,
// with its result, or with `on_exception`'s value when the coroutine threw.
// As spawn, on a lane the caller chose: the calls of one burst (a subnet scan's probes) share a
// lane, so the other lanes stay free for calls made meanwhile.
template <typename T>
void spawn_on(Lane lane, boost::asio::awaitable<T> work, std::function<void(T)> done,
              std::function<T(std::exception_ptr)> on_exception) {
  boost::asio::co_spawn(lane.executor, std::move(work),
                        [done = std::move(done), on_exception = std::move(on_exception),
                         lease = std::move(lane.lease)](std::exception_ptr error, T value) mutable {
                          if (error) value = on_exception(error);
                          lease.reset();  // the lane is free before the caller hears back
                          done(std::move(value));
                        });
}

template <typename T>
void spawn(boost::asio::awaitable<T> work, std::function<void(T)> done,
           std::function<T(std::exception_ptr)> on_exception) {
  spawn_on<T>(take_lane(), std::move(work), std::move(done), std::move(on_exception));
}

// The same for a call that fails with a text: an exception becomes "internal error in
// <command>: <what>".
template <typename T>
void spawn(std::string command, boost::asio::awaitable<Result<T>> work,
           std::function<void(Result<T>)> done) {
  spawn<Result<T>>(std::move(work), std::move(done), [command](std::exception_ptr error) {
    return Result<T>(failed("internal error in " + command + ": " + what(error)));
  });
}

// Answers `reply` with a result: the value, or the failure text.
template <typename T>
void answer(const ipc::Reply& reply, const Result<T>& result) {
  if (result)
    reply.ok(result.value());
  else
    reply.fail(result.error());
}

// The body of a task command whose work is the coroutine `call` makes from the arguments.
template <typename T>
ipc::Body task_body(std::string command,
                    std::function<boost::asio::awaitable<Result<T>>(const ipc::Args&)> call) {
  return [command = std::move(command), call = std::move(call)](
             const ipc::Args& args, const ipc::CallContext&, const ipc::Reply& reply) {
    spawn<T>(command, call(args), [reply](Result<T> result) { answer(reply, result); });
  };
}

// Waits for a call started with `start(done)`; throws ipc::Failure with its text. For tools
// and tests, never on a runtime worker thread.
template <typename T>
T wait(const std::function<void(std::function<void(Result<T>)>)>& start) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto future = promise->get_future();
  start([promise](Result<T> result) { promise->set_value(std::move(result)); });
  Result<T> result = future.get();
  if (!result) throw ipc::Failure(result.error());
  return std::move(result.value());
}

}  // namespace berthlark::net
