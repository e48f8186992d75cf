/*
 * Builds disposables: one wraps a function, the other is a single shared do-nothing instance
 * created on first use.
 */
#include "xterm/event.h"

namespace zuv::xterm {

namespace {
class noopDisposable : public Disposable {
 public:
  void Dispose() override {}
};
}  // namespace

DisposablePtr toDisposable(std::function<void()> fn) {
  return std::make_shared<disposableFunc>(std::move(fn));
}

DisposablePtr NoopDisposable() {
  static const DisposablePtr d = std::make_shared<noopDisposable>();
  return d;
}

}  // namespace zuv::xterm
