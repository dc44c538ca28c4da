/*
 * Offers two commands, one that looks for an update and one that installs it, joined by a shared
 * table of found updates. The check takes the first endpoint that yields a valid manifest and, if
 * its version is newer, stores version and platform entry under a new id. The install command
 * takes that id, downloads the package into memory, verifies it and only then hands it to the
 * install callback from the options. Both download through the same size-limited transfer. The
 * lock covers only the table, not the network or the installation.
 */
#include "updater/updater.hpp"

#include <curl/curl.h>

#include <charconv>
#include <map>
#include <mutex>

#include "http_fetch/trust.hpp"
#include "ipc/failure.hpp"
#include "text/ascii.hpp"
#include "updater/signature.hpp"

namespace berthlark::updater {

namespace {

constexpr long kMaxRedirects = 5;
constexpr long kManifestTimeoutMs = 30'000;
// A package stalled this long is abandoned; a slow one that keeps moving is not.
constexpr long kStallSeconds = 60;
// A cap of 30 minutes on the whole package transfer, which applies even while bytes keep arriving.
constexpr long kPackageTimeoutMs = 30 * 60 * 1000;

constexpr auto kSwitchedOff = "Updates are switched off in this build.";

// https with a host and no user name or password in it: nothing the program sends may carry
// credentials.
bool fetchable(const std::string& url) {
  CURLU* u = curl_url();
  // With no flags set, curl refuses a URL without a scheme instead of guessing one.
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok) {
    ok = curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK && part &&
         text::iequals(part, "https");
    // curl allocates each part it returns; the pointer is cleared so that a later free cannot hit
    // the same block.
    curl_free(part);
    part = nullptr;
  }
  for (CURLUPart p : {CURLUPART_USER, CURLUPART_PASSWORD}) {
    if (ok && curl_url_get(u, p, &part, 0) == CURLUE_OK) ok = false;
    curl_free(part);
    part = nullptr;
  }
  curl_url_cleanup(u);
  return ok;
}

// The state of a single fetch, reached from curl's write callback. The easy handle is borrowed and
// set only while fetch runs.
struct Transfer {
  std::uint64_t max_bytes = 0;
  std::string body;
  bool too_big = false;
  bool started = false;
  CURL* easy = nullptr;
  std::function<void(std::optional<std::uint64_t>)> on_start;
  std::function<void(std::size_t)> on_chunk;

  void start() {
    if (started) return;
    started = true;
    // Stays -1 when the server declares no length, and on_start then gets nullopt.
    curl_off_t length = -1;
    curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    if (on_start) {
      on_start(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                           : std::nullopt);
    }
  }
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t len = size * n;
  t.start();
  // Catches bodies that declared no length; exactly max_bytes still passes. Returning 0 for a
  // non-empty piece makes curl abort, and too_big lets fetch tell this from other write errors.
  if (t.body.size() + len > t.max_bytes) {
    t.too_big = true;
    return 0;
  }
  t.body.append(data, len);
  if (t.on_chunk && len > 0) t.on_chunk(len);
  return len;
}

struct Fetched {
  std::optional<std::string> error;
  std::string body;
};

// One GET into memory with the program's trust store: https on every hop, at most 5
// redirects, no cookies, a 2xx answer or a failure.
Fetched fetch(const std::string& url, Transfer& t, bool package) {
  http_fetch::init_curl();
  CURL* e = curl_easy_init();
  if (!e) return {"cannot create a transfer", {}};
  t.easy = e;
  // curl writes into this buffer during the transfer, so it has to outlive the handle. It stays
  // empty when curl has no detail to give, and the generic text for the code is used instead.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  http_fetch::secure(e);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  // Declared lengths above the limit are refused before the body is read.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t.max_bytes));
  if (package) {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kPackageTimeoutMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
  } else {
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, kManifestTimeoutMs);
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  const auto& app = config::app_config();
  const std::string agent = app.product_name + "/" + app.version;
  curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  const CURLcode rc = curl_easy_perform(e);
  if (rc == CURLE_OK) t.start();  // an empty body still started
  curl_easy_cleanup(e);
  t.easy = nullptr;
  if (rc == CURLE_OK) return {std::nullopt, std::move(t.body)};
  if (t.too_big || rc == CURLE_FILESIZE_EXCEEDED) {
    // Callers look at the opening words of these texts to decide whether to add a prefix of their
    // own, so a rewording must keep them.
    return {package ? "The update package is larger than 512 MiB."
                    : "The update manifest is larger than 1 MiB.",
            {}};
  }
  return {error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)), {}};
}

// Compares parsed numbers, not text: 1.10.0 is newer than 1.9.0, and an equal version is not
// newer.
bool newer(const Version& a, const Version& b) { return a > b; }

// What a check found, kept so that the install uses that same version and address and takes only
// an id from its caller.
struct Held {
  Version version{};
  Platform platform;
};

// The mutex guards held and next_rid. The options are filled in before the commands exist and are
// only read afterwards, so they need no lock.
struct State {
  Options options;
  std::mutex mu;
  std::map<std::int64_t, Held> held;
  std::int64_t next_rid = 1;
};

// Returns null when nothing newer is announced, otherwise the update's details with the id to
// install it by. Problems are thrown as failures.
Json check(State& s) {
  if (!s.options.active) throw ipc::Failure(kSwitchedOff);
  const auto current = parse_version(s.options.current_version);
  if (!current) throw ipc::Failure("This build has no valid version.");
  std::optional<Manifest> manifest;
  // Holds the latest endpoint's problem and is shown only if none succeeds; an empty endpoint list
  // leaves this first text.
  std::string last = "no endpoint is configured";
  for (const auto& endpoint : s.options.endpoints) {
    if (!fetchable(endpoint)) {
      last = "not an https URL: " + endpoint;
      continue;
    }
    Transfer t;
    t.max_bytes = kMaxManifestBytes;
    Fetched got = fetch(endpoint, t, false);
    if (got.error) {
      last = *got.error;
      continue;
    }
    ParsedManifest parsed = parse_manifest(got.body);
    if (!parsed.manifest) {
      last = parsed.error;
      continue;
    }
    // The first valid manifest ends the search, even if its version is not newer.
    manifest = std::move(parsed.manifest);
    break;
  }
  if (!manifest) {
    // Size and parse errors already read as full sentences; curl's texts and URL problems get the
    // prefix.
    if (last.starts_with("The update manifest")) throw ipc::Failure(last);
    throw ipc::Failure("The update manifest could not be fetched: " + last);
  }
  // Tested before the platform lookup, so an up-to-date program gets null even if its platform is
  // not listed.
  if (!newer(manifest->version, *current)) return nullptr;
  const Platform* platform = nullptr;
  for (const auto& [key, p] : manifest->platforms) {
    if (key == s.options.platform) platform = &p;
  }
  if (!platform) throw ipc::Failure("No update for this platform (" + s.options.platform + ").");
  std::int64_t rid;
  {
    std::lock_guard lock(s.mu);
    rid = s.next_rid++;
    // Copied, because the manifest ends with this call. Each successful check adds an entry under
    // a fresh id.
    s.held[rid] = Held{manifest->version, *platform};
  }
  Json out = Json::object();
  out["rid"] = rid;
  out["version"] = to_string(manifest->version);
  out["currentVersion"] = s.options.current_version;
  out["body"] = manifest->notes;
  out["date"] = manifest->pub_date ? Json(*manifest->pub_date) : Json(nullptr);
  return out;
}

// Everything that can be refused without the network is tested first. A failure throws and leaves
// the held entry in place, so the same id can be tried again.
Json download_and_install(State& s, std::int64_t rid, const ipc::CallContext& ctx) {
  if (!s.options.active) throw ipc::Failure(kSwitchedOff);
  Held held;
  {
    std::lock_guard lock(s.mu);
    auto it = s.held.find(rid);
    if (it == s.held.end()) throw ipc::Failure("No update is held under this id; check again.");
    // Taken as a copy, so the lock is free during a download that may last minutes.
    held = it->second;
  }
  const auto current = parse_version(s.options.current_version);
  if (!current || !newer(held.version, *current)) {
    throw ipc::Failure("The update is not newer than the running version.");
  }
  if (!held.platform.signature) throw ipc::Failure("The update has no signature.");
  if (!fetchable(held.platform.url)) {
    throw ipc::Failure("The update package address is not an https URL.");
  }
  // Both texts carry an outer Base64 layer, removed here; verify_package then decodes the Base64
  // lines inside them.
  const auto pubkey = base64_decode(s.options.pubkey);
  if (!pubkey) throw ipc::Failure("The update key is malformed.");
  const auto signature = base64_decode(*held.platform.signature);
  if (!signature) throw ipc::Failure("The update signature is malformed.");

  // Does nothing when the call has no event sink, and leaves out "data" when it is null, as for
  // "Finished".
  auto emit = [&](const char* event, Json data) {
    if (!ctx.events) return;
    Json payload = Json::object();
    payload["rid"] = rid;
    payload["event"] = event;
    if (!data.is_null()) payload["data"] = std::move(data);
    ctx.events->emit(std::string(kProgressEvent), payload);
  };
  Transfer t;
  t.max_bytes = kMaxPackageBytes;
  // The callbacks capture locals by reference, which holds because they run only inside the fetch
  // below.
  t.on_start = [&](std::optional<std::uint64_t> length) {
    Json data = Json::object();
    if (length) data["contentLength"] = *length;
    emit("Started", std::move(data));
  };
  t.on_chunk = [&](std::size_t n) { emit("Progress", Json{{"chunkLength", n}}); };
  Fetched got = fetch(held.platform.url, t, true);
  if (got.error) {
    if (got.error->starts_with("The update")) throw ipc::Failure(*got.error);
    throw ipc::Failure("The update could not be downloaded: " + *got.error);
  }
  // Marks the end of the download only; verification and installation can still fail after it.
  emit("Finished", nullptr);

  // Only a package that verifies, and names the held version, is written.
  if (auto bad = verify_package(*pubkey, *signature, got.body, to_string(held.version))) {
    throw ipc::Failure(*bad);
  }
  // options_for does not set this callback; whoever builds the options has to supply it.
  if (!s.options.install) throw ipc::Failure("This build cannot install updates.");
  if (auto failed = s.options.install(got.body)) throw ipc::Failure(*failed);
  std::lock_guard lock(s.mu);
  // Only a completed installation drops the entry.
  s.held.erase(rid);
  return nullptr;
}

}  // namespace

// Accepts exactly three numbers: " v1.2.3 " gives 1, 2, 3, while "1.2" and "1.2.3-beta" give
// nullopt.
std::optional<Version> parse_version(std::string_view text) {
  text = text::trim(text);
  if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
  Version v{};
  for (std::size_t i = 0; i < 3; ++i) {
    const char* begin = text.data();
    const char* end = text.data() + text.size();
    // The digit test keeps out a minus sign, which from_chars accepts for signed types.
    if (begin == end || *begin < '0' || *begin > '9') return std::nullopt;
    auto [ptr, ec] = std::from_chars(begin, end, v[i]);
    // A number too large for its field ends here rather than wrapping.
    if (ec != std::errc()) return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(ptr - begin));
    if (i < 2) {
      if (text.empty() || text.front() != '.') return std::nullopt;
      text.remove_prefix(1);
    }
  }
  if (!text.empty()) return std::nullopt;
  return v;
}

std::string to_string(const Version& v) {
  return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]);
}

ParsedManifest parse_manifest(std::string_view json_text) {
  // With exceptions turned off, bad JSON comes back as a discarded value.
  Json j = Json::parse(json_text.begin(), json_text.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {std::nullopt, "The update manifest is not JSON."};
  Manifest m;
  const auto version = j.find("version");
  std::optional<Version> v;
  if (version != j.end() && version->is_string()) v = parse_version(version->get<std::string>());
  // The version is the only field that must be valid; others of the wrong type are skipped.
  if (!v) return {std::nullopt, "The update manifest has no valid version."};
  m.version = *v;
  if (auto notes = j.find("notes"); notes != j.end() && notes->is_string()) m.notes = *notes;
  if (auto date = j.find("pub_date"); date != j.end() && date->is_string()) m.pub_date = *date;
  if (auto platforms = j.find("platforms"); platforms != j.end() && platforms->is_object()) {
    for (const auto& [key, entry] : platforms->items()) {
      // One bad entry does not spoil the manifest for other platforms.
      if (!entry.is_object()) continue;
      auto url = entry.find("url");
      if (url == entry.end() || !url->is_string()) continue;
      Platform p;
      p.url = *url;
      // An entry without a signature is kept, so a check can still report it; the install command
      // refuses it.
      if (auto sig = entry.find("signature"); sig != entry.end() && sig->is_string()) {
        p.signature = *sig;
      }
      m.platforms.emplace_back(key, std::move(p));
    }
  }
  return {std::move(m), {}};
}

Options options_for(const config::Deployment& deployment) {
  Options o;
  o.active = deployment.updater_active;
  o.endpoints = deployment.updater_endpoints;
  o.pubkey = deployment.updater_pubkey;
  o.current_version = config::app_config().version;
#if defined(__APPLE__)
  constexpr const char* kOs = "darwin";
#else
  constexpr const char* kOs = "linux";
#endif
#if defined(__x86_64__)
  // Has to equal a key under the manifest's "platforms", such as "linux-x86_64".
  o.platform = std::string(kOs) + "-x86_64";
#elif defined(__aarch64__) || defined(__arm64__)
  o.platform = std::string(kOs) + "-aarch64";
#else
  o.platform = std::string(kOs) + "-unknown";
#endif
  return o;
}

std::vector<ipc::Command> commands(Options options) {
  // Owned jointly by both command bodies, so it lives as long as either. Ids from one call of this
  // function mean nothing to commands made by another.
  auto state = std::make_shared<State>();
  state->options = std::move(options);
  std::vector<ipc::Command> out;
  // Both commands are marked Blocking because a fetch holds its thread until the transfer ends.
  out.push_back({"check",
                 {},
                 ipc::RunPlace::Blocking,
                 ipc::sync_body([state](const ipc::Args&, const ipc::CallContext&) {
                   return check(*state);
                 })});
  out.push_back({"download_and_install",
                 {{"rid", ipc::ArgType::NonNegInt, true}},
                 ipc::RunPlace::Blocking,
                 ipc::sync_body([state](const ipc::Args& a, const ipc::CallContext& ctx) {
                   return download_and_install(*state, a.integer("rid"), ctx);
                 })});
  return out;
}

void install(ipc::Registry& registry, Options options) {
  for (ipc::Command cmd : commands(std::move(options))) {
    // The registered name becomes, for example, "plugin:updater|check".
    cmd.name = "plugin:updater|" + cmd.name;
    registry.add_plugin(std::move(cmd));
  }
}

}  // namespace berthlark::updater
