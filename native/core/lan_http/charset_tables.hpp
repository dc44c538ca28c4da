#pragma once
// The Encoding Standard's indexes, generated at build time (native/tools/charsets). Each index
// is its pointers in order; 0 marks a pointer without a code point.
#include <cstdint>
#include <span>
#include <string_view>

namespace berthlark::lan_http::tables {

// The index of one single-byte encoding: code points of the bytes 0x80 to 0xFF.
struct SingleByte {
  std::string_view name;  // the index's name, such as "windows-1252"
  const char16_t* upper;  // 128 entries
};

struct Range {
  std::uint32_t pointer;
  char32_t code_point;
};

std::span<const SingleByte> single_byte();
std::span<const char16_t> jis0208();
std::span<const char16_t> jis0212();
std::span<const char16_t> euc_kr();
std::span<const char16_t> gb18030();
std::span<const char32_t> big5();
std::span<const Range> gb18030_ranges();

}  // namespace berthlark::lan_http::tables
