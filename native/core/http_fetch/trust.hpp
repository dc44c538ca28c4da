#pragma once
#include <curl/curl.h>

// What every https transfer of the program shares: libcurl started once, the trust store (the
// system's, plus the test CA a debug build may be given) and close-on-exec sockets.
namespace berthlark::http_fetch {

// curl_global_init, once per process, before the first transfer.
void init_curl();

// Sets `easy` to https only (redirects too), with the peer and host checked against the
// system store and the extra CA file, when one is set.
void secure(CURL* easy);

}  // namespace berthlark::http_fetch
