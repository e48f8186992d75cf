// Lexical path functions on "/"-separated paths. They only look at the text (Abs also
// reads the current folder); no symbolic link is resolved. std::filesystem's lexical
// functions keep trailing separators and "." where these drop them.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::base {

// The shortest equivalent path: repeated separators become one, "." elements go, ".."
// removes the element before it (at the root it is dropped, in a relative path it is
// kept). "" becomes "." and no trailing separator stays ("a//b/" is "a/b").
std::string Clean(std::string_view path);

// The non-empty elements joined with "/" and cleaned; "" when every element is empty.
std::string Join(std::initializer_list<std::string_view> elems);
inline std::string Join(std::string_view a, std::string_view b) { return Join({a, b}); }

// Everything but the last element, cleaned: Dir("a/b") is "a", Dir("p") is ".",
// Dir("/p") is "/".
std::string Dir(std::string_view path);

// The last element without trailing separators: Base("a/b/") is "b", Base("") is ".",
// Base("///") is "/".
std::string Base(std::string_view path);

// The extension of the last element from its last ".", or "".
std::string Ext(std::string_view path);

bool IsAbs(std::string_view path);

// The cleaned path, made absolute against the current folder when it is relative.
Result<std::string> Abs(std::string_view path);

// The absolute path with every link resolved; none when the path cannot be resolved (it
// or a folder above it is missing, or a link loops).
std::optional<std::string> RealPath(const std::string& path);

// A relative path that, joined to base, names the same place as target:
// Rel("/w", "/abs") is "../abs". Fails when one is absolute and the other is not, or
// when base holds ".." elements that cannot be matched.
Result<std::string> Rel(std::string_view base, std::string_view target);

// True when the cleaned path stays below "." (not "..", not "../…", not absolute).
bool IsLocal(std::string_view path);

}  // namespace zuv::base
