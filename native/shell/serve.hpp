#pragma once
#include <string>
#include <string_view>

#include "assets/assets.hpp"
#include "shell/backend.hpp"

namespace berthlark::shell {

// The answer of the app scheme for `path` (from "/", query and fragment allowed): the packed
// file by exact lookup ("/" is "/index.html"), else a real 404. Every answer carries the
// Content-Type and the Content-Security-Policy `policy` as headers.
Response serve(const assets::AssetTable& table, const std::string& policy, std::string_view path);

// The 404 answer, with the same headers.
Response not_found(const std::string& policy);

}  // namespace berthlark::shell
