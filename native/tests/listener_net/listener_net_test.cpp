// The LAN listener on a real socket, inside a private network namespace.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "ipc/commands.hpp"
#include "listener/listener.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;

namespace {

class Recorder : public ipc::EventSink {
 public:
  void emit(const std::string& event, const Json& payload) override {
    std::lock_guard lock(mu);
    events.emplace_back(event, payload.dump());
  }
  std::vector<std::pair<std::string, std::string>> take() {
    std::lock_guard lock(mu);
    return std::exchange(events, {});
  }
  std::size_t size() {
    std::lock_guard lock(mu);
    return events.size();
  }
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> events;
};

std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
const char* kHost = "127.0.0.1";

int connect_listener() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(berthlark::listener::kPort);
  inet_pton(AF_INET, kHost, &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

void send_all(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return;
    off += static_cast<std::size_t>(n);
  }
}

// Reads until the peer closes, `until` appears, or `ms` pass.
std::string read_some(int fd, int ms, const std::string& until = "") {
  std::string out;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  char buf[8192];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    if (!until.empty() && out.find(until) != std::string::npos) break;
  }
  return out;
}

std::string request(const std::string& raw) {
  int fd = connect_listener();
  if (fd < 0) return "connect failed";
  send_all(fd, raw);
  std::string out = read_some(fd, 5000);
  close(fd);
  return out;
}

std::string get(const std::string& target) {
  return request("GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

void hand_over(const std::string& key) {
  auto r = ipc::build_registry();
  std::promise<void> done;
  r.invoke("set_listener_key", Json{{"key", key}}, ipc::CallContext{},
           ipc::Reply("set_listener_key", [&](bool, std::string) { done.set_value(); }));
  done.get_future().wait();
}

class Listener : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    berthlark::listener::start_webhook_server(recorder);
    for (int i = 0; i < 100; ++i) {
      int fd = connect_listener();
      if (fd >= 0) {
        close(fd);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  void SetUp() override {
    hand_over("s3");
    recorder->take();
  }
};

}  // namespace

TEST_F(Listener, AdmittedReportRaisesBothEventsInOrder) {
  std::string res =
      get("/api/shelly?vid=v_1&device=shellyplus1-abc&event=flood.alarm&ip=1.2.3.4&k=s3");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 200 OK\r\n")) << res;
  EXPECT_NE(res.find("Content-Type: text/plain; charset=utf-8\r\n"), std::string::npos);
  EXPECT_TRUE(res.ends_with("\r\n\r\nOK"));
  auto ev = recorder->take();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0], std::make_pair(std::string("flood-alarm"), std::string("null")));
  EXPECT_EQ(ev[1].second,
            R"({"device":"shellyplus1-abc","event":"flood.alarm","ip":"127.0.0.1","vid":"v_1"})");
}

TEST_F(Listener, KeyHandOverGovernsAdmission) {
  EXPECT_NE(get("/api/shelly?event=x&k=s3").find(" 200 "), std::string::npos);
  hand_over("");
  std::string res = get("/api/shelly?event=x&k=s3");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 403 Forbidden")) << res;
  EXPECT_TRUE(res.ends_with("Forbidden"));
  hand_over("other");
  EXPECT_NE(get("/api/shelly?event=x&k=other").find(" 200 "), std::string::npos);
  EXPECT_EQ(recorder->take().size(), 2u);
}

TEST_F(Listener, ExpectContinueThenTheAnswer) {
  int fd = connect_listener();
  ASSERT_GE(fd, 0);
  std::string body(100 * 1024, 'x');
  send_all(fd,
           "POST /api/shelly?vid=v_1&device=d&event=leak&k=s3 HTTP/1.1\r\nHost: x\r\n"
           "Expect: 100-continue\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n");
  std::string first = read_some(fd, 3000, "\r\n\r\n");
  EXPECT_TRUE(first.starts_with("HTTP/1.1 100 Continue\r\n")) << first;
  send_all(fd, body);
  std::string rest = read_some(fd, 3000);
  close(fd);
  EXPECT_NE(rest.find("HTTP/1.1 200 OK"), std::string::npos) << rest;
  auto ev = recorder->take();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].first, "flood-alarm");
}

TEST_F(Listener, OversizeHeaderAndBodyAreRefusedAndRaiseNothing) {
  std::string big_header(9 * 1024, 'a');
  std::string res = request(
      "GET /api/shelly?event=flood&k=s3 HTTP/1.1\r\nHost: x\r\nX-Big: " + big_header + "\r\n\r\n");
  EXPECT_TRUE(res.starts_with("HTTP/1.1 431 ")) << res.substr(0, 80);
  int fd = connect_listener();
  ASSERT_GE(fd, 0);
  send_all(fd, "POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   std::to_string(2 * 1024 * 1024) + "\r\n\r\n");
  send_all(fd, std::string(1024 * 1024 + 4096, 'y'));
  res = read_some(fd, 5000);
  close(fd);
  EXPECT_TRUE(res.starts_with("HTTP/1.1 413 ")) << res.substr(0, 80);
  EXPECT_EQ(recorder->size(), 0u);
}

TEST_F(Listener, KeepAliveServesSeveralReportsOnOneConnection) {
  int fd = connect_listener();
  ASSERT_GE(fd, 0);
  for (int i = 0; i < 3; ++i) {
    send_all(fd, "POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}");
    EXPECT_NE(read_some(fd, 3000, "OK").find("200 OK"), std::string::npos);
  }
  close(fd);
  EXPECT_EQ(recorder->take().size(), 3u);
}

TEST_F(Listener, ConcurrentReportsKeepFloodAlarmsAhead) {
  constexpr int kReports = 200;
  std::vector<std::thread> senders;
  std::atomic<int> ok{0};
  for (int i = 0; i < kReports; ++i) {
    senders.emplace_back([i, &ok] {
      std::string event = i % 2 ? "flood.alarm" : "temperature.change";
      std::string res =
          get("/api/shelly?vid=v_1&device=d" + std::to_string(i) + "&event=" + event + "&k=s3");
      if (res.find("HTTP/1.1 200 OK") == 0) ++ok;
    });
  }
  for (auto& t : senders) t.join();
  EXPECT_EQ(ok.load(), kReports);
  auto ev = recorder->take();
  int floods = 0, flood_words = 0, shelly = 0;
  for (const auto& [name, payload] : ev) {
    if (name == "flood-alarm") {
      ++floods;
    } else {
      ++shelly;
      if (payload.find("flood.alarm") != std::string::npos) ++flood_words;
      EXPECT_GE(floods, flood_words);
    }
  }
  EXPECT_EQ(shelly, kReports);
  EXPECT_EQ(floods, kReports / 2);
}

TEST_F(Listener, SilentConnectionsDoNotBlockReportsAndAreClosed) {
  std::vector<int> silent;
  for (int i = 0; i < 20; ++i) {
    int fd = connect_listener();
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  EXPECT_NE(get("/api/webhook/flood?k=s3").find("405"), std::string::npos);
  EXPECT_NE(request("POST /api/webhook/flood?k=s3 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                    "Content-Length: 0\r\n\r\n")
                .find("200 OK"),
            std::string::npos);
  auto start = std::chrono::steady_clock::now();
  for (int fd : silent) {
    read_some(fd, 15000);  // returns when the server closes the connection
    close(fd);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

int main(int argc, char** argv) {
  // Binding 3030 is allowed only inside a namespace the harness made, never on the
  // machine's own: the current namespace must be one of the harness's named ones.
  struct stat self {};
  bool inside = false;
  if (stat("/proc/self/ns/net", &self) == 0) {
    if (DIR* d = opendir("/run/netns")) {
      while (dirent* e = readdir(d)) {
        struct stat named {};
        std::string path = std::string("/run/netns/") + e->d_name;
        if (std::string_view(e->d_name).starts_with("bl") && stat(path.c_str(), &named) == 0 &&
            named.st_ino == self.st_ino && named.st_dev == self.st_dev) {
          inside = true;
        }
      }
      closedir(d);
    }
  }
  if (!inside) {
    fprintf(stderr, "refusing to run: not inside the test network harness\n");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
