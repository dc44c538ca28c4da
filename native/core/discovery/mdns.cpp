/*
 * Browses for mDNS services over IPv4 multicast. Browser::start() opens the socket, joins the
 * group and sends the first questions; from then on a strand runs the receive loop and the repeat
 * rounds. Received packets go through BrowseState, which pieces services together from PTR, SRV
 * and address records and tells which questions are still open. A mutex guards that state and the
 * event list, because callers read them from other threads. browse() wraps this in a coroutine
 * with a time window, and the last two functions offer it as a callback and as a blocking call.
 */
#include "discovery/mdns.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cerrno>
#include <cstring>
#include <future>
#include <set>

#include "ipc/failure.hpp"
#include "runtime/runtime.hpp"
#include "text/ascii.hpp"

namespace berthlark::mdns {

namespace asio = boost::asio;
using asio::ip::address_v4;
using asio::ip::udp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// Lower-casing makes names that differ only in case share one key; the type keeps the SRV, A and
// AAAA questions for one name apart.
std::string ask_key(const Question& q) {
  return text::to_lower(name_text(q.name)) + "/" + std::to_string(q.type);
}

}  // namespace

BrowseState::BrowseState(Name service_type) : type_(std::move(service_type)) {}

// The result points into instances_ itself, so apply() edits the stored record through it.
BrowseState::Instance* BrowseState::find_instance(const Name& name) {
  for (auto& in : instances_)
    if (same_name(in.name, name)) return &in;
  return nullptr;
}

BrowseState::Host* BrowseState::find_host(const Name& name) {
  for (auto& h : hosts_)
    if (same_name(h.name, name)) return &h;
  return nullptr;
}

// Joins an instance with its host's addresses by name. The address list stays empty when the host
// is unknown or has none yet.
Service BrowseState::service_of(const Instance& in) const {
  Service s{name_text(in.name), name_text(in.host), in.port, {}};
  for (const auto& h : hosts_)
    if (same_name(h.name, in.host)) s.addresses = h.addresses;
  return s;
}

// Merges one packet into the state and returns just the services that became complete or gained
// addresses through it.
std::vector<Service> BrowseState::apply(const Message& m) {
  // Records may come in any order within a packet: instances first, then their SRV, then
  // the addresses of the hosts those name. A TTL of 0 says goodbye and adds nothing.
  for (const auto& rec : m.records) {
    if (rec.type != kPtr || rec.ttl == 0 || !same_name(rec.name, type_)) continue;
    // A known name is not added twice, and the cap keeps a flood of invented names from growing
    // the list without bound.
    if (!find_instance(rec.target) && instances_.size() < kMaxInstances) {
      Instance in;
      in.name = rec.target;
      instances_.push_back(std::move(in));
    }
  }
  for (const auto& rec : m.records) {
    if (rec.type != kSrv || rec.ttl == 0) continue;
    Instance* in = find_instance(rec.name);
    if (!in) continue;
    in->has_srv = true;
    // A later SRV overwrites host and port, so the instance follows the newest record.
    in->host = rec.target;
    in->port = rec.port;
    // This empty entry is what lets addresses in: the next loop drops address records for hosts
    // that no SRV has named.
    if (!find_host(rec.target) && hosts_.size() < kMaxInstances) hosts_.push_back({rec.target, {}});
  }
  for (const auto& rec : m.records) {
    if ((rec.type != kA && rec.type != kAaaa) || rec.ttl == 0) continue;
    Host* h = find_host(rec.name);
    if (!h || h->addresses.size() >= kMaxAddressesPerHost) continue;
    if (std::find(h->addresses.begin(), h->addresses.end(), rec.address) == h->addresses.end())
      h->addresses.push_back(rec.address);
  }
  std::vector<Service> out;
  for (auto& in : instances_) {
    if (!in.has_srv) continue;
    Service s = service_of(in);
    // An instance is reported first when it has an address, and again when it has more than last
    // time. With one address reported, a repeat of it stays quiet, while a second address reports
    // the service with both.
    if (s.addresses.empty() || (in.reported && s.addresses.size() <= in.reported_addresses))
      continue;
    in.reported = true;
    in.reported_addresses = s.addresses.size();
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<Question> BrowseState::lacking() const {
  std::vector<Question> out;
  for (const auto& in : instances_) {
    // Without an SRV the host name is unknown, so its addresses cannot be asked for yet.
    if (!in.has_srv) {
      out.push_back({in.name, kSrv});
      continue;
    }
    bool known = false;
    for (const auto& h : hosts_)
      if (same_name(h.name, in.host)) known = !h.addresses.empty();
    if (!known) {
      out.push_back({in.host, kA});
      out.push_back({in.host, kAaaa});
    }
  }
  // Two instances on one host ask for it once.
  std::set<std::string> seen;
  // insert() yields false for a key already seen, so the first copy stays and later ones go.
  std::erase_if(out, [&](const Question& q) { return !seen.insert(ask_key(q)).second; });
  return out;
}

void BrowseState::mark_asked(const std::vector<Question>& qs, Clock::time_point now) {
  for (const auto& q : qs) asked_[ask_key(q)] = now;
}

// A full round: the service type again plus all that is lacking, however recently it was asked.
// Marking them holds back follow-ups for the same names.
std::vector<Question> BrowseState::questions(Clock::time_point now) {
  std::vector<Question> out{{type_, kPtr}};
  auto more = lacking();
  out.insert(out.end(), more.begin(), more.end());
  mark_asked(out, now);
  return out;
}

std::vector<Question> BrowseState::follow_ups(Clock::time_point now,
                                              std::chrono::milliseconds gap) {
  auto out = lacking();
  std::erase_if(out, [&](const Question& q) {
    auto it = asked_.find(ask_key(q));
    // Drops what was asked less than gap ago. With a gap of 1 s, a question sent at 0 s is held
    // back at 0.4 s and goes out again at 1.2 s, if a packet arrives then.
    return it != asked_.end() && now - it->second < gap;
  });
  mark_asked(out, now);
  return out;
}

// A snapshot of the complete services, regardless of what apply() has already reported.
std::vector<Service> BrowseState::services() const {
  std::vector<Service> out;
  for (const auto& in : instances_) {
    if (!in.has_srv) continue;
    Service s = service_of(in);
    if (!s.addresses.empty()) out.push_back(std::move(s));
  }
  return out;
}

// Yields one entry per IPv4 address, so an interface with two addresses appears twice under the
// same index.
std::vector<Interface> multicast_interfaces() {
  ifaddrs* head = nullptr;
  if (getifaddrs(&head) != 0)
    throw ipc::Failure(std::string("mDNS browse error: cannot list the interfaces: ") +
                       std::strerror(errno));
  std::vector<Interface> out;
  for (ifaddrs* it = head; it; it = it->ifa_next) {
    if (!it->ifa_addr || it->ifa_addr->sa_family != AF_INET || !it->ifa_name) continue;
    const unsigned flags = it->ifa_flags;
    if (!(flags & IFF_UP) || !(flags & IFF_MULTICAST) || (flags & IFF_LOOPBACK)) continue;
    Interface in;
    in.name = it->ifa_name;
    in.index = if_nametoindex(it->ifa_name);
    // Socket addresses are in network byte order, while address_v4 takes a host-order integer.
    in.address = address_v4(ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr));
    in.netmask =
        it->ifa_netmask
            ? address_v4(ntohl(reinterpret_cast<sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr))
            : address_v4::broadcast();
    // if_nametoindex() returns 0 when it fails, for instance if the interface has just gone.
    if (in.index != 0) out.push_back(std::move(in));
  }
  freeifaddrs(head);
  return out;
}

bool accept_source(const std::vector<Interface>& interfaces, unsigned arrived_on,
                   const address_v4& source) {
  for (const auto& in : interfaces) {
    const auto mask = in.netmask.to_uint();
    if (in.index == arrived_on && (source.to_uint() & mask) == (in.address.to_uint() & mask))
      return true;
  }
  return false;
}

namespace {

const address_v4 kGroup = address_v4({224, 0, 0, 251});
constexpr std::uint16_t kMdnsPort = 5353;
// Size of the receive buffer; drain() drops a longer datagram instead of decoding a part of it.
constexpr std::size_t kMaxPacket = 9000;
constexpr std::size_t kQueryBudget = 1200;  // question bytes per packet, well inside any MTU

[[noreturn]] void setup_failed(const std::string& what) {
  throw ipc::Failure("mDNS daemon error: " + what);
}

}  // namespace

// Pending handlers hold this object by shared_ptr, so it can outlive its Browser. Socket and timer
// are used from the strand once start() has posted to it.
struct Browser::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Name type)
      : strand(asio::make_strand(runtime::Runtime::instance().io())),
        socket(strand),
        timer(strand),
        state(std::move(type)) {}

  asio::strand<asio::io_context::executor_type> strand;
  udp::socket socket;
  asio::steady_timer timer;
  // Settled before start() posts to the strand and unchanged afterwards, so it is read without the
  // mutex.
  std::vector<Interface> interfaces;
  Clock::time_point started;
  // Set from whichever thread calls stop() and checked by the handlers, hence atomic.
  std::atomic<bool> stopped{false};

  mutable std::mutex mu;  // state and events: read from the caller's thread
  BrowseState state;
  std::vector<Service> events;

  // Sends `qs` once on each interface; returns how many interfaces took it.
  std::size_t send(const std::vector<Question>& qs, error_code& last) {
    std::vector<std::vector<std::uint8_t>> packets;
    std::vector<Question> batch;
    std::size_t size = 0;
    for (const auto& q : qs) {
      std::size_t n = 6;
      // Each label costs one length byte plus its text.
      for (const auto& label : q.name) n += 1 + label.size();
      // With 1150 bytes batched, a 60-byte question would make 1210, over 1200, so it opens a new
      // packet. The empty test lets a single oversized question through on its own.
      if (!batch.empty() && size + n > kQueryBudget) {
        packets.push_back(encode_query(batch));
        batch.clear();
        size = 0;
      }
      batch.push_back(q);
      size += n;
    }
    if (!batch.empty()) packets.push_back(encode_query(batch));

    std::size_t took = 0;
    std::set<unsigned> done;
    for (const auto& in : interfaces) {
      if (!done.insert(in.index).second) continue;  // one send per interface, not per address
      error_code ec;
      // The outgoing interface is a setting of the whole socket, so it must be set before each
      // interface's packets. An error here or in a send skips that interface's remaining packets.
      socket.set_option(asio::ip::multicast::outbound_interface(in.address), ec);
      for (const auto& p : packets) {
        if (!ec) socket.send_to(asio::buffer(p), udp::endpoint(kGroup, kMdnsPort), 0, ec);
      }
      if (ec)
        last = ec;
      else
        ++took;
    }
    return took;
  }

  void wait() {
    // The captured pointer keeps the object alive while it waits. Closing the socket completes the
    // wait with an error, which ends the chain and lets go of it.
    socket.async_wait(udp::socket::wait_read, [self = shared_from_this()](const error_code& ec) {
      if (ec || self->stopped) return;
      self->drain();
      self->wait();
    });
  }

  void drain() {
    std::array<std::uint8_t, kMaxPacket> buf;
    // The CMSG macros read headers in place, so the buffer needs their alignment.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
    for (int i = 0; i < 64; ++i) {  // bounded per wake-up, so a flood cannot starve the others
      sockaddr_in from{};
      iovec iov{buf.data(), buf.size()};
      // Rebuilt for each datagram, because recvmsg() overwrites the lengths and flags.
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      // Must not block the strand: an empty queue gives -1, and wait() takes over again.
      ssize_t n = recvmsg(socket.native_handle(), &msg, MSG_DONTWAIT);
      if (n < 0) return;
      // A cut packet cannot be decoded reliably, and cut control data may lack the arrival
      // interface.
      if (msg.msg_flags & (MSG_TRUNC | MSG_CTRUNC) || from.sin_family != AF_INET) continue;
      unsigned arrived_on = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          arrived_on = static_cast<unsigned>(info.ipi_ifindex);
        }
      }
      if (!accept_source(interfaces, arrived_on, address_v4(ntohl(from.sin_addr.s_addr)))) continue;
      auto m = decode(std::span<const std::uint8_t>(buf.data(), static_cast<std::size_t>(n)));
      // Other hosts' queries reach this port too; just well-formed responses go on.
      if (!m || !m->is_response()) continue;
      std::vector<Question> more;
      {
        // The lock covers the state but not the send below, so take_events() and services() do not
        // wait on network calls.
        std::lock_guard lock(mu);
        auto found = state.apply(*m);
        events.insert(events.end(), found.begin(), found.end());
        more = state.follow_ups(Clock::now());
      }
      if (!more.empty()) {
        error_code ignored;
        send(more, ignored);
      }
    }
  }

  // The repeat rounds, 1 s and 3 s after the first.
  void schedule(std::size_t round) {
    static constexpr std::chrono::seconds kRounds[] = {std::chrono::seconds(1),
                                                       std::chrono::seconds(3)};
    if (round >= std::size(kRounds)) return;
    // Counted from the start, not from the previous round, so delays do not add up.
    timer.expires_at(started + kRounds[round]);
    timer.async_wait([self = shared_from_this(), round](const error_code& ec) {
      if (ec || self->stopped) return;
      std::vector<Question> qs;
      {
        std::lock_guard lock(self->mu);
        qs = self->state.questions(Clock::now());
      }
      error_code ignored;
      self->send(qs, ignored);
      self->schedule(round + 1);
    });
  }
};

// Sets up on the calling thread and throws ipc::Failure on error. The handlers are posted last, so
// a failed set-up leaves none behind and the socket closes with impl.
std::shared_ptr<Browser> Browser::start(const std::string& service_type) {
  std::shared_ptr<Impl> impl;
  try {
    impl = std::make_shared<Impl>(parse_name(service_type));
  } catch (const std::exception& e) {  // the runtime's reactor could not be set up
    setup_failed(e.what());
  }
  auto& sock = impl->socket;
  error_code ec;
  sock.open(udp::v4(), ec);
  if (ec) setup_failed(ec.message());
  // Has to come before bind(), or sharing 5353 with another responder on this machine would fail.
  sock.set_option(udp::socket::reuse_address(true), ec);
  if (ec) setup_failed(ec.message());
  bool on_mdns_port = true;
  sock.bind(udp::endpoint(address_v4::any(), kMdnsPort), ec);
  if (ec) {
    // Another program holds 5353 without sharing it: responders answer a query from another
    // port by unicast, so an ephemeral port still browses.
    on_mdns_port = false;
    sock.bind(udp::endpoint(address_v4::any(), 0), ec);
    if (ec) setup_failed(ec.message());
  }
  int on = 1;
  // Makes the kernel attach the arrival interface to each datagram; without it arrived_on stays 0
  // and accept_source() rejects the packet.
  if (setsockopt(sock.native_handle(), IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
    setup_failed(std::strerror(errno));
  // Multicast DNS packets are sent with an IP TTL of 255.
  sock.set_option(asio::ip::multicast::hops(255), ec);
  if (ec) setup_failed(ec.message());

  impl->interfaces = multicast_interfaces();
  if (impl->interfaces.empty())
    throw ipc::Failure("mDNS browse error: no IPv4 interface is up and multicast-capable");
  // Joining is needed for answers multicast to 5353; on another port the replies come by unicast.
  // An interface that cannot join is dropped, and the browse fails when none is left.
  if (on_mdns_port) {
    std::string join_error;
    std::erase_if(impl->interfaces, [&](const Interface& in) {
      ip_mreqn req{};
      req.imr_multiaddr.s_addr = htonl(kGroup.to_uint());
      req.imr_address.s_addr = htonl(in.address.to_uint());
      req.imr_ifindex = static_cast<int>(in.index);
      if (setsockopt(sock.native_handle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &req, sizeof req) == 0 ||
          errno == EADDRINUSE)  // joined already through another address of the interface
        return false;
      join_error = std::strerror(errno);
      return true;
    });
    if (impl->interfaces.empty())
      throw ipc::Failure("mDNS browse error: cannot join the multicast group: " + join_error);
  }

  impl->started = Clock::now();
  std::vector<Question> first;
  {
    std::lock_guard lock(impl->mu);
    first = impl->state.questions(impl->started);
  }
  error_code last;
  // One interface that took all the packets is enough to go on.
  if (impl->send(first, last) == 0) throw ipc::Failure("mDNS browse error: " + last.message());
  // From here the strand owns the socket. Answers that arrive before wait() runs stay in the
  // socket's buffer.
  asio::post(impl->strand, [impl] {
    impl->wait();
    impl->schedule(0);
  });
  return std::make_shared<Browser>(impl);
}

std::vector<Service> Browser::take_events() {
  std::lock_guard lock(impl_->mu);
  // Empties the list while taking it, so an event is handed out once.
  return std::exchange(impl_->events, {});
}

std::vector<Service> Browser::services() const {
  std::lock_guard lock(impl_->mu);
  return impl_->state.services();
}

void Browser::stop() {
  // Makes a second call harmless: browse() stops the browser and the destructor then stops it
  // again.
  if (impl_->stopped.exchange(true)) return;
  // Timer and socket are closed on the strand, where their handlers run; the captured pointer
  // keeps them alive until then, even if the Browser is gone.
  asio::post(impl_->strand, [impl = impl_] {
    error_code ignored;
    impl->timer.cancel();
    impl->socket.close(ignored);
  });
}

Browser::~Browser() { stop(); }

// Returns an empty string when the window has run out, or the failure text. fold runs inside this
// coroutine, not on the browser's strand.
asio::awaitable<std::string> browse(std::string service_type, std::chrono::milliseconds window,
                                    Fold fold) {
  std::shared_ptr<Browser> browser;
  try {
    browser = Browser::start(service_type);
  } catch (const ipc::Failure& f) {
    co_return std::string(f.what());
  }
  // The events are taken in short steps, so a caller sees each soon after it arrives.
  constexpr std::chrono::milliseconds kStep(200);
  const auto deadline = Clock::now() + window;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  error_code ec;
  while (Clock::now() < deadline) {
    // The last step is shortened to end at the deadline: a 500 ms window waits 200, 200 and 100
    // ms. A zero window skips the loop, so nothing is folded.
    timer.expires_after(std::min<Clock::duration>(kStep, deadline - Clock::now()));
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    // Taken after the wait, so events from the final step still count.
    for (const auto& service : browser->take_events()) fold(service);
  }
  browser->stop();
  co_return std::string();
}

void mdns_browse_async(std::string service_type, std::chrono::milliseconds duration,
                       std::function<void(BrowseResult)> done) {
  // Each instance once, as it stands at its latest event.
  auto found = std::make_shared<std::vector<Service>>();
  auto keep = [found](const Service& s) {
    // The full name identifies an instance: an event with more addresses replaces the earlier
    // entry in its place.
    for (auto& f : *found)
      if (f.full_name == s.full_name) {
        f = s;
        return;
      }
    found->push_back(s);
  };
  asio::co_spawn(runtime::Runtime::instance().io(),
                 browse(std::move(service_type), duration, std::move(keep)),
                 [found, done = std::move(done)](std::exception_ptr error, std::string text) {
                   // An exception, such as one thrown by fold, becomes plain failure text, and a
                   // failure comes with no services.
                   if (error) text = "mDNS browse error: internal failure";
                   done({text, text.empty() ? std::move(*found) : std::vector<Service>{}});
                 });
}

// Blocks the calling thread for the whole duration. The browse needs a runtime thread to finish,
// so calling this on one ties up a thread it may depend on.
std::vector<Service> mdns_browse(const std::string& service_type,
                                 std::chrono::milliseconds duration) {
  std::promise<BrowseResult> promise;
  auto future = promise.get_future();
  mdns_browse_async(service_type, duration,
                    [&promise](BrowseResult r) { promise.set_value(std::move(r)); });
  // Waiting here keeps promise alive for the callback that refers to it.
  BrowseResult result = future.get();
  if (!result.error.empty()) throw ipc::Failure(result.error);
  return std::move(result.services);
}

}  // namespace berthlark::mdns
