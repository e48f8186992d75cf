// Character classes the pane's word routines and case-insensitive search use, from
// the shared Unicode tables.
#pragma once

namespace zuv::ui {

// A Unicode letter, a Unicode decimal digit or the underscore.
bool isWordRune(char32_t r);
// The simple (one-to-one) lower-case mapping; other code points map to themselves.
char32_t lowerRune(char32_t r);

}  // namespace zuv::ui
