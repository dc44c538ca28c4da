#pragma once
// The Encoding Standard's decoders, in replacement mode: every error gives one U+FFFD and
// decoding goes on. Bytes in, UTF-8 out.
#include <string>
#include <string_view>

#include "lan_http/charset_tables.hpp"

namespace berthlark::lan_http::charsets {

// `upper` is a single-byte index (code points of 0x80 to 0xFF, 0 for none).
std::string single_byte(std::string_view bytes, const char16_t* upper);
std::string gb18030(std::string_view bytes);  // GBK decodes the same
std::string big5(std::string_view bytes);
std::string euc_jp(std::string_view bytes);
std::string iso_2022_jp(std::string_view bytes);
std::string shift_jis(std::string_view bytes);
std::string euc_kr(std::string_view bytes);
std::string utf16(std::string_view bytes, bool big_endian);
std::string utf8(std::string_view bytes);
std::string x_user_defined(std::string_view bytes);
std::string replacement(std::string_view bytes);

}  // namespace berthlark::lan_http::charsets
