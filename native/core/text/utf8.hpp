#pragma once
#include <string>
#include <string_view>

namespace berthlark::text {

// `bytes` as valid UTF-8: each maximal ill-formed subpart becomes one U+FFFD, as the
// WHATWG Encoding Standard's decoder does.
std::string to_valid_utf8(std::string_view bytes);

}  // namespace berthlark::text
