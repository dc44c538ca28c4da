// The system opener on macOS: NSWorkspace hands the link to the user's default program for its
// scheme. Not built on Linux (the core's build leaves out every macos/ folder); the macOS build
// compiles it and links -framework AppKit.
#import <AppKit/AppKit.h>

#include <memory>

#include "opener/macos/workspace.hpp"

namespace berthlark::opener {

namespace {

class WorkspaceLauncher final : public Launcher {
 public:
  // Runs on the main thread (the opener's command is a main-thread command; new-window
  // requests arrive there too), as NSWorkspace expects.
  std::optional<std::string> launch(const std::string& url) override {
    @autoreleasepool {
      NSString* text = [NSString stringWithUTF8String:url.c_str()];
      NSURL* link = text ? [NSURL URLWithString:text] : nil;
      if (!link) return "not a URL";
      if (![[NSWorkspace sharedWorkspace] openURL:link]) return "no program opens this link";
      return std::nullopt;
    }
  }
};

}  // namespace

std::shared_ptr<Launcher> workspace_launcher() { return std::make_shared<WorkspaceLauncher>(); }

}  // namespace berthlark::opener
