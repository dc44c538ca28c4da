// The mDNS decoder against byte fixtures (good, compressed, truncated, looping, over-counted),
// the browse bookkeeping fed decoded packets, and the source rule.
#include "discovery/mdns.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address_v4.hpp>

#include "text/ascii.hpp"

namespace mdns = berthlark::mdns;
using Bytes = std::vector<std::uint8_t>;
using boost::asio::ip::address_v4;

namespace {

// Takes two hex digits per byte and skips all other characters, so fixtures can be spaced freely:
// "0c 4c" gives 0c and 4c. hi holds the first digit of a pair, or -1 when none is waiting. An odd
// digit at the end is dropped.
Bytes hex(std::string_view text) {
  Bytes out;
  int hi = -1;
  for (char c : text) {
    int v = berthlark::text::hex_digit(c);
    if (v < 0) continue;
    if (hi < 0) {
      hi = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
      hi = -1;
    }
  }
  return out;
}

std::optional<mdns::Message> decode(const Bytes& b) { return mdns::decode(b); }

// A response for "LinkTap-GW-B._http._tcp.local." with every name after the first compressed:
// the SRV target "gw-b.local." points into the type's name, and the A and AAAA names point to
// the SRV target (two jumps to "local").
const Bytes kGood = hex(
    "0000 8400 0000 0001 0000 0004"                                    // response, 1 answer, 4 more
    "055f68747470 045f746370 056c6f63616c 00 000c 0001 00000078 000f"  // @12 _http._tcp.local PTR
    "0c4c696e6b5461702d47572d42 c00c"                                  // @40 LinkTap-GW-B.@12
    "c028 0021 8001 00000078 000d 0000 0000 0050 0467772d62 c017"      // SRV @40: 80 gw-b.@23
    "c028 0010 8001 00000078 0006 056b3d763132"                        // TXT @40 (skipped)
    "c049 0001 8001 00000078 0004 0ad50009"                            // A @73 10.213.0.9
    "c049 001c 8001 00000078 0010 fd000213000000000000000000000009"    // AAAA @73
);

// What goes wrong in a packet, each a fixture of its own.
const std::vector<std::pair<const char*, Bytes>> kMalformed = {
    {"pointer to itself", hex("0000 8400 0000 0001 0000 0000 c00c 000c 0001 00000078 0002 c00c")},
    {"label then pointer back to it",
     hex("0000 8400 0000 0001 0000 0000 0161 c00c 000c 0001 00000078 0002 c00c")},
    {"two pointers at each other", hex("0000 8400 0000 0002 0000 0000 c018 0010 0001 00000078 0000"
                                       "c00c 0010 0001 00000078 0000")},
    {"forward pointer", hex("0000 8400 0000 0001 0000 0000 055f68747470045f746370056c6f63616c00"
                            "000c 0001 00000078 0002 c040")},
    {"pointer cut in half", hex("0000 8400 0000 0001 0000 0000 055f6874747000 000c 0001 00000078"
                                "0001 c0")},
    {"answer count far past the packet",
     hex("0000 8400 0000 ffff 0000 0000 055f68747470045f746370056c6f63616c00"
         "000c 0001 00000078 0002 c00c")},
    {"question count past the packet", hex("0000 0000 0002 0000 0000 0000 0161 00 0001 0001")},
    {"record data past the packet", hex("0000 8400 0000 0001 0000 0000 0161 00 000c 0001 00000078"
                                        "0028 054576696c2d")},
    {"label past its record data", hex("0000 8400 0000 0001 0000 0000 0161 00 000c 0001 00000078"
                                       "0003 0561626364 65 00")},
    {"A record of five bytes",
     hex("0000 8400 0000 0001 0000 0000 0161 00 0001 0001 00000078 0005 0a0b0c0d0e")},
    {"PTR target shorter than its data",
     hex("0000 8400 0000 0001 0000 0000 0161 00 000c 0001 00000078 0004 016200 ff")},
    {"reserved label kind", hex("0000 8400 0000 0001 0000 0000 4161 00 0001 0001 00000078 0004"
                                "0a0b0c0d")},
    {"header cut short", hex("0000 8400 0000")},
};

}  // namespace

TEST(MdnsDecode, GoodAnswersWithCompression) {
  auto m = decode(kGood);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->is_response());
  // The answer and the four additional records end up in one list, in packet order.
  ASSERT_EQ(m->records.size(), 5u);
  const auto& ptr = m->records[0];
  EXPECT_EQ(mdns::name_text(ptr.name), "_http._tcp.local.");
  EXPECT_EQ(ptr.type, mdns::kPtr);
  EXPECT_EQ(mdns::name_text(ptr.target), "LinkTap-GW-B._http._tcp.local.");
  const auto& srv = m->records[1];
  EXPECT_EQ(mdns::name_text(srv.name), "LinkTap-GW-B._http._tcp.local.");
  EXPECT_EQ(srv.klass, mdns::kClassIn);  // the cache-flush bit is not part of the class
  EXPECT_EQ(srv.port, 80);
  EXPECT_EQ(mdns::name_text(srv.target), "gw-b.local.");
  // The record keeps its place although its data is skipped, so A and AAAA stay at 3 and 4.
  EXPECT_EQ(m->records[2].type, mdns::kTxt);
  EXPECT_EQ(mdns::name_text(m->records[3].name), "gw-b.local.");
  EXPECT_EQ(m->records[3].address, "10.213.0.9");
  EXPECT_EQ(m->records[4].address, "fd00:213::9");
}

// One defect refuses the whole packet. The fixture with the answer count of ffff starts with a
// sound PTR record, and even that one must not be handed out.
TEST(MdnsDecode, EveryMalformedFixtureIsDroppedWhole) {
  for (const auto& [what, bytes] : kMalformed) EXPECT_FALSE(decode(bytes)) << what;
}

// The packet has 142 bytes, so the lengths 0 to 141 are tried. Once the header is whole it still
// promises five records, and each cut leaves one of them short.
TEST(MdnsDecode, EveryTruncationOfAGoodPacketIsDropped) {
  for (std::size_t n = 0; n < kGood.size(); ++n) {
    Bytes cut(kGood.begin(), kGood.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_FALSE(decode(cut)) << n << " bytes";
  }
}

TEST(MdnsDecode, PointerChainsEndAtSixteenJumps) {
  // Question k is the label "a" and a pointer to question k-1: k jumps to read it whole.
  auto chain = [](int questions) {
    Bytes p = {0, 0, 0, 0, 0, static_cast<std::uint8_t>(questions), 0, 0, 0, 0, 0, 0};
    std::size_t prev = p.size();
    // The first question starts at offset 12 and takes 7 bytes: the label, the root, type 1 and
    // class 1. Later ones take 8, with a two-byte pointer in place of the root.
    p.insert(p.end(), {1, 'a', 0, 0, 1, 0, 1});
    for (int k = 1; k < questions; ++k) {
      std::size_t here = p.size();
      // A pointer is two set top bits followed by a 14-bit offset. Question 1 points to 12 and
      // holds c0 0c; question 2 points to 19 and holds c0 13.
      p.insert(p.end(), {1, 'a', static_cast<std::uint8_t>(0xC0 | prev >> 8),
                         static_cast<std::uint8_t>(prev & 0xFF), 0, 1, 0, 1});
      prev = here;
    }
    return p;
  };
  // With 17 questions the last name takes 16 jumps and has 17 labels, the longest chain accepted.
  // One more question makes it 17 jumps.
  auto ok = decode(chain(17));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->questions.back().name.size(), 17u);
  EXPECT_FALSE(decode(chain(18)));
}

TEST(MdnsDecode, NamesLongerThan255BytesAreRefused) {
  auto packet = [](int labels) {
    Bytes p = hex("0000 0000 0001 0000 0000 0000");
    // Each label takes 63 bytes with its length byte, and the root adds one: 4 * 63 + 1 = 253 and
    // 5 * 63 + 1 = 316. A label of 62 is legal in itself, so only the total can cause the refusal.
    for (int i = 0; i < labels; ++i) {
      p.push_back(62);
      p.insert(p.end(), 62, 'x');
    }
    p.insert(p.end(), {0, 0, 1, 0, 1});
    return p;
  };
  EXPECT_TRUE(decode(packet(4)));   // 253 bytes
  EXPECT_FALSE(decode(packet(5)));  // 316 bytes
}

TEST(MdnsQuery, EncodesPlainQuestions) {
  // The second name is given without its final dot, encodes like any other and reads back with
  // one. The label "local" is spelled out twice, as the encoder writes no compression pointers.
  auto q = mdns::encode_query({{mdns::parse_name("_http._tcp.local."), mdns::kPtr},
                               {mdns::parse_name("gw.local"), mdns::kA}});
  EXPECT_EQ(q, hex("0000 0000 0002 0000 0000 0000"
                   "055f68747470 045f746370 056c6f63616c 00 000c 0001"
                   "026777 056c6f63616c 00 0001 0001"));
  auto back = decode(q);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->is_response());
  EXPECT_EQ(mdns::name_text(back->questions[1].name), "gw.local.");
}

// Builds a response from records, uncompressed (the encoder is for queries; tests speak too).
namespace {

// Writes each label after its length byte, then a zero: gw.local becomes 02 67 77 05 6c 6f 63 61
// 6c 00. Labels must stay below 64 bytes, or the length byte would read as a pointer or a reserved
// kind.
void put_name(Bytes& p, const std::string& name) {
  for (const auto& label : mdns::parse_name(name)) {
    p.push_back(static_cast<std::uint8_t>(label.size()));
    p.insert(p.end(), label.begin(), label.end());
  }
  p.push_back(0);
}

void put16(Bytes& p, unsigned v) {
  p.push_back(static_cast<std::uint8_t>(v >> 8));
  p.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

// One record for response() to write. Types other than PTR, SRV, A and AAAA get empty data, and
// port is used for SRV only.
struct Rec {
  std::string name;
  std::uint16_t type;
  std::string data;  // a name for PTR/SRV, dotted or hex bytes for A/AAAA
  // Zero turns the record into a goodbye, which withdraws it.
  std::uint32_t ttl = 120;
  std::uint16_t port = 80;
};

Bytes response(const std::vector<Rec>& recs) {
  Bytes p = hex("0000 8400 0000");
  put16(p, static_cast<unsigned>(recs.size()));
  put16(p, 0);
  put16(p, 0);
  for (const auto& r : recs) {
    put_name(p, r.name);
    put16(p, r.type);
    put16(p, 1);
    put16(p, r.ttl >> 16);
    put16(p, r.ttl & 0xFFFF);
    // Built apart from the packet because its length has to be written in front of it.
    Bytes rd;
    if (r.type == mdns::kPtr) put_name(rd, r.data);
    if (r.type == mdns::kSrv) {
      put16(rd, 0);
      put16(rd, 0);
      put16(rd, r.port);
      put_name(rd, r.data);
    }
    if (r.type == mdns::kA) {
      auto a = boost::asio::ip::make_address_v4(r.data).to_bytes();
      rd.assign(a.begin(), a.end());
    }
    if (r.type == mdns::kAaaa) rd = hex(r.data);
    put16(p, static_cast<unsigned>(rd.size()));
    p.insert(p.end(), rd.begin(), rd.end());
  }
  return p;
}

bool asks(const std::vector<mdns::Question>& qs, const std::string& name, std::uint16_t type) {
  for (const auto& q : qs)
    if (mdns::same_name(q.name, mdns::parse_name(name)) && q.type == type) return true;
  return false;
}

}  // namespace

// Plays one browse through, each packet building on what the state learned from the earlier ones,
// so the steps cannot be reordered. Times are offsets from t handed in by the test, so seconds
// pass without waiting.
TEST(MdnsBrowse, FollowsPtrToSrvToAddressesAskingForWhatIsMissing) {
  using Clock = std::chrono::steady_clock;
  mdns::BrowseState state(mdns::parse_name("_http._tcp.local."));
  auto t = Clock::now();
  auto first = state.questions(t);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(asks(first, "_http._tcp.local", mdns::kPtr));

  // A packet the decoder refuses gives an empty list here and does not reach the state.
  auto apply = [&](const Bytes& bytes) {
    auto m = mdns::decode(bytes);
    return m ? state.apply(*m) : std::vector<mdns::Service>{};
  };
  // Only the PTR, and in other letter case: the SRV is asked for next, once within a second.
  EXPECT_TRUE(apply(response({{"_HTTP._tcp.LOCAL", mdns::kPtr, "B._http._tcp.local"}})).empty());
  auto next = state.follow_ups(t);
  EXPECT_TRUE(asks(next, "B._http._tcp.local", mdns::kSrv));
  // The question was given out at t, so it is held back at 500 ms and comes again at 1100 ms.
  EXPECT_TRUE(state.follow_ups(t + std::chrono::milliseconds(500)).empty());
  EXPECT_TRUE(asks(state.follow_ups(t + std::chrono::milliseconds(1100)), "B._http._tcp.local",
                   mdns::kSrv));

  // The SRV: now the host's addresses are missing.
  EXPECT_TRUE(
      apply(response({{"b._http._tcp.local", mdns::kSrv, "gw-b.local", 120, 8080}})).empty());
  // The PTR question is repeated each round, while the SRV question drops out because its answer
  // is known. Its target takes its place, with one question for A and one for AAAA.
  auto round = state.questions(t + std::chrono::seconds(3));
  EXPECT_TRUE(asks(round, "_http._tcp.local", mdns::kPtr));
  EXPECT_TRUE(asks(round, "gw-b.local", mdns::kA));
  EXPECT_TRUE(asks(round, "gw-b.local", mdns::kAaaa));
  EXPECT_FALSE(asks(round, "B._http._tcp.local", mdns::kSrv));

  // Malformed packets in between change nothing.
  for (const auto& [what, bytes] : kMalformed) EXPECT_TRUE(apply(bytes).empty()) << what;

  // An address resolves it; a second one reports it again; a repeat and a goodbye do not.
  auto found = apply(response({{"gw-b.local", mdns::kA, "10.213.0.9"}}));
  ASSERT_EQ(found.size(), 1u);
  // The instance keeps the spelling from the PTR, although the SRV came with a small b.
  EXPECT_EQ(found[0].full_name, "B._http._tcp.local.");
  EXPECT_EQ(found[0].host, "gw-b.local.");
  EXPECT_EQ(found[0].port, 8080);
  EXPECT_EQ(found[0].addresses, std::vector<std::string>{"10.213.0.9"});
  EXPECT_TRUE(apply(response({{"gw-b.local", mdns::kA, "10.213.0.9"}})).empty());
  // The TTL of 0 keeps this address out: it is absent from the full list checked below.
  EXPECT_TRUE(apply(response({{"gw-b.local", mdns::kA, "10.213.0.10", 0}})).empty());
  // The host matches in other letter case too, and the service is reported with all its addresses,
  // not just the new one.
  found = apply(response({{"GW-B.local", mdns::kAaaa, "fd000213000000000000000000000009"}}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].addresses, (std::vector<std::string>{"10.213.0.9", "fd00:213::9"}));
  EXPECT_TRUE(state.follow_ups(t + std::chrono::seconds(10)).empty());
  ASSERT_EQ(state.services().size(), 1u);
}

// The address comes before the SRV, and the SRV before the PTR that makes it relevant, so the
// state cannot discard a record because nothing refers to it yet. The _ipp records belong to
// another type and give no service.
TEST(MdnsBrowse, OnePacketInAnyOrderAndOtherTypesIgnored) {
  mdns::BrowseState state(mdns::parse_name("_http._tcp.local."));
  auto m = mdns::decode(response({
      {"gw.local", mdns::kA, "192.168.1.5"},
      {"Printer._ipp._tcp.local", mdns::kSrv, "printer.local"},
      {"_ipp._tcp.local", mdns::kPtr, "Printer._ipp._tcp.local"},
      {"x._http._tcp.local", mdns::kSrv, "gw.local"},
      {"_http._tcp.local", mdns::kPtr, "x._http._tcp.local"},
  }));
  ASSERT_TRUE(m);
  auto found = state.apply(*m);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].full_name, "x._http._tcp.local.");
  EXPECT_EQ(found[0].addresses, std::vector<std::string>{"192.168.1.5"});

  // The good fixture packet, after every malformed one, still gives its instance.
  mdns::BrowseState fed(mdns::parse_name("_http._tcp.local."));
  // Should a malformed packet ever decode, it is applied, so that any damage to the state shows in
  // the services checked below.
  for (const auto& [what, bytes] : kMalformed) {
    auto bad = mdns::decode(bytes);
    if (bad) fed.apply(*bad);
  }
  auto good = mdns::decode(kGood);
  ASSERT_TRUE(good);
  auto services = fed.apply(*good);
  ASSERT_EQ(services.size(), 1u);
  EXPECT_EQ(services[0].full_name, "LinkTap-GW-B._http._tcp.local.");
  EXPECT_EQ(services[0].addresses, (std::vector<std::string>{"10.213.0.9", "fd00:213::9"}));
}

// Sends 300 distinct instances in one packet. Beyond kMaxInstances they are dropped, so a flood of
// names cannot grow the number of questions per round. The check works only while kMaxInstances is
// no more than 300.
TEST(MdnsBrowse, KeepsBoundedState) {
  mdns::BrowseState state(mdns::parse_name("_http._tcp.local."));
  std::vector<Rec> recs;
  // Appended rather than "literal" + std::string&&: GCC 12 at -O3 reports a false -Wrestrict
  // overlap in the insert that operator+ does there.
  for (int i = 0; i < 300; ++i)
    recs.push_back({"_http._tcp.local", mdns::kPtr,
                    std::string("i").append(std::to_string(i)).append("._http._tcp.local")});
  auto m = mdns::decode(response(recs));
  ASSERT_TRUE(m);
  state.apply(*m);
  auto round = state.questions(std::chrono::steady_clock::now());
  EXPECT_EQ(round.size(), 1 + mdns::kMaxInstances);  // the PTR and one SRV per kept instance
}

TEST(MdnsSource, OnlyFromTheSubnetOfTheArrivalInterface) {
  // Index 2 appears twice because the interface has two addresses; a source in either subnet is
  // accepted there.
  std::vector<mdns::Interface> ifs = {
      {"eth0", 2, boost::asio::ip::make_address_v4("10.213.0.1"),
       boost::asio::ip::make_address_v4("255.255.255.0")},
      {"eth0", 2, boost::asio::ip::make_address_v4("192.168.33.2"),
       boost::asio::ip::make_address_v4("255.255.255.0")},
      {"wlan0", 3, boost::asio::ip::make_address_v4("172.20.1.9"),
       boost::asio::ip::make_address_v4("255.255.0.0")},
  };
  struct Case {
    unsigned arrived_on;
    const char* source;
    bool accepted;
  };
  for (const auto& c : std::vector<Case>{{2, "10.213.0.7", true},
                                         {2, "192.168.33.1", true},
                                         {3, "172.20.200.1", true},
                                         {3, "10.213.0.7", false},  // right subnet, wrong interface
                                         {2, "10.213.1.7", false},
                                         {2, "8.8.8.8", false},
                                         {4, "10.213.0.7", false},  // an interface we never used
                                         {0, "10.213.0.7", false}}) {
    EXPECT_EQ(mdns::accept_source(ifs, c.arrived_on, boost::asio::ip::make_address_v4(c.source)),
              c.accepted)
        << c.arrived_on << " " << c.source;
  }
}
