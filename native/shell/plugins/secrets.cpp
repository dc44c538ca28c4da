#include "secrets/secrets.hpp"

#include "secrets/libsecret/backend.hpp"
#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

// No start-up check: a keyring that cannot be reached is reported by each call, and the page
// then keeps its secrets in memory for the run.
Plugin secrets() {
  Plugin p;
  p.group = std::string(berthlark::secrets::kGroup);
  p.commands = berthlark::secrets::commands(berthlark::secrets::libsecret_backend());
  return p;
}

}  // namespace berthlark::shell::plugins
