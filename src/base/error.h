// Errors as values: a message with an optional wrapped cause, compared by identity
// through the cause chain. An empty Error means success.
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace zuv::base {

// Extra typed data an error may carry; found with Error::As.
struct ErrorDetail {
  virtual ~ErrorDetail() = default;
};

class Error {
 public:
  Error() = default;

  // A new error with its own identity.
  static Error New(std::string message);
  // An error whose message is given in full and whose cause is `cause`.
  static Error WithCause(std::string message, Error cause);
  // "context: cause message", wrapping cause.
  static Error Wrap(std::string_view context, Error cause);
  // A new error carrying typed detail.
  static Error WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail,
                          Error cause = {});
  // Several errors as one: their messages one per line, Is and As see every member.
  // Empty errors are left out; none left gives the empty error.
  static Error Join(std::vector<Error> errs);

  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  const std::string& message() const;
  const Error* cause() const;  // nullptr when none
  // The members of a joined error (empty for any other).
  const std::vector<Error>& members() const;

  // True when this error or any error in its cause chain is `target` itself.
  bool Is(const Error& target) const;

  // The first detail of type T in the chain (members of a joined error in order).
  template <class T>
  const T* As() const;

  friend bool operator==(const Error& a, const Error& b) { return a.node_ == b.node_; }

 private:
  struct Node;
  explicit Error(std::shared_ptr<const Node> n) : node_(std::move(n)) {}
  std::shared_ptr<const Node> node_;
};

struct Error::Node {
  std::string message;
  Error cause;
  std::shared_ptr<const ErrorDetail> detail;
  std::vector<Error> members;
};

template <class T>
const T* Error::As() const {
  // Depth first with an explicit stack: chains and joins may nest arbitrarily.
  std::vector<const Node*> stack;
  if (node_) stack.push_back(node_.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (auto* d = dynamic_cast<const T*>(n->detail.get())) return d;
    if (n->cause.node_) stack.push_back(n->cause.node_.get());
    for (auto it = n->members.rbegin(); it != n->members.rend(); ++it)
      if (it->node_) stack.push_back(it->node_.get());
  }
  return nullptr;
}

// fmt-formatted new error: Errorf("config: unknown key {}", k).
template <class... Args>
Error Errorf(fmt::format_string<Args...> f, Args&&... args) {
  return Error::New(fmt::format(f, std::forward<Args>(args)...));
}

// fmt-formatted wrap: Wrapf(err, "image: read {}", path) → "image: read p: <err>".
template <class... Args>
Error Wrapf(Error cause, fmt::format_string<Args...> f, Args&&... args) {
  return Error::Wrap(fmt::format(f, std::forward<Args>(args)...), std::move(cause));
}

// The process-wide errors of cancellation contexts.
const Error& ErrCanceled();          // "context canceled"
const Error& ErrDeadlineExceeded();  // "context deadline exceeded"

// A value or an error.
template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, Error>);

 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : err_(std::move(err)) {     // NOLINT
    if (!err_) err_ = Error::New("result: empty error");
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const { return err_; }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T value_or(T other) const& { return ok() ? *value_ : std::move(other); }

 private:
  std::optional<T> value_;
  Error err_;
};

}  // namespace zuv::base

template <>
struct fmt::formatter<zuv::base::Error> : fmt::formatter<std::string_view> {
  template <class Ctx>
  auto format(const zuv::base::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string_view>::format(e ? std::string_view(e.message()) : "<nil>", ctx);
  }
};
