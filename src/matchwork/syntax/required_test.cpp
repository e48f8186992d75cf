#include "matchwork/syntax/required.h"

#include <gtest/gtest.h>

#include <memory>

namespace zuv::matchwork::syntax {
namespace {

std::vector<int32_t> V(std::u32string_view s) { return {s.begin(), s.end()}; }

std::shared_ptr<RequiredRunes> Literal(std::u32string_view s) {
  auto r = std::make_shared<RequiredRunes>();
  r->literal.assign(s.begin(), s.end());
  return r;
}

std::shared_ptr<RequiredRunes> Runes(std::u32string_view s) {
  auto r = std::make_shared<RequiredRunes>();
  for (char32_t c : s) {
    if (c < 128) {
      r->ascii[c >> 6] |= uint64_t{1} << (c & 63);
    } else {
      r->other.push_back(static_cast<int32_t>(c));
    }
  }
  return r;
}

TEST(RequiredTest, LastIndex) {
  struct Case {
    std::shared_ptr<RequiredRunes> req;
    std::u32string text;
    int from;
    int want;
  };
  const Case cases[] = {
      {Literal(U"abc"), U"abcd---abce", 0, 7},
      {Literal(U"abc"), U"abcd---abce", 8, -1},
      {Literal(U"abc"), U"ab", 0, -1},  // shorter than the literal
      {Runes(U"xy"), U"x--y--", 0, 3},
      {Runes(U"xy"), U"x--y--", 4, -1},
      {Runes(U"é"), U"é-e", 0, 0},
      {Runes(U"a"), U"", 0, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(c.req->LastIndex(V(c.text), c.from), c.want);
}

TEST(RequiredTest, BranchTree) {
  // baz and one of foo, bar.
  auto oneOf = std::make_shared<RequiredBranches>();
  oneOf->any = true;
  for (auto lit : {U"foo", U"bar"}) {
    auto leaf = std::make_shared<RequiredBranches>();
    leaf->content = Literal(lit);
    oneOf->children.push_back(leaf);
  }
  auto baz = std::make_shared<RequiredBranches>();
  baz->content = Literal(U"baz");
  RequiredBranches all;
  all.children = {oneOf, baz};
  EXPECT_EQ(all.LastIndex(V(U"foo bar baz"), 0), 4);  // later of foo/bar, smaller than baz
  EXPECT_EQ(all.LastIndex(V(U"baz foo"), 0), 0);
  EXPECT_EQ(all.LastIndex(V(U"foo bar"), 0), -1);  // no baz
  EXPECT_EQ(all.LastIndex(V(U"baz"), 0), -1);      // neither foo nor bar
}

}  // namespace
}  // namespace zuv::matchwork::syntax
