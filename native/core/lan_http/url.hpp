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
  std::string host;                   // name: the ASCII form (percent-decoded, mapped, punycode);
                                      // IPv4: dotted form; IPv6: the bracketed text as written
  std::uint32_t ipv4 = 0;             // when host_kind is Ipv4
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

// A domain (UTF-8) to its ASCII form as URL hosts are read: an ASCII name without "xn--"
// labels is only lower-cased; any other goes through libidn2's UTS #46 non-transitional
// processing (mapping, normalisation, validation, punycode). libidn2 validates each label as
// IDNA2008 does, so such a name is refused where URL parsing alone would map it when a label
// starts or ends with a hyphen, has "--" in third and fourth place, is over 63 bytes, or holds
// a symbol IDNA2008 disallows; and the bidi rule is checked per label, not across the name.
// Nothing when the name is not valid.
std::optional<std::string> domain_to_ascii(std::string_view utf8_domain);

}  // namespace berthlark::lan_http
