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
#include <set>
#include <thread>

#include "app/units.hpp"
#include "lan_http/decode.hpp"
#include "lan_http/url.hpp"
#include "support/encoding_reference.hpp"

using berthlark::Json;
namespace ipc = berthlark::ipc;
namespace lh = berthlark::lan_http;
using namespace std::chrono_literals;

namespace {

// U+FFFD in UTF-8. It is a std::string rather than a literal so that the tables below can join it
// to other text with +.
const std::string kFFFD = "\xEF\xBF\xBD";

// ---- URL parsing ------------------------------------------------------------------------

TEST(LanHttpUrl, Ipv4HostFormsMeanTheAddressTheyEncode) {
  // The last part of a short form fills all the bytes that are left: in 192.168.257 the 257 covers
  // two bytes, 1 * 256 + 1, giving 1.1. A lone number is the whole address, so 134744072 =
  // 0x08080808 is 8.8.8.8. A leading 0 means octal (0300 = 192, 0250 = 168), and a bare 0x counts
  // as zero.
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
      // A name is mapped to ASCII before the IPv4 parser reads it: full-width digits and
      // letters to ASCII, U+3002 to a full stop, a soft hyphen to nothing, circled digits to
      // digits, percent-escapes first of all.
      {"http://\uFF11\uFF12\uFF17.\uFF10.\uFF10.\uFF11/", "127.0.0.1"},
      {"http://127\u30020\u30020\u30021/", "127.0.0.1"},
      {"http://1\u00AD27.0.0.1/", "127.0.0.1"},
      {"http://\u2460\u2461\u2466.0.0.1/", "127.0.0.1"},
      {"http://\uFF10\uFF58\uFF17\uFF46.1/", "127.0.0.1"},
      {"http://%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1/", "127.0.0.1"},
      {"http://0x7f\u30021/", "127.0.0.1"},
      {"http://\u2469.0.0.1/", "10.0.0.1"},
      {"http://\uFF18.\uFF18.\uFF18.\uFF18/", "8.8.8.8"},
      {"http://%38.8.8.8/", "8.8.8.8"},
      {"http://\uFF11\uFF17\uFF12.\uFF13\uFF12.\uFF10.\uFF11/", "172.32.0.1"},
  };
  for (const auto& [input, host] : cases) {
    auto r = lh::parse_url(input);
    // The fatal form is needed here: the lines below dereference the optional, which is undefined
    // when parsing failed.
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
      {"http://a\uFF0Fb.test/", "invalid domain character"},  // full-width solidus maps to "/"
      {"http://a\uFF1Cb.test/", "invalid domain character"},
      {"http://\uFF3B::1\uFF3D/", "invalid port"},  // no brackets: the first colon starts the port
      {"http://a%00\u00FC.test/", "invalid domain character"},
      {"http://%C2%AD/", "invalid domain name"},  // maps to nothing at all
      {"http://xn--zz.test/", "invalid domain name"},
      {"http://a\u200Db.\u00FC/", "invalid domain name"},  // a joiner out of its context
      {"http://\uFF11.\uFF12.\uFF13.\uFF12\uFF15\uFF16/", "invalid IPv4 address"},
      {"http://\u00FC.test:\uFF18\uFF10/", "invalid port"},
  };
  for (const auto& [input, reason] : cases) {
    auto r = lh::parse_url(input);
    EXPECT_EQ(r.error, reason) << input;
    // A URL and an error exclude each other: the result holds a URL exactly when the reason is
    // empty.
    EXPECT_EQ(r.url.has_value(), reason.empty()) << input;
  }
}

TEST(LanHttpUrl, NormalisesSchemeHostPortPathAndQuery) {
  // An empty port stands both for a URL that names none and for one that names the default of its
  // scheme, such as 80 for http or 443 for https. The target is path plus query as it goes on the
  // request line; user info and fragment appear in none of the expected fields.
  struct Case {
    std::string input, scheme, host;
    std::optional<std::uint16_t> port;
    std::string target;
  };
  // Percent-escapes are treated differently by part: in the host, d%65v is decoded to dev, while
  // %41 in a path stays as written. An escaped dot still counts as a dot segment, so /a/%2E%2e/b/.
  // first drops a and then ends as /b/. Outer spaces are trimmed, and tabs and newlines vanish
  // even inside the host. A lone ? is kept, since an empty query differs from none.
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
      // Names are held in the ASCII form the URL standard gives them.
      {"http://b\u00FCcher.test/", "http", "xn--bcher-kva.test", std::nullopt, "/"},
      {"http://B\u00DCCHER.Test:8080/a", "http", "xn--bcher-kva.test", 8080, "/a"},
      {"http://M\u00DCnchen.TEST/", "http", "xn--mnchen-3ya.test", std::nullopt, "/"},
      {"http://b%C3%BCcher.test/", "http", "xn--bcher-kva.test", std::nullopt, "/"},
      {"http://XN--bcher-kva.test/", "http", "xn--bcher-kva.test", std::nullopt, "/"},
      {"http://\uFF44\uFF45\uFF56\uFF49\uFF43\uFF45.test/", "http", "device.test", std::nullopt,
       "/"},
      {"http://\uFF24\uFF25\uFF36.\uFF34\uFF25\uFF33\uFF34/", "http", "dev.test", std::nullopt,
       "/"},
      {"http://%ef%bc%a4ev.test/", "http", "dev.test", std::nullopt, "/"},
      {"http://\uFF46\uFF41\u00DF.test/", "http", "xn--fa-hia.test", std::nullopt, "/"},
      {"http://\u00DF.test/", "http", "xn--zca.test", std::nullopt, "/"},  // not transitional
      {"http://\u4F8B\u5B50.test/", "http", "xn--fsqu00a.test", std::nullopt, "/"},
      {"http://a..\u00FC/", "http", "a..xn--tda", std::nullopt, "/"},
      {"http://-x.test/", "http", "-x.test", std::nullopt, "/"},  // hyphens are not checked
      {"http://a--b.test/", "http", "a--b.test", std::nullopt, "/"},
  };
  for (const auto& c : cases) {
    auto r = lh::parse_url(c.input);
    ASSERT_TRUE(r.url) << c.input << ": " << r.error;
    EXPECT_EQ(r.url->scheme, c.scheme) << c.input;
    EXPECT_EQ(r.url->host, c.host) << c.input;
    EXPECT_EQ(r.url->port, c.port) << c.input;
    EXPECT_EQ(r.url->target, c.target) << c.input;
  }
  // The parser itself does not limit the scheme: ftp and mailto parse too, and only the letter
  // case is changed.
  EXPECT_EQ(lh::parse_url("FTP://x/").url->scheme, "ftp");
  EXPECT_EQ(lh::parse_url("mailto:someone").url->scheme, "mailto");
}

TEST(LanHttpUrl, InternationalNamesGoOutAsPunycode) {
  // No value means the whole name is refused, even if just one label is bad. U+0663 is an
  // Arabic-Indic digit, which turns the name into a bidirectional one, and there a label may not
  // begin with such a digit. A name already in punycode is decoded and checked, not passed through
  // on its prefix alone.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"b\u00FCcher.example", "xn--bcher-kva.example"},
      {"m\u00FCnchen.test", "xn--mnchen-3ya.test"},
      {"\u4F8B\u5B50.test", "xn--fsqu00a.test"},
      {"Plain.TEST", "plain.test"},
      {"\u0645\u0627.test", "xn--mgb3d.test"},
      {"\u0663.\u00FC", std::nullopt},  // a label that breaks the bidi rule
      {"xn--bcher-kva.test", "xn--bcher-kva.test"},
      {"xn--bcher-kvb.test", std::nullopt},  // punycode that does not decode to a valid label
  };
  for (const auto& [domain, ascii] : cases) EXPECT_EQ(lh::domain_to_ascii(domain), ascii) << domain;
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
  // Labels match without regard to case or surrounding whitespace, and several map to a wider
  // encoding than they name: latin1 and ascii both give windows-1252, gb2312 gives GBK. Two old
  // escape-based encodings map to "replacement", which gives one U+FFFD for any non-empty input.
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
  // Matching is by exact table entry once the ends are trimmed, so the inner space in "utf 8" and
  // the hyphen in "latin-1" are enough to miss.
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
    // The ASCII neighbours show that the converter neither swallows nor shifts the bytes around
    // 0xE0. The size check below works because a non-ASCII letter takes at least two bytes in
    // UTF-8: 1 + 2 + 1 = 4, whereas a dropped byte would leave 2 and a raw copy 3.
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
  // Inputs with NUL bytes are built with an explicit length, since a plain literal would end at
  // the first one. Some literals are split in two because a hex escape takes every hex digit that
  // follows: "\xD8a" would be read as one oversized escape. In the UTF-16 rows, D83D DE00 is
  // 0x10000 + (0x3D << 10) + 0x200 = U+1F600. In x-user-defined, bytes from 0x80 up land at U+F780
  // plus the offset, so 0xFF gives U+F7FF.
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
      {"macintosh", "\xC6", "\u2206"},
      {"KOI8-U", "\xAE", "\u045e"},
      {"windows-1255", "\xCA", "\u05ba"},
      {"x-mac-cyrillic", "\xFF", "\u20ac"},
      {"GBK", "\x80", "\u20ac"},
      {"gb18030", "\x84\x31\xA4\x39", "\uffff"},      // the last range
      {"gb18030", "\x90\x30\x81\x30", "\U00010000"},  // beyond the BMP
      {"gb18030", "\x84\x31\xA5\x30", kFFFD},         // between the two parts of the ranges
      {"Big5", "\x87\x40", "\u43f0"},
      {"Big5", "\x88\x62\x88\x64", "\u00ca\u0304\u00ca\u030c"},   // two code points each
      {"EUC-JP", "\xAD\xA1", "\u2460"},                           // an NEC extension
      {"EUC-JP", "\x8E\xB1\x8F\xB0\xA1", "\uff71\u4e02"},         // katakana, then JIS X 0212
      {"ISO-2022-JP", "\x1B(I\x31\x5F\x1B(B!", "\uff71\uff9f!"},  // half-width katakana
      {"ISO-2022-JP", "\x1B(J\\~", "\u00a5\u203e"},
      {"ISO-2022-JP", "\x1B(J\x1B(Ba", kFFFD + "a"},  // two escapes in a row
      {"Shift_JIS", "\xFA\x40", "\u2170"},
      {"Shift_JIS", "\xF0\x40", "\ue000"},  // the user-defined area
  };
  for (const auto& c : cases) EXPECT_EQ(lh::decode_as(c.bytes, c.encoding), c.text) << c.encoding;
}

// An invalid pair is consumed whole and gives one U+FFFD; a trail byte that is ASCII is read
// again as itself.
TEST(LanHttpDecode, AnInvalidPairGivesOneReplacementAndSparesTheNextCharacter) {
  struct Case {
    std::string encoding, bytes, text;
  };
  // In GBK, A1 FF is dropped as a pair, but in A1 0A the newline is ASCII and comes back after the
  // U+FFFD. The gb18030 row goes further: 81 30 81 20 fails at its fourth byte, so decoding
  // resumes at the second. That yields "0", then 81 with the unfit 20 gives another U+FFFD, and
  // the space survives.
  const std::vector<Case> cases = {
      {"GBK", "\xA1\xFF\xC4\xE3", kFFFD + "\u4f60"},
      {"GBK", "\xA1\x0A\xC4\xE3", kFFFD + "\n\u4f60"},
      {"gb18030", "\x81\x30\x81\x20\xC4\xE3", kFFFD + "0\ufffd \u4f60"},
      {"Big5", "\xA1\x80\xA4\x40", kFFFD + "\u4e00"},
      {"Big5", "\xA1\x30\xA4\x40", kFFFD + "0\u4e00"},
      {"Shift_JIS", "\x81\xFD\x93\xFA", kFFFD + "\u65e5"},
      {"Shift_JIS", "\x85\x80\x93\xFA", kFFFD + "\u65e5"},  // a pointer without a code point
      {"Shift_JIS", "\x85\x40\x93\xFA", kFFFD + "@\u65e5"},
      {"EUC-JP", "\xA1\xFF\xC6\xFC", kFFFD + "\u65e5"},
      {"EUC-JP", "\x8E\xE0\xC6\xFC", kFFFD + "\u65e5"},
      {"EUC-JP", "\xA1\x41\xC6\xFC", kFFFD + "A\u65e5"},
      {"EUC-KR", "\x81\xFF\xB0\xA1", kFFFD + "\uac00"},
      {"EUC-KR", "\xC9\xA1\xB0\xA1", kFFFD + "\uac00"},
      {"EUC-KR", "\xB0\x20\xB0\xA1", kFFFD + " \uac00"},
  };
  for (const auto& c : cases) EXPECT_EQ(lh::decode_as(c.bytes, c.encoding), c.text) << c.encoding;
}

// Every label of the standard's table, over a corpus that covers every index entry, the bytes
// just outside each range and the invalid sequences, decodes as the reference does.
TEST(LanHttpDecode, EveryLabelDecodesAsTheReference) {
  namespace ref = berthlark::test::encoding;
  // The reference output is computed once per encoding and then compared for each of its labels,
  // as labels of one encoding must not differ in result.
  for (const auto& [encoding, labels] : ref::label_table()) {
    SCOPED_TRACE(encoding);
    const std::vector<std::string> inputs = ref::corpus(encoding);
    std::vector<std::string> want;
    for (const auto& in : inputs) want.push_back(ref::run(encoding, in));
    for (const auto& label : labels) {
      auto found = lh::encoding_for_label(label);
      ASSERT_TRUE(found) << label;
      EXPECT_EQ(*found, encoding) << label;
      // This goes through decode_body with a charset parameter rather than decode_as, so the
      // header parsing and the label lookup are exercised along with the decoder. An empty
      // difference means equal texts.
      for (std::size_t i = 0; i < inputs.size(); ++i)
        EXPECT_EQ(ref::first_difference(lh::decode_body(inputs[i], "text/plain; charset=" + label),
                                        want[i]),
                  "")
            << label << ", input " << i;
    }
  }
}

// The corpus reaches every code point of each index (so the comparison above covers them).
TEST(LanHttpDecode, TheCorpusCoversEveryIndexEntry) {
  namespace ref = berthlark::test::encoding;
  // The pointer range is half open: from is included, to is not. Shift_JIS needs two ranges
  // because pointers 8836 to 10715 are its user-defined area, computed and not read from the
  // index. For example F0 40 is pointer (0xF0 - 0xC1) * 188 = 8836 and gives U+E000.
  struct Case {
    std::string encoding, index;
    long from, to;  // the pointers the decoder reads from the index
  };
  std::vector<Case> cases = {
      {"gb18030", "gb18030", 0, 23940},    {"Big5", "big5", 0, 19782},
      {"Shift_JIS", "jis0208", 0, 8836},   {"Shift_JIS", "jis0208", 10716, 11280},
      {"EUC-JP", "jis0208", 0, 8836},      {"EUC-JP", "jis0212", 0, 8836},
      {"ISO-2022-JP", "jis0208", 0, 8836}, {"EUC-KR", "euc-kr", 0, 23940},
  };
  // Adds the encodings whose decoder has an index under its own name. Pointers 0 to 127 of a
  // single-byte index stand for the bytes 0x80 to 0xFF; the lower half is plain ASCII and needs no
  // index.
  for (const auto& [encoding, labels] : ref::label_table())
    if (ref::indexes().contains(ref::decoder_index_name(encoding)))
      cases.push_back({encoding, ref::decoder_index_name(encoding), 0, 128});
  for (const auto& c : cases) {
    // Collected from the reference decoder, not from the code under test, so this measures the
    // corpus alone. A gap here would mean that the label comparison above passes without having
    // looked at some entry.
    std::set<char32_t> seen;
    for (const auto& in : ref::corpus(c.encoding))
      for (char32_t cp : ref::code_points(ref::run(c.encoding, in))) seen.insert(cp);
    // Misses are counted and asserted once per index, which keeps a gap from printing thousands of
    // failures.
    std::size_t missing = 0;
    for (long p = c.from; p < c.to; ++p) {
      long cp = ref::index_cp(c.index, p);
      // A negative code point marks a pointer without an entry, which the corpus cannot be
      // expected to produce.
      if (cp >= 0 && !seen.count(static_cast<char32_t>(cp))) ++missing;
    }
    EXPECT_EQ(missing, 0u) << c.encoding << " / " << c.index;
  }
  // The four-byte part of gb18030 is described by ranges instead of single entries, so the loop
  // above does not reach it. Here the first pointer of each range has to show up in the decoded
  // corpus.
  std::set<char32_t> seen;
  for (const auto& in : ref::corpus("gb18030"))
    for (char32_t cp : ref::code_points(ref::run("gb18030", in))) seen.insert(cp);
  for (const auto& r : ref::indexes().at("gb18030-ranges"))
    EXPECT_TRUE(seen.count(static_cast<char32_t>(ref::gb18030_ranges_cp(r[0].get<long>()))))
        << "range at pointer " << r[0];
}

TEST(LanHttpDecode, Utf8GetsOneReplacementPerMaximalBadSubpart) {
  // A sequence cut short counts as one bad part for as long as its bytes were a valid beginning:
  // F0 9F 98 z gives one U+FFFD and keeps the z. Where the second byte already rules the sequence
  // out, the lead is bad by itself and each following continuation byte is bad again, so ED A0 80
  // gives three.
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
  // The BOM outranks the header: EF BB BF wins over iso-8859-1, and FF FE over utf-8, and the mark
  // itself is not part of the text. An unknown charset falls back to UTF-8 just as a missing one
  // does. The row with x="a;charset=utf-8" checks that a semicolon inside quotes does not start a
  // new parameter.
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
  // Also false when no reply came in time; the text is then "no answer".
  bool ok;
  // The JSON result on success, the error message otherwise.
  std::string text;
};

// Sends the arguments through the command registry under the registered name and blocks until the
// reply arrives, which turns the asynchronous command into a plain function for the tests. The
// wait is limited to 20 seconds, so a reply that fails to come shows up as a failed answer and not
// as a hanging test run.
Answer call(const Json& args) {
  // Built on the first call and shared by the later ones.
  static const ipc::Registry registry = berthlark::app::build_registry();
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
  // Guards both the table and the log, as lookups may run on other threads than the test. It is
  // not recursive, so count() must not be called while a test holds it.
  std::mutex mu;
  // Keyed by the host as the resolver receives it, that is lower-case and in ASCII form. Tests
  // fill it before they send the first request.
  std::map<std::string, lh::Lookup> answers;
  std::vector<std::string> asked;  // host:port
  FakeResolver() {
    // The hook captures this object by address, so the destructor has to take it out again before
    // the object is gone.
    lh::set_resolver([this](const std::string& host, const std::string& port) {
      std::lock_guard lock(mu);
      asked.push_back(host + ":" + port);
      auto it = answers.find(host);
      // A host that is not in the table gives a lookup error, which is a different case from an
      // entry with an empty address list.
      return it != answers.end() ? it->second : lh::Lookup{"no such test name", {}};
    });
  }
  ~FakeResolver() { lh::set_resolver({}); }
  std::size_t count() {
    std::lock_guard lock(mu);
    return asked.size();
  }
};

// Builds a successful lookup: the error stays empty and the addresses keep the order given. Text
// that is not an address throws, so a typing slip in a test does not pass unnoticed.
lh::Lookup addrs(std::initializer_list<const char*> list) {
  lh::Lookup l;
  for (const char* a : list) l.addresses.push_back(boost::asio::ip::make_address(a));
  return l;
}

// A loopback device of the test's own: records each request head and answers with `reply`.
class LoopbackDevice {
 public:
  // Binds to port 0, lets the kernel choose a free port and reads it back with getsockname, so
  // tests can run side by side without a fixed number. The socket is listening before the
  // constructor returns, hence a client may connect at once and wait in the backlog. The thread
  // starts last, in the body, when the members declared after it already exist.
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
    // The order matters: raise the flag, wait for the thread, then close. Closing first would
    // leave serve() polling a descriptor number that might by then belong to something else.
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::uint16_t port() const { return port_; }
  // Returns a copy made under the lock, since the server thread may append while the caller reads.
  std::vector<std::string> heads() {
    std::lock_guard lock(mu_);
    return heads_;
  }

 private:
  // Handles one connection at a time and one request on each: read up to the blank line, log the
  // head, send the fixed reply, close. The body is neither waited for nor logged.
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit is what lets the loop see stop_ when no client comes; it also bounds the
      // delay in the destructor.
      if (poll(&p, 1, 50) <= 0) continue;
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      std::string head;
      char buf[4096];
      // A head may arrive in several pieces, so the search runs over all the bytes gathered so
      // far. When the peer closes early the loop ends and whatever came is logged.
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      {
        std::lock_guard lock(mu_);
        // Logged before the reply is sent, so a test that has its answer can rely on finding the
        // head in the list. Without a blank line find() gives npos and substr keeps the whole
        // text.
        heads_.push_back(head.substr(0, head.find("\r\n\r\n")));
      }
      // MSG_NOSIGNAL makes a client that has already gone an ordinary error; otherwise SIGPIPE
      // could end the test process.
      send(c, reply_.data(), reply_.size(), MSG_NOSIGNAL);
      close(c);
    }
  }
  // Set before the thread starts and only read afterwards, so it needs no lock.
  std::string reply_;
  int fd_;
  std::uint16_t port_;
  // Atomic because the destructor writes it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
  // Guards heads_.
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
  // Shows that the refusal comes before the resolver is consulted.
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
  // The exact list proves one lookup per request, in order, with the port from the URL or 80 where
  // none was given, and with Gone.Test already in lower case.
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
  // The comparison is on the raw text, so it also pins the order of the keys and the lower-case
  // header names.
  EXPECT_EQ(a.text, R"({"status":200,"body":"ok","headers":{"content-length":"2"}})");
  ASSERT_EQ(device.heads().size(), 1u);
  // The connection goes to an address, but the Host line still carries the name and port from the
  // URL.
  EXPECT_EQ(device.heads()[0],
            "GET /rpc?id=1 HTTP/1.1\r\nHost: device.test:" + port + "\r\nAccept: */*");
  EXPECT_EQ(resolver.count(), 1u);  // no second lookup by the client
}

// International names reach the resolver, and the device's Host line, in their ASCII form;
// names that the URL standard reads as IPv4 addresses are vetted as addresses, with no lookup.
TEST(LanHttpRequest, HostsAreLookedUpAndVettedAsTheUrlStandardReadsThem) {
  LoopbackDevice device(kOk);
  FakeResolver resolver;
  resolver.answers["xn--bcher-kva.test"] = addrs({"127.0.0.1"});
  resolver.answers["device.test"] = addrs({"127.0.0.1"});
  resolver.answers["xn--mnchen-3ya.test"] = addrs({"127.0.0.1"});
  resolver.answers["public.test"] = addrs({"203.0.113.1"});
  resolver.answers["dual.test"] = addrs({"127.0.0.1", "::1"});
  const std::string port = std::to_string(device.port());
  struct Case {
    std::string host;   // as written in the URL
    std::string asked;  // what the resolver was asked ("" for none)
    std::string error;  // "" when the device answers
  };
  const std::vector<Case> cases = {
      {"b\u00FCcher.test", "xn--bcher-kva.test", ""},
      {"\uFF44\uFF45\uFF56\uFF49\uFF43\uFF45.test", "device.test", ""},
      {"M\u00DCnchen.Test", "xn--mnchen-3ya.test", ""},
      {"\uFF11\uFF12\uFF17.\uFF10.\uFF10.\uFF11", "", ""},
      {"127\u30020\u30020\u30021", "", ""},
      {"1\u00AD27.0.0.1", "", ""},
      {"\u2460\u2461\u2466.0.0.1", "", ""},
      {"\uFF10\uFF58\uFF17\uFF46.1", "", ""},
      {"%EF%BC%91%EF%BC%92%EF%BC%97.0.0.1", "", ""},
      {"\uFF50\uFF55\uFF42\uFF4C\uFF49\uFF43.test", "public.test",
       "public.test resolves to 203.0.113.1 which is not a private LAN address \u2014 refusing to "
       "dial"},
      {"DU\uFF21L.test", "dual.test",
       "dual.test resolves to ::1 which is not a private LAN address \u2014 refusing to dial"},
      {"\uFF18.\uFF18.\uFF18.\uFF18", "", "8.8.8.8 is not a LAN address \u2014 refusing to dial"},
      {"\uFF11\uFF17\uFF12.\uFF13\uFF12.\uFF10.\uFF11", "",
       "172.32.0.1 is not a LAN address \u2014 refusing to dial"},
      {"\uFF3B::1\uFF3D", "", "Invalid URL: invalid port"},
      {"\uFF3B1\uFF3D", "", "Invalid URL: invalid domain character"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    // Device and resolver serve all the cases, so each case compares against the counts from just
    // before its own request. Both calls take their locks and release them again, ahead of the
    // lock further down.
    const std::size_t heads = device.heads().size(), asked = resolver.count();
    Answer a = call({{"url", "http://" + c.host + ":" + port + "/x"}});
    if (c.error.empty()) {
      ASSERT_TRUE(a.ok) << a.text;
      ASSERT_EQ(device.heads().size(), heads + 1);
      const std::string host = c.asked.empty() ? "127.0.0.1" : c.asked;
      EXPECT_EQ(device.heads().back(),
                "GET /x HTTP/1.1\r\nHost: " + host + ":" + port + "\r\nAccept: */*");
    } else {
      EXPECT_FALSE(a.ok);
      EXPECT_TRUE(a.text.starts_with(c.error)) << a.text;
      // An unchanged count means that the refused request did not reach the device.
      EXPECT_EQ(device.heads().size(), heads);
    }
    // Held to the end of this pass only, so that count() can lock again in the next one.
    std::lock_guard lock(resolver.mu);
    ASSERT_EQ(resolver.asked.size(), asked + (c.asked.empty() ? 0 : 1));
    if (!c.asked.empty()) {
      EXPECT_EQ(resolver.asked.back(), c.asked + ":" + port);
    }
  }
}

TEST(LanHttpRequest, HeadersThatWouldChangeTheFramingAreRefusedBeforeDialling) {
  LoopbackDevice device(kOk);
  const std::string url = "http://127.0.0.1:" + std::to_string(device.port()) + "/";
  // Each row pairs the headers with the name the error must quote. Line breaks and NUL in a value,
  // and a space, a colon or nothing at all as a name, would alter how the head is read. A length
  // of 9 contradicts the five-byte body. Host and host are the same header in two spellings, and
  // the second one is reported.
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
  // None of the refused requests got as far as the device.
  EXPECT_TRUE(device.heads().empty());
  // A caller's own length that matches the body stands in for the client's.
  Answer ok = call({{"url", url}, {"headers", {{"content-length", "5"}}}, {"body", "12345"}});
  ASSERT_TRUE(ok.ok) << ok.text;
  ASSERT_EQ(device.heads().size(), 1u);
  // The caller's header keeps its own spelling, and there is no second length line next to it.
  EXPECT_EQ(device.heads()[0],
            "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(device.port()) +
                "\r\ncontent-length: 5\r\nAccept: */*");
}

TEST(LanHttpRequest, TimeOutZeroFailsAtOnceAndAHugeOneDoesNotOverflow) {
  LoopbackDevice device(kOk);
  const std::string url = "http://127.0.0.1:" + std::to_string(device.port()) + "/";
  Answer zero = call({{"url", url}, {"timeoutMs", 0}});
  EXPECT_FALSE(zero.ok);
  // Zero is a real limit that has already run out, not a way to ask for no limit.
  EXPECT_EQ(zero.text, "Request failed: timed out after 0 ms");
  EXPECT_TRUE(device.heads().empty());
  // In nanoseconds 2^40 ms is about 1.1e18 and still fits 64 bits; the largest value times a
  // million does not. Both must act as a very long wait and not wrap round to a moment in the
  // past.
  for (std::int64_t huge : {std::int64_t{1} << 40, std::numeric_limits<std::int64_t>::max()}) {
    Answer a = call({{"url", url}, {"timeoutMs", huge}});
    EXPECT_TRUE(a.ok) << huge << ": " << a.text;
  }
}

TEST(LanHttpRequest, HeadAnswersEndAfterTheirHead) {
  // Announces five bytes and sends none, as is right for HEAD. A client that waited for them would
  // run into the closed connection and fail.
  LoopbackDevice device("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
  Answer a = call({{"url", "http://127.0.0.1:" + std::to_string(device.port()) + "/"},
                   {"method", "head"},
                   {"timeoutMs", 5000}});
  ASSERT_TRUE(a.ok) << a.text;
  EXPECT_EQ(Json::parse(a.text)["body"], "");
  // The method was given in lower case and has to go out in capitals.
  EXPECT_TRUE(device.heads().at(0).starts_with("HEAD / HTTP/1.1\r\n"));
}

TEST(LanHttpRequest, MalformedAnswersFailTheRequest) {
  // A status of four digits, a line that is not HTTP, and a connection closed without a single
  // byte. The reply is fixed when a device is built, hence a new device for each.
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
  // The resolver below uses this state by reference, so it must outlive the lookups; the test
  // therefore collects the pending results before it ends.
  std::mutex mu;
  std::condition_variable cv;
  bool release = false;
  std::atomic<int> waiting{0};
  lh::set_resolver([&](const std::string&, const std::string&) {
    // Counted before blocking, so the number tells how many lookups have really started.
    ++waiting;
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return release; });
    return addrs({"127.0.0.1"});
  });
  const int stuck = 32;  // well over the worker count
  using Outcome = berthlark::net::Result<berthlark::Json>;
  std::vector<std::future<Outcome>> pending;
  for (int i = 0; i < stuck; ++i) {
    // A promise cannot be copied, but a shared pointer to one can, and it keeps the promise alive
    // until the callback has run.
    auto p = std::make_shared<std::promise<Outcome>>();
    pending.push_back(p->get_future());
    lh::lan_http_request_async(
        {"http://slow.test:" + std::to_string(device.port()) + "/", {}, {}, {}, 5000},
        [p](Outcome o) { p->set_value(std::move(o)); });
  }
  // Waits up to 200 * 10 ms = 2 seconds for all the lookups to be stuck; the direct request proves
  // something only once they are.
  for (int i = 0; i < 200 && waiting < stuck; ++i) std::this_thread::sleep_for(10ms);
  // Non-fatal on purpose here and below: returning at this point would skip the release and leave
  // the lookups blocked.
  EXPECT_EQ(waiting.load(), stuck);
  Answer direct = call({{"url", "http://127.0.0.1:" + std::to_string(device.port()) + "/"}});
  EXPECT_TRUE(direct.ok) << direct.text;
  {
    std::lock_guard lock(mu);
    // Set under the mutex that the waiters use, so that none can test the flag and then miss the
    // wake-up.
    release = true;
  }
  cv.notify_all();
  for (auto& f : pending) {
    ASSERT_EQ(f.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(f.get().ok());
  }
  // The hook refers to locals of this test, so it has to go before they do.
  lh::set_resolver({});
}

}  // namespace
