#pragma once
#include <memory>

#include "location/location.hpp"

namespace berthlark::location {

// The system's location service (CoreLocation). macOS only; its managers are created, called
// and released on the main thread.
std::shared_ptr<LocationService> core_location_service();

}  // namespace berthlark::location
