// Desktop notifications on macOS through UNUserNotificationCenter. The system asks the user
// once; the answers come back on the center's queue, so each call waits for its completion
// (the commands run on the blocking pool). Not built on Linux (the core's build leaves out every
// macos/ folder); the macOS build compiles it and links -framework UserNotifications.
// macOS renders notification text as plain text, so bodies need no escaping here.
#import <Foundation/Foundation.h>
#import <UserNotifications/UserNotifications.h>

#include <memory>

#include "notification/macos/notification_center.hpp"

namespace berthlark::notification {

namespace {

constexpr int64_t kWaitNs = 30 * NSEC_PER_SEC;  // the user may be answering the system prompt

class UserNotifications final : public Notifier {
 public:
  bool permission_granted() override {
    __block bool granted = false;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    [[UNUserNotificationCenter currentNotificationCenter]
        getNotificationSettingsWithCompletionHandler:^(UNNotificationSettings* settings) {
          UNAuthorizationStatus s = settings.authorizationStatus;
          granted = s == UNAuthorizationStatusAuthorized || s == UNAuthorizationStatusProvisional;
          dispatch_semaphore_signal(done);
        }];
    dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, kWaitNs));
    return granted;
  }

  bool request_permission() override {
    __block bool granted = false;
    dispatch_semaphore_t done = dispatch_semaphore_create(0);
    [[UNUserNotificationCenter currentNotificationCenter]
        requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound)
                      completionHandler:^(BOOL ok, NSError*) {
                        granted = ok;
                        dispatch_semaphore_signal(done);
                      }];
    dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, kWaitNs));
    return granted;
  }

  // The application name is the bundle's own on macOS; `app` is not needed.
  std::optional<std::string> show(const std::string&, const std::string& title,
                                  const std::string& body) override {
    @autoreleasepool {
      UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
      content.title = [NSString stringWithUTF8String:title.c_str()] ?: @"";
      content.body = [NSString stringWithUTF8String:body.c_str()] ?: @"";
      content.sound = [UNNotificationSound defaultSound];
      UNNotificationRequest* request =
          [UNNotificationRequest requestWithIdentifier:[[NSUUID UUID] UUIDString]
                                               content:content
                                               trigger:nil];
      __block std::optional<std::string> failure;
      dispatch_semaphore_t done = dispatch_semaphore_create(0);
      [[UNUserNotificationCenter currentNotificationCenter]
          addNotificationRequest:request
           withCompletionHandler:^(NSError* error) {
             if (error) failure = std::string(error.localizedDescription.UTF8String ?: "failed");
             dispatch_semaphore_signal(done);
           }];
      if (dispatch_semaphore_wait(done, dispatch_time(DISPATCH_TIME_NOW, kWaitNs)) != 0) {
        return "the notification center did not answer";
      }
      return failure;
    }
  }
};

}  // namespace

std::shared_ptr<Notifier> notification_center() { return std::make_shared<UserNotifications>(); }

}  // namespace berthlark::notification
