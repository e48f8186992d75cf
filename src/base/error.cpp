#include "base/error.h"

namespace zuv::base {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), {}, nullptr}));
}

Error Error::WithCause(std::string message, Error cause) {
  return Error(std::make_shared<const Node>(Node{std::move(message), std::move(cause), nullptr}));
}

Error Error::Wrap(std::string_view context, Error cause) {
  std::string msg(context);
  if (cause) {
    msg += ": ";
    msg += cause.message();
  }
  return WithCause(std::move(msg), std::move(cause));
}

Error Error::WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail, Error cause) {
  return Error(std::make_shared<const Node>(Node{std::move(message), std::move(cause), std::move(detail)}));
}

const std::string& Error::message() const {
  static const std::string empty;
  return node_ ? node_->message : empty;
}

const Error* Error::cause() const {
  if (!node_ || !node_->cause) return nullptr;
  return &node_->cause;
}

bool Error::Is(const Error& target) const {
  if (!target) return !node_;
  for (const Node* n = node_.get(); n; n = n->cause.node_.get())
    if (n == target.node_.get()) return true;
  return false;
}

const Error& ErrCanceled() {
  static const Error e = Error::New("context canceled");
  return e;
}

const Error& ErrDeadlineExceeded() {
  static const Error e = Error::New("context deadline exceeded");
  return e;
}

}  // namespace zuv::base
