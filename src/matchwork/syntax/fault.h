// Engine faults: states the engine's own code should never reach (an unknown property
// name inside a set operation, a bad constant set-up). They come back to the caller as
// errors with one identity instead of stopping the program.
#pragma once

#include <string>

#include "base/error.h"

namespace zuv::matchwork::syntax {

// The identity every engine fault wraps; test with err.Is(ErrEngineFault()).
const base::Error& ErrEngineFault();

// A fault with the given message whose cause is ErrEngineFault().
base::Error EngineFault(std::string message);

}  // namespace zuv::matchwork::syntax
