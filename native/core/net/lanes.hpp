#pragma once
#include <boost/asio/any_io_executor.hpp>
#include <memory>

namespace berthlark::net {

// Where one network call runs: a few io_contexts, each served by one thread of its own. A call's
// steps (connect, write, each read, its deadline) then complete on the thread that waits in
// epoll for them, instead of each step being handed to whichever worker of a shared pool wakes
// next (a futex wake and a cache-cold thread per step).
struct Lane {
  boost::asio::any_io_executor executor;
  // Held for as long as the call runs; the lane counts it as busy until the last copy goes.
  std::shared_ptr<void> lease;
};

// The lane with the fewest calls running, the first of equals: calls made one after another
// stay on one warm thread, calls made together spread over all of them.
Lane take_lane();

}  // namespace berthlark::net
