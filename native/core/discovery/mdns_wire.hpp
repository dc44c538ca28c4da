#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Multicast DNS messages: a decoder for untrusted packets from the LAN and a query encoder.
namespace berthlark::mdns {

// A domain name as its labels, each as sent (bytes, not necessarily UTF-8).
using Name = std::vector<std::string>;

// "a.b.local." from labels; the root is ".".
std::string name_text(const Name& name);
// Labels of "a.b.local" or "a.b.local." (no escapes: the names we ask for are plain).
Name parse_name(std::string_view text);
// DNS names compare without regard to ASCII case.
bool same_name(const Name& a, const Name& b);

enum RecordType : std::uint16_t {
  kA = 1,
  kPtr = 12,
  kTxt = 16,
  kAaaa = 28,
  kSrv = 33,
};
constexpr std::uint16_t kClassIn = 1;

struct Question {
  Name name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;  // without the unicast-response bit
};

struct Record {
  Name name;
  std::uint16_t type = 0;
  std::uint16_t klass = kClassIn;  // without the cache-flush bit
  std::uint32_t ttl = 0;
  Name target;                                       // PTR and SRV
  std::uint16_t priority = 0, weight = 0, port = 0;  // SRV
  std::string address;                               // A and AAAA, as numeric text
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> records;  // answers, authority and additional, in packet order

  bool is_response() const { return (flags & 0x8000) != 0; }
};

// Limits that keep a hostile packet from costing more than its own size.
constexpr int kMaxPointerJumps = 16;
constexpr std::size_t kMaxNameBytes = 255;

// Decodes one packet. Every length, count and offset is checked; a compression pointer must
// point before the labels it continues, and at most kMaxPointerJumps are followed. Any fault
// drops the whole packet (nullopt). Records of other types are kept with their name and type.
std::optional<Message> decode(std::span<const std::uint8_t> packet);

// A query (id 0, no flags) asking `questions`, names uncompressed.
std::vector<std::uint8_t> encode_query(const std::vector<Question>& questions);

}  // namespace berthlark::mdns
