#pragma once
#include <string>
#include <string_view>

namespace berthlark::text {

// Escapes &, < and > (and, with `quotes`, " and ') so text from the LAN or the page reads as
// text inside HTML or notification markup.
std::string escape_html(std::string_view text, bool quotes = true);

}  // namespace berthlark::text
