#include "http_fetch/trust.hpp"

#include <sys/socket.h>

#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "http_fetch/http_fetch.hpp"

namespace berthlark::http_fetch {

namespace {

std::mutex ca_mu;
std::optional<std::string> extra_ca_file;

// The system bundle and the extra CA as one PEM text, or nullopt for libcurl's default store.
std::optional<std::string> ca_blob(CURL* probe) {
  std::optional<std::string> extra;
  {
    std::lock_guard lock(ca_mu);
    extra = extra_ca_file;
  }
  if (!extra) return std::nullopt;
  auto slurp = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::string pem;
  char* system_bundle = nullptr;
  if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &system_bundle) == CURLE_OK && system_bundle) {
    pem = slurp(system_bundle);
  }
  return pem + "\n" + slurp(*extra);
}

// Sockets are close-on-exec, so a restarted copy of the program (or a program it runs)
// inherits none.
curl_socket_t open_socket(void*, curlsocktype, curl_sockaddr* a) {
  return ::socket(a->family, a->socktype | SOCK_CLOEXEC, a->protocol);
}

}  // namespace

void init_curl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void set_extra_ca_file(std::optional<std::string> path) {
  std::lock_guard lock(ca_mu);
  extra_ca_file = std::move(path);
}

void secure(CURL* e) {
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (auto pem = ca_blob(e)) {
    curl_blob blob{pem->data(), pem->size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_CAINFO_BLOB, &blob);
  }
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &open_socket);
}

}  // namespace berthlark::http_fetch
