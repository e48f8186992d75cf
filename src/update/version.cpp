/*
 * Parses version texts and orders them, and decides which text counts as a development build. The
 * parts stay digit strings from parse through compareNumbers, so their length is not bound by an
 * integer type. "dev" passes through parse as an empty optional, which CompareVersions has to
 * handle before it looks at the parts.
 */
#include "update/version.h"

#include <re2/re2.h>

#include <vector>

#include "base/text.h"

namespace zuv::update {

namespace {

// The four groups are major, minor, patch and pre-release. Build metadata after "+" is matched but
// not captured, so "1.2.3+build.7" equals "1.2.3".
const RE2& versionPattern() {
  static const RE2 re(
      R"(^v?(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)");
  return re;
}

const RE2& developmentPattern() {
  static const RE2 re(R"(-[0-9]+-g[0-9a-f]+(?:-dirty)?$)");
  return re;
}

struct parsed {
  std::string major, minor, patch, pre;
};

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

std::vector<std::string_view> splitDots(std::string_view s) {
  std::vector<std::string_view> out;
  for (size_t start = 0;;) {
    size_t dot = s.find('.', start);
    out.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) return out;
    start = dot + 1;
  }
}

// Nothing for "dev"; an error for anything else that is not a version.
base::Result<std::optional<parsed>> parse(std::string_view v) {
  if (v == "dev") return std::optional<parsed>{};
  parsed p;
  if (!RE2::FullMatch(v, versionPattern(), &p.major, &p.minor, &p.patch, &p.pre))
    return base::Error::New("invalid version " + base::Quote(v));
  if (!p.pre.empty())
    for (auto id : splitDots(p.pre))
      if (allDigits(id) && id.size() > 1 && id[0] == '0')
        return base::Error::New("invalid version " + base::Quote(v));
  return std::optional<parsed>{std::move(p)};
}

// Digit strings without leading zeros: the longer is larger.
int compareNumbers(std::string_view a, std::string_view b) {
  // "10" beats "9" by length; at equal length, text order is number order.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int comparePre(std::string_view a, std::string_view b) {
  auto as = splitDots(a), bs = splitDots(b);
  for (size_t i = 0; i < as.size() && i < bs.size(); ++i) {
    const bool an = allDigits(as[i]), bn = allDigits(bs[i]);
    int c = 0;
    if (an && bn) {
      c = compareNumbers(as[i], bs[i]);
    } else if (an != bn) {
      // A numeric identifier sorts below one with letters: "2" comes before "alpha".
      c = an ? -1 : 1;
    } else {
      int r = as[i].compare(bs[i]);
      c = r < 0 ? -1 : r > 0 ? 1 : 0;
    }
    if (c) return c;
  }
  // All shared identifiers are equal, so the shorter list is older: "alpha" comes before
  // "alpha.1".
  if (as.size() == bs.size()) return 0;
  return as.size() < bs.size() ? -1 : 1;
}

}  // namespace

bool IsDevelopmentVersion(std::string_view v) {
  if (v == "dev" || v.ends_with("-dirty")) return true;
  // Must come before parse, which would accept "v1.2.3-4-gdeadbee" as a version with the
  // pre-release "4-gdeadbee".
  if (RE2::PartialMatch(v, developmentPattern())) return true;
  auto p = parse(v);
  return !p.ok();
}

std::string ResolveVersion(std::string_view linked, const std::optional<BuildInfo>& info) {
  if (linked != "dev") return std::string(linked);
  if (info && info->ModulePath == kModulePath && !info->Replaced && !IsDevelopmentVersion(info->Version))
    return info->Version;
  return "dev";
}

base::Result<int> CompareVersions(std::string_view a, std::string_view b) {
  auto pa = parse(a);
  if (!pa.ok()) return pa.error();
  auto pb = parse(b);
  if (!pb.ok()) return pb.error();
  if (!*pa || !*pb) {
    if (!*pa && !*pb) return 0;
    return !*pa ? -1 : 1;
  }
  const parsed &x = **pa, &y = **pb;
  for (auto [l, r] : {std::pair{&x.major, &y.major}, {&x.minor, &y.minor}, {&x.patch, &y.patch}})
    if (int c = compareNumbers(*l, *r)) return c;
  if (x.pre.empty() && y.pre.empty()) return 0;
  // A release is newer than its own pre-releases: "1.2.3-rc.1" comes before "1.2.3".
  if (x.pre.empty() != y.pre.empty()) return x.pre.empty() ? 1 : -1;
  return comparePre(x.pre, y.pre);
}

}  // namespace zuv::update
