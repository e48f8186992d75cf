// Files linked into the program (themes, catalogs, grammars).
#pragma once

#include <span>
#include <string_view>

namespace zuv::base {

struct EmbeddedFile {
  std::string_view name;  // path relative to the folder it was embedded from
  std::string_view data;  // the bytes; data()[size()] is a NUL byte
};

// The file named `name`, or nullptr.
inline const EmbeddedFile* FindEmbedded(std::span<const EmbeddedFile> files, std::string_view name) {
  for (const auto& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

}  // namespace zuv::base
