#include <cstdlib>

#include "http_fetch/http_fetch.hpp"
#include "shell/plugins/slots.hpp"

namespace berthlark::shell::plugins {

Plugin http() {
  Plugin p;
  p.group = "http";
  p.commands = http_fetch::commands();
  p.attach = [](Host& host) {
#if defined(BERTHLARK_DEBUG_FEATURES)
    // Test fixtures bring their own CA; a release build trusts the system store alone.
    if (const char* ca = std::getenv("BERTHLARK_TEST_CA_FILE"); ca && *ca) {
      http_fetch::set_extra_ca_file(std::string(ca));
    }
#endif
    // A reload ends the page that made the requests.
    host.on_page_load([] { http_fetch::cancel_all(); });
  };
  return p;
}

}  // namespace berthlark::shell::plugins
