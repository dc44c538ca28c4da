// The valve gateway's pure rules: which addresses a request may name, the exact request, and
// how the body is cut out of a reply. The exchanges themselves run in tests/linktap_net.
#include "linktap/linktap.hpp"

#include <gtest/gtest.h>

#include "discovery/discovery.hpp"

namespace linktap = berthlark::linktap;

// Feeds tables of accepted and refused inputs to functions that need no socket, so each rule is
// pinned from both sides. An accepted address must print back exactly as it was written, and
// request bytes and reply bodies are compared in full. The two recognisers, one over raw reply
// text and one over browsed service names, get near misses beside their hits. The tests share no
// state and can run in any order.
TEST(LinktapAddress, OnlyFourPlainDecimalOctets) {
  for (const char* good :
       {"0.0.0.0", "10.213.0.9", "192.168.1.50", "255.255.255.255", "1.20.0.3"}) {
    auto a = linktap::parse_ipv4_literal(good);
    ASSERT_TRUE(a) << good;
    EXPECT_EQ(a->to_string(), good);
  }
  for (const char* bad :
       {"192.168.1.50:8080", "gw.local",   "::1",       "[::1]",      "10.1",      "010.0.0.1",
        "1.2.3.04",          "1.2.3.4.5",  "1.2.3.",    ".1.2.3",     "1..2.3",    "",
        " 1.2.3.4",          "1.2.3.4 ",   "1.2.3.4\n", "+1.2.3.4",   "1.-2.3.4",  "256.1.1.1",
        "1.2.3.1000",        "0x7f.0.0.1", "127.1",     "2130706433", "1.2.3.4/24"}) {
    EXPECT_FALSE(linktap::parse_ipv4_literal(bad)) << bad;
  }
}

TEST(LinktapRequest, ExactBytesWithTheLengthInBytes) {
  // \xC3\x84 is one character in two bytes, so the payload has 37 characters but 38 bytes, and the
  // length must say 38. The digit 1 is written \x31 because a plain 1 would be taken into the hex
  // escape before it.
  const std::string payload = "{\"cmd\":7,\"gw_id\":\"GW1\",\"dev_id\":\"\xC3\x84\x31\"}";
  EXPECT_EQ(linktap::request_bytes("10.0.0.5", payload),
            "POST /api.shtml HTTP/1.1\r\nHost: 10.0.0.5\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nContent-Length: 38\r\n\r\n" +
                payload);
  EXPECT_EQ(linktap::request_bytes("10.0.0.5", ""),
            "POST /api.shtml HTTP/1.1\r\nHost: 10.0.0.5\r\nConnection: close\r\n"
            "Content-Type: application/json\r\nContent-Length: 0\r\n\r\n");
}

TEST(LinktapReply, BodyAfterTheFirstSeparatorTrimmed) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n  {\"ret\":0}  \n", "{\"ret\":0}"},
      {"HTTP/1.1 200 OK\n\n{\"a\":1}", "{\"a\":1}"},
      {"  raw text  ", "  raw text  "},  // no separator: whole and untrimmed
      {"HTTP/1.1 500 Internal Server Error\r\n\r\n{\"ret\":1}", "{\"ret\":1}"},
      // CR LF CR LF wins over an earlier LF LF, and only the first separator cuts.
      {"a\n\nb\r\n\r\nc", "c"},
      {"h\r\n\r\n{\"x\":\"\r\n\r\n\"}", "{\"x\":\"\r\n\r\n\"}"},
      {"h\r\n\r\n", ""},
      {"h\r\n\r\n \t\r\n", ""},
      // Unicode white space goes too (no-break space, ideographic space).
      {"h\r\n\r\n\xC2\xA0{}\xE3\x80\x80", "{}"},
      {"h\r\n\r\n{ \"a\" : 1 }", "{ \"a\" : 1 }"},
  };
  for (const auto& [reply, body] : cases) EXPECT_EQ(linktap::reply_body(reply), body) << reply;
}

TEST(LinktapReply, GatewayMarks) {
  for (const char* yes : {"{\"ret\":0}", "x \"result\" y", "{\"taplinkerId\":1}", "gw_id",
                          "HTTP/1.1 200 OK\r\n\r\n<html>{\"gw_id\":\"A\"}</html>"}) {
    EXPECT_TRUE(linktap::looks_like_gateway(yes)) << yes;
  }
  // The words ret and result count only inside double quotes, and letter case matters for every
  // mark.
  for (const char* no : {"{\"foo\":1}", "ret result", "", "{'ret':0}", "GW_ID", "taplinkerid"}) {
    EXPECT_FALSE(linktap::looks_like_gateway(no)) << no;
  }
}

TEST(GatewayServiceName, WhichBrowsedNamesAreCandidates) {
  namespace discovery = berthlark::discovery;
  for (const char* yes : {"LinkTap-GW-B._http._tcp.local.", "my LINKTAP._http._tcp.local.",
                          "GW-1x._http._tcp.local.", "gw-0._http._tcp.local.", "x-gw-2"}) {
    EXPECT_TRUE(discovery::is_gateway_service_name(yes)) << yes;
  }
  // A gw- prefix is not enough: gw-0, GW-1x and gw-2 pass above, gw-3 does not.
  for (const char* no :
       {"Office Printer._http._tcp.local.", "gw-3._http._tcp.local.", "gw_1", "link tap", ""}) {
    EXPECT_FALSE(discovery::is_gateway_service_name(no)) << no;
  }
}
