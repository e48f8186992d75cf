/*
 * Forwards to the syntax layer's error, so both functions yield one identity.
 */
#include "matchwork/errors.h"

#include "matchwork/syntax/fault.h"

namespace zuv::matchwork {

const base::Error& ErrEngineFault() { return syntax::ErrEngineFault(); }

}  // namespace zuv::matchwork
