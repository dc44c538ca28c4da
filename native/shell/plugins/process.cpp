#include <memory>

#include "ipc/failure.hpp"
#include "process/relaunch.hpp"
#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

namespace {

constexpr auto kRestart = "plugin:process|restart";

}  // namespace

Plugin process() {
  Plugin p;
  p.group = "process";
  // Set once the plug-in is attached; the commands cannot run before.
  auto host = std::make_shared<Host*>(nullptr);

  p.commands.push_back({"exit",
                        {{"code", ipc::ArgType::Byte, false}},
                        ipc::RunPlace::Main,
                        [host](const ipc::Args& a, const ipc::CallContext&, const ipc::Reply&) {
                          if (!*host)
                            throw ipc::Failure("plugin:process|exit: the shell is not running");
                          (*host)->exit(static_cast<int>(a.opt_integer("code").value_or(0)));
                        }});

  // The copy starts once this process and its web view's helpers have ended: by then the
  // LAN listener's port is free and the website data is written and let go.
  p.commands.push_back(
      {"restart",
       {},
       ipc::RunPlace::Main,
       [host](const ipc::Args&, const ipc::CallContext&, const ipc::Reply&) {
         if (!*host) throw ipc::Failure(std::string(kRestart) + ": the shell is not running");
         std::string error;
         auto image = process::current_image(error);
         if (!image) throw ipc::Failure(std::string(kRestart) + ": " + error);
         if (auto failure = process::spawn_after_exit(*image, process::children())) {
           throw ipc::Failure(std::string(kRestart) + ": " + *failure);
         }
         (*host)->exit(0);
       }});

  p.check = []() -> std::optional<std::string> {
    std::string error;
    if (!process::current_image(error)) return error;
    return std::nullopt;
  };
  p.attach = [host](Host& h) { *host = &h; };
  return p;
}

}  // namespace berthlark::shell::plugins
