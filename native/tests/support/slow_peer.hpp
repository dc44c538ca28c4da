#pragma once
// A hostile LAN peer: many connections at once, each sending a request whose header is over
// the server's limit and then trickling bytes at it long after the refusal.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace berthlark::testing {

struct SlowFlood {
  int connections = 100;
  std::size_t header_bytes = 9 * 1024;
  std::size_t chunk = 512;
  std::chrono::milliseconds every{2};
  std::chrono::milliseconds lasting{1600};
  // Ends the round once the server has closed every connection; `lasting` is then only the
  // bound for a server that does not.
  bool until_closed = false;
};

struct FloodSeen {
  int connected = 0;
  int closed = 0;                           // connections the server had closed by the end
  std::map<std::string, int> status_lines;  // the first line of each answer read
};

inline sockaddr_in ipv4(const char* address, unsigned short port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address, &sa.sin_addr);
  return sa;
}

// One round: opens every connection, writes "<request line>\r\nHost: <host>\r\nX-Pad: ..." with
// `header_bytes` of padding (past the server's header limit by default) and never ends the
// header, then `chunk` bytes every `every` for `lasting` on each connection still open, reading
// whatever comes back.
inline FloodSeen slow_flood(const sockaddr_in& to, const std::string& request_line,
                            const std::string& host, const SlowFlood& load = {}) {
  struct Peer {
    int fd;
    std::string got;
    bool open = true;
  };
  std::vector<Peer> peers;
  FloodSeen seen;
  const std::string head = request_line + "\r\nHost: " + host +
                           "\r\nX-Pad: " + std::string(load.header_bytes, 'p') + "\r\n";
  for (int i = 0; i < load.connections; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) break;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      close(fd);
      continue;
    }
    ++seen.connected;
    peers.push_back({fd, {}});
  }
  auto pump = [&](Peer& p, const char* data, std::size_t size) {
    if (!p.open) return;
    std::size_t off = 0;
    while (off < size) {
      ssize_t n = send(p.fd, data + off, size - off, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        off += static_cast<std::size_t>(n);
      } else {
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;  // drop the rest
        p.open = false;
        return;
      }
    }
    char buf[4096];
    for (;;) {
      ssize_t n = recv(p.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n > 0) {
        if (p.got.size() < 256) p.got.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) p.open = false;
      break;
    }
  };
  for (auto& p : peers) pump(p, head.data(), head.size());
  const std::string trickle(load.chunk, 't');
  auto end = std::chrono::steady_clock::now() + load.lasting;
  auto all_closed = [&] {
    for (const auto& p : peers) {
      if (p.open) return false;
    }
    return true;
  };
  while (std::chrono::steady_clock::now() < end && !(load.until_closed && all_closed())) {
    std::this_thread::sleep_for(load.every);
    for (auto& p : peers) pump(p, trickle.data(), trickle.size());
  }
  for (auto& p : peers) {
    if (auto eol = p.got.find("\r\n"); eol != std::string::npos) {
      ++seen.status_lines[p.got.substr(0, eol)];
    }
    if (!p.open) ++seen.closed;
    close(p.fd);
  }
  return seen;
}

}  // namespace berthlark::testing
