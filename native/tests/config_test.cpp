/*
 * Checks the built-in configuration, the content policy made from it, and the generator that
 * refuses faulty configuration files. The first tests read the built-in values directly and split
 * policies back into directives, so that sources can be checked one at a time. The generator tests
 * write edited copies of the real JSON files into a temporary folder, run node on them, and look
 * at the exit status and the message, and in the table of cases also at whether a source file was
 * written. Base64 goes through libsodium, so the tests that use it call sodium_init first.
 */
#include "config/config.hpp"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/json.hpp"
#include "support/run_command.hpp"

namespace fs = std::filesystem;
using berthlark::Json;
using namespace berthlark::config;

namespace {

const fs::path kRepo = fs::path(BERTHLARK_SOURCE_DIR);

using berthlark::test::Outcome;
using berthlark::test::quote;
using berthlark::test::run;

// Throws on an unknown name, so a misspelt or removed deployment fails the test with its name in
// the message instead of reading through a null pointer.
const Deployment& deployment(std::string_view name) {
  const Deployment* d = find_deployment(name);
  if (d == nullptr) throw std::runtime_error("no deployment " + std::string(name));
  return *d;
}

// The served policy split back into directive name -> sources.
std::vector<std::pair<std::string, std::vector<std::string>>> parse_policy(const std::string& p) {
  // A list of pairs and not a map, because the order of the directives is checked and a directive
  // listed twice must stay visible. "default-src 'self'; img-src 'self' data:" gives two pairs,
  // the second with two sources.
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  std::stringstream directives(p);
  for (std::string part; std::getline(directives, part, ';');) {
    std::istringstream words(part);
    std::string name;
    words >> name;
    std::vector<std::string> sources;
    for (std::string s; words >> s;) sources.push_back(s);
    out.emplace_back(name, sources);
  }
  return out;
}

// Gives the first directive of that name. An absent directive and one without sources both come
// back empty, so a check that something is missing cannot tell them apart.
std::vector<std::string> sources_of(const std::string& policy, const std::string& directive) {
  for (auto& [name, sources] : parse_policy(policy)) {
    if (name == directive) return sources;
  }
  return {};
}

bool contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string b64decode(const std::string& text) {
  // Decoded bytes are fewer than the Base64 characters, so a buffer of the text's own length is
  // large enough; it is cut to the real length below.
  std::string out(text.size(), '\0');
  std::size_t len = 0;
  // No characters are set to be ignored and no end pointer is passed, so a space, a line break or
  // trailing text makes the whole decode fail. The result is then empty, which the callers' checks
  // on the content catch.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), nullptr, &len, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0) {
    return {};
  }
  out.resize(len);
  return out;
}

}  // namespace

TEST(ConfigTest, GrantsAreTheFullPluginNamesOfKnownGroups) {
  const auto& grants = app_config().grants;
  // A new grant means changing this number, and the "126 grants" case further down expects the
  // generator to name the same count.
  EXPECT_EQ(grants.size(), 127u);
  // The set drops repeats, so equal sizes mean that no grant is listed twice.
  EXPECT_EQ(std::set<std::string>(grants.begin(), grants.end()).size(), grants.size());
  // regex_match must cover the whole name, so nothing may stand before or after it. Command names
  // are lower-case letters and underscores; a digit or a capital would fail here, as would a group
  // that is not in the list.
  const std::regex form(
      "plugin:(app|event|http|image|menu|notification|oauth|os|path|process|resources|opener|"
      "secrets|tray|updater|webview|window)\\|[a-z_]+");
  for (const auto& g : grants) EXPECT_TRUE(std::regex_match(g, form)) << g;
  EXPECT_TRUE(contains(grants, "plugin:app|shell_version"));
  // OS information answers the architecture and nothing else.
  std::vector<std::string> os;
  for (const auto& g : grants) {
    if (g.starts_with("plugin:os|")) os.push_back(g);
  }
  EXPECT_EQ(os, std::vector<std::string>{"plugin:os|arch"});
  EXPECT_EQ(app_config().http_scope, "https://*/*");
}

TEST(ConfigTest, BothDeploymentsAreBuiltInAndOneIsActive) {
  EXPECT_NE(find_deployment("local"), nullptr);
  EXPECT_NE(find_deployment("production"), nullptr);
  EXPECT_EQ(find_deployment("staging"), nullptr);
  // Compares addresses, not contents: the active deployment must be the table's own element and
  // not a copy of it.
  EXPECT_EQ(find_deployment(active_deployment().name), &active_deployment());
}

TEST(ConfigTest, PolicyListsDirectivesInOrderWithHashesInScriptSrc) {
  // A deployment made by hand keeps the expected text independent of the real configuration.
  // Hashes go behind the sources that script-src already has, and the other directives stay
  // untouched.
  Deployment d;
  d.csp = {{"default-src", {"'self'"}},
           {"script-src", {"'self'"}},
           {"connect-src", {"'self'", "https://api.example.test"}}};
  EXPECT_EQ(build_policy(d, {"'sha256-AAA='", "'sha256-BBB='"}),
            "default-src 'self'; script-src 'self' 'sha256-AAA=' 'sha256-BBB='; "
            "connect-src 'self' https://api.example.test");
  // Without hashes, script-src must end right after its own sources, with no stray space before
  // the semicolon.
  EXPECT_EQ(build_policy(d, {}),
            "default-src 'self'; script-src 'self'; connect-src 'self' https://api.example.test");

  const std::string policy = build_policy(deployment("production"), {"'sha256-XYZ='"});
  std::vector<std::string> names;
  for (const auto& [name, sources] : parse_policy(policy)) names.push_back(name);
  // Compares the names as a list, so a directive that is added, dropped or moved fails. The
  // generator insists on an order as well, see the "directives out of order" case.
  EXPECT_EQ(names,
            (std::vector<std::string>{"default-src", "img-src", "style-src", "script-src",
                                      "font-src", "connect-src", "frame-src", "worker-src"}));
  // An exact match, so any further script source in production, such as 'unsafe-inline', fails
  // here.
  EXPECT_EQ(sources_of(policy, "script-src"),
            (std::vector<std::string>{"'self'", "'sha256-XYZ='"}));
  EXPECT_TRUE(contains(sources_of(policy, "connect-src"), "berthlark://localhost"));
}

TEST(ConfigTest, LocalPolicyAddsTheLoopbackStandInsToConnectSrcOnly) {
  const std::string policy = build_policy(deployment("local"), {});
  const auto connect = sources_of(policy, "connect-src");
  for (const char* origin :
       {"http://127.0.0.1:9099", "http://127.0.0.1:8080", "http://127.0.0.1:8787"}) {
    EXPECT_TRUE(contains(connect, origin)) << origin;
  }
  for (const auto& [name, sources] : parse_policy(policy)) {
    for (const auto& s : sources) {
      // The colon matters in these prefixes: "http:" does not match "https:", and "ws:" does not
      // match "wss:". Plain http is tolerated in connect-src alone, plain ws in no directive.
      if (name != "connect-src") {
        EXPECT_FALSE(s.starts_with("http:")) << name << " " << s;
      }
      EXPECT_FALSE(s.starts_with("ws:")) << name << " " << s;
    }
  }
  // This is one of the three origins checked above, so the page's calls to it pass connect-src.
  EXPECT_EQ(deployment("local").cloud_api_base, "http://127.0.0.1:8787");
}

TEST(ConfigTest, ProductionHasNoPlainHttpOrLoopbackSource) {
  const Deployment& prod = deployment("production");
  for (const auto& [name, sources] : parse_policy(build_policy(prod, {}))) {
    for (const auto& s : sources) {
      EXPECT_FALSE(s.starts_with("http:")) << name << " " << s;
      EXPECT_FALSE(s.starts_with("ws:")) << name << " " << s;
      EXPECT_EQ(s.find("127.0.0.1"), std::string::npos) << name << " " << s;
      // The custom scheme's own address is the one source that may name localhost; an earlier test
      // requires it in connect-src.
      if (s != "berthlark://localhost") {
        EXPECT_EQ(s.find("localhost"), std::string::npos) << name << " " << s;
      }
    }
  }
  EXPECT_TRUE(prod.cloud_api_base.starts_with("https://"));
  // Must stop the test when it fails, because the lines below read element 0.
  ASSERT_EQ(prod.updater_endpoints.size(), 1u);
  EXPECT_TRUE(prod.updater_endpoints[0].starts_with("https://"));
  EXPECT_TRUE(prod.updater_endpoints[0].ends_with("/stable/latest.json"));
  EXPECT_TRUE(prod.downloads_page.starts_with("https://"));
}

TEST(ConfigTest, UpdateKeysAreMinisignPublicKeys) {
  // sodium_init returns 1 when the library is already set up, so every value from 0 up is a
  // success.
  ASSERT_GE(sodium_init(), 0);
  for (const auto& d : deployments()) {
    // The setting is Base64 around a whole two-line text, and the second line is Base64 again.
    // That is why the key takes two decodes.
    const std::string text = b64decode(d.updater_pubkey);
    const std::size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos) << d.name;
    EXPECT_TRUE(text.starts_with("untrusted comment: ")) << d.name;
    ASSERT_TRUE(text.ends_with("\n")) << d.name;
    // Takes what lies between the first newline and the last one. With 10 characters and the first
    // newline at 5, that is 10 - 5 - 2 = 3 characters, from 6 to 8. If the text has a single line,
    // the count wraps round to a huge value, substr returns nothing, and the size check below
    // fails.
    const std::string key = b64decode(text.substr(eol + 1, text.size() - eol - 2));
    // 2 bytes for the algorithm "Ed", 8 for the key id and 32 for the Ed25519 key.
    EXPECT_EQ(key.size(), 42u) << d.name;
    EXPECT_TRUE(key.starts_with("Ed")) << d.name;
  }
}

// The generator is what keeps a weak policy or a bad key out of a build: run it on copies of
// the real configuration with one thing broken each.
namespace {

// One run of the generator: which file to change, how, and what must come of it. `what` only
// labels a failure.
struct GenCase {
  const char* what;
  const char* file;  // "app", "local" or "production"
  // May be null, which leaves the files as they are.
  std::function<void(Json&)> edit;
  const char* message;  // expected in the output; nullptr: the run succeeds
};

// Gives each test its own temporary folder. prepare() writes the three input files and returns the
// matching command line; generate_all() does so for a list of cases and hands them to a single
// node process. The RefusesAnUnknownActiveDeployment test uses prepare() alone and starts the
// script itself.
class ConfigGeneratorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "berthlark-gen-XXXXXX").string();
    dir_ = mkdtemp(tmpl.data());
    fs::create_directories(dir_ / "config");
  }
  void TearDown() override {
    // A failed removal is ignored here, so leftovers in the temporary folder cannot fail a test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A file that is missing or is not JSON makes parse throw, which fails the test at once.
  static Json load(const fs::path& p) {
    std::ifstream in(p);
    return Json::parse(in);
  }

  // The generator's command line for inputs in `dir`, the case's edit applied.
  std::vector<std::string> prepare(const GenCase& c, const fs::path& dir) const {
    // All three files are read afresh for each case, so one case's edit cannot reach the next.
    Json app = load(kRepo / "native/core/config/app.json");
    Json local = load(kRepo / "config/local.json");
    Json production = load(kRepo / "config/production.json");
    // Any name other than "app" or "local" selects production, so a misspelt file name in a case
    // would edit production without a warning.
    Json& target = std::string(c.file) == "app"     ? app
                   : std::string(c.file) == "local" ? local
                                                    : production;
    if (c.edit) c.edit(target);
    // Also creates `dir` itself, so this has to come before app.json is written.
    fs::create_directories(dir / "config");
    std::ofstream(dir / "app.json") << app.dump(2);
    std::ofstream(dir / "config/local.json") << local.dump(2);
    std::ofstream(dir / "config/production.json") << production.dump(2);
    // Clears what an earlier run may have left, so that an out.cpp found afterwards was written by
    // this run.
    fs::remove(dir / "out.cpp");
    // The active deployment is "local" even for cases that break production: a fault in a
    // deployment that is not active must stop the generator as well.
    return {"--app",
            (dir / "app.json").string(),
            "--config-dir",
            (dir / "config").string(),
            "--deployment",
            "local",
            "--cpp-out",
            (dir / "out.cpp").string(),
            "--update-key-dir",
            (dir_ / "update-key").string()};
  }

  // Every case through the generator in one process (tests/support/gen_config_cases.mjs), each
  // in a folder of its own under dir_ (named by its index).
  std::vector<Outcome> generate_all(const std::vector<GenCase>& cases) {
    // An array of argument lists, one per case and in the order of `cases`. The results are
    // matched to the cases by position alone.
    Json runs = Json::array();
    for (std::size_t i = 0; i < cases.size(); ++i) {
      runs.push_back(prepare(cases[i], dir_ / std::to_string(i)));
    }
    std::ofstream(dir_ / "cases.json") << runs.dump();
    const Outcome r = run("node " + quote(kRepo / "native/tests/support/gen_config_cases.mjs") +
                          " " + quote(dir_ / "cases.json"));
    std::vector<Outcome> out;
    // Parses without exceptions: if the driver printed an error text instead of JSON, the value is
    // not an array and the branch below reports the raw output.
    const Json results = Json::parse(r.output, nullptr, false);
    if (r.status != 0 || !results.is_array() || results.size() != cases.size()) {
      // ADD_FAILURE and not ASSERT, since a fatal assertion cannot be used in a function that
      // returns a value. The empty list returned here then stops the caller at its size check.
      ADD_FAILURE() << "the generator's driver failed (" << r.status << "): " << r.output;
      return out;
    }
    for (const auto& one : results) {
      out.push_back({one["status"].get<int>(), one["output"].get<std::string>()});
    }
    return out;
  }

  fs::path dir_;
};

std::string b64(const std::string& bytes) {
  // The encoded length counts a closing zero byte, which is cut off below: 42 bytes need 57 places
  // and leave 56 characters.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);
  return out;
}

// Builds only the inner text. The setting holds this text in Base64 once more, so callers wrap the
// result in b64() again.
std::string minisign_text(const std::string& key_bytes) {
  return "untrusted comment: minisign public key 0011223344556677\n" + b64(key_bytes) + "\n";
}

void set_pubkey(Json& j, const std::string& value) { j["updater"]["pubkey"] = value; }

void add_source(Json& j, const char* directive, const char* source) {
  j["csp"][directive].push_back(source);
}

}  // namespace

TEST_F(ConfigGeneratorTest, AcceptsTheRealConfigurationAndRefusesEachFault) {
  ASSERT_GE(sodium_init(), 0);
  // 2 + 8 + 32 = 42 bytes, the layout checked in UpdateKeysAreMinisignPublicKeys. The faulty keys
  // are cut from it: substr(0, 41) loses the last byte, and "Ef" replaces the first two while the
  // length stays 42.
  const std::string good_key = "Ed" + std::string(8, '\x11') + std::string(32, '\x22');
  // Each case breaks one thing, so the message can be tied to that fault. A message is a fragment
  // of the output, often just the setting's name, and rewording the generator's text can mean
  // changing it here. Some edits are faults in one deployment only: a loopback agent base is
  // refused in production and accepted in local. Edits that use good_key hold a reference to it,
  // so they must run before this test returns.
  const std::vector<GenCase> cases = {
      {"unchanged", "production", nullptr, nullptr},
      {"a well-formed key of its own", "production",
       [&](Json& j) { set_pubkey(j, b64(minisign_text(good_key))); }, nullptr},
      {"key not Base64", "production", [](Json& j) { set_pubkey(j, "not a key!"); },
       "updater.pubkey"},
      {"key text of one line", "production",
       [&](Json& j) { set_pubkey(j, b64("untrusted comment: x " + b64(good_key))); },
       "updater.pubkey"},
      {"key of 41 bytes", "production",
       [&](Json& j) { set_pubkey(j, b64(minisign_text(good_key.substr(0, 41)))); },
       "updater.pubkey"},
      {"key not Ed25519", "production",
       [&](Json& j) { set_pubkey(j, b64(minisign_text("Ef" + good_key.substr(2)))); },
       "updater.pubkey"},
      {"key missing", "local", [](Json& j) { j["updater"].erase("pubkey"); }, "updater.pubkey"},
      {"http source", "production",
       [](Json& j) { add_source(j, "connect-src", "http://api.example.test"); },
       "allows no plain http: or ws: source"},
      {"ws source", "production",
       [](Json& j) { add_source(j, "connect-src", "ws://example.test"); },
       "allows no plain http: or ws: source"},
      {"https loopback source", "production",
       [](Json& j) { add_source(j, "connect-src", "https://127.0.0.1:8443"); },
       "allows no loopback source"},
      {"localhost image source", "production",
       [](Json& j) { add_source(j, "img-src", "https://localhost"); }, "allows no loopback source"},
      {"http cloud API", "production",
       [](Json& j) { j["cloud_api_base"] = "http://api.example.test"; }, "cloud_api_base"},
      {"emulators in production", "production",
       [](Json& j) {
         j["firebase_emulators"] = Json{{"auth", "http://127.0.0.1:9099"}};
       },
       "firebase_emulators"},
      {"local http on the LAN", "local",
       [](Json& j) { add_source(j, "connect-src", "http://192.168.1.1"); },
       "exact http://127.0.0.1:<port> origin in connect-src"},
      {"local http outside connect-src", "local",
       [](Json& j) { add_source(j, "img-src", "http://127.0.0.1:9000"); },
       "exact http://127.0.0.1:<port> origin in connect-src"},
      {"source with a directive in it", "production",
       [](Json& j) { add_source(j, "script-src", "'self'; script-src *"); },
       "not a single source expression"},
      {"directives out of order", "production",
       [](Json& j) {
         // Puts script-src in front and copies the others in their old order, sources unchanged,
         // so the order is the only fault. This relies on Json keeping keys in the order they were
         // added.
         Json csp = Json::object();
         csp["script-src"] = j["csp"]["script-src"];
         for (auto& [k, v] : j["csp"].items()) {
           if (k != "script-src") csp[k] = v;
         }
         j["csp"] = csp;
       },
       "in this order"},
      {"a secret", "production", [](Json& j) { j["firebase"]["clientSecret"] = "x"; },
       "no secret belongs in config/"},
      {"a URL as the Shelly cloud server", "production",
       [](Json& j) { j["shelly_cloud_server"] = "https://shelly.example/"; },
       "shelly_cloud_server must be a host name"},
      {"a loopback Shelly cloud server", "production",
       [](Json& j) { j["shelly_cloud_server"] = "127.0.0.1:8444"; },
       "shelly_cloud_server must not be a loopback address"},
      {"a URL as the share-link host", "production",
       [](Json& j) { j["share_link_host"] = "https://share.example/"; },
       "share_link_host must be a host name"},
      {"a loopback share-link host", "production",
       [](Json& j) { j["share_link_host"] = "localhost:8787"; },
       "share_link_host must not be a loopback address"},
      {"no share-link host", "local", [](Json& j) { j.erase("share_link_host"); },
       "share_link_host must be a host name"},
      {"a trip planner URL ending in a slash", "local",
       [](Json& j) { j["web_trip_planner_url"] = "https://plan.example.test/"; },
       "web_trip_planner_url must be an https URL without a trailing"},
      {"a plain-http trip planner", "local",
       [](Json& j) { j["web_trip_planner_url"] = "http://plan.example.test"; },
       "web_trip_planner_url must be an https URL"},
      {"a loopback trip planner in production", "production",
       [](Json& j) { j["web_trip_planner_url"] = "https://127.0.0.1:8447"; },
       "web_trip_planner_url must not be a loopback address"},
      {"no trip planner", "production", [](Json& j) { j.erase("web_trip_planner_url"); },
       "web_trip_planner_url must be an https URL"},
      {"the demo password in config", "production",
       [](Json& j) { j["demo_login"]["password"] = "x"; }, "no secret belongs in config/"},
      {"a plain-http sign-in endpoint", "production",
       [](Json& j) { j["google_auth_endpoint"] = "http://accounts.example.test"; },
       "google_auth_endpoint must be an https origin"},
      {"a sign-in endpoint with a path", "production",
       [](Json& j) { j["google_auth_endpoint"] = "https://accounts.example.test/o"; },
       "google_auth_endpoint must be an https origin"},
      {"a loopback sign-in endpoint", "production",
       [](Json& j) { j["google_auth_endpoint"] = "https://127.0.0.1:8443"; },
       "google_auth_endpoint must not be a loopback address"},
      {"a demo login without an address", "local",
       [](Json& j) { j["demo_login"]["email"] = "demo"; }, "demo_login.email"},
      {"plain-http terms", "production",
       [](Json& j) { j["terms_url"] = "http://www.example.test/terms"; }, "terms_url"},
      {"no privacy portal", "production", [](Json& j) { j.erase("privacy_portal_url"); },
       "privacy_portal_url"},
      {"a plain-http app-store link", "production",
       [](Json& j) { j["linktap_app_android"] = "http://apps.example.test/a"; },
       "linktap_app_android"},
      {"a plain-http web map", "local",
       [](Json& j) { j["web_map_url"] = "http://maps.example.test/"; }, "web_map_url"},
      {"no web map", "production", [](Json& j) { j.erase("web_map_url"); }, "web_map_url"},
      {"a plain-http map service in production", "production",
       [](Json& j) { j["map_services"]["usgs"] = "http://basemap.example.test"; },
       "map_services.usgs must be an https URL"},
      {"a map service with a path", "production",
       [](Json& j) { j["map_services"]["seamarks"] = "https://tiles.openseamap.org/seamark"; },
       "map_services.seamarks must be an origin"},
      {"a map service outside connect-src", "local",
       [](Json& j) { j["map_services"]["ncei"] = "http://127.0.0.1:8791"; },
       "map_services.ncei's origin http://127.0.0.1:8791 must be in csp.connect-src"},
      {"a map service on the LAN", "local",
       [](Json& j) { j["map_services"]["ienc"] = "http://192.168.1.5:8790"; },
       "map_services.ienc must be https or an exact http://127.0.0.1:<port> origin"},
      {"a loopback place search in production", "production",
       [](Json& j) { j["place_search_base"] = "https://127.0.0.1:8446"; },
       "place_search_base must not be a loopback address"},
      {"a place search with a path", "local",
       [](Json& j) { j["place_search_base"] = "https://127.0.0.1:8446/api"; },
       "place_search_base must be an https origin"},
      {"a plain-http place search", "local",
       [](Json& j) { j["place_search_base"] = "http://127.0.0.1:8446"; },
       "place_search_base must be an https origin"},
      {"no place search", "production", [](Json& j) { j.erase("place_search_base"); },
       "place_search_base must be an https origin"},
      {"a plain-http agent base", "local",
       [](Json& j) { j["agent_cloud_base"] = "http://127.0.0.1:8787"; },
       "agent_cloud_base must be an https origin"},
      {"an agent base with a path", "production",
       [](Json& j) { j["agent_cloud_base"] = "https://api.example.test/api"; },
       "agent_cloud_base must be an https origin"},
      {"an agent base on IPv6", "local",
       [](Json& j) { j["agent_cloud_base"] = "https://[::1]:8788"; },
       "agent_cloud_base must be an https origin"},
      {"no agent base", "production", [](Json& j) { j.erase("agent_cloud_base"); },
       "agent_cloud_base must be an https origin"},
      {"a loopback agent base in production", "production",
       [](Json& j) { j["agent_cloud_base"] = "https://127.0.0.1:8788"; },
       "agent_cloud_base must not be a loopback address or a .test name"},
      {"a test name as the agent base in production", "production",
       [](Json& j) { j["agent_cloud_base"] = "https://cloud.test:8788"; },
       "agent_cloud_base must not be a loopback address or a .test name"},
      {"a loopback agent base in the local deployment", "local",
       [](Json& j) { j["agent_cloud_base"] = "https://127.0.0.1:8788"; }, nullptr},
      {"a product site ending in /", "production",
       [](Json& j) { j["product_site"] = "https://www.example.test/"; },
       "product_site must be an https origin"},
      {"a hub base over plain http", "local",
       [](Json& j) { j["hub"]["download_base"] = "http://127.0.0.1:8452/hub/latest"; },
       "hub.download_base must be an https URL"},
      {"a hub base ending in /", "production",
       [](Json& j) { j["hub"]["download_base"] = "https://downloads.example.test/hub/"; },
       "hub.download_base must not end in \"/\""},
      {"a loopback hub base in production", "production",
       [](Json& j) { j["hub"]["download_base"] = "https://127.0.0.1:8452/hub/latest"; },
       "hub.download_base must not be a loopback address"},
      {"a hub key not Base64", "production",
       [](Json& j) { j["hub"]["publisher"]["linux"] = "not a key!"; }, "hub.publisher.linux"},
      {"a hub key of 31 bytes", "production",
       [&](Json& j) { j["hub"]["publisher"]["linux"] = b64(std::string(31, '\x22')); },
       "holds 31 bytes, not 32"},
      {"a hub key off the curve", "local",
       [&](Json& j) { j["hub"]["publisher"]["linux"] = b64(std::string(32, '\xff')); },
       "not a point of the Ed25519 curve"},
      {"a hub key of its own", "production",
       [&](Json& j) {
         // The hub key must be a point of the Ed25519 curve, as the case before this one shows, so
         // a real pair is generated instead of repeating one byte. The secret half is not used.
         unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
         crypto_sign_keypair(pk, sk);
         // The length is passed because a key may contain zero bytes. `pk` is an array, so sizeof
         // gives its full 32 bytes.
         j["hub"]["publisher"]["linux"] = b64(std::string(reinterpret_cast<char*>(pk), sizeof pk));
       },
       nullptr},
      {"a signing identity on two lines", "production",
       [](Json& j) { j["hub"]["publisher"]["macos"] = "Developer ID Installer: X\nY"; },
       "hub.publisher.macos"},
      {"no hub", "local", [](Json& j) { j.erase("hub"); }, "hub must be"},
      {"126 grants", "app", [](Json& j) { j["grants"].erase(j["grants"].size() - 1); },
       "exactly 127"},
      {"a duplicate grant", "app", [](Json& j) { j["grants"][1] = j["grants"][0]; },
       "listed twice"},
      {"an unknown group", "app", [](Json& j) { j["grants"][0] = "plugin:shell|execute"; },
       "known group"},
  };
  const std::vector<Outcome> outcomes = generate_all(cases);
  // Has to stop the test here, since the loop reads outcomes[i] for every case and the list is
  // empty when the driver failed.
  ASSERT_EQ(outcomes.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const GenCase& c = cases[i];
    const Outcome& r = outcomes[i];
    // The same folder name that generate_all gave the case, so the index must stay the case's
    // position in the list.
    const fs::path out = dir_ / std::to_string(i) / "out.cpp";
    if (c.message == nullptr) {
      EXPECT_EQ(r.status, 0) << c.what << ": " << r.output;
      EXPECT_TRUE(fs::exists(out)) << c.what;
    } else {
      // Exactly 1, so that a run ending with some other status does not pass as a refusal. The
      // "gen-config: " prefix checked below shows that the output holds the generator's own
      // report.
      EXPECT_EQ(r.status, 1) << c.what << ": " << r.output;
      EXPECT_NE(r.output.find(c.message), std::string::npos) << c.what << ": " << r.output;
      EXPECT_NE(r.output.find("gen-config: "), std::string::npos) << c.what;
      // A refused configuration must leave no source file behind that a build could pick up.
      EXPECT_FALSE(fs::exists(out)) << c.what;
    }
  }
}

TEST_F(ConfigGeneratorTest, RefusesAnUnknownActiveDeployment) {
  // Called only for the files it writes; the returned command line is dropped because it names
  // "local" as the deployment.
  prepare(GenCase{"unchanged", "local", nullptr, nullptr}, dir_);
  // Starts the command-line script directly and not through the driver for many cases. The folder
  // holds local.json and production.json, so "staging" has no file to match.
  const Outcome r = run("node " + quote(kRepo / "native/tools/gen-config.mjs") + " --app " +
                        quote(dir_ / "app.json") + " --config-dir " + quote(dir_ / "config") +
                        " --deployment staging");
  EXPECT_EQ(r.status, 1);
  // The message must repeat the name that was asked for, so that a typing error on the command
  // line can be seen.
  EXPECT_NE(r.output.find("no deployment \"staging\""), std::string::npos) << r.output;
}
