// Oniguruma (Ruby-syntax) grammar patterns rewritten into the engine's dialect, text to
// text: option letters, quantifiers, intervals, anchors, subroutine calls, escapes,
// classes and property names. Pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::textmate::oniguruma {

// The detail of the one error meaning "the text is usable and is still compiled,
// though something was approximated" (a neutralised subroutine call). Every other
// translation error means the pattern is not compiled.
struct partialTranslationError : base::ErrorDetail {
  std::string message;
};

// True when err carries partialTranslationError.
bool IsPartialTranslation(const base::Error& err);

// Subroutine-call expansion stops at these: a call whose expansion would nest deeper,
// or make the text longer (in code points), stays unresolved and is neutralised.
inline constexpr int kMaxSubroutineNesting = 1000;
inline constexpr size_t kMaxExpandedLength = 65536;
// A recursive subroutine call is unrolled this many levels deep; the innermost call
// never matches. Oniguruma allows any depth; five covers nested code.
inline constexpr int kSubroutineRecursionDepth = 5;
// Classes nested deeper than this fail to translate.
inline constexpr int kMaxClassNesting = 1000;

// Step one of a translation: the option letter "m" becomes "s".
std::string translateInlineOptions(std::string_view pattern);

struct Translation {
  std::string text;  // on a hard error, the text translated up to the failing atom
  base::Error err;   // none, a partial-translation error, or a hard error
};
// Step two: expands resolvable subroutine calls, then rewrites the pattern.
Translation translatePattern(std::string_view pattern);

// Both steps: what the scanner compiles for a grammar pattern.
inline Translation Translate(std::string_view pattern) {
  return translatePattern(translateInlineOptions(pattern));
}

// Calls of named groups replaced by the group's body where that is possible.
std::string expandResolvableSubroutineCalls(std::string_view pattern);
// The pattern without "(?#...)" comments and extended-mode "#" comments.
std::string stripSyntaxComments(std::string_view pattern);
// The first group name that appears twice, or empty.
std::string findDuplicateNamedGroup(std::string_view pattern);

}  // namespace zuv::textmate::oniguruma
