#pragma once
// A value or an error message: what every engine operation of hx-pdf returns,
// never dropped unread.
#include <string>
#include <utility>
#include <variant>

namespace hx::pdf {

struct Err {
  std::string msg;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T v) : v_(std::move(v)) {}
  Result(Err e) : v_(std::move(e)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const std::string& error() const { return std::get<1>(v_).msg; }

 private:
  std::variant<T, Err> v_;
};

// For operations without a value.
using Status = Result<std::monostate>;
inline Status okStatus() { return Status(std::monostate{}); }

}  // namespace hx::pdf
