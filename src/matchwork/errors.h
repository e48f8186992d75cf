// Errors of the engine that callers test by identity.
#pragma once

#include "base/error.h"

namespace zuv::matchwork {

// Every engine fault (a state the engine's own code should never reach) wraps this
// error; callers tell it from pattern and search errors with err.Is(ErrEngineFault()).
const base::Error& ErrEngineFault();

}  // namespace zuv::matchwork
