/*
 * Draws a whole group and then inspects its panes for the link folder, the key modifiers and the
 * four link callbacks. The fixture's hooks write to a log, so a test can call a pane's callback
 * and see which group hook it reached. A frame is drawn after a tab or hook changes and before the
 * pane's settings are read.
 */
#include <gtest/gtest.h>

#include "ui/commitview/commit_detail.h"
#include "ui/group/testing_group_test.h"

namespace zuv::ui {
namespace {

using testing::AddTab;
using testing::NewGroup;

struct LinkGroup {
  LinkGroup() {
    g->SetRect({0, 0, 40, 10});
    // Kept as a shared pointer so that the test can tell sharing this object from holding an equal
    // number.
    g->ControlModifiers = mask;
    g->LinkWorkDir = [] { return std::string("/ws"); };
    g->OnOpenURL = [this](const std::string& u) { log.push_back("url " + u); };
    g->OnOpenFileLink = [this](const std::string& p, int64_t, int64_t) { log.push_back("file " + p); };
    g->OnLinkHover = [this](const std::shared_ptr<EditorPaneWidget>&) { log.push_back("hover"); };
    g->ResolveFileLinks = [this](const std::vector<std::string>&, const std::string& folder,
                                 std::function<void(FileLinkResult)>) { log.push_back("resolve " + folder); };
  }
  void Draw() {
    widgets::VirtualSurface s(40, 10);
    g->Render(s);
  }
  std::shared_ptr<EditorGroupWidget> g = NewGroup();
  std::shared_ptr<const uint16_t> mask = std::make_shared<const uint16_t>(8);
  std::vector<std::string> log;
};

TEST(GroupLinks, PanesResolveBesideTheirFileAndTakeTheGroupsCallbacks) {
  LinkGroup lg;
  auto& g = *lg.g;
  AddTab(g, "/w/sub/a.txt");
  lg.Draw();
  auto& p = *g.Editor;
  EXPECT_EQ(p.LinkWorkDir, "/w/sub");
  EXPECT_EQ(p.ControlModifiers, lg.mask);
  ASSERT_TRUE(p.OnOpenURL && p.OnOpenFile && p.OnLinkHover && p.ResolveFileLinks);
  p.OnOpenFile("x", 1, 1);
  p.OnOpenURL("u");
  EXPECT_EQ(lg.log, (std::vector<std::string>{"file x", "url u"}));

  // A tab without an absolute path falls back to the group's folder, or to none.
  AddTab(g, "untitled");
  lg.Draw();
  EXPECT_EQ(p.LinkWorkDir, "/ws");
  // With no folder source the pane's folder must be cleared, or the last tab's "/ws" would linger.
  g.LinkWorkDir = nullptr;
  lg.Draw();
  EXPECT_EQ(p.LinkWorkDir, "");
}

// The pane gets forwarders once; later frames hand them again only when which of the
// group's hooks are set changed, and a forwarder calls the hook of the moment.
TEST(GroupLinks, FramesHandTheHooksOnlyWhenWhichAreSetChanged) {
  LinkGroup lg;
  auto& g = *lg.g;
  AddTab(g, "/w/sub/a.txt");
  lg.Draw();
  // Taken after the first frame, so only later handovers count.
  const uint64_t first = g.linkHookSets;
  lg.Draw();
  lg.Draw();
  EXPECT_EQ(g.linkHookSets, first) << "unchanged frames";
  // An own reference, because the pane is still called after the group is gone.
  auto pane = g.Editor;
  // The set of hooks stays 1 + 2 + 4 + 8 = 15, so nothing is handed over, yet the forwarder finds
  // the new hook in the group.
  g.OnOpenURL = [&](const std::string& u) { lg.log.push_back("url2 " + u); };
  lg.Draw();
  EXPECT_EQ(g.linkHookSets, first) << "a hook replaced by another";
  pane->OnOpenURL("v");
  EXPECT_EQ(lg.log.back(), "url2 v");

  // The set drops from 15 to 14, which costs exactly one more handover.
  g.OnOpenURL = nullptr;
  lg.Draw();
  EXPECT_EQ(g.linkHookSets, first + 1);
  EXPECT_FALSE(pane->OnOpenURL) << "URL links are neither drawn nor clickable";
  EXPECT_TRUE(pane->OnOpenFile && pane->OnLinkHover && pane->ResolveFileLinks);

  AddTab(g, "/w/other/b.txt");
  lg.Draw();
  EXPECT_EQ(pane->LinkWorkDir, "/w/other");
  AddTab(g, "/w/sub/c.txt");
  lg.Draw();
  EXPECT_EQ(pane->LinkWorkDir, "/w/sub");
  EXPECT_EQ(g.linkHookSets, first + 1) << "other tabs, the same hooks";

  // The pane outlives its group: the forwarders then do nothing.
  lg.log.clear();
  // From here the reference g must not be used, only the pane and the log.
  lg.g.reset();
  pane->OnOpenFile("x", 1, 1);
  EXPECT_TRUE(lg.log.empty());
}

TEST(GroupLinks, ASwitchOfTabDropsTheHover) {
  LinkGroup lg;
  auto& g = *lg.g;
  AddTab(g, "/w/a.txt");
  AddTab(g, "/w/b.txt");
  lg.Draw();
  // Hover state is planted by hand, so no mouse event or resolver is involved.
  g.Editor->links.active = true;
  g.Editor->links.hits[{1, 1}] = linkSpan{};
  const uint64_t gen = g.Editor->links.generation;
  g.SwitchTab(0);
  EXPECT_FALSE(g.Editor->LinkHoverActive());
  EXPECT_TRUE(g.Editor->links.hits.empty());
  EXPECT_GT(g.Editor->links.generation, gen);
}

TEST(GroupLinks, ACommitViewConfiguresItsEmbeddedPanesThroughTheGroup) {
  LinkGroup lg;
  auto& g = *lg.g;
  auto commit = NewCommitDetailWidget("/r", "abc", "abc", false);
  g.OpenPluginTab("commit:abc", "abc", commit);
  lg.Draw();
  ASSERT_TRUE(commit->configurePaneLinks);
  // This pane belongs to no tab, so whatever it holds afterwards came through the commit view's
  // callback.
  auto pane = NewEditorPaneWidget(std::make_shared<buffer::Buffer>(), std::make_shared<cursor::Cursor>(),
                                  std::make_shared<view::Viewport>());
  commit->configurePaneLinks(*pane, "/r/src/x.go");
  EXPECT_EQ(pane->LinkWorkDir, "/r/src");
  EXPECT_TRUE(pane->OnOpenURL && pane->OnOpenFile);
}

}  // namespace
}  // namespace zuv::ui
