/*
 * Holds one shared error object as the identity of engine faults and wraps it as the cause of
 * each.
 */
#include "matchwork/syntax/fault.h"

namespace zuv::matchwork::syntax {

const base::Error& ErrEngineFault() {
  static const base::Error err = base::Error::New("matchwork: engine fault");
  return err;
}

base::Error EngineFault(std::string message) {
  return base::Error::WithCause(std::move(message), ErrEngineFault());
}

}  // namespace zuv::matchwork::syntax
