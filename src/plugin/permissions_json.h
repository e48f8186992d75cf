// How a permission set meets the configuration layer's JSON binding; shared by the
// manifest and the registry, kept out of the public header.
#pragma once

#include "config/json_bind.h"
#include "plugin/permissions.h"

namespace zuv::config::json {

template <>
struct CodecOf<plugin::FsAccess> {
  static const Codec* Get();
};
template <>
struct CodecOf<plugin::NetworkHTTP> {
  static const Codec* Get();
};
template <>
struct CodecOf<plugin::NetworkRPC> {
  static const Codec* Get();
};

}  // namespace zuv::config::json

namespace zuv::plugin {

void BindFields(config::json::Fields& f, PermissionSet& p);

}  // namespace zuv::plugin
