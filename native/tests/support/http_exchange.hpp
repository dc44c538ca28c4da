#pragma once
// One plain HTTP/1.1 request on a connected stream socket, as the stand-ins' control APIs take
// them: one request per connection, the body of the answer back.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace berthlark::test {

// Sends the request on `fd`, reads until the peer closes or `wait_ms` pass without data, closes
// `fd` and answers the body (empty when no head came back).
inline std::string http_exchange(int fd, const std::string& method, const std::string& path,
                                 const std::string& body = "", int wait_ms = 5000) {
  std::string req =
      method + " " + path + " HTTP/1.1\r\nHost: control\r\nConnection: close\r\n" +
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  for (std::size_t off = 0; off < req.size();) {
    ssize_t n = send(fd, req.data() + off, req.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  std::string out;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  auto at = out.find("\r\n\r\n");
  return at == std::string::npos ? "" : out.substr(at + 4);
}

}  // namespace berthlark::test
