// lan_http: URL parsing, address admission, body decoding, and the request rules that need no
// network beyond a loopback listener of the test's own.
#include "lan_http/lan_http.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <limits>
#include <mutex>
#include <thread>

#include "ipc/commands.hpp"
#include "lan_http/decode.hpp"
#include "lan_http/url.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace lh = berthlark::lan_http;
using namespace std::chrono_literals;

namespace {

const std::string kFFFD = "\xEF\xBF\xBD";

// ---- URL parsing ------------------------------------------------------------------------

TEST(LanHttpUrl, Ipv4HostFormsMeanTheAddressTheyEncode) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://0x7f.1/", "127.0.0.1"},
      {"http://134744072/", "8.8.8.8"},
      {"http://0300.0250.1.1/", "192.168.1.1"},
      {"http://10.1/", "10.0.0.1"},
      {"http://192.168.257/", "192.168.1.1"},
      {"http://0x0A.0x0.0.0x1/", "10.0.0.1"},
      {"http://10.0.0.1./", "10.0.0.1"},
      {"http://0/", "0.0.0.0"},
      {"http://0x/", "0.0.0.0"},
      {"http://1.2.3.4/", "1.2.3.4"},
      {"http://017700000001/", "127.0.0.1"},
      {"http://4294967295/", "255.255.255.255"},
  };
  for (const auto& [input, host] : cases) {
    auto r = lh::parse_url(input);
    ASSERT_TRUE(r.url) << input << ": " << r.error;
    EXPECT_EQ(r.url->host_kind, lh::Url::HostKind::Ipv4) << input;
    EXPECT_EQ(r.url->host, host) << input;
  }
}

TEST(LanHttpUrl, MalformedUrlsGiveAReason) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not a url", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"//10.0.0.1/", "relative URL without a base"},
      {"http://", "missing host"},
      {"http://user@/", "missing host"},
      {"http://:80/", "missing host"},
      {"http://1.2.3.256/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://4294967296/", "invalid IPv4 address"},
      {"http://1.2.3.09/", "invalid IPv4 address"},
      {"http://foo.0x1g/", ""},  // not a number: a name
      {"http://10.0.0.1:65536/", "port out of range"},
      {"http://10.0.0.1:8o/", "invalid port"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[zz::1]/", "invalid IPv6 address"},
      {"http://a%20b/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://%ff.test/", "invalid domain name"},
  };
  for (const auto& [input, reason] : cases) {
    auto r = lh::parse_url(input);
    EXPECT_EQ(r.error, reason) << input;
    EXPECT_EQ(r.url.has_value(), reason.empty()) << input;
  }
}

TEST(LanHttpUrl, NormalisesSchemeHostPortPathAndQuery) {
  struct Case {
    std::string input, scheme, host;
    std::optional<std::uint16_t> port;
    std::string target;
  };
  const std::vector<Case> cases = {
      {"HTTP://Dev.LOCAL/Path", "http", "dev.local", std::nullopt, "/Path"},
      {"http://d%65v.test/", "http", "dev.test", std::nullopt, "/"},
      {"http://10.0.0.1:80/", "http", "10.0.0.1", std::nullopt, "/"},
      {"http://10.0.0.1:0080", "http", "10.0.0.1", std::nullopt, "/"},
      {"http://10.0.0.1:/x", "http", "10.0.0.1", std::nullopt, "/x"},
      {"http://10.0.0.1:8080?q", "http", "10.0.0.1", 8080, "/?q"},
      {"http://user:pw@10.0.0.1/rpc", "http", "10.0.0.1", std::nullopt, "/rpc"},
      {"http://10.0.0.1/a/./b/../c", "http", "10.0.0.1", std::nullopt, "/a/c"},
      {"http://10.0.0.1/a/%2E%2e/b/.", "http", "10.0.0.1", std::nullopt, "/b/"},
      {"http://10.0.0.1/../..", "http", "10.0.0.1", std::nullopt, "/"},
      {"http://10.0.0.1\\a\\b", "http", "10.0.0.1", std::nullopt, "/a/b"},
      {"http:10.0.0.1/x", "http", "10.0.0.1", std::nullopt, "/x"},
      {"http://10.0.0.1/sp ace/\"q\"/%41", "http", "10.0.0.1", std::nullopt,
       "/sp%20ace/%22q%22/%41"},
      {"http://10.0.0.1/rpc?id=1&m=Shelly.GetStatus&x=%20'", "http", "10.0.0.1", std::nullopt,
       "/rpc?id=1&m=Shelly.GetStatus&x=%20%27"},
      {"http://10.0.0.1/p#frag?not-query", "http", "10.0.0.1", std::nullopt, "/p"},
      {"http://10.0.0.1/?", "http", "10.0.0.1", std::nullopt, "/?"},
      {"http://10.0.0.1/caf\xC3\xA9", "http", "10.0.0.1", std::nullopt, "/caf%C3%A9"},
      {"  http://10.0.\n0.1/a\tb  ", "http", "10.0.0.1", std::nullopt, "/ab"},
      {"http://[FE80::1]:8080/", "http", "[fe80::1]", 8080, "/"},
      {"https://10.0.0.1:443/", "https", "10.0.0.1", std::nullopt, "/"},
      {"http://b\xC3\xBC"
       "cher.test/",
       "http",
       "b\xC3\xBC"
       "cher.test",
       std::nullopt, "/"},
  };
  for (const auto& c : cases) {
    auto r = lh::parse_url(c.input);
    ASSERT_TRUE(r.url) << c.input << ": " << r.error;
    EXPECT_EQ(r.url->scheme, c.scheme) << c.input;
    EXPECT_EQ(r.url->host, c.host) << c.input;
    EXPECT_EQ(r.url->port, c.port) << c.input;
    EXPECT_EQ(r.url->target, c.target) << c.input;
  }
  EXPECT_EQ(lh::parse_url("FTP://x/").url->scheme, "ftp");
  EXPECT_EQ(lh::parse_url("mailto:someone").url->scheme, "mailto");
}

TEST(LanHttpUrl, InternationalNamesGoOutAsPunycode) {
  EXPECT_EQ(lh::host_to_ascii("b\xC3\xBC"
                              "cher.example"),
            "xn--bcher-kva.example");
  EXPECT_EQ(lh::host_to_ascii("m\xC3\xBCnchen.test"), "xn--mnchen-3ya.test");
  EXPECT_EQ(lh::host_to_ascii("\xE4\xBE\x8B\xE5\xAD\x90.test"), "xn--fsqu00a.test");
  EXPECT_EQ(lh::host_to_ascii("plain.test"), "plain.test");
}

TEST(LanHttpAddress, AdmitsExactlyThePrivateLoopbackAndLinkLocalRanges) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"9.255.255.255", false},  {"10.0.0.0", true},         {"10.255.255.255", true},
      {"11.0.0.0", false},       {"126.255.255.255", false}, {"127.0.0.1", true},
      {"127.255.255.255", true}, {"128.0.0.0", false},       {"169.253.255.255", false},
      {"169.254.0.0", true},     {"169.254.255.255", true},  {"169.255.0.0", false},
      {"172.15.255.255", false}, {"172.16.0.0", true},       {"172.31.255.255", true},
      {"172.32.0.0", false},     {"192.167.255.255", false}, {"192.168.0.0", true},
      {"192.168.255.255", true}, {"192.169.0.0", false},     {"0.0.0.0", false},
      {"100.64.0.1", false},     {"8.8.8.8", false},         {"255.255.255.255", false},
  };
  for (const auto& [text, allowed] : cases)
    EXPECT_EQ(lh::lan_ipv4_allowed(boost::asio::ip::make_address_v4(text)), allowed) << text;
}

// ---- Decoding ---------------------------------------------------------------------------

TEST(LanHttpDecode, LabelsMapAfterTheEncodingStandard) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"utf-8", "UTF-8"},
      {" UTF8 ", "UTF-8"},
      {"unicode-1-1-utf-8", "UTF-8"},
      {"iso-8859-1", "windows-1252"},
      {"LATIN1", "windows-1252"},
      {"ascii", "windows-1252"},
      {"us-ascii", "windows-1252"},
      {"\tcp819\n", "windows-1252"},
      {"iso-8859-9", "windows-1254"},
      {"iso-8859-11", "windows-874"},
      {"tis-620", "windows-874"},
      {"latin2", "ISO-8859-2"},
      {"iso_8859-5:1988", "ISO-8859-5"},
      {"iso-8859-6-i", "ISO-8859-6"},
      {"visual", "ISO-8859-8"},
      {"logical", "ISO-8859-8-I"},
      {"l9", "ISO-8859-15"},
      {"koi", "KOI8-R"},
      {"koi8-ru", "KOI8-U"},
      {"mac", "macintosh"},
      {"x-mac-ukrainian", "x-mac-cyrillic"},
      {"gb2312", "GBK"},
      {"x-gbk", "GBK"},
      {"gb18030", "gb18030"},
      {"big5-hkscs", "Big5"},
      {"x-euc-jp", "EUC-JP"},
      {"csiso2022jp", "ISO-2022-JP"},
      {"ms932", "Shift_JIS"},
      {"windows-31j", "Shift_JIS"},
      {"ks_c_5601-1987", "EUC-KR"},
      {"windows-949", "EUC-KR"},
      {"iso-2022-kr", "replacement"},
      {"hz-gb-2312", "replacement"},
      {"utf-16", "UTF-16LE"},
      {"unicode", "UTF-16LE"},
      {"unicodefffe", "UTF-16BE"},
      {"x-user-defined", "x-user-defined"},
      {"866", "IBM866"},
  };
  for (const auto& [label, encoding] : cases) {
    auto found = lh::encoding_for_label(label);
    ASSERT_TRUE(found) << label;
    EXPECT_EQ(*found, encoding) << label;
  }
  for (const char* unknown : {"x-no-such", "utf-7", "utf-32", "latin-1", "", "utf 8"})
    EXPECT_FALSE(lh::encoding_for_label(unknown)) << unknown;
}

// Each byte-per-character encoding must reach a working converter: 0xE0 is a letter in all.
TEST(LanHttpDecode, EverySingleByteEncodingHasAConverter) {
  for (const char* enc :
       {"IBM866",       "ISO-8859-2",   "ISO-8859-3",    "ISO-8859-4",   "ISO-8859-5",
        "ISO-8859-6",   "ISO-8859-7",   "ISO-8859-8",    "ISO-8859-8-I", "ISO-8859-10",
        "ISO-8859-13",  "ISO-8859-14",  "ISO-8859-15",   "ISO-8859-16",  "KOI8-R",
        "KOI8-U",       "macintosh",    "windows-874",   "windows-1250", "windows-1251",
        "windows-1252", "windows-1253", "windows-1254",  "windows-1255", "windows-1256",
        "windows-1257", "windows-1258", "x-mac-cyrillic"}) {
    std::string out = lh::decode_as("a\xE0z", enc);
    EXPECT_EQ(out.front(), 'a') << enc;
    EXPECT_EQ(out.back(), 'z') << enc;
    EXPECT_EQ(out.find(kFFFD), std::string::npos) << enc;
    EXPECT_GT(out.size(), 3u) << enc;
  }
}

TEST(LanHttpDecode, EncodingsDecodeAsTheStandardDefinesThem) {
  struct Case {
    std::string encoding, bytes, text;
  };
  const std::vector<Case> cases = {
      {"windows-1252", "caf\xE9 \x80", "caf\u00e9 \u20ac"},
      {"windows-1252", "\x81\x8D\x9D", "\u0081\u008d\u009d"},  // unassigned bytes stay C1
      {"ISO-8859-2", "\xB1", "\u0105"},
      {"windows-1251", "\xCF\xF0\xE8", "\u041f\u0440\u0438"},
      {"KOI8-R", "\xF0\xD2\xC9", "\u041f\u0440\u0438"},
      {"macintosh", "\xDB", "\u20ac"},
      {"windows-1258", "a\xCC", "a\u0300"},  // never composed into one letter
      {"ISO-8859-3", "\xA5", kFFFD},         // undefined in the table
      {"Shift_JIS", "\x93\xFA\x96\x7B\x8C\xEA", "\u65e5\u672c\u8a9e"},
      {"Shift_JIS", "\x81\x20z", kFFFD + " z"},
      {"Shift_JIS", "ab\x93", "ab" + kFFFD},
      {"EUC-JP", "\xC6\xFC\xCB\xDC", "\u65e5\u672c"},
      {"ISO-2022-JP", "\x1B$BF|K\\\x1B(B!", "\u65e5\u672c!"},
      {"GBK", "\x81\x30\x81\x30", "\u0080"},  // GBK decodes as gb18030
      {"gb18030", "\xC4\xE3\xBA\xC3", "\u4f60\u597d"},
      {"Big5", "\xA4\x40", "\u4e00"},
      {"EUC-KR", "\x81\x41", "\uac02"},  // a windows-949 extension
      {"UTF-16LE", std::string("a\0\x3D\xD8\x00\xDE", 6), "a\U0001F600"},
      {"UTF-16BE", std::string("\0a\xD8\x3D\xDE\x00", 6), "a\U0001F600"},
      {"UTF-16LE",
       std::string("\x3D\xD8"
                   "a\0",
                   4),
       kFFFD + "a"},  // lead without trail
      {"UTF-16LE",
       std::string("\x00\xDC"
                   "a\0",
                   4),
       kFFFD + "a"},                                      // lone trail
      {"UTF-16LE", std::string("a\0b", 3), "a" + kFFFD},  // odd byte at the end
      {"replacement", "anything", kFFFD},
      {"replacement", "", ""},
      {"x-user-defined", "a\x80\xFF", "a\uf780\uf7ff"},
  };
  for (const auto& c : cases) EXPECT_EQ(lh::decode_as(c.bytes, c.encoding), c.text) << c.encoding;
}

TEST(LanHttpDecode, Utf8GetsOneReplacementPerMaximalBadSubpart) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "plain \u00e9 \u20ac \U0001F600"},
      {"\x80", kFFFD},
      {"\xC0\xAF", kFFFD + kFFFD},              // overlong lead: each byte bad
      {"\xE0\x80\xAF", kFFFD + kFFFD + kFFFD},  // E0 needs A0..BF next
      {"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},  // surrogate
      {"\xF0\x9F\x98", kFFFD},                  // cut short: one subpart
      {"\xF0\x9F\x98z", kFFFD + "z"},
      {"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},  // above U+10FFFF
      {"\xE9\x80", kFFFD},
      {"a\xFF"
       "b",
       "a" + kFFFD + "b"},
      {"\xC3", kFFFD},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(lh::decode_utf8(bytes), text);
}

TEST(LanHttpDecode, BomThenCharsetThenUtf8) {
  struct Case {
    std::string bytes;
    std::optional<std::string> content_type;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"caf\xE9", "text/plain; charset=iso-8859-1", "caf\u00e9"},
      {"caf\xE9", "text/plain", "caf" + kFFFD},
      {"caf\xE9", std::nullopt, "caf" + kFFFD},
      {"caf\xE9", "text/plain; charset=x-unknown", "caf" + kFFFD},
      {"caf\xE9", "text/html; Charset=\"Latin1\"", "caf\u00e9"},
      {"caf\xE9", "text/html;format=flowed; charset = latin1 ;x=y", "caf\u00e9"},
      {"caf\xE9", "text/html; x=\"a;charset=utf-8\"; charset=latin1", "caf\u00e9"},
      {"\xEF\xBB\xBF"
       "caf\xC3\xA9",
       "text/plain; charset=iso-8859-1", "caf\u00e9"},
      {std::string("\xFF\xFE"
                   "a\0",
                   4),
       "text/plain; charset=utf-8", "a"},
      {std::string("\xFE\xFF\0a", 4), std::nullopt, "a"},
      {std::string("a\0", 2), "text/plain; charset=utf-16", "a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(lh::decode_body(c.bytes, c.content_type), c.text) << c.content_type.value_or("-");
}

// ---- Requests through the registry -------------------------------------------------------

struct Answer {
  bool ok;
  std::string text;
};

Answer call(const Json& args) {
  static const ipc::Registry registry = ipc::build_registry();
  std::promise<Answer> p;
  auto f = p.get_future();
  registry.invoke("lan_http_request", args, ipc::CallContext{},
                  ipc::Reply("lan_http_request", [&p](bool ok, std::string t) {
                    p.set_value({ok, std::move(t)});
                  }));
  if (f.wait_for(20s) != std::future_status::ready) return {false, "no answer"};
  return f.get();
}

// A resolver seam that answers from a table and counts its lookups.
struct FakeResolver {
  std::mutex mu;
  std::map<std::string, lh::Lookup> answers;
  std::vector<std::string> asked;  // host:port
  FakeResolver() {
    lh::set_resolver([this](const std::string& host, const std::string& port) {
      std::lock_guard lock(mu);
      asked.push_back(host + ":" + port);
      auto it = answers.find(host);
      return it != answers.end() ? it->second : lh::Lookup{"no such test name", {}};
    });
  }
  ~FakeResolver() { lh::set_resolver({}); }
  std::size_t count() {
    std::lock_guard lock(mu);
    return asked.size();
  }
};

lh::Lookup addrs(std::initializer_list<const char*> list) {
  lh::Lookup l;
  for (const char* a : list) l.addresses.push_back(boost::asio::ip::make_address(a));
  return l;
}

// A loopback device of the test's own: records each request head and answers with `reply`.
class LoopbackDevice {
 public:
  explicit LoopbackDevice(std::string reply) : reply_(std::move(reply)) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(fd_, 16);
    socklen_t len = sizeof sa;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackDevice() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::uint16_t port() const { return port_; }
  std::vector<std::string> heads() {
    std::lock_guard lock(mu_);
    return heads_;
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
      }
      send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  std::string reply_;
  int fd_;
  std::uint16_t port_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> heads_;
};

const std::string kOk = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";

TEST(LanHttpRequest, Ipv6TargetsAreRefusedWithoutALookup) {
  FakeResolver resolver;
  for (const char* url : {"http://[fe80::1]/", "http://[::1]:8080/", "http://[::ffff:10.0.0.1]/"}) {
    Answer a = call({{"url", url}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "IPv6 targets are not supported for LAN device HTTP") << url;
  }
  EXPECT_EQ(resolver.count(), 0u);
}

TEST(LanHttpRequest, NamesAreVettedOnEveryAddressTheLookupGives) {
  FakeResolver resolver;
  resolver.answers["empty.test"] = lh::Lookup{};
  resolver.answers["mixed.test"] = addrs({"10.0.0.1", "::1"});
  resolver.answers["public.test"] = addrs({"192.168.1.10", "203.0.113.1"});
  resolver.answers["mapped.test"] = addrs({"::ffff:192.168.1.1"});
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"http://empty.test:8722/", "empty.test resolved to no addresses"},
      {"http://mixed.test/",
       "mixed.test resolves to ::1 which is not a private LAN address \u2014 refusing to dial"},
      {"http://public.test/",
       "public.test resolves to 203.0.113.1 which is not a private LAN address \u2014 refusing to "
       "dial"},
      {"http://mapped.test/",
       "mapped.test resolves to ::ffff:192.168.1.1 which is not a private LAN address \u2014 "
       "refusing to dial"},
      {"http://Gone.Test/", "Could not resolve gone.test: no such test name"},
  };
  for (const auto& [url, text] : cases) {
    Answer a = call({{"url", url}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, text) << url;
  }
  std::lock_guard lock(resolver.mu);
  EXPECT_EQ(resolver.asked,
            (std::vector<std::string>{"empty.test:8722", "mixed.test:80", "public.test:80",
                                      "mapped.test:80", "gone.test:80"}));
}

TEST(LanHttpRequest, TheConnectionGoesToTheVettedAddressWithTheUrlsHost) {
  LoopbackDevice device(kOk);
  FakeResolver resolver;
  resolver.answers["device.test"] = addrs({"127.0.0.1", "127.0.0.9"});
  const std::string port = std::to_string(device.port());
  Answer a = call({{"url", "http://device.test:" + port + "/rpc?id=1"}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(a.text, R"({"status":200,"body":"ok","headers":{"content-length":"2"}})");
  ASSERT_EQ(device.heads().size(), 1u);
  EXPECT_EQ(device.heads()[0],
            "GET /rpc?id=1 HTTP/1.1\r\nHost: device.test:" + port + "\r\nAccept: */*");
  EXPECT_EQ(resolver.count(), 1u);  // no second lookup by the client
}

TEST(LanHttpRequest, HeadersThatWouldChangeTheFramingAreRefusedBeforeDialling) {
  LoopbackDevice device(kOk);
  const std::string url = "http://127.0.0.1:" + std::to_string(device.port()) + "/";
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"X-A", "a\r\nX-Extra: 1"}}, "X-A"},
      {{{"X-A", "a\nb"}}, "X-A"},
      {{{"X-A", std::string("a\0b", 3)}}, "X-A"},
      {{{"X A", "v"}}, "X A"},
      {{{"", "v"}}, ""},
      {{{"X:A", "v"}}, "X:A"},
      {{{"Transfer-Encoding", "chunked"}}, "Transfer-Encoding"},
      {{{"Content-Length", "9"}}, "Content-Length"},
      {{{"Host", "a"}, {"host", "b"}}, "host"},
  };
  for (const auto& [headers, name] : cases) {
    Answer a = call({{"url", url}, {"headers", headers}, {"body", "12345"}});
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.text, "Request failed: invalid header " + name) << headers.dump();
  }
  EXPECT_TRUE(device.heads().empty());
  // A caller's own length that matches the body stands in for the client's.
  Answer ok = call({{"url", url}, {"headers", {{"content-length", "5"}}}, {"body", "12345"}});
  ASSERT_TRUE(ok.ok) << ok.text;
  ASSERT_EQ(device.heads().size(), 1u);
  EXPECT_EQ(device.heads()[0],
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(device.port()) +
                "\r\ncontent-length: 5\r\nAccept: */*");
}

TEST(LanHttpRequest, TimeOutZeroFailsAtOnceAndAHugeOneDoesNotOverflow) {
  LoopbackDevice device(kOk);
  const std::string url = "http://127.0.0.1:" + std::to_string(device.port()) + "/";
  Answer zero = call({{"url", url}, {"timeoutMs", 0}});
  EXPECT_FALSE(zero.ok);
  EXPECT_EQ(zero.text, "Request failed: timed out after 0 ms");
  EXPECT_TRUE(device.heads().empty());
  for (std::int64_t huge : {std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::max()}) {
    Answer a = call({{"url", url}, {"timeoutMs", huge}});
    EXPECT_TRUE(a.ok) << huge << ": " << a.text;
  }
}

TEST(LanHttpRequest, HeadAnswersEndAfterTheirHead) {
  LoopbackDevice device("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  Answer a = call({{"url", "http://127.0.0.1:" + std::to_string(device.port()) + "/"},
                   {"method", "head"},
                   {"timeoutMs", 5000}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(Json::parse(a.text)["body"], "");
  EXPECT_TRUE(device.heads().at(0).starts_with("HEAD / HTTP/1.1\r\n"));
}

TEST(LanHttpRequest, MalformedAnswersFailTheRequest) {
  for (const char* reply : {"HTTP/1.1 2000 OK\r\n\r\n", "garbage\r\n\r\n", ""}) {
    LoopbackDevice device(reply);
    Answer a = call({{"url", "http://127.0.0.1:" + std::to_string(device.port()) + "/"}});
    EXPECT_FALSE(a.ok);
    EXPECT_TRUE(a.text.starts_with("Request failed: ")) << a.text;
  }
}

// Lookups wait on the blocking pool: while many are stuck, a request to a literal address
// still gets a worker and finishes.
TEST(LanHttpRequest, StuckLookupsDoNotHoldTheWorkers) {
  LoopbackDevice device(kOk);
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> waiting{0};
  lh::set_resolver([&](const std::string&, const std::string&) {
    ++waiting;
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return addrs({"127.0.0.1"});
  });
  const int stuck = 32;  // well over the worker count
  std::vector<std::future<lh::Outcome>> pending;
  for (int i = 0; i < stuck; ++i) {
    auto p = std::make_shared<std::promise<lh::Outcome>>();
    pending.push_back(p->get_future());
    lh::lan_http_request_async(
        {"http://slow.test:" + std::to_string(device.port()) + "/", {}, {}, {}, 5000},
        [p](lh::Outcome o) { p->set_value(std::move(o)); });
  }
  for (int i = 0; i < 200 && waiting < stuck; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(waiting.load(), stuck);
  Answer direct = call({{"url", "http://127.0.0.1:" + std::to_string(device.port()) + "/"}});
  EXPECT_TRUE(direct.ok) << direct.text;
  {
    std::lock_guard lock(mu);
    release = true;
  }
  cv.notify_all();
  for (auto& f : pending) {
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(f.get().value.has_value());
  }
  lh::set_resolver({});
}

}  // namespace
