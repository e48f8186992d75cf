// HTML is not interpreted: it is reduced to the text a reader would see.
#include <re2/re2.h>

#include <functional>

#include "markdown/internal.h"

namespace zuv::markdown {

RE2::Options byteRegexOptions() {
  RE2::Options o;
  o.set_encoding(RE2::Options::EncodingLatin1);
  o.set_log_errors(false);
  return o;
}

namespace {

// The lazy match ends at the first "-->", and (?s) lets it run over line feeds. An opener with no
// "-->" after it does not match and stays in the text.
const RE2& comment() {
  static const RE2 re("(?s)<!--.*?-->", byteRegexOptions());
  return re;
}
const RE2& lineBreak() {
  static const RE2 re("(?i)<br\\s*/?>", byteRegexOptions());
  return re;
}
const RE2& image() {
  // Quoted values are consumed whole, so a ">" inside one does not end the tag: <img alt="a>b"> is
  // a single match.
  static const RE2 re("(?i)<img\\b(?:[^>\"']|\"[^\"]*\"|'[^']*')*>", byteRegexOptions());
  return re;
}
const RE2& altAttribute() {
  // The name must come first or follow white space, so data-alt="x" is passed over. Group 1 holds
  // a double-quoted value, group 2 a single-quoted one.
  static const RE2 re("(?i)(?:^|\\s)alt\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')", byteRegexOptions());
  return re;
}
const RE2& anyTag() {
  // A letter must follow "<" or "</", so "a < b" and "<3" remain text.
  static const RE2 re("</?[A-Za-z][A-Za-z0-9-]*(?:\\s(?:[^>\"']|\"[^\"]*\"|'[^']*')*)?/?>", byteRegexOptions());
  return re;
}
const RE2& detailsOrSummary() {
  static const RE2 re("(?i)^</?(details|summary)\\b", byteRegexOptions());
  return re;
}

// Replaces every match of re by what repl makes of it.
std::string replaceAll(std::string_view text, const RE2& re,
                       const std::function<std::string(std::string_view)>& repl) {
  std::string out;
  re2::StringPiece in(text.data(), text.size());
  re2::StringPiece m;
  size_t pos = 0;
  while (pos < text.size() && re.Match(in, pos, in.size(), RE2::UNANCHORED, &m, 1)) {
    const size_t b = static_cast<size_t>(m.data() - in.data());
    out.append(text.substr(pos, b - pos));
    out += repl(std::string_view(m.data(), m.size()));
    // Every pattern here matches at least one byte.
    pos = b + std::max<size_t>(m.size(), 1);
    if (m.empty()) out += text[b];
  }
  if (pos < text.size()) out.append(text.substr(pos));
  return out;
}

// Whether the first match of re in raw is all of raw.
bool firstMatchIsAll(const RE2& re, std::string_view raw) {
  // For "<br><br>" the first match covers 4 of 8 bytes, so the answer is false.
  re2::StringPiece in(raw.data(), raw.size());
  re2::StringPiece m;
  if (!re.Match(in, 0, in.size(), RE2::UNANCHORED, &m, 1)) return false;
  return m.data() == in.data() && m.size() == in.size();
}

}  // namespace

std::string rawImageAlt(std::string_view tag) {
  re2::StringPiece in(tag.data(), tag.size());
  re2::StringPiece m[3];
  if (!altAttribute().Match(in, 0, in.size(), RE2::UNANCHORED, m, 3)) return {};
  // A group that took no part has null data, while alt="" gives a non-null group of size 0 and
  // returns here.
  if (m[1].data()) return std::string(m[1].data(), m[1].size());
  if (m[2].data()) return std::string(m[2].data(), m[2].size());
  return {};
}

std::string stripTag(std::string_view tag) {
  re2::StringPiece in(tag.data(), tag.size());
  if (RE2::PartialMatch(in, detailsOrSummary())) return std::string(tag);
  return {};
}

bool isLineBreakTag(std::string_view raw) { return firstMatchIsAll(lineBreak(), raw); }
bool isImageTag(std::string_view raw) { return firstMatchIsAll(image(), raw); }

std::string stripHTML(std::string_view text) {
  // The order matters. Comments go first, with the tags inside them. Breaks and images must come
  // before anyTag, which matches them too and would delete them. References are decoded last, so
  // "&lt;b&gt;" ends as the visible text "<b>" and is not removed as a tag.
  std::string s = replaceAll(text, comment(), [](std::string_view) { return std::string(); });
  s = replaceAll(s, lineBreak(), [](std::string_view) { return std::string("\n"); });
  s = replaceAll(s, image(), [](std::string_view t) { return rawImageAlt(t); });
  s = replaceAll(s, anyTag(), [](std::string_view t) { return stripTag(t); });
  return decodeReferences(s);
}

}  // namespace zuv::markdown
