/*
 * Opens password-authenticated SSH sessions to routers on the local network and runs commands in
 * them. Connecting accepts only a LAN IPv4 address, retries an unreachable router until one common
 * deadline, checks the host key and only then sends the password. Running a command opens a
 * channel on that session, sends any input, and polls until the channel closes, the connection
 * drops or the router stays quiet too long. Output arrives through libssh callbacks, which decode
 * each stream separately and append to one text in order of arrival.
 */
#include "ssh/transport.hpp"

#include <arpa/inet.h>
#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <algorithm>
#include <array>
#include <thread>

#include "lan_http/lan_http.hpp"
#include "linktap/linktap.hpp"
#include "text/utf8.hpp"

namespace berthlark::ssh {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kRefused =
    "The router refused the admin password over SSH — check the password, and that SSH access "
    "is enabled on the LAN.";

std::string could_not_open(const std::string& host, const std::string& why) {
  return "Could not open an SSH connection to " + host + ": " + why;
}

// Quotes the entry in the form in which the record holds it, so the user can find the line to
// delete.
std::string changed_key_text(const std::string& host, const Target& target,
                             const std::string& store) {
  return could_not_open(
      host,
      "The router's SSH host key has changed since it was first recorded, so the "
      "connection was refused. Clear the recorded key only if the router was reset or "
      "replaced: delete the line for [" +
          target.address.to_string() + "]:" + std::to_string(target.port) + " in " + store + ".");
}

// libssh 0.10's default host-key algorithms, in its order; a recorded key's algorithms go
// first.
constexpr std::array<const char*, 8> kDefaultHostKeyAlgorithms{"ssh-ed25519",
                                                               "ecdsa-sha2-nistp521",
                                                               "ecdsa-sha2-nistp384",
                                                               "ecdsa-sha2-nistp256",
                                                               "sk-ssh-ed25519@openssh.com",
                                                               "sk-ecdsa-sha2-nistp256@openssh.com",
                                                               "rsa-sha2-512",
                                                               "rsa-sha2-256"};

// Puts the algorithms of the recorded key type first. "ssh-rsa" gives "rsa-sha2-512,rsa-sha2-256"
// followed by the six other defaults.
std::string preferring(const std::string& key_type) {
  // An RSA key signs with the SHA-2 algorithms (SHA-1 is off by default on both ends).
  std::vector<std::string> first = key_type == "ssh-rsa"
                                       ? std::vector<std::string>{"rsa-sha2-512", "rsa-sha2-256"}
                                       : std::vector<std::string>{key_type};
  std::string list;
  for (const auto& a : first) list += (list.empty() ? "" : ",") + a;
  // The others stay on offer, so a router that no longer has the recorded type can still connect
  // far enough for the check to report a changed key.
  for (const char* a : kDefaultHostKeyAlgorithms)
    if (std::find(first.begin(), first.end(), a) == first.end()) list += std::string(",") + a;
  return list;
}

std::string error_of(ssh_session s) {
  const char* e = ssh_get_error(s);
  return e && *e ? e : "unknown error";
}

// How many bytes at the end of `bytes` begin a UTF-8 sequence that more bytes could complete.
std::size_t incomplete_tail(std::string_view bytes) {
  const std::size_t n = bytes.size();
  // A sequence has at most four bytes, so an unfinished one has at most three. For a tail E2 82,
  // the first step skips 82, the second finds E2, which needs three bytes, and the result is 2.
  for (std::size_t back = 1; back <= std::min<std::size_t>(3, n); ++back) {
    auto lead = static_cast<unsigned char>(bytes[n - back]);
    if ((lead & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    std::size_t need = lead >= 0xC2 && lead <= 0xDF   ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
    if (need <= back) return 0;  // not a lead, or a whole sequence
    if (back >= 2) {
      auto second = static_cast<unsigned char>(bytes[n - back + 1]);
      // Some leads restrict the second byte: E0 and F0 to rule out overlong forms, ED surrogates,
      // and F4 values above U+10FFFF. ED A0 can therefore never become valid and is not held back.
      unsigned char lo = 0x80, hi = 0xBF;
      if (lead == 0xE0) lo = 0xA0;
      if (lead == 0xED) hi = 0x9F;
      if (lead == 0xF0) lo = 0x90;
      if (lead == 0xF4) hi = 0x8F;
      if (second < lo || second > hi) return 0;  // already ill-formed: decode it now
    }
    return back;
  }
  // Reached when the input is empty or its last bytes are all continuation bytes without a lead in
  // reach.
  return 0;
}

struct ChannelState {
  // One decoder per stream: the chunks interleave, and a character cut off on one stream must not
  // be joined with bytes from the other.
  std::array<StreamDecoder, 2> streams;  // standard output, standard error
  std::string text;
  bool closed = false;
};

int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int is_stderr, void* user) {
  auto* state = static_cast<ChannelState*>(user);
  state->text +=
      state->streams[is_stderr ? 1 : 0].feed(std::string_view(static_cast<const char*>(data), len));
  // Tells libssh that all bytes were consumed; with a smaller number it would keep the rest
  // buffered.
  return static_cast<int>(len);
}

void on_close(ssh_session, ssh_channel, void* user) {
  static_cast<ChannelState*>(user)->closed = true;
}

struct ChannelFree {
  void operator()(ssh_channel c) const {
    ssh_channel_close(c);
    ssh_channel_free(c);
  }
};

struct EventFree {
  void operator()(ssh_event e) const { ssh_event_free(e); }
};

}  // namespace

// Sole owner of the libssh session. Every early return while connecting relies on this destructor
// to disconnect and free it.
struct Session::Impl {
  ssh_session s = nullptr;
  Profile profile{};
  ~Impl() {
    if (s) {
      ssh_disconnect(s);
      ssh_free(s);
    }
  }
};

Session::Session(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Session::~Session() = default;

net::Result<Target> lan_target(const std::string& host, std::uint16_t port) {
  if (auto v4 = linktap::parse_ipv4_literal(host)) {
    // Checked before a socket is opened, so the password cannot go to a host outside the LAN.
    if (!lan_http::lan_ipv4_allowed(*v4))
      return net::failed(host + " is not a LAN address — refusing to connect");
    return Target{*v4, port};
  }
  in6_addr v6{};
  // Parsed only to give IPv6 addresses a message of their own; they are refused either way.
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1)
    return net::failed("IPv6 routers are not supported for agent install");
  return net::failed(host + " is not an IP address — enter the router's LAN address");
}

net::Result<std::unique_ptr<Session>> connect(const std::string& host, std::uint16_t port,
                                              const std::string& password, const Profile& profile,
                                              const Client& client) {
  auto target = lan_target(host, port);
  if (!target) return net::failed(target.error());
  const std::string address = target.value().address.to_string();

  // Looked up before connecting, because the algorithm order has to be set before the key
  // exchange.
  const std::optional<HostKey> known = client.recorded(target.value());
  const std::string timed_out =
      "Timed out connecting to " + host + " — is SSH enabled on the router?";
  // Shared by all attempts: each retry gets only the time that is left, not a fresh time-out.
  const auto deadline = Clock::now() + profile.connect;
  std::unique_ptr<Session::Impl> impl;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left.count() <= 0) return net::failed(timed_out);
    // Each attempt needs a new session; the assignment frees the one that failed.
    impl = std::make_unique<Session::Impl>();
    impl->profile = profile;
    impl->s = ssh_new();
    if (!impl->s) return net::failed(could_not_open(host, "out of memory"));
    ssh_session s = impl->s;
    // Nothing of the user's own SSH set-up applies: no configuration file, no known-hosts file.
    bool no = false;
    unsigned int port_number = port;
    // libssh takes the time-out in two parts: 9,800,000 microseconds left become 9 seconds and
    // 800,000 microseconds.
    long seconds = static_cast<long>(left.count() / 1000000);
    long micros = static_cast<long>(left.count() % 1000000);
    ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null");
    ssh_options_set(s, SSH_OPTIONS_HOST, address.c_str());
    ssh_options_set(s, SSH_OPTIONS_PORT, &port_number);
    ssh_options_set(s, SSH_OPTIONS_USER, "root");
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &micros);
    if (known) {
      // A router with several host keys then shows the one that was recorded.
      std::string list = preferring(known->type);
      ssh_options_set(s, SSH_OPTIONS_HOSTKEYS, list.c_str());
    }
    if (ssh_connect(s) == SSH_OK) break;
    std::string why = error_of(s);
    // The cause is recognised by the start of libssh's error text, so a different wording there
    // would end in the general message below.
    if (why.rfind("Timeout connecting", 0) == 0 || Clock::now() >= deadline)
      return net::failed(timed_out);
    // No answer to the neighbour lookup yet (a router still starting, a cable just plugged):
    // like a silent router, it is tried again until the connect time-out.
    if (why.find("No route to host") != std::string::npos) {
      // Keeps the retries from spinning. The loop then works out the remaining time again and
      // stops once it is used up.
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      continue;
    }
    return net::failed(could_not_open(host, why));
  }
  ssh_session s = impl->s;

  // The host-key check, before any password is sent.
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(s, &key) != SSH_OK)
    return net::failed(could_not_open(host, error_of(s)));
  HostKey seen{ssh_key_type_to_char(ssh_key_type(key)), ""};
  char* b64 = nullptr;
  int exported = ssh_pki_export_pubkey_base64(key, &b64);
  ssh_key_free(key);
  if (exported != SSH_OK || !b64)
    return net::failed(could_not_open(host, "cannot read the router's host key"));
  // Copied first, because the buffer belongs to libssh and is freed on the next line.
  seen.base64 = b64;
  ssh_string_free_char(b64);
  auto verdict = client.check(target.value(), seen);
  if (!verdict) return net::failed(could_not_open(host, verdict.error()));
  // A recorded or matched key goes on to the sign-in; a changed one ends here.
  if (verdict.value() == KeyVerdict::changed)
    return net::failed(changed_key_text(host, target.value(), client.store().path()));

  // From here on each wait for the router is bounded by the inactivity time-out.
  long quiet_seconds = static_cast<long>(profile.inactivity.count()), no_micros = 0;
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &quiet_seconds);
  ssh_options_set(s, SSH_OPTIONS_TIMEOUT_USEC, &no_micros);
  switch (ssh_userauth_password(s, nullptr, password.c_str())) {
    case SSH_AUTH_SUCCESS:
      break;
    case SSH_AUTH_DENIED:
    // The password was accepted but the router wants a further method, which is not offered here,
    // so this counts as a refusal.
    case SSH_AUTH_PARTIAL:
      return net::failed(kRefused);
    default:
      return net::failed("SSH sign-in failed: " + error_of(s));
  }
  return std::make_unique<Session>(std::move(impl));
}

net::Result<RemoteOutput> run_remote(Session& session, const std::string& command,
                                     const std::optional<std::string>& input) {
  ssh_session s = session.impl().s;
  const auto quiet = session.impl().profile.inactivity;
  // The state and callbacks are declared before the channel so that they outlive it: closing the
  // channel can still use them.
  ChannelState state;
  ssh_channel_callbacks_struct callbacks{};
  callbacks.userdata = &state;
  callbacks.channel_data_function = on_data;
  callbacks.channel_close_function = on_close;
  // Fills in the structure's size, which libssh uses to tell which callbacks it contains.
  ssh_callbacks_init(&callbacks);

  std::unique_ptr<ssh_channel_struct, ChannelFree> channel(ssh_channel_new(s));
  if (!channel || ssh_channel_open_session(channel.get()) != SSH_OK)
    return net::failed("Could not open a session on the router: " + error_of(s));
  // Set before the command starts, so that none of its output arrives without a receiver.
  ssh_set_channel_callbacks(channel.get(), &callbacks);
  if (ssh_channel_request_exec(channel.get(), command.c_str()) != SSH_OK)
    return net::failed("Could not run a command on the router: " + error_of(s));
  if (input) {
    const std::string& bytes = *input;
    for (std::size_t done = 0; done < bytes.size();) {
      // Sends at most 32768 bytes at a time: 70000 bytes are offered as 32768, 32768 and 4464. A
      // shorter write only moves `done` less far.
      auto piece = static_cast<uint32_t>(std::min<std::size_t>(bytes.size() - done, 32768));
      int n = ssh_channel_write(channel.get(), bytes.data() + done, piece);
      if (n <= 0) return net::failed("Could not send the installer to the router: " + error_of(s));
      done += static_cast<std::size_t>(n);
    }
    // A remote command that reads its input to the end would otherwise keep waiting.
    if (ssh_channel_send_eof(channel.get()) != SSH_OK)
      return net::failed("Could not finish sending to the router: " + error_of(s));
  }

  std::unique_ptr<ssh_event_struct, EventFree> event(ssh_event_new());
  if (!event || ssh_event_add_session(event.get(), s) != SSH_OK)
    return net::failed("Could not open a session on the router: cannot wait for its output");
  RemoteOutput out;
  auto deadline = Clock::now() + quiet;
  for (;;) {
    // Tested before the connection, so a command that finished counts as closed even if the router
    // dropped the link right after.
    if (state.closed || ssh_channel_is_closed(channel.get())) {
      out.ending = Ending::closed;
      break;
    }
    if (!ssh_is_connected(s)) {
      out.ending = Ending::lost;
      break;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      out.ending = Ending::silent;
      break;
    }
    // Waits no longer than the quiet time left. If nothing happens, the next round finds the
    // deadline passed and reports silence.
    int rc = ssh_event_dopoll(event.get(), static_cast<int>(left.count()));
    if (rc == SSH_ERROR) {
      // The close callback may have run during this same poll; then the error no longer matters.
      out.ending = state.closed ? Ending::closed : Ending::lost;
      break;
    }
    // The limit applies to silence, not to the total run time: a command that keeps producing
    // output can run for as long as it needs.
    if (rc == SSH_OK) deadline = Clock::now() + quiet;  // the router spoke
  }
  // Detaches the session before the event is freed, so the session can serve another command.
  ssh_event_remove_session(event.get(), s);
  state.text += state.streams[0].finish();
  state.text += state.streams[1].finish();
  // Lost and silent endings also return the text received so far, so a caller must look at
  // `ending` before treating the output as complete.
  out.text = std::move(state.text);
  return out;
}

std::string StreamDecoder::feed(std::string_view bytes) {
  // Bytes held back last time go in front of the new ones. If C3 ends one chunk and A9 starts the
  // next, the first call keeps C3 and the second decodes both as one character.
  std::string all = carry_;
  all.append(bytes);
  std::size_t tail = incomplete_tail(all);
  carry_ = all.substr(all.size() - tail);
  all.resize(all.size() - tail);
  return text::to_valid_utf8(all);
}

std::string StreamDecoder::finish() {
  // No more bytes will come, so an unfinished sequence is converted as it stands. Clearing the
  // carry leaves the decoder ready for a new stream.
  std::string rest = text::to_valid_utf8(carry_);
  carry_.clear();
  return rest;
}

}  // namespace berthlark::ssh
