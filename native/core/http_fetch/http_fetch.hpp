#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/registry.hpp"

// The web view's https fetch: one request is an id that `fetch` registers, `fetch_send` dials
// and answers with the response head, and `fetch_read_body` drains in chunks. Transfers run
// on one engine thread that drives a libcurl multi handle; the command bodies only hand it
// work, so no runtime thread ever waits on the network.
namespace berthlark::http_fetch {

constexpr std::size_t kChunkBytes = 64 * 1024;  // the most one fetch_read_body carries
constexpr int kMaxRedirects = 20;

// `fetch`'s header checks: a name is an HTTP token, a value holds no CR, LF or NUL.
bool is_token(std::string_view s);
bool is_header_value(std::string_view s);

// One more CA file trusted besides the system store, for test fixtures: the shell sets it
// from BERTHLARK_TEST_CA_FILE in debug builds only. nullopt: the system store alone.
// Applies to requests sent afterwards.
void set_extra_ca_file(std::optional<std::string> path);

// The plug-in's scope "https://*/*": scheme https, any host, any path. Each call of `fetch`
// is admitted by it (admit_fetch), and each redirect hop is checked with it too.
bool in_https_scope(const std::string& url);
// The refusal of a URL outside that scope.
std::string https_scope_refusal(const std::string& url);
// The admission hook of `fetch`: the refusal when the call's `url` is outside the scope.
std::optional<std::string> admit_fetch(const Json& args);

// fetch, fetch_send, fetch_read_body, fetch_cancel and fetch_cancel_body, named without the
// "plugin:http|" prefix. Each runs on the task pool and answers from the engine thread.
std::vector<ipc::Command> commands();

// Ends every request: the page that made them is gone. Their waiting calls fail.
void cancel_all();

// Requests registered and not yet finished or cancelled.
std::size_t live_requests();

}  // namespace berthlark::http_fetch
