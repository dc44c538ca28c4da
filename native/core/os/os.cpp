#include "os/os.hpp"

namespace berthlark::os {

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

std::vector<ipc::Command> commands() {
  std::vector<ipc::Command> out;
  out.push_back(
      {"arch",
       {},
       ipc::RunPlace::Main,
       ipc::sync_body([](const ipc::Args&, const ipc::CallContext&) { return Json(kArch); })});
  return out;
}

std::optional<std::string> check() {
  if (*kArch == '\0') return "unsupported processor architecture";
  return std::nullopt;
}

}  // namespace berthlark::os
