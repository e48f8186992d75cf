// Translation data on disk: bounded reads of a catalog, and the cached English catalog
// a translation was made from, read inside its folder only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::plugin {

inline constexpr size_t kMaxLanguageData = 2097152;

// 40 lower-case hexadecimal digits.
bool validSourceCommit(std::string_view commit);
// The bytes of an open descriptor, refusing more than kMaxLanguageData.
base::Result<std::string> readLanguageData(int fd, std::string_view name);
// The bytes of a regular file, refusing more than kMaxLanguageData.
base::Result<std::string> ReadLanguageData(const std::string& path);
// The cached English catalog of a commit: base/languages/sources/<commit>.json, opened
// without resolving anything outside base.
base::Result<std::string> ReadLanguageSource(const std::string& base, const std::string& commit);

}  // namespace zuv::plugin
