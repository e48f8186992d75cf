/*
 * Finds placeholders of the form {name}, a letter followed by letters or digits, and either lists
 * them or removes them, both through one left-to-right scan.
 */
#include "i18n/placeholders.h"

namespace zuv::i18n {
namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the valid placeholder starting at text[i] ("{"), or 0.
size_t MatchAt(std::string_view text, size_t i) {
  // Returns the length with both braces: "{error}" gives 7, while "{}", "{1x}" and "{a b}" give 0.
  size_t j = i + 1;
  if (j >= text.size() || !IsLetter(text[j])) return 0;
  while (j < text.size() && (IsLetter(text[j]) || IsDigit(text[j]))) j++;
  if (j >= text.size() || text[j] != '}') return 0;
  return j - i + 1;
}

// Calls on(i, n) with n as the length of a placeholder at i, or 0 for a single ordinary byte. In
// "{{error}}" the first brace is ordinary, the match of length 7 starts at 1, and the last brace
// is ordinary again.
template <class F>
void Scan(std::string_view text, F&& on) {
  size_t i = 0;
  while (i < text.size()) {
    size_t n = text[i] == '{' ? MatchAt(text, i) : 0;
    on(i, n);
    i += n ? n : 1;
  }
}

}  // namespace

// The views include the braces and point into text, which must outlive them. Repeats are kept, in
// order of appearance.
std::vector<std::string_view> Placeholders(std::string_view text) {
  std::vector<std::string_view> out;
  Scan(text, [&](size_t i, size_t n) {
    if (n) out.push_back(text.substr(i, n));
  });
  return out;
}

// Braces left in the result belong to no valid placeholder, so searching it for "{" or "}" reveals
// stray ones.
std::string StripPlaceholders(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Scan(text, [&](size_t i, size_t n) {
    if (!n) out.push_back(text[i]);
  });
  return out;
}

}  // namespace zuv::i18n
