// Word boundaries for cursor motion and the case transforms of selected text.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuv::ui {

// ASCII letters, ASCII digits and the underscore: the identifier class of word motion.
bool isEditorIdentRune(char32_t r);

// The start of the run of one class (identifier, white space, other) that ends just
// before col; 0 at column 0 or on an empty line.
int64_t wordBoundaryLeft(std::u32string_view chars, int64_t col);
// Just past the run of one class that starts at col; the count at or past the end.
int64_t wordBoundaryRight(std::u32string_view chars, int64_t col);

// Simple one-to-one case mappings of every character; stray bytes stay as they are.
std::string upperCaseText(std::string_view text);
std::string lowerCaseText(std::string_view text);
// Upper-cases the first letter or digit of every word and lower-cases the rest; an
// apostrophe inside a word does not end it.
std::string titleCaseText(std::string_view text);

}  // namespace zuv::ui
