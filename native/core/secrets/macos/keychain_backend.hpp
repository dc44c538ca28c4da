#pragma once
#include <memory>

#include "secrets/secrets.hpp"

namespace berthlark::secrets {

// macOS: Keychain generic passwords, service "com.zt5corp.berthlark", account = the key.
// Written for the macOS build (Security and CoreFoundation frameworks); not built here.
std::shared_ptr<SecretBackend> keychain_backend();

}  // namespace berthlark::secrets
