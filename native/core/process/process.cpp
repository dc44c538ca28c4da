#include "process/process.hpp"

#include "ipc/failure.hpp"
#include "process/relaunch.hpp"

namespace berthlark::process {

namespace {

constexpr auto kRestart = "plugin:process|restart";

}  // namespace

std::vector<ipc::Command> commands(std::shared_ptr<const Exit> exit) {
  std::vector<ipc::Command> out;
  out.push_back({"exit",
                 {{"code", ipc::ArgType::Byte, false}},
                 ipc::RunPlace::Main,
                 [exit](const ipc::Args& a, const ipc::CallContext&, const ipc::Reply&) {
                   if (!*exit) throw ipc::Failure("plugin:process|exit: the shell is not running");
                   (*exit)(static_cast<int>(a.opt_integer("code").value_or(0)));
                 }});

  // The copy starts once this process and its web view's helpers have ended: by then the
  // LAN listener's port is free and the website data is written and let go.
  out.push_back({"restart",
                 {},
                 ipc::RunPlace::Main,
                 [exit](const ipc::Args&, const ipc::CallContext&, const ipc::Reply&) {
                   if (!*exit)
                     throw ipc::Failure(std::string(kRestart) + ": the shell is not running");
                   std::string error;
                   auto image = current_image(error);
                   if (!image) throw ipc::Failure(std::string(kRestart) + ": " + error);
                   if (auto failure = spawn_after_exit(*image, children())) {
                     throw ipc::Failure(std::string(kRestart) + ": " + *failure);
                   }
                   (*exit)(0);
                 }});
  return out;
}

std::optional<std::string> check() {
  std::string error;
  if (!current_image(error)) return error;
  return std::nullopt;
}

}  // namespace berthlark::process
