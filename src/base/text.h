// Text helpers the error and status messages use.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::base {

// Double-quoted with backslash escapes, as the %q verb of messages: \" \\ \a \b \f \n
// \r \t \v; other C0, DEL and invalid UTF-8 bytes as \xHH; other non-printable code
// points as \uXXXX or \UXXXXXXXX.
std::string Quote(std::string_view s);
// Quote with another test of which characters stand as themselves; the escapes are
// Quote's.
std::string QuoteKeeping(std::string_view s, bool (*keep)(int32_t r));

// "0s", "500ns", "1.5µs", "20ms", "1.5s", "2m0s", "1h2m3.5s".
std::string FormatDuration(std::chrono::nanoseconds d);

// Whether a and b are equal once ASCII letters are folded to lower case; other bytes
// must match exactly.
bool EqualFoldASCII(std::string_view a, std::string_view b);

// The pieces of s between runs of ASCII white space (space, \t, \n, \v, \f, \r).
std::vector<std::string_view> Fields(std::string_view s);
// s with ASCII letters folded to lower case; other bytes as they are.
std::string LowerASCII(std::string_view s);
// s without the ASCII white space Fields splits at on either end.
std::string_view TrimASCIISpace(std::string_view s);

// URL query escaping: unreserved bytes kept, space as "+", the rest as %XX.
std::string QueryEscape(std::string_view s);
// Its inverse: "+" as a space, %XX as the byte; a "%" without two hex digits is an error.
Result<std::string> QueryUnescape(std::string_view s);

// Decodes one UTF-8 sequence at s[i]; returns the code point and sets len, or -1 with
// len 1 for an invalid byte. Rejects surrogates, overlongs and values past U+10FFFF.
int32_t DecodeRune(std::string_view s, size_t i, int* len);
// Appends the UTF-8 form of r (U+FFFD for an invalid code point).
void AppendRune(std::string& out, int32_t r);
// How many bytes of s are c; a newline count runs at memory speed.
size_t CountByte(std::string_view s, char c);
// Whether every byte belongs to a valid sequence as DecodeRune reads them.
bool IsValidUTF8(std::string_view s);
// The error for a raw NUL byte in a JSON text, or none: no JSON text holds one, and the
// library's reader takes it for the end of the input and drops whatever follows.
Error JSONNulError(std::string_view text);
// s with each invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);
// s when it has at most max bytes, else its first max bytes or fewer, never in the
// middle of a UTF-8 sequence, followed by "…".
std::string CutText(std::string_view s, size_t max);

// Standard alphabet with padding.
std::string Base64Encode(std::string_view data);
// Standard alphabet, padded or not; line breaks are skipped. Errors read "illegal
// base64 data at input byte N".
Result<std::string> Base64Decode(std::string_view text, bool padded);

}  // namespace zuv::base
