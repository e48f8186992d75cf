/*
 * Checks how settings JSON is decoded, normalised and written back, mostly by sending literal text
 * through Read and Saved and comparing single fields or the saved bytes. Both helpers report an
 * unexpected error as a test failure, so the tests for broken or missing files call
 * ReadSettingsFile and SaveSettingsFile themselves. The later tests cover the small helper methods
 * and the search for a settings file across directories. That search depends on process-wide state
 * (HOME, the executable directory and the configuration override), which its test sets step by
 * step, so its steps can't be reordered.
 */
#include "config/settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include "base/tempdir.h"
#include "base/testing/testing.h"
#include "config/fileio.h"
#include "config/paths.h"

namespace zuv::config {
namespace {

// The path lies in a new temporary directory, so no earlier file is there for SaveSettingsFile to
// check and the text depends on s alone.
std::string Saved(const Settings& s) {
  base::TempDir tmp;
  std::string p = tmp.Join("settings.json");
  EXPECT_FALSE(SaveSettingsFile(p, s));
  return zuv::testing::ReadFile(p);
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function that returns void.
// After a failure the caller still gets whatever settings came back.
Settings Read(std::string_view text) {
  base::TempDir tmp;
  auto r = ReadSettingsFile(tmp.WriteFile("settings.json", text));
  EXPECT_FALSE(r.error) << r.error.message();
  return r.settings;
}

// A byte-for-byte comparison: a changed default, key name or key order needs the test data file
// changed with it.
TEST(Settings, DefaultsSerialiseExactly) {
  EXPECT_EQ(Saved(DefaultSettings()), zuv::testing::ReadFile(ZUV_TESTDATA_DIR "/default_settings.json"));
}

// Comparing saved text covers the written fields without needing an equality operator on Settings.
TEST(Settings, EmptyObjectGivesDefaults) { EXPECT_EQ(Saved(Read("{}")), Saved(DefaultSettings())); }

// Setting one key of a section must leave its neighbours at their defaults, including nested ones
// such as AutoClosing.
TEST(Settings, SectionsMergeFieldByField) {
  Settings s =
      Read(R"({"editor": {"tabSize": 2}, "terminal": {"padding_x": -3}, "explorer": {"useTrash": false}})");
  EXPECT_EQ(s.Editor.TabSize, 2);
  EXPECT_TRUE(s.Editor.InsertSpaces);
  EXPECT_EQ(s.Editor.WordWrapBreak, "word");
  EXPECT_TRUE(s.Editor.AutoClosing.SkipClosing);
  // The file says -3; a negative padding is raised to 0.
  EXPECT_EQ(s.Terminal.PaddingX, 0);
  EXPECT_EQ(s.Terminal.Scrollback, 1000);
  EXPECT_FALSE(s.Explorer.UseTrash);
  EXPECT_TRUE(s.Explorer.CompactFolders);
}

// The counterpart of the Normalisation test: a negative tab size and a theme name that doesn't
// exist pass through unchanged.
TEST(Settings, ValuesTakenAsWritten) {
  Settings s = Read(R"({"editor": {"tabSize": -2, "highlightTimeLimit": 0, "diffEmphasizeCollapsedRows": true,
                         "diffCollapsedEmphasis": false}, "theme": "no-such-theme"})");
  EXPECT_EQ(s.Editor.TabSize, -2);
  // Set by diffEmphasizeCollapsedRows; the false that follows under diffCollapsedEmphasis doesn't
  // turn it off again.
  EXPECT_TRUE(s.Editor.DiffCollapsedEmphasis);
  EXPECT_EQ(s.Theme, "no-such-theme");
  std::string out = Saved(s);
  // A limit of 0 is left out of the saved file, while 250 below is written.
  EXPECT_EQ(out.find("highlightTimeLimit"), std::string::npos);
  s.Editor.HighlightTimeLimit = 250;
  EXPECT_NE(Saved(s).find("\"highlightTimeLimit\": 250"), std::string::npos);
}

// Each row decodes a small file and compares one result as text. The choice values are matched
// with case, so "Super" and "Unified" fall back just as unknown words do. The fallback belongs to
// the section: "bold" as selectionStyle gives "background" for the terminal but "invert" for
// plugins.
TEST(Settings, Normalisation) {
  struct Case {
    const char* file;
    // Returning text lets numbers, lists and strings share one table; the generic lambdas receive
    // a const Settings.
    std::function<std::string(const Settings&)> get;
    std::string want;
  } cases[] = {
      {R"({"keyboard": {"modifierKey": "Super"}})", [](auto& s) { return s.Keyboard.ModifierKey; },
       "control"},
      {R"({"keyboard": {"modifierKey": "control+super"}})", [](auto& s) { return s.Keyboard.ModifierKey; },
       "control+super"},
      {R"({"editor": {"wordWrapColumn": -5}})",
       [](auto& s) { return std::to_string(s.Editor.WordWrapColumn); }, "0"},
      {R"({"editor": {"wordWrapBreak": "char"}})", [](auto& s) { return s.Editor.WordWrapBreak; }, "word"},
      {R"({"editor": {"gutterStyle": ""}})", [](auto& s) { return s.Editor.GutterStyle; }, "compact"},
      {R"({"editor": {"gutterStyle": "extended"}})", [](auto& s) { return s.Editor.GutterStyle; },
       "extended"},
      {R"({"editor": {"borderStyle": "fancy"}})", [](auto& s) { return s.Editor.BorderStyle; }, "default"},
      {R"({"editor": {"borderStyle": "ascii"}})", [](auto& s) { return s.Editor.BorderStyle; }, "ascii"},
      {R"({"editor": {"selectionStyle": "Invert"}})", [](auto& s) { return s.Editor.SelectionStyle; },
       "background"},
      {R"({"terminal": {"selectionStyle": "bold"}})", [](auto& s) { return s.Terminal.SelectionStyle; },
       "background"},
      {R"({"plugins": {"selectionStyle": "bold"}})", [](auto& s) { return s.Plugins.SelectionStyle; },
       "invert"},
      {R"({"plugins": {"selectionStyle": "background"}})", [](auto& s) { return s.Plugins.SelectionStyle; },
       "background"},
      {R"({"sidebar": {"width": -1, "commitHistoryHeight": -9, "tabStyle": "tabs"}})",
       [](auto& s) {
         // Both negative sizes become 0 and "tabs" becomes "label", joined here as "0,0,label".
         return std::to_string(s.Sidebar.Width) + "," + std::to_string(s.Sidebar.CommitHistoryHeight) + "," +
                s.Sidebar.TabStyle;
       },
       "0,0,label"},
      {R"({"sidebar": {"panelOrder": ["A", "", "B", "A"]}})",
       [](auto& s) {
         // The empty name and the second "A" are dropped and the first occurrences keep their
         // order, so A, "", B, A gives "A;B;".
         std::string out;
         for (auto& p : s.Sidebar.PanelOrder) out += p + ";";
         return out;
       },
       "A;B;"},
      {R"({"editor": {"diffMode": "Unified"}})", [](auto& s) { return s.Editor.DiffMode; }, "split"},
      {R"({"editor": {"diffMode": "unified"}})", [](auto& s) { return s.Editor.DiffMode; }, "unified"},
      {R"({"editor": {"diffContext": "all"}})", [](auto& s) { return s.Editor.DiffContext; }, "changes"},
      {R"({"git": {"fileView": "Tree"}})", [](auto& s) { return s.Git.FileView; }, "list"},
      {R"({"image": {"protocol": "sixel"}})", [](auto& s) { return s.Image.Protocol; }, "auto"},
      {R"({"appearance": {"icons": "emoji"}})", [](auto& s) { return s.Appearance.Icons; }, "none"},
      {R"({"appearance": {"icons": "nerd-font"}})", [](auto& s) { return s.Appearance.Icons; }, "nerd-font"},
      {R"({"appearance": {"scrollbarGlyphs": ""}})", [](auto& s) { return s.Appearance.ScrollbarGlyphs; },
       "blocks"},
      {R"({"editor": {"languageOverrides": {"go": {"wordWrapColumn": -1, "wordWrapBreak": "x"}}}})",
       [](auto& s) {
         // The 99 would show if the column had been dropped. The expected "0," means that -1 stays
         // a set value, clamped to 0, while the unknown break mode becomes empty, which
         // ResolveWordWrapBreak treats as not overridden.
         auto& o = s.Editor.LanguageOverrides.at("go");
         return std::to_string(o.WordWrapColumn.value_or(99)) + "," + o.WordWrapBreak;
       },
       "0,"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.get(Read(c.file)), c.want) << c.file;
}

// The old chevrons object is turned into entries of Overrides: collapsed becomes "chevron-right"
// and expanded becomes "chevron-down".
TEST(Settings, LegacyChevronsMoveIntoOverrides) {
  Settings s = Read(R"({"appearance": {"chevrons": {"collapsed": "+", "expanded": "\u25bc"}}})");
  // The triangle given for expanded leaves no entry, so the table holds just the "+".
  EXPECT_EQ(s.Appearance.Overrides, (StringTable{{"chevron-right", "+"}}));
  EXPECT_FALSE(s.Appearance.Chevrons);
  // With Chevrons cleared after the move, saving writes the new form alone.
  EXPECT_EQ(Saved(s).find("chevrons"), std::string::npos);

  s = Read(
      R"({"appearance": {"overrides": {"chevron-right": ">"}, "chevrons": {"collapsed": "+", "expanded": "-"}}})");
  // An override already in the file beats the old setting: ">" stays although collapsed says "+".
  // The missing chevron-down is filled with "-".
  EXPECT_EQ(s.Appearance.Overrides, (StringTable{{"chevron-right", ">"}, {"chevron-down", "-"}}));
}

TEST(Settings, UnknownTopLevelKeysSurviveAndSortTheFile) {
  Settings s = Read(R"({"zeta": {"nested": [1, 2.5, "x", null]}, "theme": "nord", "Alpha": true})");
  EXPECT_EQ(s.Theme, "nord");
  std::string out = Saved(s);
  auto parsed = nlohmann::json::parse(out);
  EXPECT_EQ(parsed["zeta"], nlohmann::json::parse(R"({"nested": [1, 2.5, "x", null]})"));
  EXPECT_EQ(parsed["Alpha"], true);
  // Iterating the parsed object gives the keys in byte order, which serves as the expected order
  // for the text.
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  // Top-level key order as written (nlohmann::json sorts, so check the text itself).
  size_t prev = 0;
  for (const auto& k : keys) {
    // A line break, exactly two spaces and then the quote match a key of the top level, because
    // deeper keys are indented further.
    auto pos = out.find("\n  \"" + k + "\":");
    ASSERT_NE(pos, std::string::npos) << k;
    // Keys taken in sorted order must turn up at rising offsets; a drop means that the file has
    // two keys swapped.
    EXPECT_GE(pos, prev) << k << " out of byte order";
    prev = pos;
  }
  // Upper-case letters come before lower-case ones in byte order, so "Alpha" leads the known
  // sections too.
  EXPECT_EQ(keys.front(), "Alpha");
}

// Unknown values are carried as text: numbers no double holds neither fail the file
// nor change on save.
TEST(Settings, UnknownValuesKeepTheirTextThroughReadAndSave) {
  Settings s = Read(R"({"myKey": 1e400, "big": 12345678901234567890123, "editor": {"tabSize": 2}})");
  EXPECT_EQ(s.Editor.TabSize, 2);
  // Extra holds the JSON text of the value, not a number, so 1e400 needs no double to represent
  // it.
  EXPECT_EQ(s.Extra["myKey"], "1e400");
  EXPECT_EQ(s.Extra["big"], "12345678901234567890123");
  std::string out = Saved(s);
  EXPECT_NE(out.find("\n  \"myKey\": 1e400,\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\n  \"big\": 12345678901234567890123,\n"), std::string::npos) << out;
  Settings again = Read(out);
  EXPECT_EQ(again.Extra, s.Extra);
  // Saving what was just read back must change nothing, or repeated saves would alter the file
  // little by little.
  EXPECT_EQ(Saved(again), out);

  // Out of range in a known key is that key's error.
  base::TempDir tmp;
  // The unknown "x" is accepted as before. The same 1e400 now has to fit an int, so decoding fails
  // and the message names the section.
  auto r = ReadSettingsFile(tmp.WriteFile("settings.json", R"({"x": 1, "editor": {"tabSize": 1e400}})"));
  ASSERT_TRUE(r.error);
  EXPECT_NE(r.error.message().find("editor: "), std::string::npos) << r.error.message();
  EXPECT_EQ(r.settings.Editor.TabSize, 4);
}

// "Theme" both fills the known field and stays in Extra under its own spelling, so the saved file
// carries two keys. In byte order "Theme" comes before "theme", and since a later duplicate wins,
// the known spelling decides on the next read.
TEST(Settings, CaseVariantOfAKnownKeySetsItAndIsKept) {
  Settings s = Read(R"({"Theme": "monokai"})");
  EXPECT_EQ(s.Theme, "monokai");
  EXPECT_EQ(s.Extra.count("Theme"), 1u);
  std::string out = Saved(s);
  EXPECT_NE(out.find("\"Theme\": \"monokai\""), std::string::npos);
  EXPECT_NE(out.find("\"theme\": \"monokai\""), std::string::npos);
  // A later duplicate wins, in document order.
  EXPECT_EQ(Read(R"({"theme": "a", "Theme": "b"})").Theme, "b");
  EXPECT_EQ(Read(R"({"Theme": "b", "theme": "a"})").Theme, "a");
}

// Dotted keys are resolved part by part. Names of known fields are matched without regard to case
// and replaced by their real spelling, while table keys such as server, language or formatter
// names are kept as typed. Folding resumes after a table key: in "LSP.Servers.Gopls.Command" only
// "Gopls" keeps its capital. From the first part that names nothing, the rest stays as it was.
TEST(Settings, CanonicalKeyIsTheSpellingTheDecoderReads) {
  struct Row {
    const char* key;
    const char* want;
  } rows[] = {
      {"terminal.shell", "terminal.shell"},
      {"Terminal.SHELL", "terminal.shell"},
      {"terminal.\u017Fhell", "terminal.shell"},  // long s
      {"LSP.Servers.Gopls.Command", "lsp.servers.Gopls.command"},  // the server name is data
      {"lsp.hoverdelay", "lsp.hoverDelay"},
      {"Formatters.PY", "formatters.PY"},
      {"applications", "applications"},
      {"editor.languageOverrides.Go.WordWrap", "editor.languageOverrides.Go.wordWrap"},
      {"appearance.Chevrons.Collapsed", "appearance.chevrons.collapsed"},  // through an optional
      {"Editor.tabSize.x", "editor.tabSize.x"},  // below a plain value
      {"noSuch.Key", "noSuch.Key"},
      {"editor..TabSize", "editor..TabSize"},  // an empty part names nothing
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(CanonicalSettingsKey(r.key), r.want) << r.key;
  // The decoder agrees: the canonical key's value is what the folded key set.
  Settings s = Read(R"({"Terminal": {"\u017Fhell": "/bin/zsh"}})");
  // Long s folds to a plain s under Unicode case folding, so the decoder takes this key for
  // "shell" as well.
  EXPECT_EQ(s.Terminal.Shell, "/bin/zsh");
}

TEST(Settings, LspServersAreAddedToTheTable) {
  Settings s =
      Read(R"({"lsp": {"servers": {"gopls": {"command": ["gopls", "serve"], "languages": {".go": "go"}}}}})");
  // Asserted before the lookups below, because operator[] on a map would quietly add an empty
  // entry.
  ASSERT_EQ(s.LSP.Servers.count("gopls"), 1u);
  EXPECT_EQ(s.LSP.Servers["gopls"].Command, (std::vector<std::string>{"gopls", "serve"}));
  EXPECT_EQ(s.LSP.Servers["gopls"].Languages.at(".go"), "go");
  EXPECT_NE(Saved(s).find("\"servers\""), std::string::npos);
  // An empty server table isn't written, so the key appears once a server exists.
  EXPECT_EQ(Saved(DefaultSettings()).find("\"servers\""), std::string::npos);
}

TEST(Settings, BrokenFileGivesDefaultsAndAPathError) {
  base::TempDir tmp;
  // One text is cut off by a syntax error after a valid tabSize of 8, the other is valid JSON with
  // a value of the wrong type. Both must give the default 4.
  for (const char* text : {"{\"editor\": {\"tabSize\": 8}, oops", R"({"editor": {"tabSize": "8"}})"}) {
    std::string p = tmp.WriteFile("settings.json", text);
    auto r = ReadSettingsFile(p);
    ASSERT_TRUE(r.error) << text;
    // Searching backwards from position 0 can match at the start alone, so this tests that the
    // message begins with the path.
    EXPECT_EQ(r.error.message().rfind(p + ": ", 0), 0u) << r.error.message();
    EXPECT_EQ(r.settings.Editor.TabSize, 4) << "nothing of a partly decoded file is kept";

    // The defaults are valid, so the refusal comes from the file already at p. Saving reports the
    // same message as reading did, which shows that it checks the old content before writing.
    auto err = SaveSettingsFile(p, DefaultSettings());
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), r.error.message());
    EXPECT_EQ(zuv::testing::ReadFile(p), text) << "a broken file is never overwritten";
  }
}

TEST(Settings, MissingFileIsNotFoundAndSavingCreatesIt) {
  base::TempDir tmp;
  std::string p = tmp.Join("settings.json");
  auto r = ReadSettingsFile(p);
  // A missing file is told apart from a broken one, so callers can treat it as a normal first
  // start.
  EXPECT_TRUE(IsNotExist(r.error));
  Settings s;
  s.Editor.TabSize = 3;
  ASSERT_FALSE(SaveSettingsFile(p, s));
  std::string out = zuv::testing::ReadFile(p);
  // Guards the substr below, whose start would wrap around for a shorter string and throw.
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.substr(out.size() - 2), "}\n");
  EXPECT_EQ(out.find("\n\n"), std::string::npos);
  // Pins two spaces of indent per level and which keys come first inside the editor section.
  EXPECT_NE(out.find("\n  \"editor\": {\n    \"autoClosing\": {\n      \"brackets\""), std::string::npos);
  EXPECT_EQ(ReadSettingsFile(p).settings.Editor.TabSize, 3);
}

TEST(Settings, ReadSettingsStopsAtTheFirstFileFound) {
  base::TempDir over;
  base::TempDir exe;
  const char* home = getenv("HOME");
  // Copied before setenv, which may invalidate the pointer that getenv returned.
  std::string saved_home = home ? home : "";
  setenv("HOME", over.path().c_str(), 1);
  SetExecutableDirForTesting(exe.path());

  // Nothing lies beside the executable yet, so the search goes on to the file under HOME.
  over.WriteFile(".config/zuv/settings.json", R"({"editor": {"tabSize": 2}})");
  auto r = ReadSettings();
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.settings.Editor.TabSize, 2);

  // The directory beside the executable is searched first. Its broken file ends the search with an
  // error and the default 4; the good file under HOME, with 2, isn't used instead.
  exe.WriteFile("config/settings.json", "{broken");
  r = ReadSettings();
  EXPECT_TRUE(r.error);
  EXPECT_EQ(r.settings.Editor.TabSize, 4);

  // An override replaces both other places: had either still been searched, this would give the
  // error or the 2. Finding no file anywhere counts as success with defaults.
  SetConfigDirOverride(over.Join("empty"));
  r = ReadSettings();
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.settings.Editor.TabSize, 4);

  // Both settings are process-wide and would steer tests that run later in the same process.
  SetConfigDirOverride("");
  setenv("HOME", saved_home.c_str(), 1);
}

TEST(Settings, Helpers) {
  EditorSettings e;
  e.WordWrap = true;
  e.WordWrapColumn = -4;
  // "md" overrides all three wrap values and "txt" none, so "txt" must give the same answers as
  // the editor's own settings.
  e.LanguageOverrides["md"] = {false, 72, "character"};
  e.LanguageOverrides["txt"] = {std::nullopt, std::nullopt, ""};
  // An empty language asks for the editor's own values; the column of -4 is reported as 0.
  EXPECT_EQ(e.ResolveWordWrap(""), std::make_pair(true, 0));
  EXPECT_EQ(e.ResolveWordWrap("md"), std::make_pair(false, 72));
  EXPECT_EQ(e.ResolveWordWrap("txt"), std::make_pair(true, 0));
  EXPECT_EQ(e.ResolveWordWrapBreak("md"), "character");
  EXPECT_EQ(e.ResolveWordWrapBreak("txt"), "word");
  e.WordWrapBreak = "bogus";
  // An unknown break mode in the editor's own field resolves to "word".
  EXPECT_EQ(e.ResolveWordWrapBreak(""), "word");

  EXPECT_EQ(e.WordWrapMaxBytes(), 0);
  // Megabytes are turned into bytes: 3 gives 3145728. Without LargeFiles the result above is 0.
  e.LargeFiles = LargeFileSettings{3, std::nullopt};
  EXPECT_EQ(e.WordWrapMaxBytes(), 3 * 1048576);

  // An unset switch counts as on, so just an explicit false turns it off. The two helpers below
  // follow the same rule.
  EXPECT_TRUE(e.IsGitGutterEnabled());
  e.GitGutter = false;
  EXPECT_FALSE(e.IsGitGutterEnabled());

  LSPSettings l;
  EXPECT_TRUE(l.ShouldNotifyAvailability());
  l.NotifyAvailability = false;
  EXPECT_FALSE(l.ShouldNotifyAvailability());

  WelcomeSettings w;
  EXPECT_TRUE(w.IsRecentFoldersEnabled());
  w.RecentFolders = false;
  EXPECT_FALSE(w.IsRecentFoldersEnabled());

  AutoClosingSettings a = DefaultAutoClosingSettings();
  EXPECT_FALSE(a.Brackets || a.Quotes || a.InStrings || a.PlainText);
  EXPECT_TRUE(a.SkipClosing && a.DeletePairs);
}

// False and 0 must survive as set values: if saving treated them as empty, they would read back as
// absent and the default would return.
TEST(Settings, OptionalValuesRoundTrip) {
  Settings s = Read(R"({"appearance": {"pointerShapes": false}, "editor": {"gitGutter": false,
      "largeFiles": {"autoReloadMaxMB": 8}, "grammars": [{"path": "a.json", "fileTypes": ["x"]}]},
      "applications": [{"name": "htop", "command": "htop", "padding_x": 0}], "welcome": {"recentFolders": false},
      "formatters": {"py": "black -"}})");
  std::string out = Saved(s);
  Settings back = Read(out);
  EXPECT_EQ(back.Appearance.PointerShapes, std::optional<bool>(false));
  EXPECT_EQ(back.Editor.GitGutter, std::optional<bool>(false));
  ASSERT_TRUE(back.Editor.LargeFiles);
  EXPECT_EQ(back.Editor.LargeFiles->AutoReloadMaxMB, std::optional<int>(8));
  // Setting one limit of the pair leaves the other unset.
  EXPECT_FALSE(back.Editor.LargeFiles->WordWrapMaxMB);
  ASSERT_EQ(back.Applications.size(), 1u);
  EXPECT_EQ(back.Applications[0].PaddingX, std::optional<int>(0));
  EXPECT_EQ(back.Formatters.at("py"), "black -");
  EXPECT_NE(out.find("\"welcome\": {\n    \"recentFolders\": false\n  }"), std::string::npos);
  // A second save gives the same bytes, so nothing was lost or added on the way.
  EXPECT_EQ(Saved(back), out);
  // null clears an optional: absent again, so nothing is written for it.
  Settings cleared = Read(R"({"appearance": {"pointerShapes": null}})");
  EXPECT_FALSE(cleared.Appearance.PointerShapes);
}

}  // namespace
}  // namespace zuv::config
