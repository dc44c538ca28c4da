#include "ipc/args.hpp"

#include <cmath>
#include <limits>

namespace berthlark::ipc {

namespace {

const char* type_text(ArgType t) {
  switch (t) {
    case ArgType::Text:
      return "a text";
    case ArgType::Port:
      return "an integer from 0 to 65535";
    case ArgType::NonNegInt:
      return "an integer of 0 or more";
    case ArgType::Bool:
      return "true or false";
    case ArgType::TextMap:
      return "an object of texts";
    case ArgType::TextArray:
      return "an array of texts";
    case ArgType::Byte:
      return "an integer from 0 to 255";
    case ArgType::TextPairs:
      return "an array of [text, text] pairs";
    case ArgType::Object:
      return "an object";
  }
  return "valid";
}

// A JSON number without fraction, as a signed 64-bit value when it fits.
std::optional<std::int64_t> whole_number(const Json& v) {
  if (v.is_number_integer()) {
    if (v.is_number_unsigned()) {
      auto u = v.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::nullopt;
      }
      return static_cast<std::int64_t>(u);
    }
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    // 10110.0 is written by some encoders for a whole number; 10110.5 is a fraction.
    double d = v.get<double>();
    if (!std::isfinite(d) || std::floor(d) != d) return std::nullopt;
    if (d < -9.2e18 || d > 9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

bool type_ok(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::Text:
      return v.is_string();
    case ArgType::Bool:
      return v.is_boolean();
    case ArgType::Port: {
      auto n = whole_number(v);
      return n && *n >= 0 && *n <= 65535;
    }
    case ArgType::NonNegInt: {
      auto n = whole_number(v);
      return n && *n >= 0;
    }
    case ArgType::TextMap:
      if (!v.is_object()) return false;
      for (const auto& [k, m] : v.items()) {
        (void)k;
        if (!m.is_string()) return false;
      }
      return true;
    case ArgType::TextArray:
      if (!v.is_array()) return false;
      for (const auto& m : v) {
        if (!m.is_string()) return false;
      }
      return true;
    case ArgType::Byte: {
      auto n = whole_number(v);
      return n && *n >= 0 && *n <= 255;
    }
    case ArgType::Object:
      return v.is_object();
    case ArgType::TextPairs:
      if (!v.is_array()) return false;
      for (const auto& m : v) {
        if (!m.is_array() || m.size() != 2 || !m[0].is_string() || !m[1].is_string()) return false;
      }
      return true;
  }
  return false;
}

}  // namespace

DecodeResult decode_args(const std::string& cmd, const Json& raw,
                         const std::vector<ArgSpec>& specs) {
  if (!raw.is_object()) return {std::nullopt, cmd + ": arguments must be a JSON object"};
  Json out = Json::object();
  for (const auto& spec : specs) {
    auto it = raw.find(spec.key);
    if (it == raw.end() || it->is_null()) {
      if (spec.required) return {std::nullopt, cmd + ": missing argument " + spec.key};
      continue;
    }
    if (!type_ok(spec.type, *it)) {
      return {std::nullopt, cmd + ": argument " + spec.key + " must be " + type_text(spec.type)};
    }
    if (spec.type == ArgType::Port || spec.type == ArgType::NonNegInt ||
        spec.type == ArgType::Byte) {
      out[spec.key] = *whole_number(*it);
    } else {
      out[spec.key] = *it;
    }
  }
  return {Args(std::move(out)), {}};
}

bool Args::has(const std::string& key) const { return values_.contains(key); }

std::string Args::text(const std::string& key) const { return values_.at(key).get<std::string>(); }

std::optional<std::string> Args::opt_text(const std::string& key) const {
  if (!has(key)) return std::nullopt;
  return text(key);
}

std::int64_t Args::integer(const std::string& key) const {
  return values_.at(key).get<std::int64_t>();
}

std::optional<std::int64_t> Args::opt_integer(const std::string& key) const {
  if (!has(key)) return std::nullopt;
  return integer(key);
}

bool Args::boolean(const std::string& key) const { return values_.at(key).get<bool>(); }

std::optional<bool> Args::opt_boolean(const std::string& key) const {
  if (!has(key)) return std::nullopt;
  return boolean(key);
}

std::vector<std::pair<std::string, std::string>> Args::text_map(const std::string& key) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!has(key)) return out;
  for (const auto& [k, v] : values_.at(key).items()) out.emplace_back(k, v.get<std::string>());
  return out;
}

std::vector<std::string> Args::text_array(const std::string& key) const {
  std::vector<std::string> out;
  if (!has(key)) return out;
  for (const auto& v : values_.at(key)) out.push_back(v.get<std::string>());
  return out;
}

std::vector<std::pair<std::string, std::string>> Args::text_pairs(const std::string& key) const {
  std::vector<std::pair<std::string, std::string>> out;
  if (!has(key)) return out;
  for (const auto& v : values_.at(key))
    out.emplace_back(v[0].get<std::string>(), v[1].get<std::string>());
  return out;
}

}  // namespace berthlark::ipc
