// Dropping references to long parent-linked chains without recursion.
#pragma once

#include <memory>

namespace zuv::textmate::detail {

// Drops p. A chain's nodes release their parents through this, so freeing a chain
// of any length runs in a loop on the releasing thread instead of nesting one
// destructor per node.
void releaseIteratively(std::shared_ptr<const void> p);

}  // namespace zuv::textmate::detail
