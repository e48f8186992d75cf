/*
 * Runs Lua snippets against the bookmark, decoration and diagnostic modules and checks what
 * reaches the host. Annotating sets up a Plugin whose callbacks write the calls they get as text
 * into calls, and Eval loads the modules, runs optional setup code and returns the value of an
 * expression as text. The tests compare both. They cover the strict checks on decorations, the
 * defaults of the other two, and modules without a grant or without host callbacks.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "plugin/styles.h"

namespace zuv::plugin {
namespace {

// A plugin granted the three annotation permissions whose callbacks record what they get.
struct Annotating {
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  std::vector<std::string> calls;
  // Filled by SetBookmark and read by GetBookmark under the 0-based line, so a script can read
  // back what it set. SetAllBookmarks only records its call and leaves this map alone.
  std::map<int64_t, BookmarkItem> marks;
  Annotating(bool grant = true) {
    p->Name = "t";
    // The grant has to be in place before Eval, as a module is filled or left empty when it is
    // required.
    p->Granted.EditorBookmarks = p->Granted.EditorDecorations = p->Granted.EditorDiagnostics = grant;
    // The callbacks capture this, so an Annotating must stay where it was built: a copy would
    // share the plugin and still record into the first object.
    p->SetDecorations = [this](const std::string& path, const std::vector<DecorationItem>& items) {
      std::string s = "deco " + path;
      for (const auto& d : items)
        s += fmt::format(" [{} {} {} {} {} {} {}]", d.StartLine, d.StartCol, d.EndLine, d.EndCol, d.Text, d.Note,
                         NameByStyle(d.Style));
      calls.push_back(s);
    };
    p->ClearDecorations = [this](const std::string& path) { calls.push_back("clear deco " + path); };
    p->PublishDiagnostics = [this](const std::string& path, const std::vector<DiagnosticItem>& items) {
      std::string s = "diag " + path;
      for (const auto& d : items)
        s += fmt::format(" [{} {} {} {} sev {} {} {} {}]", d.StartLine, d.StartCol, d.EndLine, d.EndCol, d.Severity,
                         d.Style, d.Message, d.Source);
      calls.push_back(s);
    };
    p->ClearDiagnostics = [this](const std::string& path) { calls.push_back("clear diag " + path); };
    p->SetBookmark = [this](int64_t line, char32_t icon, int64_t style) {
      calls.push_back(fmt::format("mark {} {} {}", line, static_cast<uint32_t>(icon), style));
      marks[line] = {line, icon, style};
    };
    p->GetBookmark = [this](int64_t line) -> std::optional<BookmarkItem> {
      auto it = marks.find(line);
      if (it == marks.end()) return std::nullopt;
      return it->second;
    };
    p->SetAllBookmarks = [this](const std::vector<BookmarkItem>& items) {
      std::string s = "marks";
      for (const auto& b : items) s += fmt::format(" [{} {} {}]", b.Line, static_cast<uint32_t>(b.Icon), NameByStyle(b.Style));
      calls.push_back(s);
    };
  }
  std::string Eval(const std::string& expr, const std::string& setup = "") {
    return testing::EvalIn(
        *p,
        "marks = require('zuv.bookmarks'); deco = require('zuv.decorations'); diag = require('zuv.diagnostics')\n" +
            setup,
        expr);
  }
};

TEST(LuaAnnotations, DecorationsAreCheckedItemByItem) {
  struct Case {
    const char* items;
    const char* want;  // the host call, or the error
  };
  const Case cases[] = {
      {"{{line = 3}}", "deco a.txt [2 0 2 0 false  highlight]"},
      {"{{line = 4, note = 'n'}}", "deco a.txt [3 0 3 0 false n note]"},
      {"{{line = 2, end_line = 3, col = 5, end_col = 2}}", "deco a.txt [1 4 2 1 true  highlight_strong]"},
      {"{{line = math.huge}}", "deco a.txt [2147483646 0 2147483646 0 false  highlight]"},
      {"{}", "deco a.txt"},
      {"{{line = 4, note = 'n', col = 1}}", "item 1: a note takes only line and style, not col"},
      {"{{line = 1, note = 'n', style = 'reverse'}}", "item 1: a note can't use style reverse"},
      {"{{line = 1, note = '  '}}", "item 1: note must be text"},
      {"{{line = 2, end_line = 1}}", "item 1: end_line is before line"},
      {"{{line = 1}, {line = 2, col = 5, end_col = 5}}", "item 2: text range is empty"},
      {"{{line = 2, col = 5}}", "item 1: col and end_col go together"},
      {"{{line = 1.5}}", "item 1: line must be a whole number >= 1"},
      {"{{line = 0}}", "item 1: line must be a whole number >= 1"},
      {"{{line = '3'}}", "item 1: line must be a whole number >= 1"},
      {"{{line = 0/0}}", "item 1: line must be a whole number >= 1"},
      {"{{line = 1, style = 'nope'}}", "item 1: unknown style nope"},
      {"{{}}", "item 1: line is required"},
      {"{5}", "items must be tables"},
  };
  for (const auto& c : cases) {
    Annotating a;
    // select(2, ...) drops pcall's success flag. A successful set returns nothing, so the text is
    // empty; a failed one leaves just the error.
    std::string got = a.Eval("select(2, pcall(deco.set, 'a.txt', " + std::string(c.items) + "))");
    std::string want = c.want;
    // A want that starts with "deco" is an expected host call. None of the error texts in the
    // table starts that way.
    if (want.rfind("deco", 0) == 0) {
      EXPECT_EQ(got, "") << c.items;
      ASSERT_EQ(a.calls.size(), 1u) << c.items;
      EXPECT_EQ(a.calls[0], want);
    } else {
      EXPECT_EQ(got, "\"bad argument #2 to '?' (" + want + ")\"") << c.items;
      // Nothing may reach the host after an error, not even the valid first item in the case where
      // the second is bad.
      EXPECT_TRUE(a.calls.empty()) << c.items;
    }
  }
}

TEST(LuaAnnotations, DiagnosticsAndBookmarksTakeDefaults) {
  Annotating a;
  a.Eval("1", "diag.publish('a.txt', {{line = 10, message = 'm'}, 'skip', {line = -1e300, col = 1e300, severity = 'hint',"
         " style = 'danger', source = 's'}, {severity = 'fatal'}}); diag.clear(5); diag.clear('a.txt');"
         "deco.clear()");
  ASSERT_EQ(a.calls.size(), 4u);
  EXPECT_EQ(a.calls[0],
            "diag a.txt [9 0 9 1 sev 2 0 m ] [-9223372036854775808 9223372036854775806 -9223372036854775808 "
            "9223372036854775806 sev 4 61  s] [0 0 0 1 sev 2 0  ]");
  EXPECT_EQ(a.calls[1], "clear diag ");
  EXPECT_EQ(a.calls[2], "clear diag a.txt");
  EXPECT_EQ(a.calls[3], "clear deco ");

  Annotating b;
  EXPECT_EQ(b.Eval("marks.set(3, '', 'nope'), marks.get(3), marks.get(4)"), "nil {icon=\"\\000\",style=\"default\"} nil");
  EXPECT_EQ(b.calls[0], "mark 2 0 0");
  // Only the first character of 'ab' is kept, which is 97. The number 7 is read as the text "7",
  // character 55, and its missing line becomes 0.
  b.Eval("1", "marks.set_all({{line = 2, icon = 'ab', style = 'bookmark'}, 'x', {icon = 7}})");
  EXPECT_EQ(b.calls.back(), "marks [1 97 bookmark] [0 55 default]");
}

TEST(LuaAnnotations, ModulesAreEmptyWithoutTheirGrant) {
  Annotating a(false);
  EXPECT_EQ(a.Eval("next(marks), next(deco), next(diag)"), "nil nil nil");
  // Here the grants are present but callbacks are not, so the functions exist and do nothing.
  // GetAllBookmarks was never set, which gives the empty table, and deco.set adds no value to the
  // output.
  Annotating unwired;
  unwired.p->GetBookmark = nullptr;
  unwired.p->SetDecorations = nullptr;
  EXPECT_EQ(unwired.Eval("marks.get(1), marks.get_all(), deco.set('a', {{line = 1}})"), "nil {}");
}

}  // namespace
}  // namespace zuv::plugin
