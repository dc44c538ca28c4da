#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ipc/json.hpp"

namespace berthlark::ipc {

enum class ArgType {
  Text,       // JSON string
  Port,       // integer 0..65535
  NonNegInt,  // integer 0 or more
  Bool,       // true or false
  TextMap,    // object whose values are strings
  TextArray,  // array of strings
  Byte,       // integer 0..255 (an exit status)
  TextPairs,  // array of [string, string] pairs (HTTP header lists, order and repeats kept)
  Object,     // JSON object; the command checks its fields (nested settings)
};

struct ArgSpec {
  std::string key;
  ArgType type;
  bool required;
};

// Arguments after decoding: only the keys that were given (absent and null are both "not
// given"), each of its declared type.
class Args {
 public:
  explicit Args(Json values = Json::object()) : values_(std::move(values)) {}

  bool has(const std::string& key) const;
  std::string text(const std::string& key) const;
  std::optional<std::string> opt_text(const std::string& key) const;
  std::int64_t integer(const std::string& key) const;
  std::optional<std::int64_t> opt_integer(const std::string& key) const;
  bool boolean(const std::string& key) const;
  std::optional<bool> opt_boolean(const std::string& key) const;
  // Object of texts, in the order the caller gave the keys.
  std::vector<std::pair<std::string, std::string>> text_map(const std::string& key) const;
  std::vector<std::string> text_array(const std::string& key) const;
  std::vector<std::pair<std::string, std::string>> text_pairs(const std::string& key) const;
  const Json& json() const { return values_; }

 private:
  Json values_;
};

// Decodes `raw` against `specs` in their order; the first failing key is named in the
// returned error text. Keys not in `specs` are ignored.
struct DecodeResult {
  std::optional<Args> args;
  std::string error;
};
DecodeResult decode_args(const std::string& cmd, const Json& raw,
                         const std::vector<ArgSpec>& specs);

}  // namespace berthlark::ipc
