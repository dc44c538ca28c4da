#include "hub_service/listings.hpp"

#include <vector>

#include "text/ascii.hpp"

namespace berthlark::hub_service {

namespace {

// The lines of `text`, each without its "\n" or "\r\n".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (eol == std::string_view::npos) break;
    text.remove_prefix(eol + 1);
  }
  return out;
}

std::string_view unquote(std::string_view s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

}  // namespace

std::string escape_applescript(std::string_view script) {
  std::string doubled;
  for (char c : script) {
    if (c == '\\') doubled += '\\';
    doubled += c;
  }
  std::string out;
  for (char c : doubled) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out;
}

bool parse_print_disabled(std::string_view listing, std::string_view label) {
  for (std::string_view line : lines_of(listing)) {
    line = text::trim(line);
    std::size_t arrow = line.find("=>");
    if (arrow == std::string_view::npos) continue;
    if (unquote(text::trim(line.substr(0, arrow))) != label) continue;
    std::string_view value = text::trim(line.substr(arrow + 2));
    while (value.ends_with(';')) value.remove_suffix(1);
    std::string word = text::to_lower(text::trim(value));
    return word != "true" && word != "disabled";
  }
  return true;
}

std::optional<std::string_view> find_checksum_line(std::string_view text,
                                                   std::string_view file_name) {
  for (std::string_view line : lines_of(text)) {
    if (line.size() >= 18 && line.ends_with(file_name)) return line;
  }
  return std::nullopt;
}

std::string_view first_word(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && text::is_space(text[start])) ++start;
  std::size_t end = start;
  while (end < text.size() && !text::is_space(text[end])) ++end;
  return text.substr(start, end - start);
}

PackageSignature parse_pkgutil_signature(std::string_view listing) {
  PackageSignature out;
  bool in_chain = false;
  for (std::string_view raw : lines_of(listing)) {
    std::string_view line = text::trim(raw);
    if (out.status.empty() && line.starts_with("Status:")) {
      out.status = std::string(line);
    } else if (line == "Certificate Chain:") {
      in_chain = true;
    } else if (in_chain && line.starts_with("1. ")) {
      out.identity = std::string(text::trim(line.substr(3)));
      break;
    }
  }
  return out;
}

}  // namespace berthlark::hub_service
