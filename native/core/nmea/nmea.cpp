#include "nmea/nmea.hpp"

#include <algorithm>
#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "ipc/failure.hpp"
#include "net/resolver.hpp"
#include "text/utf8.hpp"

namespace berthlark::nmea {

namespace asio = boost::asio;
using asio::ip::tcp;
using asio::ip::udp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// Runs one asynchronous operation alone on `io` for at most `limit`. Still pending then, it is
// cancelled and its result is timed_out, unless it completed in the meantime. A socket time-out
// option would not do: Asio's synchronous reads poll again on EAGAIN, without limit.
template <typename Socket, typename Initiate>
std::pair<error_code, std::size_t> run_limited(asio::io_context& io, Socket& socket,
                                               Clock::duration limit, Initiate initiate) {
  bool done = false;
  error_code result;
  std::size_t bytes = 0;
  io.restart();
  initiate([&](error_code ec, std::size_t n) {
    done = true;
    result = ec;
    bytes = n;
  });
  io.run_for(limit);
  if (!done) {
    error_code ignored;
    socket.cancel(ignored);
    io.restart();
    io.run();
    if (!done || result == asio::error::operation_aborted) result = asio::error::timed_out;
  }
  return {result, bytes};
}

std::string decode(const std::array<char, kReadBuffer>& buf, std::size_t n) {
  return text::to_valid_utf8(std::string_view(buf.data(), n));
}

// Looks up and connects to the first address only, the connect within the connect limit. A
// listener's lookup (`running` given) is bounded too, by that limit and by its stop: a stop
// must not wait for a resolver that hangs. Returns the failure text, empty on success.
std::string connect_tcp(asio::io_context& io, tcp::socket& socket, const std::string& host,
                        std::uint16_t port, const std::function<bool()>& running = {}) {
  const std::string service = std::to_string(port);
  std::optional<net::Lookup> looked;
  if (running) {
    looked = net::lookup_within(
        host, service, std::chrono::duration_cast<std::chrono::milliseconds>(kConnectLimit),
        running);
    if (!looked) return "Could not resolve " + host + " in time";
  } else {
    looked = net::lookup(host, service);
  }
  const net::Lookup& found = *looked;
  if (!found.error.empty()) return "Bad address " + host + ":" + service + ": " + found.error;
  if (found.addresses.empty()) return "Could not resolve " + host;
  const tcp::endpoint target(found.addresses.front(), port);
  error_code ec;
  socket.open(target.protocol(), ec);
  if (!ec) {
    ec = run_limited(io, socket, kConnectLimit, [&](auto done) {
           socket.async_connect(target, [done](error_code e) mutable { done(e, 0); });
         }).first;
  }
  if (ec) {
    error_code ignored;
    socket.close(ignored);
    return "Could not connect to " + host + ":" + service + ": " + ec.message();
  }
  return {};
}

// All IPv4 interfaces at `port`, with neither address nor port reuse: a port held by another
// socket is this bind's failure. Returns the system's reason, empty on success.
std::string bind_udp(udp::socket& socket, std::uint16_t port) {
  error_code ec;
  socket.open(udp::v4(), ec);
  if (!ec) socket.bind(udp::endpoint(asio::ip::address_v4::any(), port), ec);
  if (ec) {
    error_code ignored;
    socket.close(ignored);
    return ec.message();
  }
  return {};
}

std::string read_udp(std::uint16_t port, Clock::time_point deadline) {
  asio::io_context io;
  udp::socket socket(io);
  if (std::string why = bind_udp(socket, port); !why.empty())
    throw ipc::Failure("Could not listen on UDP port " + std::to_string(port) + ": " + why);
  std::string text;
  std::array<char, kReadBuffer> buf;
  while (Clock::now() < deadline && text.size() <= kTextCap) {
    auto [ec, n] = run_limited(io, socket, kOneShotReadLimit,
                               [&](auto done) { socket.async_receive(asio::buffer(buf), done); });
    if (!ec) {
      text += decode(buf, n);
    } else if (!text.empty()) {
      break;
    }
  }
  if (text.empty())
    throw ipc::Failure("No NMEA datagrams arrived on UDP port " + std::to_string(port));
  return text;
}

std::string read_tcp(const std::string& host, std::uint16_t port, Clock::time_point deadline) {
  asio::io_context io;
  tcp::socket socket(io);
  if (std::string why = connect_tcp(io, socket, host, port); !why.empty()) throw ipc::Failure(why);
  std::string text;
  std::array<char, kReadBuffer> buf;
  while (Clock::now() < deadline && text.size() <= kTextCap) {
    auto [ec, n] = run_limited(io, socket, kOneShotReadLimit,
                               [&](auto done) { socket.async_read_some(asio::buffer(buf), done); });
    if (ec == asio::error::eof) break;
    if (ec) {
      if (text.empty()) throw ipc::Failure("Read failed: " + ec.message());
      break;
    }
    text += decode(buf, n);
  }
  return text;
}

// --- the registry --------------------------------------------------------------------------

struct Registry {
  std::mutex mu;
  std::map<std::string, StopFlag> flags;
  bool broken = false;
  std::function<void()> fault;
};

Registry& registry() {
  static Registry r;
  return r;
}

// Marks the registry broken when an exception leaves the scope it guards.
struct Poison {
  bool& broken;
  int entered = std::uncaught_exceptions();
  ~Poison() {
    if (std::uncaught_exceptions() > entered) broken = true;
  }
};

// One operation under the lock; null without running it when the registry is broken.
template <typename Fn>
StopFlag with_registry(Fn fn) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  if (r.broken) return nullptr;
  Poison poison{r.broken};
  if (r.fault) r.fault();
  return fn(r.flags);
}

// Removes `flag` from `id` when it is still the one stored (a start that could not run).
void drop_flag(const std::string& id, const StopFlag& flag) {
  with_registry([&](std::map<std::string, StopFlag>& flags) -> StopFlag {
    auto it = flags.find(id);
    if (it != flags.end() && it->second == flag) flags.erase(it);
    return nullptr;
  });
}

// --- listeners -----------------------------------------------------------------------------

std::atomic<std::size_t> running{0};

std::mutex start_mu;
seams::ThreadStart& start_slot() {
  static seams::ThreadStart slot;
  return slot;
}

void start_thread(std::function<void()> body) {
  seams::ThreadStart start;
  {
    std::lock_guard lock(start_mu);
    start = start_slot();
  }
  if (start) {
    start(std::move(body));
  } else {
    std::thread(std::move(body)).detach();
  }
}

struct Listener {
  ipc::EventSinkPtr events;  // null: nothing is emitted
  std::string id;
  std::string host;
  std::uint16_t port = 0;
  std::string protocol;
  StopFlag flag;

  bool stopped() const { return flag->load(); }

  void emit(const std::array<char, kReadBuffer>& buf, std::size_t n) const {
    if (!events) return;
    try {
      events->emit("nmea-data", Json{{"id", id}, {"text", decode(buf, n)}});
    } catch (...) {  // a failed emit is ignored
    }
  }

  // One connection, until it fails or the flag rises.
  void run_tcp() const {
    asio::io_context io;
    tcp::socket socket(io);
    if (!connect_tcp(io, socket, host, port, [this] { return !stopped(); }).empty()) return;
    std::array<char, kReadBuffer> buf;
    while (!stopped()) {
      auto [ec, n] = run_limited(io, socket, kListenerReadLimit, [&](auto done) {
        socket.async_read_some(asio::buffer(buf), done);
      });
      if (ec == asio::error::timed_out || ec == asio::error::would_block) continue;
      if (ec) return;  // the source closed (eof) or the connection broke
      emit(buf, n);
    }
  }

  // Binds and receives until the flag rises; only a failed bind returns earlier.
  void run_udp() const {
    asio::io_context io;
    udp::socket socket(io);
    if (!bind_udp(socket, port).empty()) return;
    std::array<char, kReadBuffer> buf;
    while (!stopped()) {
      auto [ec, n] = run_limited(io, socket, kListenerReadLimit,
                                 [&](auto done) { socket.async_receive(asio::buffer(buf), done); });
      if (!ec && n > 0) emit(buf, n);
    }
  }

  void loop() const {
    const bool udp = protocol == "udp";
    while (!stopped()) {
      if (udp) {
        run_udp();
      } else {
        run_tcp();
      }
      for (int i = 0; i < kBackoffWaits && !stopped(); ++i)
        std::this_thread::sleep_for(kBackoffWait);
    }
  }
};

}  // namespace

std::string read(const std::string& host, std::uint16_t port, const std::string& protocol,
                 std::optional<std::int64_t> timeout_ms) {
  const std::int64_t ms =
      timeout_ms ? std::clamp(*timeout_ms, kMinTimeoutMs, kMaxTimeoutMs) : kDefaultTimeoutMs;
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  return protocol == "udp" ? read_udp(port, deadline) : read_tcp(host, port, deadline);
}

StopFlag nmea_stop_flag(const std::string& id, FlagOp op) {
  return with_registry([&](std::map<std::string, StopFlag>& flags) -> StopFlag {
    auto it = flags.find(id);
    if (op == FlagOp::Stop) {
      if (it == flags.end()) return nullptr;
      StopFlag old = std::move(it->second);
      flags.erase(it);
      old->store(true);
      return old;
    }
    if (it != flags.end()) it->second->store(true);
    auto fresh = std::make_shared<std::atomic<bool>>(false);
    flags.insert_or_assign(id, fresh);
    return fresh;
  });
}

std::size_t running_listeners() { return running.load(); }

ipc::Body read_body() {
  return [](const ipc::Args& args, const ipc::CallContext&, const ipc::Reply& reply) {
    reply.ok(Json(read(args.text("host"), static_cast<std::uint16_t>(args.integer("port")),
                       args.text("protocol"), args.opt_integer("timeoutMs"))));
  };
}

ipc::Body start_body() {
  return ipc::sync_body([](const ipc::Args& args, const ipc::CallContext& ctx) -> Json {
    Listener l{ctx.events,
               args.text("id"),
               args.text("host"),
               static_cast<std::uint16_t>(args.integer("port")),
               args.text("protocol"),
               nullptr};
    l.flag = nmea_stop_flag(l.id, FlagOp::Start);
    if (!l.flag) throw ipc::Failure("listener registry unavailable");
    running.fetch_add(1);
    try {
      start_thread([l] {
        try {
          l.loop();
        } catch (...) {  // nothing of a listener is reported; the thread just ends
        }
        running.fetch_sub(1);
      });
    } catch (const std::system_error& e) {
      running.fetch_sub(1);
      drop_flag(l.id, l.flag);
      throw ipc::Failure("Could not start the NMEA listener: " + e.code().message());
    }
    return nullptr;
  });
}

ipc::Body stop_body() {
  return ipc::sync_body([](const ipc::Args& args, const ipc::CallContext&) -> Json {
    try {
      nmea_stop_flag(args.text("id"), FlagOp::Stop);
    } catch (...) {  // the registry is broken from now on; a stop still answers null
    }
    return nullptr;
  });
}

std::vector<ipc::Command> commands() {
  using enum ipc::RunPlace;
  constexpr auto Text = ipc::ArgType::Text;
  constexpr auto Port = ipc::ArgType::Port;
  return {
      {"read_nmea",
       {{"host", Text, true},
        {"port", Port, true},
        {"protocol", Text, true},
        {"timeoutMs", ipc::ArgType::NonNegInt, false}},
       Blocking,
       read_body()},
      {"start_nmea_listener",
       {{"id", Text, true}, {"host", Text, true}, {"port", Port, true}, {"protocol", Text, true}},
       Main,
       start_body()},
      {"stop_nmea_listener", {{"id", Text, true}}, Main, stop_body()},
  };
}

namespace seams {

void set_registry_fault(std::function<void()> fault) {
  Registry& r = registry();
  std::lock_guard lock(r.mu);
  r.fault = std::move(fault);
}

void set_thread_start(ThreadStart start) {
  std::lock_guard lock(start_mu);
  start_slot() = std::move(start);
}

}  // namespace seams

}  // namespace berthlark::nmea
