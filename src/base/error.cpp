/*
 * Builds errors as shared, immutable nodes and walks them. Copies of an Error share one node, and
 * that node's address is its identity, so equal texts from two New calls never match. Messages are
 * composed once, at construction; the cause and member links serve the searches.
 */
#include "base/error.h"

namespace zuv::base {

Error Error::New(std::string message) {
  return Error(std::make_shared<const Node>(Node{std::move(message), {}, nullptr, {}}));
}

Error Error::WithCause(std::string message, Error cause) {
  return Error(std::make_shared<const Node>(Node{std::move(message), std::move(cause), nullptr, {}}));
}

// An empty cause adds no colon: Wrap("image", {}) reads just "image" and its cause() is null.
Error Error::Wrap(std::string_view context, Error cause) {
  std::string msg(context);
  if (cause) {
    msg += ": ";
    msg += cause.message();
  }
  return WithCause(std::move(msg), std::move(cause));
}

Error Error::WithDetail(std::string message, std::shared_ptr<const ErrorDetail> detail, Error cause) {
  return Error(std::make_shared<const Node>(Node{std::move(message), std::move(cause), std::move(detail), {}}));
}

Error Error::Join(std::vector<Error> errs) {
  std::vector<Error> kept;
  std::string msg;
  for (Error& e : errs) {
    if (!e) continue;
    // Tests kept rather than msg, so a first member with an empty message still gets its
    // separator.
    if (!kept.empty()) msg.push_back('\n');
    msg += e.message();
    kept.push_back(std::move(e));
  }
  if (kept.empty()) return {};
  return Error(std::make_shared<const Node>(Node{std::move(msg), {}, nullptr, std::move(kept)}));
}

const std::vector<Error>& Error::members() const {
  // Static, so the returned reference stays valid for an empty error too.
  static const std::vector<Error> none;
  return node_ ? node_->members : none;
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
  // An empty target matches an empty error and nothing else.
  if (!target) return !node_;
  std::vector<const Node*> stack;
  if (node_) stack.push_back(node_.get());
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    // Compares addresses; the raw pointers hold because this error owns the whole tree.
    if (n == target.node_.get()) return true;
    if (n->cause.node_) stack.push_back(n->cause.node_.get());
    for (const Error& m : n->members)
      if (m.node_) stack.push_back(m.node_.get());
  }
  return false;
}

// The sentinels are never destroyed: a worker still running while the program exits
// may take a copy after static destruction has begun.
const Error& ErrCanceled() {
  static const Error* e = new Error(Error::New("context canceled"));
  return *e;
}

const Error& ErrDeadlineExceeded() {
  static const Error* e = new Error(Error::New("context deadline exceeded"));
  return *e;
}

}  // namespace zuv::base
