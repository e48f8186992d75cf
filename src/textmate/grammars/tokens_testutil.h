// Test helper: a line's tokens as text, one "start-end: scopes" line each.
#pragma once

#include <string>

#include "textmate/tokenizer.h"

namespace zuv::textmate::grammars::testing {

inline std::string TokensText(const LineResult& r) {
  std::string s;
  for (const auto& t : r.Tokens) {
    s += std::to_string(t.Start) + "-" + std::to_string(t.End) + ":";
    for (const auto& sc : *t.Scopes) s += " " + sc;
    s += "\n";
  }
  return s;
}

}  // namespace zuv::textmate::grammars::testing
