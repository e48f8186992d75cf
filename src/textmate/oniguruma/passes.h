// Pieces shared by the translation passes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zuv::textmate::oniguruma {

struct OptionGroup {
  int64_t next = 0;
  bool scoped = false;  // ended by ":": the options hold until the group closes
  bool extended = false;
  bool recognised = false;
};
// An inline option group "(?imsx-imsx)" or "(?imsx-imsx:" at i.
OptionGroup inlineOptionGroup(std::u32string_view p, int64_t i, bool extended);
bool applyExtendedOption(bool extended, std::u32string_view letters);

struct Interval {
  std::u32string text;
  std::u32string min, max;
  int64_t next = 0;
  bool recognised = false;
};
Interval parseInterval(std::u32string_view p, int64_t i);
bool decimalGreater(std::u32string_view a, std::u32string_view b);

struct SubroutineCall {
  std::u32string text;  // the whole call, "\g<name>"
  int64_t next = 0;
  bool recognised = false;
  std::u32string_view Name() const { return std::u32string_view(text).substr(3, text.size() - 4); }
};
SubroutineCall subroutineCallAt(std::u32string_view p, int64_t i);

// The end of an extended-mode "#" comment starting at i: the next line feed or the end.
int64_t lineCommentEnd(std::u32string_view p, int64_t i);

}  // namespace zuv::textmate::oniguruma
