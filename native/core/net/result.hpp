#pragma once
#include <string>
#include <utility>
#include <variant>

namespace berthlark::net {

// Why a call has no value: the text the caller answers with, unchanged.
struct Failed {
  std::string text;
};

inline Failed failed(std::string text) { return Failed{std::move(text)}; }

// A value, or the failure text: what every unit's asynchronous call completes with.
template <typename T>
class Result {
 public:
  Result() : v_(std::in_place_index<1>) {}  // no value yet (asio's completion needs one)
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: a value is a result
  Result(Failed failure) : v_(std::in_place_index<1>, std::move(failure)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).text; }

 private:
  std::variant<T, Failed> v_;
};

}  // namespace berthlark::net
