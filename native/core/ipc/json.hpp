#pragma once
#include <nlohmann/json.hpp>

namespace berthlark {
// Field order is part of several replies (records keep the order their fields are given in).
using Json = nlohmann::ordered_json;
}  // namespace berthlark
