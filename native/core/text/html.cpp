/*
 * Copies the text byte by byte, replacing HTML's special ASCII characters with entities; UTF-8
 * sequences pass through whole, since none of their bytes equals one of those characters.
 */
#include "text/html.hpp"

namespace berthlark::text {

std::string escape_html(std::string_view text, bool quotes) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += quotes ? "&#39;" : "'";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace berthlark::text
