#include "ui/surface/tables.h"

#include <re2/re2.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zuv::ui {
namespace {

// Compiled on first use; a pattern that does not compile is a programming error.
const re2::RE2& compileOrDie(std::string_view text) {
  auto* re = new re2::RE2(text);  // lives for the whole program
  if (!re->ok()) {
    std::fprintf(stderr, "zuv: internal pattern does not compile: %s\n", re->error().c_str());
    std::abort();
  }
  return *re;
}

}  // namespace

const re2::RE2& urlPattern() {
  static const re2::RE2& re = compileOrDie(R"re(https?://[^\s)>\]'"`]+)re");
  return re;
}

const re2::RE2& filePositionPattern() {
  static const re2::RE2& re = compileOrDie(R"re((?:^|[\s(])((?:[A-Za-z]:[\\/])?[^\s:*?"<>|]+):(\d+)(?::(\d+))?)re");
  return re;
}

}  // namespace zuv::ui
