// Filling a message template with text values given as pairs: for texts made on every
// key, where building the map of arguments would cost more than the text itself.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zuv::i18n {

using TextArg = std::pair<std::string_view, std::string_view>;

// FormatTemplate with text values: a name given twice takes its first value, as a map
// keeps its first insertion.
std::string FormatTemplate(std::string_view tmpl, std::span<const TextArg> args);

}  // namespace zuv::i18n
