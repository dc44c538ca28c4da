/*
 * Turns the text of an absolute URL into the scheme, host, port and request target that a client
 * needs. parse_url cuts the input from left to right: scheme, authority, then path and query. A
 * host in brackets goes to inet_pton; any other is percent-decoded, passed through
 * domain_to_ascii, and then read by parse_ipv4 if its last label is numeric, so that "127.1" and
 * "0x7f000001" both end as 127.0.0.1. Each step works on the output of the one before, so their
 * order matters. No state is kept between calls, and bad input comes back as an error text or an
 * empty optional.
 */
#include "lan_http/url.hpp"

#include <arpa/inet.h>
#include <idn2.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "text/ascii.hpp"

namespace berthlark::lan_http {

namespace {

bool is_alpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return text::hex_digit(c) >= 0; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// Percent-encodes what the URL standard's encode sets name; everything outside printable
// ASCII always, plus `extra`.
void percent_encode_into(std::string& out, unsigned char c, std::string_view extra) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // '%' is in neither set, so escapes already in the URL are not encoded twice: "a%20b" stays as
  // it is, while a raw space, 0x20, becomes %20.
  if (c < 0x21 || c > 0x7E || extra.find(static_cast<char>(c)) != std::string_view::npos) {
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  } else {
    out += static_cast<char>(c);
  }
}

constexpr std::string_view kPathSet = "\"#<>?`{}";
constexpr std::string_view kSpecialQuerySet = "\"#<>'";

bool single_dot(std::string_view seg) { return seg == "." || text::iequals(seg, "%2e"); }
bool double_dot(std::string_view seg) {
  return seg == ".." || text::iequals(seg, ".%2e") || text::iequals(seg, "%2e.") ||
         text::iequals(seg, "%2e%2e");
}

// "0x" or "0X": a hexadecimal IPv4 part.
bool hex_prefix(std::string_view part) { return text::istarts_with(part, "0x"); }

// Decodes UTF-8 strictly into code points; false on any malformed sequence.
bool utf8_code_points(std::string_view s, std::vector<char32_t>& out) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k < len; ++k) {
      unsigned char t = s[i + k];
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Indexed by length: the smallest code point that needs that many bytes. This refuses overlong
    // forms: C0 AF decodes to 0x2F, which is below 0x80, so it cannot pass as a slash. Surrogates
    // and values past 0x10FFFF are refused too.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out.push_back(cp);
    i += len;
  }
  return true;
}

bool forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  return std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Decides whether a host must be an IPv4 address. Only the last label counts, after dropping the
// empty one left by a trailing dot. "1.2.3.4." and "foo.0x1" both say yes, and the second then
// fails in parse_ipv4 instead of being treated as a name.
bool ends_in_a_number(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_digit(c); }))
    return true;
  if (hex_prefix(last))
    return std::all_of(last.begin() + 2, last.end(), [](char c) { return is_hex(c); });
  return false;
}

}  // namespace

std::string dotted(std::uint32_t addr) {
  return std::to_string(addr >> 24) + "." + std::to_string((addr >> 16) & 0xFF) + "." +
         std::to_string((addr >> 8) & 0xFF) + "." + std::to_string(addr & 0xFF);
}

// Allows one trailing dot and lets the last part fill all the bytes that the others leave. For
// "192.168.257" the last part may use 16 bits: 257 is 0x0101, which gives 192.168.1.1.
std::optional<std::uint32_t> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = host.find('.', start);
    parts.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    if (hex_prefix(part)) {
      radix = 16;
      part.remove_prefix(2);
    } else if (part.size() >= 2 && part[0] == '0') {
      radix = 8;
      part.remove_prefix(1);
    }
    std::uint64_t n = 0;
    for (unsigned char c : part) {
      int d;
      if (radix == 16 && is_hex(c))
        d = text::hex_digit(c);
      else if (radix == 10 && is_digit(c))
        d = c - '0';
      else if (radix == 8 && c >= '0' && c <= '7')
        d = c - '0';
      else
        return std::nullopt;
      // Anything past 2^32 fails below; stop growing so long inputs cannot wrap around.
      n = std::min<std::uint64_t>(n * radix + d, std::uint64_t{1} << 40);
    }
    numbers.push_back(n);
  }
  const std::size_t count = numbers.size();
  for (std::size_t i = 0; i + 1 < count; ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The limit is 2^8 with four parts, 2^16 with three, 2^24 with two and 2^32 with one. Staying
  // below it keeps the last part out of the bits that the sum below fills from the earlier parts.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - count)))) return std::nullopt;
  std::uint64_t addr = numbers.back();
  for (std::size_t i = 0; i + 1 < count; ++i) addr += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(addr);
}

UrlResult parse_url(std::string_view input) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  std::size_t b = 0, e = input.size();
  while (b < e && static_cast<unsigned char>(input[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(input[e - 1]) <= 0x20) --e;
  std::string s;
  for (char c : input.substr(b, e - b))
    if (c != '\t' && c != '\n' && c != '\r') s += c;

  std::size_t colon = 0;
  if (s.empty() || !is_alpha(s[0])) return {std::nullopt, "relative URL without a base"};
  while (colon < s.size() && (is_alpha(s[colon]) || is_digit(s[colon]) || s[colon] == '+' ||
                              s[colon] == '-' || s[colon] == '.'))
    ++colon;
  if (colon == s.size() || s[colon] != ':') return {std::nullopt, "relative URL without a base"};

  Url url;
  // Whatever precedes the first colon is the scheme, so "localhost:80" yields the scheme
  // "localhost" and comes back with nothing else filled in. Callers must look at the scheme before
  // they use the host.
  url.scheme = text::to_lower(std::string_view(s).substr(0, colon));
  auto scheme_default = default_port(url.scheme);
  // Only the special schemes with an authority matter here; others are refused by scheme.
  if (!scheme_default) return {url, ""};

  std::string_view rest = std::string_view(s).substr(colon + 1);
  while (!rest.empty() && (rest[0] == '/' || rest[0] == '\\')) rest.remove_prefix(1);
  std::size_t auth_end = rest.find_first_of("/\\?#");
  std::string_view authority = rest.substr(0, auth_end);
  std::string_view tail = auth_end == std::string_view::npos ? "" : rest.substr(auth_end);

  // User info is parsed past and never sent.
  std::size_t at = authority.rfind('@');
  std::string_view hostport = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (hostport.empty()) return {std::nullopt, "missing host"};

  bool in_brackets = false;
  std::size_t port_colon = std::string_view::npos;
  // Colons inside brackets belong to the IPv6 text, and the first one outside starts the port. In
  // "[::1]:8080" that is the colon after the closing bracket.
  for (std::size_t i = 0; i < hostport.size(); ++i) {
    if (hostport[i] == '[')
      in_brackets = true;
    else if (hostport[i] == ']')
      in_brackets = false;
    else if (hostport[i] == ':' && !in_brackets) {
      port_colon = i;
      break;
    }
  }
  std::string_view host = hostport.substr(0, port_colon);
  if (host.empty()) return {std::nullopt, "missing host"};
  if (port_colon != std::string_view::npos) {
    std::string_view port = hostport.substr(port_colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return is_digit(c); }))
      return {std::nullopt, "invalid port"};
    if (!port.empty()) {
      std::uint32_t n = 0;
      for (char c : port) {
        n = n * 10 + (c - '0');
        // Tested after each digit, so n is at most 65535 * 10 + 9 here and cannot overflow 32
        // bits, however long the port is.
        if (n > 65535) return {std::nullopt, "port out of range"};
      }
      if (n != *scheme_default) url.port = static_cast<std::uint16_t>(n);
    }
  }

  if (host.front() == '[') {
    if (host.back() != ']' || host.size() < 3) return {std::nullopt, "invalid IPv6 address"};
    std::string inner(host.substr(1, host.size() - 2));
    in6_addr a6{};
    if (inet_pton(AF_INET6, inner.c_str(), &a6) != 1) return {std::nullopt, "invalid IPv6 address"};
    url.host_kind = Url::HostKind::Ipv6;
    // inet_pton serves only as a check: its bytes are dropped, and the host keeps its brackets and
    // its spelling apart from case. Two spellings of one address therefore give two host texts.
    url.host = text::to_lower(host);
  } else {
    // Percent-decode, domain to ASCII, then the IPv4 parser on the ASCII result.
    std::string decoded = text::percent_decode(host);
    std::vector<char32_t> cps;
    if (!utf8_code_points(decoded, cps)) return {std::nullopt, "invalid domain name"};
    // ASCII passes the mapping unchanged but for case, so its forbidden characters are refused
    // before the mapping too.
    auto forbidden = [](std::string_view name) {
      return std::any_of(name.begin(), name.end(), [](char c) {
        return forbidden_domain_byte(static_cast<unsigned char>(c));
      });
    };
    if (forbidden(decoded)) return {std::nullopt, "invalid domain character"};
    auto name = domain_to_ascii(decoded);
    if (!name) return {std::nullopt, "invalid domain name"};
    if (forbidden(*name)) return {std::nullopt, "invalid domain character"};
    // Tested on the mapped name because the mapping can create digits, as when full-width digits
    // become ASCII ones. Once the last label is a number, a failed parse is an error and does not
    // fall back to a name.
    if (ends_in_a_number(*name)) {
      auto v4 = parse_ipv4(*name);
      if (!v4) return {std::nullopt, "invalid IPv4 address"};
      url.host_kind = Url::HostKind::Ipv4;
      url.ipv4 = *v4;
      url.host = dotted(*v4);
    } else {
      url.host_kind = Url::HostKind::Name;
      url.host = std::move(*name);
    }
  }

  // Path: segments split on "/" or "\", dot segments resolved, bytes percent-encoded.
  std::size_t path_end = tail.find_first_of("?#");
  std::string_view path = tail.substr(0, path_end);
  std::vector<std::string> segments;
  if (!path.empty()) path.remove_prefix(1);  // the slash that starts the path
  std::string buffer;
  // Runs one step past the last byte so that the final segment is closed too. "/a/b/../c" pushes a
  // and b, drops b at the dots and adds c, giving "/a/c".
  for (std::size_t i = 0;; ++i) {
    bool end = i == path.size();
    if (end || path[i] == '/' || path[i] == '\\') {
      if (double_dot(buffer)) {
        // A ".." at the root has nothing to drop and is ignored. A dot segment at the end leaves
        // an empty segment, so "/a/.." becomes "/" and "/a/." becomes "/a/".
        if (!segments.empty()) segments.pop_back();
        if (end) segments.emplace_back();
      } else if (single_dot(buffer)) {
        if (end) segments.emplace_back();
      } else {
        segments.push_back(buffer);
      }
      buffer.clear();
      if (end) break;
    } else {
      percent_encode_into(buffer, static_cast<unsigned char>(path[i]), kPathSet);
    }
  }
  for (const auto& seg : segments) url.target += "/" + seg;
  if (url.target.empty()) url.target = "/";

  if (path_end != std::string_view::npos && tail[path_end] == '?') {
    std::string_view query = tail.substr(path_end + 1);
    // The fragment is cut off and does not reach the target. A bare "?" is kept, so "/x?" and "/x"
    // stay different targets.
    query = query.substr(0, query.find('#'));
    url.target += '?';
    for (unsigned char c : query) percent_encode_into(url.target, c, kSpecialQuerySet);
  }
  return {url, ""};
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // An "xn--" label sends even an all-ASCII name through libidn2, so that its punycode is
  // validated.
  bool a_label = false;
  for (std::size_t start = 0; start <= domain.size();) {
    std::size_t dot = std::min(domain.find('.', start), domain.size());
    a_label = a_label || text::istarts_with(domain.substr(start, dot - start), "xn--");
    start = dot + 1;
  }
  if (ascii && !a_label) return text::to_lower(domain);
  // libidn2 reads a C string: an embedded NUL would cut the name short.
  if (domain.find('\0') != std::string_view::npos) return std::nullopt;
  char* out = nullptr;
  std::string in(domain);
  int rc = idn2_lookup_u8(reinterpret_cast<const std::uint8_t*>(in.c_str()),
                          reinterpret_cast<std::uint8_t**>(&out), IDN2_NONTRANSITIONAL);
  std::optional<std::string> result;
  if (rc == IDN2_OK && out && *out) result = std::string(out);
  // libidn2 allocates the output and the caller frees it. free accepts null, so one call serves
  // success and failure alike, and result already holds its own copy.
  std::free(out);
  return result;
}

}  // namespace berthlark::lan_http
