#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Restarting the program: a fresh copy of its own executable with the same arguments and
// environment, started only once this copy has let go of everything the copy needs (the LAN
// listener's port, the website data that its web view's helper processes hold).
namespace berthlark::process {

struct Image {
  std::string exe;                // the executable's path
  std::vector<std::string> argv;  // argv[0] included
  std::vector<std::string> env;   // "NAME=value"
};

// This process's image; the text is why it cannot be read.
std::optional<Image> current_image(std::string& error);

// The processes this one has started and that still run (the web view's helpers).
std::vector<pid_t> children();

// Forks a waiter that, once this process has ended and every process in `also` has ended
// (or `wait_ms` has passed), closes every descriptor but standard input, output and error and
// runs `image`. This process must end soon after; the text is why no waiter could start.
std::optional<std::string> spawn_after_exit(const Image& image, const std::vector<pid_t>& also,
                                            int wait_ms = 10000);

}  // namespace berthlark::process
