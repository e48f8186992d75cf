#include "app/wiring/registration.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <set>

#include "app/commands/command_needs.h"
#include "app/shell/app.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "command/command.h"
#include "ui/group/testing_group_test.h"
#include "ui/workbench/root.h"
#include "widgets/testutil_test.h"

namespace zuv::app {
namespace {

std::vector<std::string> readIDs(const std::string& name) {
  std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/" + name);
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// What is wrong with a registration run, measured against the identifier list (in
// registration order) and the identifiers expected to be missing still.
std::vector<std::string> checkRegistrations(const std::vector<std::string>& listed,
                                            const std::vector<std::string>& expectedMissing,
                                            const std::vector<std::string>& registered) {
  std::vector<std::string> problems;
  std::map<std::string, size_t> pos;
  for (size_t i = 0; i < listed.size(); i++) pos.emplace(listed[i], i);
  std::set<std::string> missing(expectedMissing.begin(), expectedMissing.end());
  std::set<std::string> seen;
  size_t last = 0;
  bool any = false;
  for (const auto& id : registered) {
    if (!seen.insert(id).second) {
      problems.push_back(id + " registered twice");
      continue;
    }
    auto it = pos.find(id);
    if (it == pos.end()) {
      problems.push_back(id + " is not in the identifier list");
      continue;
    }
    if (missing.count(id)) problems.push_back(id + " is registered but listed as expected missing");
    if (any && it->second < last) problems.push_back(id + " registered out of order");
    last = it->second;
    any = true;
  }
  for (const auto& id : listed) {
    if (!seen.count(id) && !missing.count(id)) problems.push_back(id + " is neither registered nor expected missing");
  }
  for (const auto& id : expectedMissing) {
    if (!pos.count(id)) problems.push_back(id + " in the expected-missing file is not a built-in identifier");
  }
  return problems;
}

struct Wired {
  App app;
  command::Registry reg;
  std::vector<std::string> order;
  std::vector<std::string> absent;
  Wired() {
    app.Reg = &reg;
    reg.OnRegister = [this](const command::Command& c) { order.push_back(c.ID); };
    app.Root = ui::NewRoot(std::make_shared<widgets::testing::Leaf>());
    app.EditorGroup = ui::testing::NewGroup();
    absent = RegisterCommands(app);
  }
};

TEST(BuiltinIdentifiers, ListHoldsTheSeventeenStepsIdentifiersOnce) {
  auto listed = readIDs("command_ids.txt");
  EXPECT_EQ(listed.size(), 270u);
  EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
}

TEST(BuiltinIdentifiers, RegistrationFollowsTheListAndTheExpectedMissingFileIsExact) {
  Wired w;
  auto problems = checkRegistrations(readIDs("command_ids.txt"), readIDs("expected_missing.txt"), w.order);
  for (const auto& p : problems) ADD_FAILURE() << p;
}

// A plugin runs a built-in command only as far as its grant reaches: each command says
// what it amounts to, and a row names a command that exists.
TEST(BuiltinIdentifiers, EveryCommandSaysWhatAPluginNeedsToRunIt) {
  Wired w;
  for (const auto& id : w.order) EXPECT_NE(FindCommandNeeds(id), nullptr) << id << " has no row in command_needs.cpp";
  auto listed = readIDs("command_ids.txt");
  std::set<std::string> known(listed.begin(), listed.end());
  for (const auto& row : BuiltinCommandNeeds()) {
    if (row.prefix) continue;
    EXPECT_TRUE(known.count(std::string(row.id))) << row.id << " is not a built-in command";
  }
  // Families registered per folder or application find their row.
  for (const char* id : {"git.push./home/u/repo", "apps.run:htop", "pr.refresh.42"}) {
    const auto* row = FindCommandNeeds(id);
    ASSERT_NE(row, nullptr) << id;
    EXPECT_TRUE(row->prefix) << id;
  }
  EXPECT_EQ(FindCommandNeeds("git.pushx"), nullptr);
}

TEST(BuiltinIdentifiers, CheckerCatchesBadRuns) {
  std::vector<std::string> listed{"a.x", "b.y", "c.z", "d.w"};
  struct Case {
    const char* name;
    std::vector<std::string> missing;
    std::vector<std::string> registered;
    std::vector<std::string> want;
  } cases[] = {
      {"clean", {"c.z"}, {"a.x", "b.y", "d.w"}, {}},
      {"twice", {"c.z"}, {"a.x", "b.y", "b.y", "d.w"}, {"b.y registered twice"}},
      {"order", {"c.z"}, {"b.y", "a.x", "d.w"}, {"a.x registered out of order"}},
      {"still missing", {"c.z", "d.w"}, {"a.x", "b.y", "c.z", "d.w"},
       {"c.z is registered but listed as expected missing", "d.w is registered but listed as expected missing"}},
      {"unlisted", {"c.z"}, {"a.x", "b.y", "q.q", "d.w"}, {"q.q is not in the identifier list"}},
      {"forgotten", {}, {"a.x", "b.y", "d.w"}, {"c.z is neither registered nor expected missing"}},
      {"stale file", {"c.z", "e.e"}, {"a.x", "b.y", "d.w"},
       {"e.e in the expected-missing file is not a built-in identifier"}},
  };
  for (const auto& c : cases) EXPECT_EQ(checkRegistrations(listed, c.missing, c.registered), c.want) << c.name;
}

TEST(RegisterCommands, RunsTheStepsInOrderAndRecordsAbsentOnes) {
  const auto& steps = RegistrationSequence();
  ASSERT_EQ(steps.size(), 17u);
  EXPECT_EQ(steps[0].Name, "registerViewCommands");
  EXPECT_EQ(steps[1].Name, "registerEditorCommands");
  EXPECT_EQ(steps[10].Name, "settings.reload");
  EXPECT_EQ(steps[12].Name, "registerOutputCommands");
  EXPECT_EQ(steps[15].Name, "RegisterEscapeDismissers");
  EXPECT_EQ(steps[16].Name, "syncApps");
  Wired w;
  std::vector<std::string> wantAbsent;
  for (const auto& s : steps) {
    if (!s.Run) wantAbsent.push_back(s.Name);
  }
  EXPECT_EQ(w.absent, wantAbsent);
  // The editor table comes before the reload command, which comes before Output's.
  auto at = [&](const std::string& id) { return std::find(w.order.begin(), w.order.end(), id) - w.order.begin(); };
  EXPECT_LT(at("editor.quit"), at("settings.reload"));
  EXPECT_LT(at("settings.reload"), at("output.clear"));
  EXPECT_EQ(w.app.Root->EscapeDismissers.size(), 4u);
}

TEST(RegisterCommands, SettingsFileCommands) {
  base::TempDir dir{"zuv-registration"};
  config::SetConfigDirOverride(dir.path());
  Wired w;
  w.app.statusTimer = [](std::chrono::nanoseconds, std::function<void()>) {};
  w.app.settingsFile = dir.WriteFile("s.json", R"({"editor": {"tabSize": 3}})");
  auto [reload, ok] = w.reg.Get("settings.reload");
  ASSERT_TRUE(ok);
  EXPECT_EQ(reload.Title, "Reload Settings");
  EXPECT_TRUE(reload.Keywords.empty());
  EXPECT_EQ(reload.Shortcut, "");
  EXPECT_FALSE(reload.Hidden);
  EXPECT_TRUE(w.reg.Execute("settings.reload"));
  EXPECT_EQ(w.app.Settings.Editor.TabSize, 3);
  EXPECT_EQ(w.app.Status.Notification, "Settings reloaded");

  auto [open, found] = w.reg.Get("settings.open");
  ASSERT_TRUE(found);
  EXPECT_EQ(open.Title, "Settings: Open settings.json");
  EXPECT_EQ(open.Keywords, (std::vector<std::string>{"preferences", "settings", "configuration", "options"}));
  EXPECT_FALSE(open.Hidden);
  w.app.settingsFile = dir.Join("new.json");
  EXPECT_TRUE(w.reg.Execute("settings.open"));
  EXPECT_EQ(w.app.EditorGroup->activeTab()->FilePath, dir.Join("new.json"));
  config::SetConfigDirOverride("");
}

struct Popups {
  bool completion = false, signature = false, hover = false;
  std::vector<std::string> calls;
  void install(App& app) {
    app.popups.completionShown = [this] { return completion; };
    app.popups.CloseAutocomplete = [this] {
      calls.push_back("closeCompletion");
      completion = false;
    };
    app.popups.signatureHelpShown = [this] { return signature; };
    app.hooks.CloseSignatureHelp = [this] { signature = false; };
    app.hooks.StopSignatureHelp = [this] { calls.push_back("stopSignature"); };
    app.popups.hoverShown = [this] { return hover; };
    app.DismissHover = [this] {
      calls.push_back("dismissHover");
      hover = false;
    };
  }
};

TEST(EscapeDismissers, OnePressClosesTheEarliestThingThenCursorsThenFocus) {
  Wired w;
  Popups p;
  p.install(w.app);
  auto& g = *w.app.EditorGroup;
  ui::testing::AddTab(g, "/t/a.txt", "one\ntwo\nthree");
  g.Editor->addCursorVertical(1);
  ASSERT_TRUE(g.Editor->isMultiActive());
  auto other = std::make_shared<widgets::testing::Leaf>();
  w.app.Root->SetFocus(other);
  p.completion = p.hover = true;
  auto esc = widgets::testing::Key(tui::KeyEsc);

  w.app.Root->HandleEvent(esc);
  EXPECT_FALSE(p.completion);
  EXPECT_TRUE(p.hover);
  w.app.Root->HandleEvent(esc);
  EXPECT_FALSE(p.hover);
  EXPECT_TRUE(g.Editor->isMultiActive());
  w.app.Root->HandleEvent(esc);
  EXPECT_FALSE(g.Editor->isMultiActive());
  EXPECT_EQ(w.app.Root->Focused, other);
  w.app.Root->HandleEvent(esc);
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
  // The signature request is stopped on every press that reaches its dismisser.
  EXPECT_EQ(std::count(p.calls.begin(), p.calls.end(), "stopSignature"), 3);
}

TEST(EscapeDismissers, RunningSignatureRequestWithoutPopupDoesNotConsumeTheKey) {
  Wired w;
  Popups p;
  p.install(w.app);
  auto other = std::make_shared<widgets::testing::Leaf>();
  w.app.Root->SetFocus(other);
  w.app.Root->HandleEvent(widgets::testing::Key(tui::KeyEsc));
  EXPECT_EQ(p.calls, (std::vector<std::string>{"closeCompletion", "stopSignature"}));
  EXPECT_EQ(w.app.Root->Focused.get(), static_cast<widgets::Widget*>(w.app.EditorGroup.get()));
}

}  // namespace
}  // namespace zuv::app
