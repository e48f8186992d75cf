// The pattern parser: pattern text in the engine's dialect → pattern tree.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.h"
#include "matchwork/syntax/options.h"
#include "matchwork/syntax/tree.h"

namespace zuv::matchwork::syntax {

// Deepest nesting of groups and subtracted classes a pattern may have; deeper patterns
// are rejected so that no recursive walk of the tree can exhaust a thread's stack.
inline constexpr int kMaxNestingDepth = 1000;

using ErrorCode = std::string;
using ErrorArg = std::variant<int64_t, std::string, char32_t>;

// Why a pattern was rejected; carried by the parse error as its detail.
struct Error : base::ErrorDetail {
  ErrorCode Code;            // the message, or a format with %v and %c
  std::string Expr;          // the whole pattern
  std::vector<ErrorArg> Args;

  std::string Message() const;  // the code with its arguments filled in
  // "error parsing regexp: <message> in `<pattern>`"
  std::string Text() const;
};

// Messages of the parser.
namespace errors {
inline constexpr const char* UnexpectedParen = "unexpected )";
inline constexpr const char* MissingParen = "missing closing )";
inline constexpr const char* InvalidRepeatSize = "invalid repeat count";
inline constexpr const char* NestedQuantify = "invalid nested repetition operator";
inline constexpr const char* QuantifyAfterNothing = "missing argument to repetition operator";
inline constexpr const char* UnterminatedComment = "unterminated comment";
inline constexpr const char* UnrecognizedGrouping = "unrecognized grouping construct: (%v";
inline constexpr const char* InvalidGroupName =
    "invalid group name: group names must begin with a word character and have a matching terminator";
inline constexpr const char* InvalidGroupNameECMA = "invalid capture group name";
inline constexpr const char* CapNumNotZero = "capture number cannot be zero";
inline constexpr const char* UndefinedBackRef = "reference to undefined group number %v";
inline constexpr const char* UndefinedNameRef = "reference to undefined group name %v";
inline constexpr const char* DuplicateGroupName = "duplicate capture group name";
inline constexpr const char* MalformedReference = "(?(%v) ) malformed";
inline constexpr const char* UndefinedReference = "(?(%v) ) reference to undefined group";
inline constexpr const char* AlternationCantCapture = "alternation conditions do not capture and cannot be named";
inline constexpr const char* AlternationCantHaveComment = "alternation conditions cannot be comments";
inline constexpr const char* CaptureGroupOutOfRange = "capture group number out of range";
inline constexpr const char* IllegalEndEscape = "illegal \\ at end of pattern";
inline constexpr const char* MalformedNameRef = "malformed \\k<...> named back reference";
inline constexpr const char* MalformedSlashP = "malformed \\p{X} character escape";
inline constexpr const char* IncompleteSlashP = "incomplete \\p{X} character escape";
inline constexpr const char* UnknownSlashP = "unknown unicode category, script, or property '%v'";
inline constexpr const char* UnrecognizedEscape = "unrecognized escape sequence \\%v";
inline constexpr const char* MissingControl = "missing control character";
inline constexpr const char* UnrecognizedControl = "unrecognized control character";
inline constexpr const char* TooFewHex = "insufficient hexadecimal digits";
inline constexpr const char* InvalidHex = "hex values may not be larger than 0x10FFFF";
inline constexpr const char* MissingBrace = "missing closing }";
inline constexpr const char* UnterminatedBracket = "unterminated [] set";
inline constexpr const char* BadClassInCharRange = "invalid character class range";
inline constexpr const char* ReversedCharRange = "[%c-%c] range in reverse order";
inline constexpr const char* BadClassInRange = "cannot include class \\%v in character range";
inline constexpr const char* ShorthandInRange = "cannot create range with shorthand escape sequence \\%v";
inline constexpr const char* SubtractionMustBeLast = "a subtraction must be the last element in a character class";
inline constexpr const char* TooManyAlternates = "too many | in (?()|)";
inline constexpr const char* NestsTooDeeply = "expression nests too deeply";
}  // namespace errors

// Parses a pattern. A rejected pattern gives an error whose detail is a syntax::Error.
base::Result<std::unique_ptr<RegexTree>> Parse(std::string_view pattern, RegexOptions options,
                                                bool keepCaptureOrder, bool codeGen);

}  // namespace zuv::matchwork::syntax
