#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace berthlark::lan_http {

// The encoding a label names after the WHATWG Encoding Standard (its canonical name, such as
// "windows-1252" or "Shift_JIS"); nothing for a label the standard does not define. Leading
// and trailing ASCII whitespace and letter case do not matter.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value, unquoted; nothing when there is none.
std::optional<std::string> charset_param(std::string_view content_type);

// Bytes in the named encoding (a canonical name) to UTF-8 text. Malformed input becomes
// U+FFFD and decoding goes on.
std::string decode_as(std::string_view bytes, std::string_view encoding);

// UTF-8 as the standard decodes it: one U+FFFD per maximal bad subpart.
std::string decode_utf8(std::string_view bytes);

// A response body to text: a byte-order mark decides (and is dropped), else the Content-Type
// charset, else UTF-8.
std::string decode_body(std::string_view bytes, std::optional<std::string_view> content_type);

}  // namespace berthlark::lan_http
