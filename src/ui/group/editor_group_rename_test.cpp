/*
 * Checks that tabs stay consistent when something changes beneath them: a file or folder is
 * renamed, the grammars are replaced, or wrap settings differ by language. It also covers the
 * read-only tabs, which are reused instead of opened twice. Language notices are recorded as
 * strings in one log, so the tests can check their order as well as their content. The log is
 * attached after the tabs are set up and therefore holds just what the step under test announced.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/tempdir.h"
#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;
using testing::Paths;

// Highlighters by extension, and the language notices in order.
struct Languages {
  // Opens and closes share one list, so a swapped order shows up as a failure.
  std::vector<std::string> log;
  // The factory is set through a free function and not per group, so the destructor has to take it
  // out again or later tests would run with it.
  Languages() {
    SetHighlighterFactory([](const std::string& path, const buffer::LineList&) -> std::shared_ptr<PaneHighlighter> {
      if (path.ends_with(".md")) return std::make_shared<testing::CountingHighlighter>("markdown");
      if (path.ends_with(".txt")) return std::make_shared<testing::CountingHighlighter>("plaintext");
      // Any other extension gets no highlighter.
      return nullptr;
    });
  }
  ~Languages() { SetHighlighterFactory(nullptr); }
  // The callbacks keep a pointer to this object, so it has to outlive their use; the tests declare
  // it before the group, which is then destroyed first.
  void watch(EditorGroupWidget& g) {
    g.OnFileOpen = [this](const std::string& p, const std::string& lang, const buffer::LineList&) {
      log.push_back("open " + p + " " + lang);
    };
    g.OnFileClose = [this](const std::string& p, const std::string& lang) { log.push_back("close " + p + " " + lang); };
  }
};

editorTab& addDetected(EditorGroupWidget& g, const std::string& path) {
  auto& t = AddTab(g, path);
  // Fills in the detected language. Without one, RenamePath would move the tab but send no
  // notices, and the log would stay empty.
  g.rebuildHighlighter(t);
  return t;
}

// A content view that can follow a rename; it remembers the last path it was told.
class PathView : public BaseWidget, public FilePathSetter {
 public:
  std::string path;
  void SetFilePath(const std::string& p) override { path = p; }
};

TEST(EditorGroupRenameTest, FolderMoveCarriesTabsUnderIt) {
  Languages langs;
  auto g = NewGroup();
  addDetected(*g, "/w/src/a/b.txt");
  addDetected(*g, "/w/src2/c.txt");
  auto& untitled = AddTab(*g, "/w/src/u.txt");
  // Virtual tabs are skipped by RenamePath, so this path stays although it lies under the moved
  // folder.
  untitled.Virtual = true;
  g->SwitchTab(1);
  langs.watch(*g);

  EXPECT_TRUE(g->RenamePath("/w/src", "/w/lib"));
  // The match goes by whole path elements: "/w/src2/c.txt" starts with "/w/src" but the next
  // character is "2", not a slash.
  EXPECT_EQ(Paths(*g), (std::vector<std::string>{"/w/lib/a/b.txt", "/w/src2/c.txt", "/w/src/u.txt"}));
  EXPECT_EQ(g->tabs[0].IconPath, "/w/lib/a/b.txt");
  EXPECT_EQ(g->active, 1) << "the active tab stays";
  EXPECT_EQ(langs.log,
            (std::vector<std::string>{"close /w/src/a/b.txt plaintext", "open /w/lib/a/b.txt plaintext"}));

  // An empty side or equal paths are refused at once. The last pair passes that check but matches
  // no tab, so nothing changed and the result is false too.
  for (auto [from, to] : {std::pair{"", "/x"}, {"/w/lib", ""}, {"/w/lib", "/w/lib"}, {"/nowhere", "/x"}}) {
    EXPECT_FALSE(g->RenamePath(from, to)) << from << " -> " << to;
  }
}

TEST(EditorGroupRenameTest, NewExtensionAnnouncesTheNewLanguage) {
  Languages langs;
  auto g = NewGroup();
  addDetected(*g, "/w/a.txt");
  langs.watch(*g);
  EXPECT_TRUE(g->RenamePath("/w/a.txt", "/w/a.md"));
  EXPECT_EQ(g->tabs[0].DetectedLanguage, "markdown");
  // The highlighter is rebuilt between the two notices, so the close carries the old path and
  // language and the open carries the new ones.
  EXPECT_EQ(langs.log, (std::vector<std::string>{"close /w/a.txt plaintext", "open /w/a.md markdown"}));
}

TEST(EditorGroupRenameTest, ContentTabsFollowWhenTheirViewCan) {
  auto g = NewGroup();
  auto view = std::make_shared<PathView>();
  auto plain = std::make_shared<BaseWidget>();
  // Appends to the tab list directly, behind the tab a new group starts with; the two views
  // therefore end up at index 1 and 2.
  auto addContent = [&](const std::string& key, const std::string& icon, std::shared_ptr<widgets::Widget> w) {
    editorTab t;
    t.FilePath = key;
    t.IconPath = icon;
    t.Content = std::move(w);
    g->tabs.push_back(std::move(t));
  };
  // This key is neither the renamed path nor below it, as a space follows the match. It is mapped
  // through the icon path instead: "/w/img.png" plus the remaining " (staged)".
  addContent("/w/pic.png (staged)", "/w/pic.png", view);
  addContent("/w/pic.png", "/w/pic.png", plain);
  EXPECT_TRUE(g->RenamePath("/w/pic.png", "/w/img.png"));
  EXPECT_EQ(view->path, "/w/img.png");
  EXPECT_EQ(g->tabs[1].IconPath, "/w/img.png");
  EXPECT_EQ(g->tabs[1].FilePath, "/w/img.png (staged)") << "the key's suffix stays";
  // The check for the interface comes before any change, so key and icon both keep the old path
  // and still agree with each other.
  EXPECT_EQ(g->tabs[2].FilePath, "/w/pic.png") << "a view that cannot follow is left alone";
  EXPECT_EQ(g->tabs[2].IconPath, "/w/pic.png");
}

TEST(EditorGroupRenameTest, RefreshAnnouncesOnlyChangedLanguages) {
  Languages langs;
  auto g = NewGroup();
  addDetected(*g, "/w/a.txt");
  addDetected(*g, "/w/b.md");
  langs.watch(*g);
  // Markdown gains a grammar of its own id.
  SetHighlighterFactory([](const std::string& path, const buffer::LineList&) -> std::shared_ptr<PaneHighlighter> {
    // Text files keep the id they had, so a.txt gets a new highlighter but no notice.
    return std::make_shared<testing::CountingHighlighter>(path.ends_with(".md") ? "mdx" : "plaintext");
  });
  g->RefreshHighlighters();
  EXPECT_EQ(langs.log, (std::vector<std::string>{"close /w/b.md markdown", "open /w/b.md mdx"}));
  // The pane holds its own pointer to the active tab's highlighter and would go on using the old
  // one without the final sync.
  EXPECT_EQ(g->Editor->Highlighter, g->tabs[1].Highlighter);

  langs.log.clear();
  // With highlighting off the refresh returns before the first tab, so existing highlighters stay
  // in place.
  g->SyntaxHighlight = false;
  g->RefreshHighlighters();
  EXPECT_TRUE(langs.log.empty());
  EXPECT_NE(g->tabs[1].Highlighter, nullptr) << "off leaves the tabs alone";
}

TEST(EditorGroupRenameTest, WordWrapByLanguage) {
  config::EditorLanguageOverride md;
  md.WordWrap = true;
  md.WordWrapColumn = -5;
  config::EditorLanguageOverride goChars;
  goChars.WordWrapBreak = "character";
  config::EditorLanguageOverride pyWrong;
  pyWrong.WordWrap = true;
  // Only the exact word "character" switches to breaking inside words; the capital letter here
  // makes this just another unknown value.
  pyWrong.WordWrapBreak = "Word";
  struct Case {
    const char* path;
    EditorGroupWidget::WrapChoice want;
  };
  const std::vector<Case> cases{
      {"a.md", {true, 0, true}},      // the override wraps; a negative column is 0
      {"a.txt", {false, 72, true}},   // the section's settings
      {"a.go", {false, 72, false}},   // only the break mode overridden
      {"a.py", {true, 72, true}},     // an unknown break mode breaks at words
  };
  auto g = NewGroup();
  g->WordWrapColumn = 72;
  // These keys are matched against the language found from the path, not against the highlighter
  // factory, so no factory is installed here.
  g->LanguageOverrides = {{"markdown", md}, {"go", goChars}, {"python", pyWrong}};
  for (const auto& c : cases) {
    AddTab(*g, c.path, "text");
    // Asks for the computed choice first and then checks that activating the tab has already
    // brought it to the pane.
    EXPECT_EQ(g->tabWordWrap(g->activeTab()), c.want) << c.path;
    EXPECT_EQ(g->Editor->WordWrap, c.want.Wrap) << c.path;
    EXPECT_EQ(g->Editor->WordWrapColumn, c.want.Column) << c.path;
    EXPECT_EQ(g->Editor->WrapWords, c.want.Words) << c.path;
  }
  // Switching back applies the tab's own choice again.
  g->SwitchTab(0);
  EXPECT_TRUE(g->Editor->WordWrap);
  g->SwitchTab(1);
  EXPECT_FALSE(g->Editor->WordWrap);
}

TEST(EditorGroupRenameTest, LargeFilesDoNotWrap) {
  base::TempDir dir;
  const std::string big = dir.Join("big.txt");
  {
    // The block closes the stream, so the whole file is on disk before it is opened below.
    std::ofstream f(big);
    // With the line ending each line is 100 bytes, so 30 * 1024 lines make 3,072,000 bytes, above
    // the limit of 1,048,576.
    const std::string line(99, 'x');
    for (int i = 0; i < 30 * 1024; i++) f << line << '\n';  // 3 MB
  }
  auto g = NewGroup();
  g->WordWrap = true;
  g->WordWrapMaxBytes = 1 * 1048576;
  ASSERT_FALSE(g->OpenFile(big));
  EXPECT_FALSE(g->Editor->WordWrap);
  g->NewFile();  // nothing on disk: no recorded size
  EXPECT_TRUE(g->Editor->WordWrap);
  // Zero turns the limit off. Setting the field does not reach the pane by itself; the switch on
  // the next line works the wrap out again.
  g->WordWrapMaxBytes = 0;
  g->SwitchTab(0);
  EXPECT_TRUE(g->Editor->WordWrap) << "no limit";
}

TEST(EditorGroupRenameTest, ReadOnlyFileTabs) {
  base::TempDir dir;
  const std::string path = dir.Join("notes.txt");
  std::ofstream(path) << "a\n  b\n  c\n";
  auto g = NewGroup();
  std::vector<std::string> errors;
  g->OnError = [&](const std::string& m) { errors.push_back(m); };

  ASSERT_FALSE(g->OpenFile(path));
  g->OpenFileReadOnly(path, "");
  // Finds the read-only tab by its path and just switches to it, so the title given here is not
  // used. The editable tab of the same path is no match.
  g->OpenFileReadOnly(path, "Other title");
  ASSERT_EQ(g->TabCount(), 2) << "one editable and one read-only tab";
  const auto& ro = g->tabs[1];
  EXPECT_EQ(g->active, 1);
  EXPECT_TRUE(ro.ReadOnly);
  EXPECT_EQ(ro.Title, "notes.txt");
  // Taken from the two-space indentation in the text, not from the group's setting.
  EXPECT_EQ(ro.TabSize, 2);
  EXPECT_EQ(ro.Folds->Ranges(), (std::vector<fold::Range>{{0, 2}}));
  EXPECT_TRUE(g->Editor->ReadOnly);

  // Loading fails before a tab is built, so the error is reported and the tab list stays as it
  // was.
  g->OpenFileReadOnly(dir.Join("missing.txt"), "");
  EXPECT_EQ(g->TabCount(), 2);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("Failed to open " + dir.Join("missing.txt") + ": ")) << errors[0];
}

TEST(EditorGroupRenameTest, ReadOnlyTextReplacedInPlace) {
  auto g = NewGroup();
  g->OpenBufferReadOnly("Log", "log.txt", {});
  ASSERT_EQ(g->TabCount(), 2) << "appended after the placeholder";
  // A buffer gets at least one line, even from an empty list.
  EXPECT_EQ(g->tabs[1].Buf->Lines().Strings(), (std::vector<std::string>{""}));
  g->OpenBufferReadOnly("Log", "log.txt", {"one", "two", "  three", "  four"});
  AddTab(*g, "b.txt");
  // Taken after the last tab was added, since growing the list can move its elements. The call
  // below replaces text in place, so the reference stays valid.
  auto& log = g->tabs[1];
  log.Cur->Line = 3;
  log.Cur->Col = 6;
  log.Sel->Active = true;
  log.Sel->Anchor = {2, 5};
  log.Folds->Collapse(1);

  // The tab is found by title alone; the differing path is ignored and the tab keeps "log.txt".
  g->OpenBufferReadOnly("Log", "other.txt", {"x"});
  ASSERT_EQ(g->TabCount(), 3);
  EXPECT_EQ(g->active, 1);
  EXPECT_EQ(log.FilePath, "log.txt");
  EXPECT_EQ(log.Buf->Lines().Strings(), (std::vector<std::string>{"x"}));
  EXPECT_EQ(log.Cur->Line, 0);
  EXPECT_EQ(log.Cur->Col, 1);
  EXPECT_EQ(log.Sel->Anchor.Line, 0);
  EXPECT_EQ(log.Sel->Anchor.Col, 1);
  EXPECT_TRUE(log.Folds->Ranges().empty());
  EXPECT_FALSE(log.Folds->HasCollapsedFolds());
}

}  // namespace
}  // namespace zuv::ui
