// The SSH lockdown's script for a catch-all apply, printed for bench/agent/run to run in its fake
// router beside the agent's own apply:
//   berthlark_lockdown_script MAC...
#include <cstdio>
#include <string>
#include <vector>

#include "lockdown/lockdown.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> macs(argv + 1, argv + argc);
  auto script = berthlark::lockdown::build_lockdown_script(true, macs);
  if (!script) {
    std::fprintf(stderr, "%s\n", script.error().c_str());
    return 1;
  }
  std::fputs(script.value().c_str(), stdout);
  return 0;
}
