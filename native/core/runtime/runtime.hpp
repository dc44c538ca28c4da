#pragma once
#include <boost/asio/io_context.hpp>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace berthlark::runtime {

// A bounded pool for work that blocks a thread (name lookups, one-shot reads, probes).
// Threads are started on demand up to `max_threads` and leave after a while idle, so a
// subnet scan can hold 254 probes at once without a quiet program keeping 254 threads.
class BlockingPool {
 public:
  // Starts one detached thread running `body`; throws (std::system_error) when it cannot.
  using ThreadStart = std::function<void(std::function<void()> body)>;

  explicit BlockingPool(std::size_t max_threads, ThreadStart start = {});
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`; it runs as soon as a thread is free. Never blocks the caller. When a thread
  // is needed and cannot be started, `job` is dropped and the failure is thrown; the pool is
  // left as before.
  void post(std::function<void()> job);
  std::size_t max_threads() const { return max_; }
  std::size_t threads() const;
  std::size_t idle() const;

  // A seam for tests: how threads are started from now on (empty: std::thread).
  void set_thread_start(ThreadStart start);

 private:
  void worker();
  mutable std::mutex mu_;
  ThreadStart start_;
  std::condition_variable cv_;
  std::condition_variable gone_;
  std::deque<std::function<void()>> jobs_;
  std::size_t max_;
  std::size_t threads_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
};

// The async runtime shared by every task command: an io_context served by a small fixed set
// of worker threads, plus the blocking pool. Started on first use; never joined (the process
// ends with the window loop).
class Runtime {
 public:
  static Runtime& instance();

  boost::asio::io_context& io() { return io_; }
  BlockingPool& blocking() { return blocking_; }

  // Runs `fn` on a worker thread.
  void spawn(std::function<void()> fn);

  static constexpr std::size_t kBlockingThreads = 256;  // room for a whole /24 scan

 private:
  Runtime();
  boost::asio::io_context io_;
  BlockingPool blocking_;
  std::vector<std::thread> workers_;
};

}  // namespace berthlark::runtime
