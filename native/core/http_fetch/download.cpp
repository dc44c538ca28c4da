/*
 * Fetches a URL with libcurl into a temporary file and moves it into place only once every step
 * has succeeded. The body arrives through a callback that writes it out and counts bytes in a
 * sink, where it also leaves its own reason for stopping. After the transfer come fsync, close and
 * rename, in that order; the first failure is returned and the temporary file removed.
 */
#include "http_fetch/download.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/config.hpp"
#include "http_fetch/http_fetch.hpp"
#include "http_fetch/trust.hpp"

namespace berthlark::http_fetch {

namespace {

struct Sink {
  int fd = -1;
  std::uint64_t written = 0;
  std::uint64_t max_bytes = 0;
  std::optional<std::string> failure;  // ours, which libcurl would only call a write error
};

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t len = size * n;
  // Checked before writing: with a limit of 100 and 90 written, 10 more bytes pass and 11 are
  // refused. Returning less than `len` makes libcurl abort.
  if (sink.written + len > sink.max_bytes) {
    sink.failure = "the file is larger than " + std::to_string(sink.max_bytes) + " bytes";
    return 0;
  }
  for (std::size_t off = 0; off < len;) {
    ssize_t w = ::write(sink.fd, data + off, len - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      sink.failure = std::strerror(errno);
      return 0;
    }
    off += static_cast<std::size_t>(w);
  }
  sink.written += len;
  return len;
}

}  // namespace

std::optional<std::string> download_file(const std::string& url, const std::filesystem::path& dest,
                                         const DownloadLimits& limits) {
  if (!in_https_scope(url)) return "not an https URL: " + url;
  init_curl();
  // Appended: GCC 12 at -O3 sees a false overlap in "literal" + std::string&&.
  std::string tmpl = (dest.parent_path() /
                      std::string(".").append(dest.filename().string()).append(".part-XXXXXX"))
                         .string();
  Sink sink;
  sink.max_bytes = limits.max_bytes;
  // mkostemp replaces the X's in `tmpl`, which then holds the real name for rename and unlink.
  sink.fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (sink.fd < 0) return std::strerror(errno);

  CURL* e = curl_easy_init();
  if (!e) {
    ::close(sink.fd);
    ::unlink(tmpl.c_str());
    return "cannot create a transfer";
  }
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error);
  secure(e);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(kMaxRedirects));
  // Without this, the body of a 404 page would be saved as the file.
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.max_time.count()));
  // Lets libcurl refuse an announced length early; on_body also bounds bodies that announce none.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &sink);
  const auto& app = config::app_config();
  const std::string agent = app.product_name + "/" + app.version;
  curl_easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
  const CURLcode rc = curl_easy_perform(e);
  curl_easy_cleanup(e);

  std::optional<std::string> failure;
  // The sink's reason wins over libcurl's. The fsync precedes the rename so that a crash does not
  // leave `dest` naming unwritten data.
  if (rc != CURLE_OK) {
    failure = sink.failure ? *sink.failure : error[0] ? std::string(error) : curl_easy_strerror(rc);
  } else if (::fsync(sink.fd) != 0) {
    failure = std::strerror(errno);
  }
  if (::close(sink.fd) != 0 && !failure) failure = std::strerror(errno);
  if (!failure && ::rename(tmpl.c_str(), dest.c_str()) != 0) failure = std::strerror(errno);
  if (failure) ::unlink(tmpl.c_str());
  return failure;
}

}  // namespace berthlark::http_fetch
