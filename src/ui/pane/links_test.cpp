/*
 * Drives a real editor pane through mouse, key and focus events and checks which cells it
 * underlines, which openers it calls and which file checks it requests. A link click needs two
 * steps first: a mouse event with the modifier turns hovering on, and a draw then records the
 * clickable cells. File references need a third, since the fake resolver just stores requests
 * until a test answers them, and the answer shows at the next draw. That lets the tests change the
 * view, folder or text between request and answer.
 */
#include <gtest/gtest.h>

#include "ui/pane/editor_pane.h"
#include "ui/pane/testing_pane.h"
#include "ui/surface/surface.h"

namespace zuv::ui {
namespace {

// Keeps every resolution request; the test answers them.
struct FakeResolver {
  struct Call {
    std::vector<std::string> paths;
    std::string folder;
    std::function<void(FileLinkResult)> done;
  };
  std::vector<Call> calls;
  // The returned function keeps a pointer to this object, so the resolver has to stay where it is
  // while the pane can still call it.
  FileLinkResolver fn() {
    return [this](const std::vector<std::string>& paths, const std::string& folder,
                  std::function<void(FileLinkResult)> done) { calls.push_back({paths, folder, std::move(done)}); };
  }
};

// The callbacks capture this, so a LinkPane must not be copied or moved after construction.
struct LinkPane {
  LinkPane(std::string_view text, int64_t w, int64_t h) : w(w), h(h) {
    pane = testing::NewTextPane(text);
    pane->GutterStyle = "minimal";  // no gutter: pane columns are text columns
    pane->SetRect({0, 0, w, h});
    pane->LinkWorkDir = "/w";
    pane->OnOpenURL = [this](const std::string& url) { urls.push_back(url); };
    pane->OnOpenFile = [this](const std::string& path, int64_t line, int64_t col) {
      files.push_back(path + ":" + std::to_string(line) + ":" + std::to_string(col));
    };
    pane->ResolveFileLinks = resolver.fn();
    grid = NewCellGrid(w, h);
  }
  // Needed after each change of state: underlines, click targets and new file requests all come
  // out of a render.
  void Draw() {
    RenderSurface s(&grid, {0, 0, w, h});
    pane->Render(s);
  }
  // Takes the modifier before the buttons, the reverse of the event's own order. Without buttons
  // it is a hover, or the release if a button was down.
  widgets::EventResult Mouse(int x, int y, uint16_t mod, uint16_t buttons = tui::ButtonNone) {
    return pane->HandleEvent(tui::MouseEvent{x, y, buttons, mod});
  }
  // One mark per cell of the row: '^' underlined, ' ' not.
  std::string Underlines(int64_t y) const {
    std::string out;
    // Trailing blanks are trimmed afterwards, so a row without links equals the empty string.
    for (int64_t x = 0; x < w; ++x) out += grid[static_cast<size_t>(y)][static_cast<size_t>(x)].Underline ? '^' : ' ';
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  int64_t w, h;
  std::shared_ptr<EditorPaneWidget> pane;
  CellGrid grid;
  FakeResolver resolver;
  std::vector<std::string> urls, files;
};

// The reference covers columns 4 to 17 and the address 22 to 43, ends excluded; the two mark
// strings are built from these numbers.
constexpr const char* kNotes = "see sub/a.txt:3:2 and https://example.com/x";
const std::string kAddressMarks = std::string(22, ' ') + std::string(21, '^');
const std::string kBothMarks = "    " + std::string(13, '^') + "     " + std::string(21, '^');

TEST(EditorLinks, AddressAtOnceReferenceOnceResolvedAndClicksOpenThem) {
  LinkPane p(kNotes, 60, 4);
  p.Draw();
  EXPECT_EQ(p.Underlines(0), "") << "nothing before the modifier is held";
  EXPECT_TRUE(p.resolver.calls.empty());

  EXPECT_EQ(p.Mouse(1, 0, tui::ModCtrl), widgets::EventNotHandled) << "hovering takes no input";
  EXPECT_TRUE(p.pane->LinkHoverActive());
  p.Draw();
  // The address needs no file check and is marked in the first frame, while the reference waits
  // for its answer.
  EXPECT_EQ(p.Underlines(0), kAddressMarks);
  ASSERT_EQ(p.resolver.calls.size(), 1u);
  EXPECT_EQ(p.resolver.calls[0].paths, std::vector<std::string>{"sub/a.txt"});
  EXPECT_EQ(p.resolver.calls[0].folder, "/w");
  // The view has not changed and the first request is still pending, so this draw asks nothing.
  p.Draw();
  EXPECT_EQ(p.resolver.calls.size(), 1u) << "one request outstanding at a time";

  p.resolver.calls[0].done(std::map<std::string, std::string>{{"sub/a.txt", "/w/sub/a.txt"}});
  p.Draw();
  EXPECT_EQ(p.Underlines(0), kBothMarks);

  // A click on the reference opens the resolved path and swallows the mouse until release.
  EXPECT_EQ(p.Mouse(6, 0, tui::ModCtrl, tui::ButtonPrimary), widgets::EventHandled);
  EXPECT_EQ(p.files, std::vector<std::string>{"/w/sub/a.txt:3:2"});
  EXPECT_TRUE(p.pane->LinkPressActive());
  // The modifier is already up, yet the button is still down, so the press goes on swallowing the
  // mouse.
  EXPECT_EQ(p.Mouse(30, 0, 0, tui::ButtonPrimary), widgets::EventHandled);
  EXPECT_EQ(p.pane->Cursor->Col, 0) << "the swallowed drag moved nothing";
  p.Mouse(30, 0, 0);
  EXPECT_FALSE(p.pane->LinkPressActive());

  // The event without the modifier emptied the hits, so hovering and drawing have to be repeated
  // before the next click can find a link.
  p.Mouse(1, 0, tui::ModCtrl);
  p.Draw();
  EXPECT_EQ(p.Mouse(30, 0, tui::ModCtrl, tui::ButtonPrimary), widgets::EventHandled);
  EXPECT_EQ(p.urls, std::vector<std::string>{"https://example.com/x"});
  EXPECT_EQ(p.files.size(), 1u);
}

TEST(EditorLinks, UnmodifiedInputIsNeverTaken) {
  LinkPane p(kNotes, 60, 4);
  p.Mouse(1, 0, tui::ModCtrl);
  p.Draw();
  // A plain click on the address places the cursor and opens nothing.
  p.Mouse(30, 0, 0, tui::ButtonPrimary);
  p.Mouse(30, 0, 0);
  EXPECT_TRUE(p.urls.empty());
  // With no gutter and no scrolling, cell 30 is column 30.
  EXPECT_EQ(p.pane->Cursor->Col, 30);
  EXPECT_FALSE(p.pane->LinkHoverActive());
  p.Draw();
  EXPECT_EQ(p.Underlines(0), "");

  // A key with the modifier keeps the hover; one without ends it.
  p.Mouse(1, 0, tui::ModCtrl);
  p.Draw();
  p.pane->HandleEvent(tui::KeyEvent{tui::KeyRune, "c", tui::ModCtrl});
  EXPECT_TRUE(p.pane->LinkHoverActive());
  p.pane->HandleEvent(tui::KeyEvent{tui::KeyRune, "c", tui::ModNone});
  EXPECT_FALSE(p.pane->LinkHoverActive());
  // The hits go with the hover, without waiting for a draw, so a click right afterwards cannot
  // open a link.
  EXPECT_TRUE(p.pane->links.hits.empty());

  // Focus loss ends a press at once.
  p.Mouse(1, 0, tui::ModCtrl);
  p.Draw();
  p.Mouse(30, 0, tui::ModCtrl, tui::ButtonPrimary);
  ASSERT_TRUE(p.pane->LinkPressActive());
  p.pane->HandleEvent(tui::FocusEvent{false});
  EXPECT_FALSE(p.pane->LinkPressActive());
}

TEST(EditorLinks, WhichModifiersCount) {
  struct Case {
    uint16_t mod;
    uint16_t mask;  // 0: unset
    bool links;
  };
  const Case cases[] = {
      {tui::ModCtrl, 0, true},
      {tui::ModCtrl | tui::ModShift, 0, true},
      {tui::ModCtrl | tui::ModMeta, 0, false},
      {tui::ModMeta, 0, false},
      {tui::ModCtrl | tui::ModAlt, 0, false},
      {tui::ModMeta, tui::ModMeta, true},
      {tui::ModCtrl, tui::ModMeta, false},
      {tui::ModCtrl | tui::ModMeta, tui::ModCtrl | tui::ModMeta, false},
      {tui::ModCtrl, tui::ModCtrl | tui::ModMeta, true},
  };
  for (const auto& c : cases) {
    LinkPane p(kNotes, 60, 4);
    // A case with mask 0 leaves the pointer unset, which tests the Ctrl default.
    if (c.mask) p.pane->ControlModifiers = std::make_shared<const uint16_t>(c.mask);
    p.Mouse(1, 0, c.mod);
    p.Draw();
    // No request is answered here, so the address alone can be marked even where links are on.
    EXPECT_EQ(p.Underlines(0), c.links ? kAddressMarks : "") << "mod " << c.mod << " mask " << c.mask;
  }
  // Outside the pane the modifier counts for nothing.
  LinkPane p(kNotes, 60, 4);
  // The pane is 60 cells wide, so x 70 lies to the right of it.
  p.Mouse(70, 0, tui::ModCtrl);
  EXPECT_FALSE(p.pane->LinkHoverActive());
}

// The address starts at column 11, left of the first visible column 15. Detection has to widen the
// drawn piece to the whole token, or the click would open a fragment.
TEST(EditorLinks, AddressPartlyScrolledOffOpensWhole) {
  LinkPane p("0123456789 https://example.com/long/path end", 20, 3);
  p.pane->Viewport->LeftCol = 15;
  p.Mouse(0, 0, tui::ModCtrl);
  p.Draw();
  // Columns 15..39 of the address are on screen from x 0.
  EXPECT_EQ(p.Underlines(0), std::string(20, '^'));
  p.Mouse(0, 0, tui::ModCtrl, tui::ButtonPrimary);
  EXPECT_EQ(p.urls, std::vector<std::string>{"https://example.com/long/path"});
}

TEST(EditorLinks, WrappedAddressIsOneLink) {
  // Rows: "go https://", "example.com", "/abc".
  LinkPane p("go https://example.com/abc", 12, 4);
  p.pane->WordWrap = true;
  p.Mouse(0, 0, tui::ModCtrl);
  p.Draw();
  EXPECT_EQ(p.Underlines(0), "   ^^^^^^^^");
  EXPECT_EQ(p.Underlines(1), "^^^^^^^^^^^");
  EXPECT_EQ(p.Underlines(2), "^^^^");
  // The third row starts at column 22, so this cell is column 23, in the middle of the address.
  p.Mouse(1, 2, tui::ModCtrl, tui::ButtonPrimary);
  EXPECT_EQ(p.urls, std::vector<std::string>{"https://example.com/abc"});
}

// The diagnostic covers columns 22 to 27, the start of the address. Those five cells keep their
// own style and the other 16 get the link underline.
TEST(EditorLinks, ADiagnosticKeepsItsOwnUnderline) {
  LinkPane p(kNotes, 60, 4);
  Diagnostic d;
  d.StartCol = 22;
  d.EndCol = 27;
  p.pane->Diagnostics = {d};
  p.pane->buildDiagIndex();
  p.Mouse(1, 0, tui::ModCtrl);
  p.Draw();
  EXPECT_EQ(p.Underlines(0), std::string(27, ' ') + std::string(16, '^'));
  EXPECT_NE(p.grid[0][22].UlStyle, 0);
  EXPECT_EQ(p.pane->links.hits.count({22, 0}), 1u) << "still clickable";
}

TEST(EditorLinks, AMissingFileIsAskedAgainOnlyAfterTextFolderOrWindowChange) {
  std::string text = "a.go:1";
  for (int i = 0; i < 20; ++i) text += "\nfiller";
  LinkPane p(text, 30, 5);
  // An empty map is an answer: each requested path is stored as missing. That differs from no map
  // at all, which stores nothing.
  auto answerNone = [&] { p.resolver.calls.back().done(std::map<std::string, std::string>{}); };
  p.Mouse(0, 0, tui::ModCtrl);
  p.Draw();
  ASSERT_EQ(p.resolver.calls.size(), 1u);
  answerNone();
  for (int i = 0; i < 3; ++i) p.Draw();
  EXPECT_EQ(p.resolver.calls.size(), 1u) << "remembered as missing";
  EXPECT_EQ(p.Underlines(0), "");

  // The next frame compares the folder with the one the answers belong to and drops them.
  p.pane->LinkWorkDir = "/elsewhere";
  p.Draw();
  ASSERT_EQ(p.resolver.calls.size(), 2u);
  EXPECT_EQ(p.resolver.calls[1].folder, "/elsewhere");
  answerNone();

  p.pane->Buf->InsertRune(3, 0, U'x');
  p.Draw();
  ASSERT_EQ(p.resolver.calls.size(), 3u) << "an edit drops what was learned";
  answerNone();

  // Scrolled away and back: pruned while off screen, asked again.
  p.pane->Viewport->TopLine = 10;
  p.Draw();
  EXPECT_EQ(p.resolver.calls.size(), 3u);
  p.pane->Viewport->TopLine = 0;
  p.Draw();
  EXPECT_EQ(p.resolver.calls.size(), 4u);
}

TEST(EditorLinks, LateAnswersAreIgnored) {
  LinkPane p("(src/a.go:12:5)", 30, 3);
  p.Mouse(0, 0, tui::ModCtrl);
  p.Draw();
  ASSERT_EQ(p.resolver.calls.size(), 1u);
  // The view moved: the request is worthless and a new one goes out.
  p.pane->Viewport->LeftCol = 1;
  p.Draw();
  ASSERT_EQ(p.resolver.calls.size(), 2u);
  // Answers the request made before the scroll. It must not store its path, nor reset pending,
  // which now belongs to the second request.
  p.resolver.calls[0].done(std::map<std::string, std::string>{{"src/a.go", "/w/src/a.go"}});
  EXPECT_TRUE(p.pane->links.resolved.empty()) << "an answer of an older generation";
  EXPECT_TRUE(p.pane->links.pending);

  // No map, or no longer hovering: nothing is stored.
  p.resolver.calls[1].done(std::nullopt);
  EXPECT_TRUE(p.pane->links.resolved.empty());
  p.Draw();
  ASSERT_EQ(p.resolver.calls.size(), 3u);
  p.resolver.calls[2].done(std::map<std::string, std::string>{{"src/a.go", "/w/src/a.go"}});
  p.Draw();
  // The reference covers columns 1 to 14; with the view scrolled by one it fills cells 0 to 12.
  EXPECT_EQ(p.Underlines(0), std::string(13, '^'));
  p.Mouse(0, 0, tui::ModCtrl, tui::ButtonPrimary);
  EXPECT_EQ(p.files, std::vector<std::string>{"/w/src/a.go:12:5"});

  // A pane gone before the answer: the answer does nothing.
  auto done = p.resolver.calls[2].done;
  p.pane.reset();
  done(std::map<std::string, std::string>{});
}

TEST(EditorLinks, WithoutOpenersNothingIsDrawnOrAsked) {
  LinkPane p(kNotes, 60, 4);
  // Without a file opener no paths are collected, so the resolver stays idle while addresses still
  // work.
  p.pane->OnOpenFile = nullptr;
  p.Mouse(1, 0, tui::ModCtrl);
  p.Draw();
  EXPECT_EQ(p.Underlines(0), kAddressMarks);
  EXPECT_TRUE(p.resolver.calls.empty());
  // With both openers gone beginLinkFrame reports false although the pane is still hovered.
  p.pane->OnOpenURL = nullptr;
  p.Draw();
  EXPECT_EQ(p.Underlines(0), "");
}

}  // namespace
}  // namespace zuv::ui
