#pragma once
#include <memory>

#include "secrets/secrets.hpp"

namespace berthlark::secrets {

// The Secret Service (libsecret): one item per key in the default collection, under the schema
// "com.zt5corp.berthlark.Secret" with the single attribute `key` and the label
// "Berthlark <key>". Connects on first use, so a program without a session bus starts anyway
// and each call reports the cause.
std::shared_ptr<SecretBackend> libsecret_backend();

}  // namespace berthlark::secrets
