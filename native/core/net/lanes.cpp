#include "net/lanes.hpp"

#include <algorithm>
#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <thread>
#include <vector>

namespace berthlark::net {

namespace {

class Lanes {
 public:
  Lanes() : busy_(std::clamp(std::thread::hardware_concurrency(), 2u, 8u)) {
    for (std::size_t i = 0; i < busy_.size(); ++i) {
      // Hint 1: one thread runs it (other threads still post to it safely).
      auto& io = *lanes_.emplace_back(std::make_unique<boost::asio::io_context>(1));
      std::thread([&io] {
        auto guard = boost::asio::make_work_guard(io);
        io.run();
      }).detach();
    }
  }

  Lane take() {
    std::size_t best = 0;
    for (std::size_t i = 1; i < busy_.size(); ++i)
      if (busy_[i].load(std::memory_order_relaxed) < busy_[best].load(std::memory_order_relaxed))
        best = i;
    auto* count = &busy_[best];
    count->fetch_add(1, std::memory_order_relaxed);
    return {lanes_[best]->get_executor(), std::shared_ptr<void>(count, [](std::atomic<int>* c) {
              c->fetch_sub(1, std::memory_order_relaxed);
            })};
  }

 private:
  std::vector<std::atomic<int>> busy_;
  std::vector<std::unique_ptr<boost::asio::io_context>> lanes_;
};

}  // namespace

Lane take_lane() {
  // Leaked on purpose, as the runtime is: the lane threads are never joined.
  static Lanes* lanes = new Lanes();
  return lanes->take();
}

}  // namespace berthlark::net
