/*
 * Runs short Lua render functions through a PanelHarness and compares the widget descriptions they
 * declare with expected values. One table covers how option fields are read and converted, another
 * the arguments that raise and end a render. The remaining tests cover a container whose function
 * fails and the callbacks stored in the descriptions, which are called after the render as the
 * host would call them. Each case builds its own harness, so key counts and Lua globals don't
 * carry over.
 */
#include "plugin/panels/panel_decl.h"

#include <gtest/gtest.h>

#include <functional>

#include "plugin/lua_testutil.h"
#include "plugin/panels/panel_testutil.h"

namespace zuv::plugin {
namespace {

using testing::PanelHarness;

// One row: Lua statements placed inside a render function, and a check of what they declared.
struct ReaderCase {
  const char* body;  // the render function's body; p is the panel
  // Gets the top-level descriptions in declaration order, so ds[1] is the second widget the body
  // declares.
  std::function<void(const std::vector<WidgetDesc>&)> check;
};

// In these rows a field of the wrong type falls back to a default instead of raising, and
// fractions are cut toward zero.
TEST(PanelDecl, ReadersFollowTheirRules) {
  const ReaderCase cases[] = {
      {"p:tree({}) p:list({})",
       [](auto& ds) {
         // The default indent depends on the kind: the same empty table gives 2 for a tree and 0
         // for a list.
         EXPECT_EQ(ds[0].Indent, 2);
         EXPECT_EQ(ds[1].Indent, 0);
       }},
      {"p:tree({indent = 4.9, select_on_click = 1, truncate_left = true, active = 5, inset = '3'})",
       [](auto& ds) {
         EXPECT_EQ(ds[0].Indent, 4);
         EXPECT_FALSE(ds[0].SelectOnClick);  // only the boolean true counts
         EXPECT_TRUE(ds[0].TruncateLeft);
         EXPECT_EQ(ds[0].ActiveID, "");  // only a string counts
         EXPECT_EQ(ds[0].Inset, 0);      // only a number counts
       }},
      {"p:button({disabled = 0, style = 'muted'}) p:button({style = 'MUTED'}) p:button({style = 7}) "
       "p:button({}) p:button({style = 'link'})",
       [](auto& ds) {
         EXPECT_TRUE(ds[0].Disabled);  // 0 is true in Lua
         EXPECT_EQ(ds[0].Variant, 4);
         // Names match by case, so 'MUTED' is unknown and falls back to 1, as do the number 7 and
         // a missing style.
         EXPECT_EQ(ds[1].Variant, 1);
         EXPECT_EQ(ds[2].Variant, 1);
         EXPECT_EQ(ds[3].Variant, 1);
         // 0 is the value of a known name here, not a sign that no style was given.
         EXPECT_EQ(ds[4].Variant, 0);
       }},
      {"p:input({multiline = true, wrap = false, min_rows = 5000, max_rows = -3, value = 42})",
       [](auto& ds) {
         // The script passes wrap = false together with multiline = true, and wrapping is still
         // on.
         EXPECT_TRUE(ds[0].Wrap);
         // Row counts are held between 0 and 1000: 5000 comes down to 1000 and -3 goes up to 0.
         EXPECT_EQ(ds[0].MinRows, 1000);
         EXPECT_EQ(ds[0].MaxRows, 0);
         EXPECT_EQ(ds[0].InputValue, "42");
       }},
      {"p:input({value = true, min_rows = 0/0})",
       [](auto& ds) {
         // A number is taken as text, but a boolean leaves the value unset, which is distinct from
         // an empty string.
         EXPECT_FALSE(ds[0].InputValue.has_value());
         // 0/0 is NaN, which has no integer value; it reads as 0.
         EXPECT_EQ(ds[0].MinRows, 0);
       }},
      {"p:tree({key_commands = {d = 'delete', dd = 'x', e = '', ['é'] = 'acc', 'one'}})",
       [](auto& ds) {
         // 'one' sits at array index 1, so its key becomes the character '1'. 'dd' and 'é', both
         // two bytes in UTF-8, are left out, and so is 'e' with its empty command.
         EXPECT_EQ(ds[0].KeyCommands, (std::map<char32_t, std::string>{{U'1', "one"}, {U'd', "delete"}}));
       }},
      {"p:table({rows = {{'a', nil, 'c'}, 'skip', {'s', 1, true}}, selected = 3.7, "
       "columns = {{label = 'A', width = 12.9, min_width = -2.5, actions = {{command = 'x'}, {label = 5}, "
       "{label = true, command = 'y'}, {command = 'm', menu = {{label = 'e'}}}}}, {width = 1}, 'skip'}, "
       "row_styles = {'danger', nil, 'nope', 'muted'}})",
       [](auto& ds) {
         auto& d = ds[0];
         ASSERT_EQ(d.Rows.size(), 2u);
         // A nil cell closes up instead of leaving a gap, so 'c' becomes the second cell.
         EXPECT_EQ(d.Rows[0], (std::vector<std::string>{"a", "c"}));
         EXPECT_EQ(d.Rows[1], (std::vector<std::string>{"s", "1", "true"}));
         EXPECT_EQ(d.Selected, 3);
         ASSERT_EQ(d.Columns.size(), 2u);
         EXPECT_EQ(d.Columns[0].Width, 12);
         // Cut toward zero, and a negative width is kept here, while a negative max_rows becomes
         // 0.
         EXPECT_EQ(d.Columns[0].MinWidth, -2);
         // A column without a label is kept with the text "nil"; only the entry that is not a
         // table is dropped.
         EXPECT_EQ(d.Columns[1].Label, "nil");
         // Two of four actions remain. A missing or boolean label drops an action, but one with a
         // menu stays without a label, and a numeric label becomes text.
         ASSERT_EQ(d.Columns[0].Actions.size(), 2u);
         EXPECT_EQ(d.Columns[0].Actions[0].Label, "5");
         EXPECT_TRUE(d.Columns[0].Actions[1].Menu);
         EXPECT_EQ(d.Columns[0].Actions[1].Entries.size(), 1u);
         // Unlike cells, row styles keep their positions: the nil and the unknown name both give
         // 0, so 'muted' stays fourth.
         EXPECT_EQ(d.RowStyles, (std::vector<term::Style>{61, 0, 0, 58}));
       }},
      {"p:title({menu = {{label = 'on', command = 'c', checked = false}, {label = 'plain'}, 'x', "
       "{separator = 0}}})",
       [](auto& ds) {
         auto& e = ds[0].Entries;
         ASSERT_EQ(e.size(), 3u);
         // Checked has three states: false is an unticked entry, unset an entry with no tick at
         // all.
         EXPECT_EQ(e[0].Checked, std::optional<bool>(false));
         EXPECT_EQ(e[0].Command, "c");
         EXPECT_FALSE(e[1].Checked.has_value());
         EXPECT_TRUE(e[2].Separator);
       }},
      {"p:label(12) p:label() p:title('T') p:markdown('# h') p:markdown(5) p:divider({margin_top = 3})",
       [](auto& ds) {
         EXPECT_EQ(ds[0].Text, "12");
         EXPECT_EQ(ds[1].Text, "nil");
         EXPECT_EQ(ds[2].Text, "T");
         EXPECT_EQ(ds[3].MarkdownContent, "# h");
         // Markdown takes only a string, whereas label(12) above turns the number into text.
         EXPECT_EQ(ds[4].MarkdownContent, "");
         EXPECT_EQ(ds[5].MarginTop, 0);  // a divider has no box model
       }},
      {"p:tabs({items = {{id = 'a'}, {label = 'L'}, {id = 'b', label = 'B'}}, active = 'b'})",
       [](auto& ds) {
         auto& t = ds[0].TabItems;
         ASSERT_EQ(t.size(), 3u);
         // A missing label falls back to the id, but a missing id does not borrow the label.
         EXPECT_EQ(t[0].Label, "a");
         EXPECT_EQ(t[1].ID, "nil");
         EXPECT_EQ(t[2].Label, "B");
         EXPECT_EQ(ds[0].ActiveTab, "b");
       }},
      {"p:pager({}) p:pager({offset = '20', limit = 10.5, total = {}})",
       [](auto& ds) {
         EXPECT_EQ(ds[0].PagerOffset + ds[0].PagerLimit + ds[0].PagerTotal, 0);
         // A numeric string is accepted here, unlike inset = '3' above.
         EXPECT_EQ(ds[1].PagerOffset, 20);
         EXPECT_EQ(ds[1].PagerLimit, 10);
         EXPECT_EQ(ds[1].PagerTotal, 0);
       }},
      {"p:markdown({wrap_width = 40, follow = 1}) p:progress({value = '0.5', char = 'ab', style = 'x'}) "
       "p:progress({})",
       [](auto& ds) {
         EXPECT_EQ(ds[0].WrapWidth, 40);
         // Any Lua true value counts for follow, while select_on_click needs the boolean.
         EXPECT_TRUE(ds[0].Follow);
         EXPECT_DOUBLE_EQ(ds[1].Value, 0.5);
         EXPECT_EQ(ds[1].Char, U'a');
         EXPECT_EQ(ds[2].Char, 0);
       }},
      {"p:box({padding_left = 0, border_top = 1, height = 3, title = 'T', width = 1e300}) p:box({})",
       [](auto& ds) {
         // Records that padding was given, so an explicit 0 can be told from no padding option at
         // all.
         EXPECT_TRUE(ds[0].PaddingXSet);
         EXPECT_TRUE(ds[0].BorderTop);
         EXPECT_FALSE(ds[0].Border);
         EXPECT_EQ(ds[0].FixedHeight, 3);
         // 1e300 is outside the int range and stops at its upper end.
         EXPECT_EQ(ds[0].FixedWidth, INT32_MAX);
         EXPECT_FALSE(ds[1].PaddingXSet);
       }},
      {"p:keyvalue({{key = 'k', value = 1}, {key = 'only'}, 'x', muted_keys = 0})",
       [](auto& ds) {
         auto& kv = ds[0].KeyValueEntries;
         // The entries and muted_keys share one table; 'x' is dropped because it is not a table.
         ASSERT_EQ(kv.size(), 2u);
         EXPECT_EQ(kv[0].Value, "1");
         EXPECT_EQ(kv[1].Value, "");
         EXPECT_TRUE(ds[0].KeyValueMuted);
       }},
      {"p:image({data = 'bytes', fit = 3, alt = 'a', height = 4})",
       [](auto& ds) {
         EXPECT_EQ(ds[0].ImageData, "bytes");
         EXPECT_EQ(ds[0].ImageFit, "");
         EXPECT_EQ(ds[0].ImageHeight, 4);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    PanelHarness h(std::string("function render(p) ") + c.body + " end");
    auto err = h.Render();
    // A fatal assertion, because the check would index into descriptions a failed render may not
    // have made.
    ASSERT_FALSE(err) << err.message();
    c.check(h.Descs());
  }
}

// Each failing call stands between two labels, so a single remaining description shows that the
// call added nothing and that the function ended there.
TEST(PanelDecl, ArgumentErrorsEndTheRender) {
  const std::pair<const char*, const char*> cases[] = {
      {"p:markdown({wrap_width = 2.5})", "wrap_width must be a positive integer"},
      {"p:markdown({wrap_width = 0})", "wrap_width must be a positive integer"},
      {"p:markdown({wrap_width = -1})", "wrap_width must be a positive integer"},
      {"p:markdown({wrap_width = '40'})", "wrap_width must be a positive integer"},
      {"p:image({})", "image requires data (encoded PNG, JPEG or GIF bytes)"},
      // Method calls number their arguments after the panel.
      {"p:button('x')", "bad argument #1 to 'button' (table expected, got string)"},
  };
  for (const auto& [body, want] : cases) {
    SCOPED_TRACE(body);
    PanelHarness h(std::string("function render(p) p:label('kept') ") + body + " p:label('never') end");
    auto err = h.Render();
    ASSERT_TRUE(err);
    EXPECT_NE(err.message().find(want), std::string::npos) << err.message();
    EXPECT_EQ(h.Descs().size(), 1u);
  }
}

TEST(PanelDecl, AFailingContainerKeepsWhatItDeclared) {
  PanelHarness h(R"(
function render(p)
  p:vstack({render = function(c) c:label("one"); error("half way") end})
  p:label("after")
end)");
  // The container catches its function's error, so the render succeeds and "after" is still
  // declared as the second widget.
  ASSERT_FALSE(h.Render());
  ASSERT_EQ(h.Descs().size(), 2u);
  ASSERT_EQ(h.Descs()[0].Children.size(), 1u);
  EXPECT_EQ(h.Descs()[0].Children[0].Text, "one");
  ASSERT_EQ(h.log.size(), 1u);
  EXPECT_EQ(h.log[0].rfind("widget builder: ", 0), 0u) << h.log[0];
}

TEST(PanelDecl, CallbacksPassTheirArgumentsAndStopWithThePlugin) {
  PanelHarness h(R"(
got = {}
function render(p)
  p:button({on_click = function() got[#got + 1] = "click" end})
  p:checkbox({on_change = function(v) got[#got + 1] = tostring(v) end})
  p:input({on_submit = function(t) got[#got + 1] = "submit " .. t end})
  p:tree({on_command = function(cmd, node) got[#got + 1] = cmd .. " " .. node.id .. " " .. node.children[1].label end})
  p:table({on_select = function(row) got[#got + 1] = "row " .. row end,
           on_command = function(cmd, row) got[#got + 1] = cmd .. " " .. row end})
  p:pager({on_change = function(off) got[#got + 1] = "page " .. off end})
end
function seen() return table.concat(got, ",") end)");
  ASSERT_FALSE(h.Render());
  // A copy, whose callbacks are used after the render and again after Destroy().
  auto ds = h.Descs();
  ds[0].OnClick();
  ds[1].OnChangeBool(true);
  ds[2].OnSubmit("hi");
  widgets::TreeNode n;
  n.ID = "n1";
  auto child = std::make_shared<widgets::TreeNode>();
  child->Label = "kid";
  n.Children.push_back(child);
  ds[3].OnCommand("activate", n);
  // Rows are 0-based on the host side, so 2 reaches Lua as 3 and 0 as 1; the page offset 20 below
  // is not shifted.
  ds[4].OnSelectIndex(2);
  ds[4].OnCommandStr("open", 0);
  ds[5].OnPage(20);
  lua_State* L = h.p->State();
  lua_getglobal(L, "seen");
  lua_call(L, 0, 1);
  // The string belongs to Lua and is compared before the pop that releases it.
  EXPECT_STREQ(lua_tostring(L, -1), "click,true,submit hi,activate n1 kid,row 3,open 1,page 20");
  lua_pop(L, 1);
  // h.p still holds the plugin object, so the callbacks' weak pointers still lock; it is the
  // unloaded state that has to stop them.
  h.p->Destroy();
  ds[0].OnClick();  // nothing to call any more
  ds[3].OnCommand("activate", n);
  EXPECT_FALSE(h.p->Loaded());
}

}  // namespace
}  // namespace zuv::plugin
