// The macOS shell's main-queue runner. Not built on Linux (the core's build leaves out every
// macos/ folder).
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <functional>
#include <mutex>

#include "location/macos/main_queue.hpp"

namespace berthlark::location {

namespace {

void run_job(void* data) {
  auto* job = static_cast<std::function<void()>*>(data);
  (*job)();
  delete job;
}

class MainQueue final : public MainThread {
 public:
  bool on_main_thread() const override { return [NSThread isMainThread]; }

  void end() {
    std::lock_guard lock(mu_);
    ended_ = true;
  }

 protected:
  Posted schedule(std::function<void()> job, std::chrono::milliseconds delay) override {
    std::lock_guard lock(mu_);
    if (ended_) return {false, "the window event loop has ended"};
    auto* data = new std::function<void()>(std::move(job));
    if (delay.count() <= 0) {
      dispatch_async_f(dispatch_get_main_queue(), data, run_job);
    } else {
      dispatch_after_f(
          dispatch_time(DISPATCH_TIME_NOW, static_cast<int64_t>(delay.count()) * NSEC_PER_MSEC),
          dispatch_get_main_queue(), data, run_job);
    }
    return {};
  }

 private:
  std::mutex mu_;
  bool ended_ = false;
};

std::shared_ptr<MainQueue>& instance() {
  static auto* queue = new std::shared_ptr<MainQueue>(std::make_shared<MainQueue>());
  return *queue;
}

}  // namespace

std::shared_ptr<MainThread> main_queue() { return instance(); }

void main_queue_ended() { instance()->end(); }

}  // namespace berthlark::location
