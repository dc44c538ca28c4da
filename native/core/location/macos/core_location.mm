// The location service on macOS: CoreLocation's manager, with a delegate class registered at
// run time that forwards each callback to the platform-free delegate. Not built on Linux (the
// core's build leaves out every macos/ folder); the macOS build compiles it without ARC
// (-fno-objc-arc, the retains below are explicit) and links -framework CoreLocation.
#import <CoreLocation/CoreLocation.h>
#import <Foundation/Foundation.h>
#include <objc/message.h>
#include <objc/runtime.h>

#include <string>
#include <vector>

#include "location/macos/core_location.hpp"

namespace berthlark::location {

namespace {

constexpr const char* kClassName = "ZorvLocationDelegate";
constexpr const char* kTargetField = "_target";

// What an instance forwards to: the neutral delegate, and the manager it is called with.
struct Target {
  LocationDelegate* delegate;
  LocationManager* manager;
};

Target** target_field(id self) {
  Ivar field = class_getInstanceVariable(object_getClass(self), kTargetField);
  return reinterpret_cast<Target**>(reinterpret_cast<char*>(self) + ivar_getOffset(field));
}

Target* target_of(id self) { return *target_field(self); }

void did_change_authorization(id self, SEL, CLLocationManager*) {
  if (Target* t = target_of(self)) t->delegate->authorization_changed(*t->manager);
}

void did_update_locations(id self, SEL, CLLocationManager*, NSArray* locations) {
  Target* t = target_of(self);
  if (!t) return;
  std::vector<Location> list;
  for (CLLocation* l in locations) {
    list.push_back({l.coordinate.latitude, l.coordinate.longitude, l.horizontalAccuracy});
  }
  t->delegate->locations_updated(*t->manager, list);
}

void did_fail(id self, SEL, CLLocationManager*, NSError* error) {
  Target* t = target_of(self);
  if (!t) return;
  const char* text = error.localizedDescription.UTF8String;
  t->delegate->failed(*t->manager, static_cast<long>(error.code), text ? text : "");
}

void release_fields(id self, SEL cmd) {
  Target** field = target_field(self);
  delete *field;
  *field = nullptr;
  struct objc_super super_class = {self, [NSObject class]};
  reinterpret_cast<void (*)(struct objc_super*, SEL)>(objc_msgSendSuper)(&super_class, cmd);
}

// Registered once per process, on first use (always on the main thread).
Class delegate_class() {
  static Class cls = [] {
    if (Class existing = objc_getClass(kClassName)) return existing;
    Class c = objc_allocateClassPair([NSObject class], kClassName, 0);
    class_addIvar(c, kTargetField, sizeof(Target*), __builtin_ctz(alignof(Target*)), "^v");
    class_addProtocol(c, @protocol(NSObject));
    class_addProtocol(c, @protocol(CLLocationManagerDelegate));
    class_addMethod(c, @selector(locationManagerDidChangeAuthorization:),
                    reinterpret_cast<IMP>(did_change_authorization), "v@:@");
    class_addMethod(c, @selector(locationManager:didUpdateLocations:),
                    reinterpret_cast<IMP>(did_update_locations), "v@:@@");
    class_addMethod(c, @selector(locationManager:didFailWithError:),
                    reinterpret_cast<IMP>(did_fail), "v@:@@");
    class_addMethod(c, @selector(dealloc), reinterpret_cast<IMP>(release_fields), "v@:");
    objc_registerClassPair(c);
    return c;
  }();
  return cls;
}

class CoreLocationManager final : public LocationManager {
 public:
  explicit CoreLocationManager(LocationDelegate& delegate) {
    forwarder_ = [[delegate_class() alloc] init];
    *target_field(forwarder_) = new Target{&delegate, this};
    manager_ = [[CLLocationManager alloc] init];
    // The manager does not retain its delegate: this object keeps the forwarder alive.
    manager_.delegate = forwarder_;
  }

  ~CoreLocationManager() override {
    manager_.delegate = nil;  // no callback after this
    [manager_ release];
    [forwarder_ release];  // its dealloc frees the target
  }

  AuthStatus authorization_status() override {
    switch (manager_.authorizationStatus) {
      case kCLAuthorizationStatusRestricted:
        return AuthStatus::Restricted;
      case kCLAuthorizationStatusDenied:
        return AuthStatus::Denied;
      case kCLAuthorizationStatusAuthorizedAlways:
        return AuthStatus::AuthorizedAlways;
      case kCLAuthorizationStatusAuthorizedWhenInUse:
        return AuthStatus::AuthorizedWhenInUse;
      case kCLAuthorizationStatusNotDetermined:
      default:
        return AuthStatus::NotDetermined;
    }
  }

  void request_when_in_use_authorization() override { [manager_ requestWhenInUseAuthorization]; }

  void request_location() override { [manager_ requestLocation]; }

 private:
  id forwarder_ = nil;
  CLLocationManager* manager_ = nil;
};

class CoreLocationService final : public LocationService {
 public:
  std::unique_ptr<LocationManager> create_manager(LocationDelegate& delegate) override {
    return std::make_unique<CoreLocationManager>(delegate);
  }
};

}  // namespace

std::shared_ptr<LocationService> core_location_service() {
  return std::make_shared<CoreLocationService>();
}

}  // namespace berthlark::location
