// The release's checksum file, in the form sha256sum writes: "<64 hex>  [*]name".
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::update {

inline constexpr size_t kMaxChecksumLine = 65536;

// File name to lower-case hexadecimal SHA-256. Every line must hold exactly a digest
// and a name (a blank line too is an error); a name given twice is refused.
base::Result<std::map<std::string, std::string>> ParseChecksums(std::string_view text);

}  // namespace zuv::update
