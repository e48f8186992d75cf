/*
 * Turns an icon name into a glyph string or code point, using a fixed table and settings shared by
 * the whole process. Configure checks the requested overrides against the table, then swaps in the
 * variant and the accepted overrides under one mutex and raises a generation counter. Lookups go
 * through one helper that takes the same mutex, tries the override first and only then picks the
 * plain or Nerd Font column. A caller that caches a result compares the counter instead of asking
 * for the glyph again.
 */
#include "icons/icons.h"

#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

#include "base/text.h"
#include "textwidth/textwidth.h"

namespace zuv::icons {
namespace {

struct Glyphs {
  char32_t plain;
  char32_t nerd;
};

// Paired with kGlyphs by index: entry 0 here, "branch", takes {0x2387, 0xE702} there. Insert,
// remove or reorder in both arrays together.
constexpr std::array<std::string_view, 40> kNames = {
    "branch",       "commit",        "lock",          "pinned",        "chevron-right",
    "chevron-left", "chevron-down",  "chevron-up",    "submenu",       "arrow-left",
    "arrow-right",  "arrow-up",      "arrow-down",    "close",         "dirty",
    "more",         "add",           "remove",        "discard",       "replace",
    "replace-all",  "reload",        "ellipsis",      "function",      "class",
    "interface",    "module",        "field",         "constant",      "variable",
    "string",       "keyword",       "snippet",       "symbol",        "panel-explorer",
    "panel-search", "panel-changes", "panel-outline", "panel-plugins", "panel-apps",
};

constexpr std::array<Glyphs, 40> kGlyphs = {{
    {0x2387, 0xE702}, {0x25CF, 0xEAFC}, {0x26BF, 0xEA75}, {0x2666, 0xEBA0}, {0x203A, 0xEAB6},
    {0x2039, 0xEAB5}, {0x2304, 0xEAB4}, {0x2303, 0xEAB7}, {0x203A, 0xEAB6}, {0x2039, 0xEB6F},
    {0x203A, 0xEB70}, {0x2191, 0x2191}, {0x2193, 0x2193}, {0x2715, 0x2715}, {0x25CF, 0x25CF},
    {0x22EE, 0x22EE}, {0x002B, 0x002B}, {0x2212, 0x2212}, {0x2715, 0x2715}, {0x27F3, 0xEB3D},
    {0x27F3, 0xEB3C}, {0x21BB, 0x21BB}, {0x22EF, 0x22EF}, {0x0192, 0xEA8C}, {0x25C6, 0xEB5B},
    {0x25C7, 0xEB61}, {0x25A4, 0xEA8B}, {0x25AA, 0xEB5F}, {0x25CF, 0xEB5D}, {0x25CF, 0xEA88},
    {0x00A7, 0xEB8D}, {0x25A0, 0xEB62}, {0x25A0, 0xEB66}, {0x2022, 0xEB63}, {0x2302, 0xEAF0},
    {0x2315, 0xEA6D}, {0x2387, 0xEA68}, {0x0192, 0xEB86}, {0x29C9, 0xEAE6}, {0x23F5, 0xF003B},
}};

// Built on first use and not freed, so a lookup during static destruction still finds it. The keys
// are views of the literals in kNames, which last as long as the program.
const std::unordered_map<std::string_view, Glyphs>& Table() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, Glyphs>;
    for (size_t i = 0; i < kNames.size(); i++) t->emplace(kNames[i], kGlyphs[i]);
    return t;
  }();
  return *table;
}

struct State {
  std::string variant;
  std::unordered_map<std::string, std::string> overrides;
};

std::mutex g_mu;
std::atomic<uint64_t> g_generation{0};
State& Active() {
  static auto* s = new State;
  return *s;
}

std::string Utf8(char32_t r) {
  std::string s;
  base::AppendRune(s, static_cast<int32_t>(r));
  return s;
}

// True when s is exactly one code point no wider than one cell.
bool SingleWidthRune(std::string_view s) {
  if (s.empty()) return false;
  int len = 0;
  int32_t r = base::DecodeRune(s, 0, &len);
  // A decoded length short of the whole string means more text follows: "XX" uses 1 byte of 2 and
  // is refused.
  if (r < 0 || static_cast<size_t>(len) != s.size()) return false;
  return textwidth::Rune(static_cast<char32_t>(r)) <= 1;
}

}  // namespace

std::vector<std::string> Configure(std::string_view variant,
                                   const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> warnings;
  // Accepted overrides gather here outside the lock, so readers wait only for the swap below. The
  // input map is sorted, so warnings come out in name order.
  std::unordered_map<std::string, std::string> kept;
  for (const auto& [name, value] : overrides) {
    if (!Table().count(name)) {
      warnings.push_back("unknown icon " + base::Quote(name) + " in appearance.overrides");
    } else if (!SingleWidthRune(value)) {
      warnings.push_back("icon override " + base::Quote(name) + " must be one single-width character, got " +
                         base::Quote(value));
    } else {
      kept.emplace(name, value);
    }
  }
  std::lock_guard lock(g_mu);
  Active().variant = std::string(variant);
  Active().overrides = std::move(kept);
  // Raised once the new state is in place and while the lock is still held: a reader that sees the
  // new number and then asks for a glyph gets the new settings.
  g_generation.fetch_add(1, std::memory_order_release);
  return warnings;
}

namespace {

// variant null: the active one.
std::string glyph(Name name, const std::string_view* variant) {
  auto it = Table().find(name);
  if (it == Table().end()) return {};
  std::lock_guard lock(g_mu);
  const State& s = Active();
  if (auto o = s.overrides.find(std::string(name)); o != s.overrides.end()) return o->second;
  // Asks IsNerd about the state already in hand; ActiveIsNerd would lock g_mu a second time, and
  // std::mutex is not recursive.
  bool nerd = variant ? IsNerd(*variant) : IsNerd(s.variant);
  return Utf8(nerd ? it->second.nerd : it->second.plain);
}

char32_t firstRune(const std::string& g) {
  if (g.empty()) return 0;
  int len = 0;
  int32_t r = base::DecodeRune(g, 0, &len);
  return r < 0 ? 0xFFFD : static_cast<char32_t>(r);
}

}  // namespace

std::string Get(Name name) { return glyph(name, nullptr); }
char32_t Rune(Name name) { return firstRune(glyph(name, nullptr)); }
// A non-null pointer marks an explicit variant, so an empty one selects plain glyphs and does not
// fall back to the active variant.
std::string Get(Name name, std::string_view variant) { return glyph(name, &variant); }
char32_t Rune(Name name, std::string_view variant) { return firstRune(glyph(name, &variant)); }

uint64_t Generation() { return g_generation.load(std::memory_order_acquire); }

bool IsNerd(std::string_view variant) { return variant == kNerdFont; }

bool ActiveIsNerd() {
  std::lock_guard lock(g_mu);
  return IsNerd(Active().variant);
}

std::vector<Name> Names() { return {kNames.begin(), kNames.end()}; }

}  // namespace zuv::icons
