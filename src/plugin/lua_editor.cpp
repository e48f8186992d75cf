// zuv.editor: the active document as Lua sees it, lines and columns from 1. The read
// and write groups exist only when the grant held them when the module was built.
#include "plugin/lua_read.h"
#include "plugin/plugin.h"

namespace zuv::plugin {
namespace {

// Shared by the functions below as the second result when the plugin has no host editor.
constexpr const char* kNoEditor = "editor API not available";

// Gives two results, nil and a message, so a script can test the first and show the second. Most
// callers return it before reading their arguments, so without a host even a call with missing
// arguments gets this answer and no argument error.
int noEditor(lua_State* L) {
  lua_pushnil(L);
  lua_pushstring(L, kNoEditor);
  return 2;
}

// A position argument as the host numbers it: truncated, less one.
int64_t checkPos(lua_State* L, int idx) {
  // Huge numbers end at the limits of int64_t and NaN becomes 0: 1e300 gives 9223372036854775807,
  // which goes on as 9223372036854775806.
  int64_t v = luaInteger<int64_t>(luaL_checknumber(L, idx));
  // The smallest value is kept as it is, since taking one from it would overflow a signed integer.
  // Otherwise 2.9 becomes 2 and then 1, and 0 becomes -1.
  return v == std::numeric_limits<int64_t>::min() ? v : v - 1;
}

// For amounts and hunk numbers, which go to the host without the shift by one: scroll_by(-2)
// passes -2.
int64_t checkCount(lua_State* L, int idx) { return luaInteger<int64_t>(luaL_checknumber(L, idx)); }

// The length goes along, so text with zero bytes in it arrives whole.
void pushString(lua_State* L, const std::string& s) { lua_pushlstring(L, s.data(), s.size()); }

// Expects the table on top of the stack. The pushed number moves it to -2, and lua_setfield pops
// the number again, so the table is back on top for the next call.
void setInt(lua_State* L, const char* key, int64_t v) {
  lua_pushnumber(L, static_cast<lua_Number>(v));
  lua_setfield(L, -2, key);
}

// Leaves one new table on the stack, with the host's zero-based position moved up by one, the
// reverse of checkPos.
void pushCursor(lua_State* L, const CursorPosition& c) {
  lua_createtable(L, 0, 2);
  setInt(L, "line", c.Line + 1);
  setInt(L, "col", c.Col + 1);
}

// The host editor, or null; reading functions answer noEditor without it.
EditorAPI* editor(lua_State* L) { return upPlugin(L).Editor.get(); }

int bufferText(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  pushString(L, e->BufferText());
  return 1;
}

int bufferLines(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  auto lines = e->BufferLines();
  // The size is only a hint for the allocation. The cap keeps the cast to int in range, and a
  // longer list still goes in whole because the table grows.
  lua_createtable(L, static_cast<int>(std::min<size_t>(lines.size(), 1 << 24)), 0);
  for (size_t i = 0; i < lines.size(); i++) {
    pushString(L, lines[i]);
    // Stores the string at the one-based index and pops it, which leaves the table on top for the
    // next round.
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

int currentLine(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  pushString(L, e->CurrentLine());
  return 1;
}

int getLine(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  pushString(L, e->GetLine(checkPos(L, 1)));
  return 1;
}

// Without a host the answer is the number 0 instead of nil and a message, so a script can loop up
// to it unchecked.
int lineCount(lua_State* L) {
  auto* e = editor(L);
  lua_pushnumber(L, e ? static_cast<lua_Number>(e->LineCount()) : 0);
  return 1;
}

int viewport(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  ViewportRange v = e->Viewport();
  lua_createtable(L, 0, 3);
  setInt(L, "top_line", v.Top + 1);
  setInt(L, "bottom_line", v.Bottom + 1);
  // A number of lines and not a position, so it is not shifted.
  setInt(L, "height", v.Height);
  return 1;
}

int cursor(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  pushCursor(L, e->CursorPos());
  return 1;
}

// The four positions are filled in even when "active" is false, so a script has to look at that
// flag first.
int selection(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  SelectionRange s = e->Selection();
  lua_createtable(L, 0, 5);
  lua_pushboolean(L, s.Active);
  lua_setfield(L, -2, "active");
  setInt(L, "start_line", s.StartLine + 1);
  setInt(L, "start_col", s.StartCol + 1);
  setInt(L, "end_line", s.EndLine + 1);
  setInt(L, "end_col", s.EndCol + 1);
  return 1;
}

// Common body of the getters that take no arguments and return a string; the member pointer picks
// the EditorAPI method to call.
int textOf(lua_State* L, std::string (EditorAPI::*fn)()) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  pushString(L, (e->*fn)());
  return 1;
}
int selectionText(lua_State* L) { return textOf(L, &EditorAPI::SelectionText); }
int filePath(lua_State* L) { return textOf(L, &EditorAPI::FilePath); }
int fileName(lua_State* L) { return textOf(L, &EditorAPI::FileName); }
int language(lua_State* L) { return textOf(L, &EditorAPI::Language); }

// UTF-8 continuation bytes run from 0x80 to 0xBF; any other byte counts as the start of a
// character, even one that is not valid UTF-8.
bool startsChar(unsigned char c) { return c < 0x80 || c >= 0xC0; }

// Needs no host, as it works on the string argument alone. The column is one more than the number
// of characters that start before the given byte. In "a" followed by a two-byte character, byte 2
// gives column 2, while byte 3, in the middle of that character, gives 3.
int byteToCol(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  double b = luaL_checknumber(L, 2);
  // Clamped before truncating: a huge or NaN byte must not reach an integer cast.
  size_t byte = std::isnan(b) || b < 1 ? 1 : b > static_cast<double>(n) + 1 ? n + 1 : static_cast<size_t>(b);
  int64_t col = 1;
  // Stops short of the byte asked for, so a character starting exactly there is not counted. The
  // clamp above keeps the index within the string.
  for (size_t i = 0; i + 1 < byte; i++) col += startsChar(static_cast<unsigned char>(s[i]));
  lua_pushnumber(L, static_cast<lua_Number>(col));
  return 1;
}

// The way back from byteToCol: it counts character starts until it reaches the column and returns
// that one-based byte. For "a" and a two-byte character, column 2 gives byte 2.
int colToByte(lua_State* L) {
  size_t n = 0;
  const char* s = luaL_checklstring(L, 1, &n);
  // Zero, negative and NaN columns count as column 1.
  int64_t col = std::max<int64_t>(1, luaInteger<int64_t>(luaL_checknumber(L, 2)));
  int64_t seen = 0;
  for (size_t i = 0; i < n; i++) {
    if (startsChar(static_cast<unsigned char>(s[i])) && ++seen == col) {
      lua_pushnumber(L, static_cast<lua_Number>(i + 1));
      return 1;
    }
  }
  // A column past the last character gives the byte just after the end, so an empty string gives
  // 1.
  lua_pushnumber(L, static_cast<lua_Number>(n + 1));
  return 1;
}

int registerContextMenu(lua_State* L) {
  Plugin& p = upPlugin(L);
  luaL_checktype(L, 1, LUA_TFUNCTION);
  // A later call replaces the earlier provider; if no reference could be made, the earlier one
  // stays.
  if (auto fn = p.Ref(L, 1)) p.EditorContextProvider = std::move(fn);
  return 0;
}

int getCursors(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  auto cursors = e->GetCursors();
  lua_createtable(L, static_cast<int>(std::min<size_t>(cursors.size(), 1 << 20)), 0);
  for (size_t i = 0; i < cursors.size(); i++) {
    pushCursor(L, cursors[i]);
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  return 1;
}

// Answers a lone nil, without a message, both when there is no host and when the host has no hunk
// list. An empty list is a different case and gives a table whose "hunks" is empty.
int diffInfo(lua_State* L) {
  auto* e = editor(L);
  if (!e) {
    lua_pushnil(L);
    return 1;
  }
  auto hunks = e->DiffHunks();
  if (!hunks) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, 2);
  // The list is built on top of the result table and only attached to it by the "hunks" assignment
  // after the loop.
  lua_createtable(L, static_cast<int>(std::min<size_t>(hunks->size(), 1 << 20)), 0);
  for (size_t i = 0; i < hunks->size(); i++) {
    lua_createtable(L, 0, 2);
    pushString(L, (*hunks)[i].FilePath);
    lua_setfield(L, -2, "file_path");
    pushString(L, (*hunks)[i].Kind);
    lua_setfield(L, -2, "kind");
    lua_rawseti(L, -2, static_cast<int>(i + 1));
  }
  lua_setfield(L, -2, "hunks");
  // Passed on as the host gives it, without the shift by one that positions get.
  setInt(L, "current_hunk", e->DiffHunkAt());
  return 1;
}

// With no host this does nothing, returns nothing and leaves the argument unchecked.
int scrollTo(lua_State* L) {
  if (auto* e = editor(L)) e->ScrollTo(checkPos(L, 1));
  return 0;
}

int scrollBy(lua_State* L) {
  if (auto* e = editor(L)) e->ScrollBy(checkCount(L, 1));
  return 0;
}

int insert(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  // Read in separate initializers because C++ leaves the order of call arguments open; this way
  // the first bad argument from the left is the one reported.
  int64_t line = checkPos(L, 1), col = checkPos(L, 2);
  e->Insert(line, col, luaCheckString(L, 3));
  return 0;
}

int setLine(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  int64_t line = checkPos(L, 1);
  e->SetLine(line, luaCheckString(L, 2));
  return 0;
}

int replace(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  // Start and end are passed on in the order given, even when the end lies before the start.
  int64_t sl = checkPos(L, 1), sc = checkPos(L, 2), el = checkPos(L, 3), ec = checkPos(L, 4);
  e->Replace(sl, sc, el, ec, luaCheckString(L, 5));
  return 0;
}

int setCursor(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  int64_t line = checkPos(L, 1), col = checkPos(L, 2);
  e->SetCursor(line, col);
  return 0;
}

int setSelection(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  int64_t sl = checkPos(L, 1), sc = checkPos(L, 2), el = checkPos(L, 3), ec = checkPos(L, 4);
  e->SetSelection(sl, sc, el, ec);
  return 0;
}

int clearSelection(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  e->ClearSelection();
  return 0;
}

int beginUndoGroup(lua_State* L) {
  if (auto* e = editor(L)) e->BeginUndoGroup();
  return 0;
}

int endUndoGroup(lua_State* L) {
  if (auto* e = editor(L)) e->EndUndoGroup();
  return 0;
}

int addCursor(lua_State* L) {
  if (auto* e = editor(L)) {
    int64_t line = checkPos(L, 1), col = checkPos(L, 2);
    e->AddCursor(line, col);
  }
  return 0;
}

int clearCursors(lua_State* L) {
  if (auto* e = editor(L)) e->ClearCursors();
  return 0;
}

int setSearch(lua_State* L) {
  if (auto* e = editor(L)) {
    std::string query = luaCheckString(L, 1);
    // A missing or nil flag means false. Anything else must be a real boolean: the check left of
    // the comma raises an argument error for 1 or "true" before the value is read.
    bool regex = lua_isnoneornil(L, 2) ? false : (luaL_checktype(L, 2, LUA_TBOOLEAN), lua_toboolean(L, 2) != 0);
    e->SetSearch(query, regex);
  }
  return 0;
}

int clearSearch(lua_State* L) {
  if (auto* e = editor(L)) e->ClearSearch();
  return 0;
}

// The hunk number goes to the host unshifted. The host's error becomes nil and its message, and
// success becomes true.
int goToDiffHunk(lua_State* L) {
  auto* e = editor(L);
  if (!e) return noEditor(L);
  if (auto err = e->GoToDiffHunk(checkCount(L, 1))) {
    lua_pushnil(L);
    pushString(L, err.message());
    return 2;
  }
  lua_pushboolean(L, 1);
  return 1;
}

using Entry = std::pair<const char*, lua_CFunction>;

// byte_to_col, col_to_byte and register_context_menu do not use the host editor, yet they too
// exist only with the read grant.
const Entry kRead[] = {
    {"buffer_text", guarded<bufferText>},     {"buffer_lines", guarded<bufferLines>},
    {"current_line", guarded<currentLine>},   {"get_line", guarded<getLine>},
    {"line_count", guarded<lineCount>},       {"viewport", guarded<viewport>},
    {"cursor", guarded<cursor>},              {"selection", guarded<selection>},
    {"selection_text", guarded<selectionText>}, {"file_path", guarded<filePath>},
    {"file_name", guarded<fileName>},         {"language", guarded<language>},
    {"byte_to_col", guarded<byteToCol>},      {"col_to_byte", guarded<colToByte>},
    {"register_context_menu", guarded<registerContextMenu>},
    {"get_cursors", guarded<getCursors>},     {"diff", guarded<diffInfo>},
};

// Scrolling, cursor moves and search belong here although they leave the text alone, so a plugin
// with only the read grant cannot move the view.
const Entry kWrite[] = {
    {"scroll_to", guarded<scrollTo>},
    {"scroll_by", guarded<scrollBy>},
    {"insert", guarded<insert>},
    {"set_line", guarded<setLine>},
    {"replace", guarded<replace>},
    {"set_cursor", guarded<setCursor>},
    {"set_selection", guarded<setSelection>},
    {"clear_selection", guarded<clearSelection>},
    {"begin_undo_group", guarded<beginUndoGroup>},
    {"end_undo_group", guarded<endUndoGroup>},
    {"add_cursor", guarded<addCursor>},
    {"clear_cursors", guarded<clearCursors>},
    {"set_search", guarded<setSearch>},
    {"clear_search", guarded<clearSearch>},
    {"go_to_diff_hunk", guarded<goToDiffHunk>},
};

int editorLoader(lua_State* L) {
  Plugin& p = upPlugin(L);
  lua_newtable(L);
  // Taken as a reference to an array, so the loop knows the length of either table.
  auto add = [&](const auto& entries) {
    for (const auto& [name, fn] : entries) {
      pushPluginClosure(L, p, fn);
      lua_setfield(L, -2, name);
    }
  };
  // Check returns an error when the permission is missing, so the negation means that it is
  // granted. The two groups are independent: write alone gives no reading functions.
  if (!p.Granted.Check("editor.read")) add(kRead);
  if (!p.Granted.Check("editor.write")) add(kWrite);
  return 1;
}

}  // namespace

void setupEditorModule(lua_State* L, Plugin& p) {
  preloadPluginModule(L, p, "zuv.editor", guarded<editorLoader>);
}

// Asks the plugin's provider for menu entries and keeps the usable ones. Line and column reach Lua
// unchanged, so the caller passes them as the script should see them.
std::vector<ContextMenuEntry> Plugin::EditorContextMenuItems(int64_t line, int64_t col, const std::string& word) {
  std::vector<ContextMenuEntry> out;
  lua_State* L = State();
  // The provider may register another one while it runs; the local copy keeps this call on the one
  // it started with.
  auto provider = EditorContextProvider;
  // A reference belongs to the Lua state it was made in, so one from a different state counts as
  // no provider.
  if (!L || !provider || provider->State() != L) return out;
  auto err = callProtected(L, [&](lua_State* L) {
    provider->Push();
    lua_pushnumber(L, static_cast<lua_Number>(line));
    lua_pushnumber(L, static_cast<lua_Number>(col));
    lua_pushlstring(L, word.data(), word.size());
    lua_call(L, 3, 1);
    int t = lua_gettop(L);
    // A result that is not a table gives an empty menu without logging an error.
    if (!lua_istable(L, t)) return;
    forEachEntry(L, t, [&](int v) {
      if (!lua_istable(L, v)) return;
      ContextMenuEntry e;
      lua_getfield(L, v, "separator");
      // Lua truth decides, so separator = 1 counts as well, and a separator's label and action are
      // not read.
      e.Separator = lua_toboolean(L, -1) != 0;
      lua_pop(L, 1);
      if (!e.Separator) {
        withField(L, v, "label", [&](int x) { e.Label = luaText(L, x); });
        // An entry without a usable label is dropped, and the others stay.
        if (e.Label.empty()) return;
        std::shared_ptr<LuaRef> fn;
        withField(L, v, "on_select", [&](int x) {
          if (lua_isfunction(L, x)) fn = Ref(L, x);
        });
        // A value other than a function leaves the entry in the menu without an action. The
        // callback holds the plugin weakly, so an entry that outlives its plugin does nothing when
        // chosen and does not keep the plugin alive.
        if (fn)
          e.OnSelect = [w = weak_from_this(), fn] {
            if (auto q = w.lock()) (void)q->CallLuaFunc(fn);
          };
      }
      out.push_back(std::move(e));
    });
  });
  if (err) {
    // Entries gathered before the error go too, so a failing provider adds nothing instead of half
    // a menu.
    out.clear();
    LastError = err;
    logError("context menu", err);
  }
  return out;
}

}  // namespace zuv::plugin
