#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace berthlark::config {

// One directive of the content security policy, sources in order.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

// What a deployment (config/<name>.json) fixes: the policy's sources by role, the cloud
// API base, the Firebase web configuration, the update endpoint and key, the hub release, the
// downloads page.
struct Deployment {
  std::string name;
  std::vector<Directive> csp;  // in policy order, without the script hashes
  std::string cloud_api_base;
  std::string firebase_web_config_json;
  bool updater_active = true;
  std::vector<std::string> updater_endpoints;
  std::string updater_pubkey;  // Base64 of the minisign public key's two-line text
  // The hub release: where its latest files are (https, no trailing "/"), the Base64 Ed25519
  // key its checksum file is signed with (Linux) and its installer's signing identity (macOS).
  std::string hub_download_base;
  std::string hub_publisher_key;
  std::string hub_publisher_identity;
  std::string downloads_page;
};

struct Window {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  std::string url;  // entry page within the asset table
};

// The identity, window, icons and grants of the program (native/core/config/app.json).
struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  Window window;
  std::vector<std::string> bundle_icons;
  std::vector<std::string> grants;  // full plug-in command names granted to window `main`
  std::string http_scope;           // "https://*/*"
  std::string dev_server_url;       // debug builds only
};

// Generated from config/ at build time.
const AppConfig& app_config();
const std::vector<Deployment>& deployments();
// The deployment this program was built for.
const Deployment& active_deployment();
const Deployment* find_deployment(std::string_view name);

// The policy text as served: directives in order, with `script_hashes` added to script-src.
std::string build_policy(const Deployment& deployment,
                         const std::vector<std::string>& script_hashes);

}  // namespace berthlark::config
