#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ipc/registry.hpp"

// Raw NMEA text from a network source to the page: one-shot reads and live listeners. The
// native side never parses a sentence; it moves chunks, decoded one by one from UTF-8.
namespace berthlark::nmea {

constexpr std::int64_t kDefaultTimeoutMs = 5000;
constexpr std::int64_t kMinTimeoutMs = 500;
constexpr std::int64_t kMaxTimeoutMs = 15000;
constexpr std::size_t kTextCap = 16383;    // a one-shot read stops once its text exceeds this
constexpr std::size_t kReadBuffer = 2048;  // bytes per read; a longer datagram is cut
// Connects on both roads; each read of a one-shot read; each read of a listener (how soon it
// sees its flag); after a listener's failure, five waits of one second.
constexpr auto kConnectLimit = std::chrono::seconds(3);
constexpr auto kOneShotReadLimit = std::chrono::milliseconds(1500);
constexpr auto kListenerReadLimit = std::chrono::seconds(1);
constexpr int kBackoffWaits = 5;
constexpr auto kBackoffWait = std::chrono::seconds(1);

// The one-shot read: the collected text, or throws ipc::Failure with the command's error text.
std::string read(const std::string& host, std::uint16_t port, const std::string& protocol,
                 std::optional<std::int64_t> timeout_ms);

// A listener's stop flag: raised by one thread, read by the listener's without a lock.
using StopFlag = std::shared_ptr<std::atomic<bool>>;
enum class FlagOp { Start, Stop };

// The registry operation behind both commands. Start raises the id's old flag, if any, and
// stores and returns a fresh lowered one; stop removes the id and returns its flag, raised
// (null when the id was not registered). Null for both once the registry is broken: an
// exception that escaped an operation while it held the lock leaves it so for the rest of the
// run, as a lock whose holder failed would be.
StopFlag nmea_stop_flag(const std::string& id, FlagOp op);

// Listener threads running now (ended threads are not counted).
std::size_t running_listeners();

// The bodies of read_nmea (on the blocking pool), start_nmea_listener and stop_nmea_listener
// (main thread).
ipc::Body read_body();
ipc::Body start_body();
ipc::Body stop_body();

// The three commands with their argument tables and run-places.
std::vector<ipc::Command> commands();

// Fault seams, for tests only.
namespace seams {
// Called under the registry lock at the start of every operation; what it throws escapes the
// operation and breaks the registry. Empty: no fault.
void set_registry_fault(std::function<void()> fault);
// How listener threads are started: runs `body` on a new detached thread, or throws
// std::system_error. Empty: std::thread.
using ThreadStart = std::function<void(std::function<void()> body)>;
void set_thread_start(ThreadStart start);
}  // namespace seams

}  // namespace berthlark::nmea
