#pragma once
#include <memory>

#include "location/location.hpp"

namespace berthlark::location {

// The macOS shell's main thread: jobs go to the main dispatch queue. One per process.
std::shared_ptr<MainThread> main_queue();

// Called by the macOS shell once its run loop has ended: later jobs are refused.
void main_queue_ended();

}  // namespace berthlark::location
