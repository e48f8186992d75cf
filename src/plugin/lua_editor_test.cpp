/*
 * Runs Lua expressions against a plugin whose host editor is a recorder, and compares both the
 * printed result and the calls that reached the host. One fixture sets up the grants and the host
 * before the first script runs, since the module looks at the grants when it is built. The tables
 * and cases cover the shift between one-based and zero-based positions, extreme numbers, missing
 * grants or host, and the clean-up of what a menu provider returns.
 */
#include <gtest/gtest.h>

#include <fmt/ranges.h>
#include <lua.hpp>

#include "plugin/lua_testutil.h"
#include "plugin/plugin.h"
#include "plugin/testing_editor_test.h"

namespace zuv::plugin {
namespace {

// Each instance has its own plugin and recorder. With host set to false the recorder exists but is
// not attached to the plugin.
struct EditorPlugin {
  std::shared_ptr<Plugin> p = std::make_shared<Plugin>();
  std::shared_ptr<testing::RecordingEditor> e = std::make_shared<testing::RecordingEditor>();
  explicit EditorPlugin(bool read = true, bool write = true, bool host = true) {
    p->Name = "t";
    p->Granted.EditorRead = read;
    p->Granted.EditorWrite = write;
    if (host) p->Editor = e;
  }
  // `ed` is bound before the setup text runs, so both the setup and the expression can use it.
  std::string Eval(const std::string& expr, const std::string& setup = "") {
    return testing::EvalIn(*p, "ed = require('zuv.editor')\n" + setup, expr);
  }
  // Joins the recorded calls in order, for example "ScrollTo -6|ScrollBy -2".
  std::string Calls() { return fmt::format("{}", fmt::join(e->calls, "|")); }
};

TEST(LuaEditor, PositionsCountFromOneInLua) {
  struct Case {
    const char* expr;
    const char* out;
    // The expected host calls, in the host's zero-based numbers; empty means that nothing was
    // recorded, as for the cursor and viewport getters.
    const char* calls;
  };
  // The extreme rows pin the conversion: NaN becomes 0 and then -1, 1e300 stops at the largest
  // int64_t and loses one, and -1e300 stays at the smallest without wrapping round.
  const Case cases[] = {
      {"ed.get_line(2.9)", "\"two\"", "GetLine 1"},
      {"ed.get_line(0/0)", "\"\"", "GetLine -1"},
      {"ed.cursor()", "{col=3,line=2}", ""},
      {"ed.get_cursors()", "{1={col=3,line=2},2={col=1,line=1}}", ""},
      {"ed.viewport()", "{bottom_line=3,height=20,top_line=1}", ""},
      {"ed.selection()", "{active=false,end_col=1,end_line=1,start_col=1,start_line=1}", ""},
      {"ed.line_count(), ed.file_path(), ed.file_name(), ed.language()", "3 \"/d/f.txt\" \"f.txt\" \"go\"", ""},
      {"ed.buffer_text()", "\"one\\\ntwo\\\nthree\"", ""},
      {"ed.set_cursor(1, 1)", "", "SetCursor 0 0"},
      {"ed.set_cursor(1e300, -1e300)", "", "SetCursor 9223372036854775806 -9223372036854775808"},
      {"ed.insert(1, 2, 'x')", "", "Insert 0 1 x"},
      {"ed.replace(3, 1, 1, 1, 'x')", "", "Replace 2 0 0 0 x"},
      {"ed.set_selection(2, 3, 1, 1)", "", "SetSelection 1 2 0 0"},
      {"ed.scroll_to(-5); ed.scroll_by(-2)", "", "ScrollTo -6|ScrollBy -2"},
      {"ed.set_search('(', true); ed.set_search('x')", "", "SetSearch ( true|SetSearch x false"},
      {"ed.begin_undo_group(); ed.end_undo_group()", "", "BeginUndoGroup|EndUndoGroup"},
      {"ed.go_to_diff_hunk(2^53)", "nil \"the active tab is not a diff\"", "GoToDiffHunk 9007199254740992"},
      {"ed.diff()", "nil", ""},
  };
  for (const auto& c : cases) {
    // A new fixture for each row, so calls recorded by one row cannot show up in the next.
    EditorPlugin t;
    // Cases without a result are statements.
    bool statements = std::string(c.out).empty();
    // A statement cannot stand where an expression is expected, so it runs as setup and the
    // expression is a plain nil.
    std::string got = statements ? t.Eval("nil", c.expr) : t.Eval(c.expr);
    if (!statements) {
      EXPECT_EQ(got, c.out) << c.expr;
    }
    EXPECT_EQ(t.Calls(), c.calls) << c.expr;
  }
}

TEST(LuaEditor, DiffHunksAndTheirErrors) {
  EditorPlugin t;
  t.e->hunks = std::vector<DiffHunkTarget>{{"a.go", "modified"}, {"b.go", "added"}, {"c.go", "deleted"}};
  // Comes back as current_hunk=2, which shows that this number is not shifted.
  t.e->hunkAt = 2;
  EXPECT_EQ(t.Eval("ed.diff()"),
            "{current_hunk=2,hunks={1={file_path=\"a.go\",kind=\"modified\"},2={file_path=\"b.go\",kind=\"added\"},"
            "3={file_path=\"c.go\",kind=\"deleted\"}}}");
  EXPECT_EQ(t.Eval("ed.go_to_diff_hunk(0)"), "nil \"hunk 0 out of range (1-3)\"");
  EXPECT_EQ(t.Eval("ed.go_to_diff_hunk(3)"), "true");
  EditorPlugin empty;
  // An empty list is still a diff: the result is a table and not the nil that a missing list
  // gives.
  empty.e->hunks = std::vector<DiffHunkTarget>{};
  EXPECT_EQ(empty.Eval("ed.diff()"), "{current_hunk=0,hunks={}}");
}

TEST(LuaEditor, GrantsDecideWhichFunctionsExist) {
  EditorPlugin writeOnly(false, true);
  EXPECT_EQ(writeOnly.Eval("ed.cursor, type(ed.set_cursor)"), "nil \"function\"");
  EditorPlugin readOnly(true, false);
  // A function without its grant is absent from the table, so the script fails on calling nil and
  // not with a message about permissions.
  EXPECT_EQ(readOnly.Eval("pcall(ed.insert, 1, 1, 'x')"), "false \"attempt to call a nil value\"");
  EXPECT_EQ(readOnly.Calls(), "");
  EditorPlugin noHost(true, true, false);
  // Three expressions but two printed values: scroll_to returns nothing, and as the last in the
  // list it adds nothing.
  EXPECT_EQ(noHost.Eval("ed.line_count(), ed.diff(), ed.scroll_to(1)"), "0 nil");
  EXPECT_EQ(noHost.Eval("ed.cursor()"), "nil \"editor API not available\"");
  EXPECT_EQ(noHost.Eval("ed.insert()"), "nil \"editor API not available\"");  // arguments unread
}

TEST(LuaEditor, BytesAndColumns) {
  EditorPlugin t;
  // "a" then a two-byte character.
  EXPECT_EQ(t.Eval("ed.byte_to_col('a\\195\\169', 2), ed.byte_to_col('a\\195\\169', 3), "
                   "ed.byte_to_col('a\\195\\169', 0), ed.byte_to_col('a\\195\\169', 99), ed.byte_to_col('abc', 1e300), "
                   "ed.byte_to_col('abc', 0/0)"),
            "2 3 1 3 4 1");
  // Column 3 lies past the two characters, so the answer is the byte after the three-byte string,
  // 4. Column 0 is treated as 1.
  EXPECT_EQ(t.Eval("ed.col_to_byte('a\\195\\169', 2), ed.col_to_byte('a\\195\\169', 3), "
                   "ed.col_to_byte('a\\195\\169', 0), ed.col_to_byte('', 1)"),
            "2 4 1 1");
}

TEST(LuaEditor, ContextMenuEntriesFromTheProvider) {
  EditorPlugin t;
  std::vector<std::string> logs;
  t.p->Log = [&](std::string_view, std::string_view m) { logs.emplace_back(m); };
  // The first provider returns no entries, so the checks below pass only if the second
  // registration replaced it.
  ASSERT_EQ(t.Eval("1", R"(
ed.register_context_menu(function() return {} end)
ed.register_context_menu(function(line, col, word)
  seen = line .. ":" .. col .. ":" .. word
  return {{label = "A", on_select = function() chosen = true end}, {separator = 1, label = "S"}, {label = ""},
          "str", {label = 42, on_select = 5}}
end))"),
            "1");
  auto entries = t.p->EditorContextMenuItems(3, 4, "hello");
  EXPECT_EQ(testing::GlobalText(*t.p, "seen"), "3:4:hello");
  // Five items come back and three remain: the empty label and the bare string are dropped.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].Label, "A");
  EXPECT_TRUE(entries[0].OnSelect);
  EXPECT_TRUE(entries[1].Separator);
  EXPECT_EQ(entries[2].Label, "42");
  // The number 5 is no function, so this entry stays without an action.
  EXPECT_FALSE(entries[2].OnSelect);
  entries[0].OnSelect();
  EXPECT_EQ(testing::GlobalText(*t.p, "chosen"), "true");

  // Both providers yield an empty menu, but only the one that raises an error is logged.
  for (const char* bad : {"function() error('no') end", "function() return 5 end"}) {
    EditorPlugin b;
    b.p->Log = [&](std::string_view, std::string_view m) { logs.emplace_back(m); };
    ASSERT_EQ(b.Eval("1", std::string("ed.register_context_menu(") + bad + ")"), "1");
    EXPECT_TRUE(b.p->EditorContextMenuItems(1, 1, "w").empty()) << bad;
  }
  // The log is shared by the whole test, so one line also proves that the good provider above
  // logged nothing.
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_EQ(logs[0].rfind("context menu: ", 0), 0u) << logs[0];
}

}  // namespace
}  // namespace zuv::plugin
