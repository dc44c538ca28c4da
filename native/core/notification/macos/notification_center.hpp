#pragma once
#include <memory>

#include "notification/notification.hpp"

namespace berthlark::notification {

// macOS: UNUserNotificationCenter, which asks the user once. Written for the macOS build
// (UserNotifications framework); not built here.
std::shared_ptr<Notifier> notification_center();

}  // namespace berthlark::notification
