#pragma once
#include <memory>

#include "notification/notification.hpp"

namespace berthlark::notification {

// libnotify on the user's session bus. Linux asks nobody for permission: notifications work
// exactly when a notification server answers on the bus.
std::shared_ptr<Notifier> libnotify_notifier();

}  // namespace berthlark::notification
