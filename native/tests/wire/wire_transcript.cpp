// Prints, for a fixed table of requests, the exact bytes the program's servers answer and
// the exact bytes its clients send, with the results the callers get. Two builds whose
// transcripts are equal behave the same on the wire. Run only inside a network namespace.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ipc/failure.hpp"
#include "lan_http/lan_http.hpp"
#include "linktap/linktap.hpp"
#include "listener/listener.hpp"
#include "oauth/capture.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;

namespace {

// Held for a whole entry, because the device threads print while the main thread does, and a title
// must stay with its bytes.
std::mutex out_mu;

// Makes bytes readable without losing any. A newline becomes a visible \n plus a real line break,
// so each header gets its own line, and a backslash is doubled so that it can't be mistaken for an
// escape. Byte 0xE9 comes out as \xe9.
std::string escaped(const std::string& bytes) {
  std::string out;
  // Unsigned matters: as a negative signed char, 0xE9 would be widened and printed as ffffffe9.
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

void print(const std::string& title, const std::string& bytes) {
  std::lock_guard lock(out_mu);
  std::printf("=== %s\n%s\n", title.c_str(), escaped(bytes).c_str());
}

// Puts emitted events into the same transcript as the answers, so a request's side effects are
// compared too.
class Events : public ipc::EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    print("event " + event, payload.dump());
  }
};

// Returns a socket that is already listening, so clients can connect before any thread calls
// accept. A failed bind ends the whole run with status 2, since a transcript without one of its
// devices would be no use for comparison.
int listen_on(const char* address, unsigned short port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a new run bind while connections of the previous one linger in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, address, &sa.sin_addr);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 16) != 0) {
    std::perror("bind");
    _exit(2);
  }
  return fd;
}

// Reads what arrives until the peer pauses for `idle_ms`.
std::string read_idle(int fd, int idle_ms) {
  std::string got;
  char buf[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The wait starts afresh after each chunk, so idle_ms limits a pause and not the total time. A
    // pause, a close and an error all end the loop alike, and the caller gets what came before.
    if (poll(&p, 1, idle_ms) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

void send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a peer that has
    // already closed into an error return; otherwise SIGPIPE would kill the process.
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// A device that records each request's bytes and answers `reply` (or nothing when empty).
void device(int fd, std::string name, std::string reply) {
  for (;;) {
    int c = accept(fd, nullptr, nullptr);
    if (c < 0) return;
    // The request's end is judged by a 300 ms pause and not by its headers, so the bytes are
    // recorded whatever their framing.
    std::string got = read_idle(c, 300);
    // Printed before the reply goes out, so this entry comes ahead of the result of a client that
    // waits for the reply.
    print(name + " received", got);
    if (reply.empty()) {
      // Keeps the connection open without a byte, so that the client meets silence and not a
      // close.
      std::this_thread::sleep_for(std::chrono::seconds(2));
    } else {
      send_all(c, reply);
    }
    close(c);
  }
}

// Sends one raw request and collects everything the server answers. A server that closes ends the
// wait at once; one that keeps the connection open costs the full 1.5 s pause.
std::string exchange(unsigned short port, const std::string& raw) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  inet_pton(AF_INET, "127.0.0.1", &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return "connect failed";
  }
  send_all(fd, raw);
  std::string got = read_idle(fd, 1500);
  close(fd);
  return got;
}

// Turns success and refusal into text, so both become part of the transcript. Only ipc::Failure is
// caught; another exception would end the run.
std::string lan(berthlark::lan_http::Request r) {
  try {
    return "ok " + berthlark::lan_http::lan_http_request(r).dump();
  } catch (const ipc::Failure& f) {
    return std::string("failed ") + f.what();
  }
}

std::string gateway(const std::string& ip, const std::string& payload) {
  try {
    return "ok " + berthlark::linktap::raw_linktap_post(ip, payload);
  } catch (const ipc::Failure& f) {
    return std::string("failed ") + f.what();
  }
}

}  // namespace

int main() {
  auto events = std::make_shared<Events>();
  berthlark::listener::start_webhook_server(events);
  // Matches the k=k1 of the requests below; the wrong key case sends k=no.
  berthlark::listener::set_key("k1");
  berthlark::oauth::Capture capture;
  capture.start({{14300}, "Signed <in>"}, events);
  // The three-byte body ends in 0xE9, a letter in the declared iso-8859-1 but invalid alone as
  // UTF-8, so the result shows whether the charset was applied. The header literal is split after
  // \x01 because the following b would be read as another hex digit.
  std::thread(device, listen_on("127.0.0.1", 8088), "device",
              std::string("HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=iso-8859-1\r\n"
                          "X-Odd: a\x01"
                          "b\r\nContent-Length: 3\r\n\r\nab\xe9"))
      .detach();
  std::thread(device, listen_on("127.0.0.1", 8089), "silent device", std::string()).detach();
  // Without a Content-Length the body ends when the device closes. The space before the JSON and
  // the line break after it show what the client does with surrounding whitespace.
  std::thread(device, listen_on("127.0.0.3", 80), "gateway",
              std::string("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n "
                          "{\"ret\":0,\"result\":\"ok\"}\r\n"))
      .detach();
  // The fake devices are listening by now; the pause leaves the webhook server and the capture
  // time to come up.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  const std::string h = "Host: 10.0.0.2:3030\r\n";
  // Requests are written out raw, so they can hold what a client library would correct, such as
  // the broken escape %zz. The Kelvin sign, E2 84 AA, lowercases to k under Unicode rules but not
  // under ASCII ones. The keep-alive case sends both requests in one go, and the 2 MiB case
  // declares a body that never follows, so its answer rests on the headers alone.
  const std::vector<std::pair<std::string, std::string>> listener = {
      {"shelly report",
       "GET /api/shelly?vid=v_1&device=d%201&event=flood.alarm&ip=9.9.9.9&k=k1 "
       "HTTP/1.1\r\n" +
           h + "Connection: close\r\n\r\n"},
      {"shelly report, form-encoded and Kelvin sign",
       "GET /api/shelly?event=LEA%E2%84%AA+x&device=a+b%zz&k=k1 HTTP/1.1\r\n" + h +
           "Connection: close\r\n\r\n"},
      {"wrong key", "GET /api/shelly?event=flood&k=no HTTP/1.1\r\n" + h + "\r\n"},
      {"flood route, keep-alive twice",
       "POST /api/webhook/flood?k=k1 HTTP/1.1\r\n" + h + "Content-Length: 2\r\n\r\n{}" +
           "POST /api/webhook/flood?k=k1 HTTP/1.1\r\n" + h + "Content-Length: 0\r\n\r\n"},
      {"GET of the flood route", "GET /api/webhook/flood?k=k1 HTTP/1.1\r\n" + h + "\r\n"},
      {"HEAD", "HEAD /api/shelly?k=k1 HTTP/1.1\r\n" + h + "\r\n"},
      {"other path", "GET /api/Shelly HTTP/1.1\r\n" + h + "\r\n"},
      {"HTTP/1.0", "GET /api/shelly?event=x&k=k1 HTTP/1.0\r\nHost: a\r\n\r\n"},
      {"expect continue", "POST /api/shelly?event=x&k=k1 HTTP/1.1\r\n" + h +
                              "Expect: 100-continue\r\nContent-Length: 3\r\n\r\nabc"},
      {"9 KiB header", "GET /api/shelly?k=k1 HTTP/1.1\r\n" + h +
                           "X-Pad: " + std::string(9 * 1024, 'p') + "\r\n\r\n"},
      {"2 MiB declared",
       "POST /api/webhook/flood?k=k1 HTTP/1.1\r\n" + h + "Content-Length: 2097152\r\n\r\n"},
  };
  for (const auto& [name, raw] : listener) print("listener " + name, exchange(3030, raw));

  const std::string ch = "Host: 127.0.0.1:14300\r\n";
  const std::string good = "http://127.0.0.1:14300/#id_token=a.b.&state=s";
  const std::vector<std::pair<std::string, std::string>> oauth = {
      {"page", "GET /?x=1 HTTP/1.1\r\n" + ch + "Connection: close\r\n\r\n"},
      {"redirect", "POST /__redirect HTTP/1.1\r\n" + ch + "Origin: http://127.0.0.1:14300\r\n" +
                       "Content-Length: " + std::to_string(good.size()) + "\r\n\r\n" + good},
      {"redirect from another name",
       "POST /__redirect HTTP/1.1\r\nHost: localhost:14300\r\n"
       "Content-Length: 3\r\n\r\nabc"},
      {"other path", "POST /x HTTP/1.1\r\n" + ch + "Content-Length: 0\r\n\r\n"},
      {"PUT", "PUT / HTTP/1.1\r\n" + ch + "Content-Length: 0\r\n\r\n"},
      {"9 KiB header",
       "GET / HTTP/1.1\r\n" + ch + "X-Pad: " + std::string(9 * 1024, 'p') + "\r\n\r\n"},
  };
  for (const auto& [name, raw] : oauth) print("capture " + name, exchange(14300, raw));

  using Req = berthlark::lan_http::Request;
  const std::string dev = "http://127.0.0.1:8088";
  // The dot segment and the fragment are there for the device's entry, which shows the path as it
  // was really sent.
  print("lan GET", lan(Req{dev + "/a/../b?q=1#f", {}, {}, {}, {}}));
  print("lan POST",
        lan(Req{dev + "/rpc", "post", {{"X-A", "1"}, {"content-type", "x/y"}}, "{\"a\":1}", 3000}));
  print("lan HEAD with Host and Accept",
        lan(Req{dev + "/", "HEAD", {{"Host", "dev.local"}, {"Accept", "a/b"}}, {}, {}}));
  // Sent as it stands, this value would put a second header, X-B, on the wire.
  print("lan bad header", lan(Req{dev + "/", {}, {{"X-A", "1\r\nX-B: 2"}}, {}, {}}));
  print("lan public address", lan(Req{"http://8.8.8.8/", {}, {}, {}, {}}));
  print("lan https", lan(Req{"https://127.0.0.1/", {}, {}, {}, {}}));
  print("lan bad URL", lan(Req{"http://[::1", {}, {}, {}, {}}));
  print("lan closed port", lan(Req{"http://127.0.0.1:9/", {}, {}, {}, {}}));
  // Port 8089 accepts the connection but never replies, so only the small limit of 300 can end
  // this call early.
  print("lan time-out", lan(Req{"http://127.0.0.1:8089/", {}, {}, {}, 300}));
  print("gateway post", gateway("127.0.0.3", "{\"cmd\":3,\"gw_id\":\"x\"}"));
  print("gateway closed", gateway("127.0.0.4", "{}"));
  // Differs from the working gateway's address only by a leading zero in the last part.
  print("gateway invalid", gateway("127.0.0.03", "{}"));
  // Leaves time for entries still due from device threads or events.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // _exit doesn't flush stdio, so buffered entries would be lost without this. A normal return
  // would run destructors while the detached threads are still blocked in accept.
  std::fflush(stdout);
  _exit(0);
}
