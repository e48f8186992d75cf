// The catalog files linked into the program.
#pragma once

#include <span>

#include "base/embed.h"

namespace zuv::i18n {

std::span<const base::EmbeddedFile> EmbeddedCatalogs();

}  // namespace zuv::i18n
