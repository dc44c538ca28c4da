#include "runtime/runtime.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <chrono>

namespace berthlark::runtime {

namespace {

void start_detached(std::function<void()> body) { std::thread(std::move(body)).detach(); }

}  // namespace

BlockingPool::BlockingPool(std::size_t max_threads, ThreadStart start)
    : start_(start ? std::move(start) : ThreadStart(start_detached)), max_(max_threads) {}

std::size_t BlockingPool::threads() const {
  std::lock_guard lock(mu_);
  return threads_;
}

std::size_t BlockingPool::idle() const {
  std::lock_guard lock(mu_);
  return idle_;
}

void BlockingPool::set_thread_start(ThreadStart start) {
  std::lock_guard lock(mu_);
  start_ = start ? std::move(start) : ThreadStart(start_detached);
}

BlockingPool::~BlockingPool() {
  // Workers hold `this`: wait until each has left before the members go. Queued jobs are
  // dropped; a job that is running is waited for.
  std::unique_lock lock(mu_);
  stopping_ = true;
  cv_.notify_all();
  gone_.wait(lock, [this] { return threads_ == 0; });
}

void BlockingPool::post(std::function<void()> job) {
  std::lock_guard lock(mu_);
  jobs_.push_back(std::move(job));
  // Idle threads count down only once they wake, so compare against every queued job: a burst
  // of posts must not pile up behind threads that are already spoken for.
  if (jobs_.size() > idle_ && threads_ < max_) {
    // The new thread waits for this lock before it looks at the count, so counting it after
    // it started is safe; a failed start leaves neither the job nor the count behind.
    try {
      start_([this] { worker(); });
    } catch (...) {
      jobs_.pop_back();
      throw;
    }
    ++threads_;
  } else {
    cv_.notify_one();
  }
}

void BlockingPool::worker() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    bool woke = cv_.wait_for(lock, std::chrono::seconds(30),
                             [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (!woke || stopping_) {
      if (--threads_ == 0 && stopping_) gone_.notify_all();
      return;
    }
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    lock.unlock();
    job();
    lock.lock();
  }
}

Runtime& Runtime::instance() {
  // Leaked on purpose: worker threads are never joined, so the runtime must outlive them.
  static Runtime* rt = new Runtime();
  return *rt;
}

Runtime::Runtime() : blocking_(kBlockingThreads) {
  unsigned n = std::thread::hardware_concurrency();
  if (n < 2) n = 2;
  if (n > 8) n = 8;
  for (unsigned i = 0; i < n; ++i) {
    workers_.emplace_back([this] {
      auto guard = boost::asio::make_work_guard(io_);
      io_.run();
    });
    workers_.back().detach();
  }
}

void Runtime::spawn(std::function<void()> fn) { boost::asio::post(io_, std::move(fn)); }

}  // namespace berthlark::runtime
