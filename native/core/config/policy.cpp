#include <string>
#include <vector>

#include "config/config.hpp"

namespace berthlark::config {

std::string build_policy(const Deployment& deployment,
                         const std::vector<std::string>& script_hashes) {
  std::string policy;
  for (const auto& directive : deployment.csp) {
    if (!policy.empty()) policy += "; ";
    policy += directive.name;
    for (const auto& source : directive.sources) {
      policy += ' ';
      policy += source;
    }
    // Each packed script file is also listed by the hash of its content.
    if (directive.name == "script-src") {
      for (const auto& hash : script_hashes) {
        policy += ' ';
        policy += hash;
      }
    }
  }
  return policy;
}

}  // namespace berthlark::config
