#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace berthlark::lan_http {

// What the client needs of a URL, parsed the way browsers parse it.
struct Url {
  std::string scheme;  // lower case
  enum class HostKind { None, Ipv4, Ipv6, Name } host_kind = HostKind::None;
  std::string host;        // name: percent-decoded, ASCII lower-cased; IPv4: dotted form;
                           // IPv6: the bracketed text as written
  std::uint32_t ipv4 = 0;  // when host_kind is Ipv4
  std::optional<std::uint16_t> port;  // absent when the URL names none or names the default
  std::string target;                 // path and query as serialised (the request target)
};

struct UrlResult {
  std::optional<Url> url;
  std::string error;  // the reason when `url` is empty
};

// Parses an absolute URL. Special schemes (http, https, ws, wss, ftp) get their authority,
// host, port, path and query parsed and normalised; any other scheme is only recognised.
UrlResult parse_url(std::string_view input);

// The URL standard's IPv4 parser: one to four parts, each decimal, octal (leading 0) or hex
// (0x), the last one filling the remaining bytes. Nothing when the text is not such a number.
std::optional<std::uint32_t> parse_ipv4(std::string_view host);

std::string dotted(std::uint32_t addr);

// Punycode of each non-ASCII label (RFC 3492) for the Host line; ASCII names unchanged.
std::string host_to_ascii(std::string_view utf8_host);

}  // namespace berthlark::lan_http
