// Helpers for network suites that run inside the test network harness (scripts/netns):
// the guard, child processes, and the device stand-in of testbed/device.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "ipc/json.hpp"
#include "support/child_output.hpp"

namespace berthlark::nettest {

// Source tree root (the checkout).
std::string source_dir();

// Runs `scripts/netns guard`; on refusal, prints its text and ends the process with status 1
// before any test can send anything. Call first in main().
void require_harness();

using ProcessResult = test::ChildOutput;

// Runs a program to its end, capturing both outputs.
ProcessResult run_program(const std::vector<std::string>& argv);

// `scripts/netns SUB ARGS...`, failing the process on error (set-up steps).
void netns(const std::vector<std::string>& args);

// A device stand-in process. `side` is "app" (this namespace, for loopback addresses) or
// "lan" (the far side of the pair).
class Device {
 public:
  Device(std::string side, std::vector<std::string> listen);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Replaces the script ({"routes": {...}}); read afresh by the stand-in for every request.
  void script(const Json& routes);
  // Log entries written since the last mark() (or the start).
  std::vector<Json> since_mark() const;
  void mark();
  // Waits until the log holds at least `n` entries past the mark, or `limit` passes.
  std::vector<Json> wait_entries(std::size_t n, std::chrono::milliseconds limit) const;

 private:
  std::string dir_, script_, log_;
  pid_t pid_ = -1;
  std::size_t mark_ = 0;
};

// The NMEA source stand-in of testbed/nmea, run with `script` (its JSON script) on `side`
// ("app" or "lan", as for Device). It ends with the object.
class NmeaSource {
 public:
  NmeaSource(const std::string& side, const Json& script);
  ~NmeaSource();
  NmeaSource(const NmeaSource&) = delete;
  NmeaSource& operator=(const NmeaSource&) = delete;

  // Every log entry so far ({"type": "accept" | "write" | "close" | "datagram", ...}).
  std::vector<Json> log() const;
  // Entries of one type, optionally of one connection.
  std::vector<Json> entries(const std::string& type, int conn = 0) const;
  // Polls the log until at least `n` entries of `type` are in it, or `limit` passes.
  std::vector<Json> wait_entries(const std::string& type, std::size_t n,
                                 std::chrono::milliseconds limit) const;
  // The bytes written on connection `conn` (every connection for 0), in order.
  std::string written(int conn = 0) const;
  // Ends the stand-in (its connections close); the log stays readable.
  void stop();

 private:
  std::string dir_, log_;
  pid_t pid_ = -1;
};

// The mDNS responder stand-in of testbed/mdns on the lan side, answering from `interface` (an
// address of that side) with the instances of `fixture` (a path). It ends with the object.
class MdnsResponder {
 public:
  MdnsResponder(const std::string& fixture, const std::string& interface);
  ~MdnsResponder();
  MdnsResponder(const MdnsResponder&) = delete;
  MdnsResponder& operator=(const MdnsResponder&) = delete;

  // The queries it was asked, oldest first: {"from", "port", "questions": [{"name", "type"}]}.
  std::vector<Json> queries() const;

 private:
  std::string dir_, log_;
  pid_t pid_ = -1;
};

// One call through the real registry as the program ships it: berthlark-ipc CMD JSON.
struct Reply {
  bool ok = false;
  std::string text;  // the reply JSON text (ok) or the failure text
  double seconds = 0;
};
Reply ipc(const std::string& cmd, const Json& args);

}  // namespace berthlark::nettest
