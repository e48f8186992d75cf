/*
 * Checks zuv.text through Lua, comparing the printed results of width, truncate and wrap with
 * fixed text. The normal cases go through ExpectCases, which uses a new plugin for each
 * expression, while the error cases catch the raised message with pcall.
 */
#include "plugin/lua_text.h"

#include <gtest/gtest.h>

#include "plugin/lua_testutil.h"

namespace zuv::plugin {
namespace {

using testing::Case;
using testing::Eval;
using testing::ExpectCases;

TEST(LuaText, WidthTruncateWrap) {
  // The doubled backslash in the wrap rows reaches Lua as \n, which Lua turns into a newline. The
  // edges covered include a tail that fills the whole width, a rune wider than the line, and
  // 1e300, which is clamped to the largest int.
  const Case cases[] = {
      {"text.width('abc')", "3"},
      {"text.width('日本')", "4"},
      {"text.width('')", "0"},
      {"text.truncate('hello', 3, '~')", R"("he~")"},
      {"text.truncate('hello', 10)", R"("hello")"},
      {"text.truncate('hello', 0, '~')", R"("")"},
      {"text.truncate('hello', 3, '...')", R"("...")"},
      {"text.wrap('the quick brown fox', 10)", R"({1="the quick",2="brown fox"})"},
      {"text.wrap('aaaaaaaaaaaa', 5)", R"({1="aaaaa",2="aaaaa",3="aa"})"},
      {"text.wrap('a\\n\\nb', 5)", R"({1="a",2="",3="b"})"},
      {"text.wrap('a\\n', 5)", R"({1="a",2=""})"},
      {"text.wrap('ab cd', 2)", R"({1="ab",2="cd"})"},
      {"text.wrap('日', 1)", R"({1="日"})"},
      {"text.wrap('日本', 1)", R"({1="日",2="本"})"},
      {"text.wrap('a  b   ', 1)", R"({1="a",2="b"})"},
      {"text.wrap('', 3)", R"({1=""})"},
      {"text.wrap('ab', 1e300)", R"({1="ab"})"},
  };
  ExpectCases(cases);
}

TEST(LuaText, WidthArgumentErrors) {
  auto wrap0 = Eval("pcall(text.wrap, 'x', 0)");
  // The values pcall returns are printed with a space between them, so a caught error starts with
  // "false ".
  EXPECT_EQ(wrap0.rfind("false ", 0), 0u) << wrap0;
  EXPECT_NE(wrap0.find("width must be at least 1"), std::string::npos) << wrap0;
  // The message must name the argument by its position in the Lua call, and the width is the
  // second one.
  EXPECT_NE(wrap0.find("#2"), std::string::npos) << wrap0;
  auto trunc = Eval("pcall(text.truncate, 'x', -1)");
  EXPECT_NE(trunc.find("width must not be negative"), std::string::npos) << trunc;
  EXPECT_NE(Eval("pcall(text.wrap, 'x', 'wide')").find("number expected"), std::string::npos);
}

}  // namespace
}  // namespace zuv::plugin
