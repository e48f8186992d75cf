/*
 * Checks how the hover, completion and signature popups share the group: where they are placed
 * around the cursor, which one is drawn on top, and which one takes a key or a press first. The
 * tests assign the popups directly to the group's fields, draw to a virtual surface, and read back
 * rectangles and row text. Positions depend on the pane's cursor cell, which is known only after a
 * first draw.
 */
#include <gtest/gtest.h>

#include "ui/group/editor_group.h"
#include "ui/group/testing_group_test.h"
#include "ui/panels/autocomplete.h"
#include "ui/panels/hover.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

CompletionItem Item(std::string label) {
  CompletionItem it;
  it.Label = std::move(label);
  return it;
}

tui::KeyEvent Key(int k) { return tui::KeyEvent{k, "", tui::ModNone}; }

// A group over a ten-line document, its cursor on line 6, drawn once.
struct Popups {
  std::shared_ptr<EditorGroupWidget> g = NewGroup();
  widgets::VirtualSurface s{60, 20};
  Popups() {
    AddTab(*g, "/a.c", "0\n1\n2\n3\n4\n5\nf(1, 2)\n7\n8\n9");
    g->Editor->Cursor->Line = 6;
    g->SetRect({0, 0, 60, 20});
    draw();
  }
  void draw() { g->Render(s); }
  std::shared_ptr<SignatureHelpWidget> signature() {
    auto sig = std::make_shared<SignatureHelpWidget>();
    sig->Label = "SIGNATURE(int a, int b)";
    return sig;
  }
};

TEST(GroupPopups, HoverOverCompletionOverSignatureAtTheCursor) {
  Popups p;
  const int64_t cx = p.g->Editor->CursorX, cy = p.g->Editor->CursorY;
  p.g->SignatureHelp = p.signature();
  p.g->Autocomplete = NewAutocompleteWidget({Item("COMPLETION")}, "");
  p.g->Hover = NewHoverWidget("HOVERTEXT HOVERTEXT HOVERTEXT", cx, cy);
  p.draw();
  // The signature's top is three rows up with its text at cy - 2; the completion's top is cy + 1
  // with its text at cy + 2.
  EXPECT_EQ(p.g->SignatureHelp->GetRect().Y, cy - 3) << "above the cursor";
  EXPECT_EQ(p.g->Autocomplete->GetRect().Y, cy + 1) << "below the cursor";
  // The hover's one line sits on the signature's text row: the hover wins.
  EXPECT_NE(p.s.RowText(cy - 2).find("HOVERTEXT"), std::string::npos) << p.s.RowText(cy - 2);
  EXPECT_EQ(p.s.RowText(cy - 2).find("SIGNATURE"), std::string::npos);
  EXPECT_NE(p.s.RowText(cy + 2).find("COMPLETION"), std::string::npos);
}

TEST(GroupPopups, RoutingOrder) {
  Popups p;
  const int cx = static_cast<int>(p.g->Editor->CursorX), cy = static_cast<int>(p.g->Editor->CursorY);
  p.g->Hover = NewHoverWidget("text", cx, cy);
  p.draw();
  // A press outside the hover closes it and still reaches the pane.
  tui::MouseEvent press{cx, cy + 2, tui::ButtonPrimary, tui::ModNone};
  p.g->HandleEvent(press);
  EXPECT_EQ(p.g->Hover, nullptr);
  EXPECT_EQ(p.g->Editor->Cursor->Line, 8) << "the click moved the cursor";

  // Escape: the completion's when one shows, else the signature's.
  p.g->SignatureHelp = p.signature();
  p.g->Autocomplete = NewAutocompleteWidget({Item("x")}, "");
  int dismissed = 0;
  p.g->Autocomplete->OnDismiss = [&] { ++dismissed; };
  EXPECT_EQ(p.g->HandleEvent(Key(tui::KeyEsc)), widgets::EventHandled);
  EXPECT_EQ(dismissed, 1);
  EXPECT_NE(p.g->SignatureHelp, nullptr) << "the signature stays";
  // Cleared by hand, so the second Escape has only the signature left to close.
  p.g->Autocomplete = nullptr;
  EXPECT_EQ(p.g->HandleEvent(Key(tui::KeyEsc)), widgets::EventHandled);
  EXPECT_EQ(p.g->SignatureHelp, nullptr);
}

}  // namespace
}  // namespace zuv::ui
