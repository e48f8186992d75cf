// Opens the streams of plugins' zuv.rpc connections.
#pragma once

#include <memory>
#include <string>

#include "base/context.h"
#include "base/error.h"
#include "plugin/permissions.h"

namespace zuv::plugin {
class RPCStream;
}  // namespace zuv::plugin

namespace zuv::app {

inline constexpr std::chrono::seconds kRPCDialTimeout{10};

// "unix:<path>" connects to that socket ("~" and "{config}" expanded with vars); anything
// else is "host:port" over TCP. A host the grant names (not an address or "localhost")
// that resolves to a local address is refused unless everyHost. Connecting ends with ctx
// or after timeout.
base::Result<std::shared_ptr<plugin::RPCStream>> dialPluginRPC(const base::Context& ctx, const std::string& endpoint,
                                                               const plugin::FsVars& vars, bool everyHost,
                                                               std::chrono::nanoseconds timeout = kRPCDialTimeout);

}  // namespace zuv::app
