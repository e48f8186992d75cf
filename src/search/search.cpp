/*
 * Turns search options into rg's argument list, with the query last, behind "--". Both glob lists
 * go through one helper that differs only in the prefix it is given.
 */
#include "search/search.h"

#include <string_view>

namespace zuv::search {

namespace {

// Each comma-separated entry, trimmed of white space, empty ones skipped.
void appendGlobs(std::vector<std::string>& args, std::string_view list, std::string_view prefix) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view entry = list.substr(0, comma);
    // The last entry has to empty the list here: npos + 1 wraps to 0, so substr would return the
    // same list and the loop would not end.
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    size_t b = entry.find_first_not_of(kSpace);
    if (b == std::string_view::npos) continue;
    entry = entry.substr(b, entry.find_last_not_of(kSpace) - b + 1);
    args.emplace_back("--glob");
    args.push_back(std::string(prefix) + std::string(entry));
  }
}

}  // namespace

std::vector<std::string> BaseArgs(const Options& o, bool limit) {
  std::vector<std::string> args{"--json"};
  if (limit) {
    args.emplace_back("--max-count=100");
    args.emplace_back("--max-columns=1000");
  }
  args.emplace_back(o.CaseSensitive ? "--case-sensitive" : "--ignore-case");
  if (!o.UseRegex) args.emplace_back("--fixed-strings");
  appendGlobs(args, o.Include, "");
  // rg lets the last matching glob decide, so excludes follow includes and win over them.
  appendGlobs(args, o.Exclude, "!");
  args.emplace_back("--");
  args.push_back(o.Query);
  return args;
}

}  // namespace zuv::search
