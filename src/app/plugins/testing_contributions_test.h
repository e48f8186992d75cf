// Test helper: a window whose configuration folder is a temporary one, with plugin
// folders made in another, for the files plugins contribute.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands/testing_commands_test.h"
#include "app/plugins/contributions.h"
#include "base/tempdir.h"
#include "config/paths.h"
#include "plugin/plugin.h"
#include "ui/panels/output_widget.h"

namespace zuv::app::testing {

inline std::string ReadFileText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// The entry names of a folder, sorted; none when it cannot be read.
inline std::vector<std::string> EntryNames(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct ContribWindow {
  EditorWindow w;
  base::TempDir cfg{"zuv-contrib"};
  base::TempDir plugins{"zuv-plugin"};
  ContribWindow() {
    config::SetConfigDirOverride(cfg.path());
    w.app.Output = ui::NewOutputWidget();
    w.app.settingsFile = cfg.Join("settings.json");
  }
  ~ContribWindow() {
    setContributionRenameForTesting(nullptr);
    config::SetConfigDirOverride("");
  }
  // A plugin `name` in the folder dir (the name unless given) holding files.
  std::shared_ptr<plugin::Plugin> plugin(const std::string& name, const std::map<std::string, std::string>& files,
                                         std::string dir = "") {
    if (dir.empty()) dir = name == "." || name.find('/') != std::string::npos ? "odd" : name;
    auto p = std::make_shared<plugin::Plugin>();
    p->Name = name;
    p->Dir = plugins.Join(dir);
    std::filesystem::create_directories(p->Dir);
    for (const auto& [rel, data] : files) plugins.WriteFile(dir + "/" + rel, data);
    p->Manifest.Name = name;
    return p;
  }
  // Each Output line as "<source> <level> <text>".
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    for (const auto& l : w.app.Output->Lines) out.push_back(l.PluginName + " " + l.Level + " " + l.Message);
    return out;
  }
  std::string settingsText() { return ReadFileText(cfg.Join("settings.json")); }
};

}  // namespace zuv::app::testing
