#include "term/screen_text.h"

#include <array>

#include "base/text.h"
#include "textwidth/textwidth.h"
#include "tui/style.h"

namespace zuv::term {
namespace {

// The one-character strings of ASCII, so the common cell draws without building text.
constexpr std::array<char, 128> kAscii = [] {
  std::array<char, 128> a{};
  for (int i = 0; i < 128; ++i) a[i] = static_cast<char>(i);
  return a;
}();

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// A dotted circle, narrow in every East Asian setting.
constexpr std::string_view kStandIn = "\xE2\x97\x8C";
constexpr std::string_view kZwj = "\xE2\x80\x8D";

}  // namespace

ScreenText::ScreenText(const Cell& c) {
  if (!c.Text.empty()) {
    text_ = c.Text.view();
  } else if (c.Ch < 128) {
    text_ = c.Ch == 0 ? std::string_view(" ") : std::string_view(&kAscii[c.Ch], 1);
    if (c.Ch != 0 && (c.Ch < 0x20 || c.Ch == 0x7F)) text_ = kReplacement;
    return;
  } else {
    // At most four bytes: held in the string itself, no allocation.
    base::AppendRune(owned_, static_cast<int32_t>(c.Ch));
    text_ = owned_;
  }
  Check();
}

void ScreenText::Check() {
  if (!tui::SafeTerminalText(text_)) {
    text_ = kReplacement;
    return;
  }
  int len = 1;
  const auto first = static_cast<char32_t>(base::DecodeRune(text_, 0, &len));
  const bool standIn = textwidth::NoCellOfItsOwn(first);
  if (!standIn && static_cast<size_t>(len) == text_.size()) return;
  // The screen draws the first grapheme cluster alone; what it ends in decides whether
  // the next cell's character joins it.
  text_ = text_.substr(0, textwidth::NextClusterEnd(text_, 0));
  if (standIn && !textwidth::ShowsOnABase(first)) {
    text_ = kStandIn;
    return;
  }
  // What follows the first code point stays when it joins it on screen (only marks on a
  // stand-in) or takes a column of its own.
  auto keep = [standIn](char32_t r) {
    if (standIn) return textwidth::ShowsOnABase(r);
    return textwidth::JoinsCluster(r) || !textwidth::NoCellOfItsOwn(r);
  };
  size_t i = static_cast<size_t>(len);
  while (i < text_.size()) {
    int n = 1;
    if (!keep(static_cast<char32_t>(base::DecodeRune(text_, i, &n)))) break;
    i += static_cast<size_t>(n);
  }
  const bool endsJoined = text_.ends_with(kZwj);
  if (!standIn && i == text_.size() && !endsJoined) return;
  std::string out;
  if (standIn) out = kStandIn;
  out.append(text_.substr(0, i));
  while (i < text_.size()) {
    int n = 1;
    const auto r = static_cast<char32_t>(base::DecodeRune(text_, i, &n));
    if (keep(r)) out.append(text_.substr(i, static_cast<size_t>(n)));
    i += static_cast<size_t>(n);
  }
  while (out.ends_with(kZwj)) out.resize(out.size() - kZwj.size());
  owned_ = std::move(out);
  text_ = owned_;
}

int ScreenText::Width() const { return text_.size() == 1 ? 1 : textwidth::ClusterWidth(text_); }

bool DrawsWideSlow(const Cell& c) {
  // A cluster on a narrow base is narrow whatever follows it (and so is the replacement
  // character outside East Asian width): no need to read all of a long cluster, nor to
  // build the text of a single character.
  if (!textwidth::EastAsian()) {
    int32_t first = static_cast<int32_t>(c.Ch);
    if (!c.Text.empty()) {
      int len = 1;
      first = base::DecodeRune(c.Text.view(), 0, &len);
    }
    if (first < 0 || first > 0x10FFFF || (first >= 0xD800 && first <= 0xDFFF) ||
        textwidth::Rune(static_cast<char32_t>(first)) == 1)
      return false;
  }
  return ScreenText(c).Width() == 2;
}

}  // namespace zuv::term
