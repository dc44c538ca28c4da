#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

namespace {

// The processor architecture the program was built for; macOS calls aarch64 "arm64".
constexpr const char* kArch =
#if defined(__x86_64__)
    "x86_64";
#elif defined(__aarch64__) || defined(__arm64__)
    "aarch64";
#else
    "";
#endif

}  // namespace

// Only `arch` is a command: the permission table refuses every other OS query.
Plugin os() {
  Plugin p;
  p.group = "os";
  p.commands.push_back(
      {"arch",
       {},
       ipc::RunPlace::Main,
       ipc::sync_body([](const ipc::Args&, const ipc::CallContext&) { return Json(kArch); })});
  p.check = []() -> std::optional<std::string> {
    if (*kArch == '\0') return "unsupported processor architecture";
    return std::nullopt;
  };
  return p;
}

}  // namespace berthlark::shell::plugins
