// Placeholder scanning for validation: "{" + ASCII letter + letters or digits + "}".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuv::i18n {

// The valid placeholders of text, left to right, without overlaps ("{{a}}" holds "{a}").
std::vector<std::string_view> Placeholders(std::string_view text);

// text with every valid placeholder removed.
std::string StripPlaceholders(std::string_view text);

}  // namespace zuv::i18n
