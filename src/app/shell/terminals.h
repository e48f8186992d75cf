// The application's register of integrated terminals: what a caller asks for, one live
// terminal, and what listing gives. The operations are App methods (terminals.cpp).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"

namespace zuv::terminal {
class Terminal;
}
namespace zuv::ui {
class TerminalWidget;
class TerminalTabWidget;
}  // namespace zuv::ui

namespace zuv::app {

struct TerminalSpec {
  std::string Shell;              // empty: the configured shell and arguments
  std::vector<std::string> Args;  // ignored without Shell
  std::vector<std::string> Env;   // "NAME=value"
  std::string Cwd;                // empty: the first workspace folder
  std::string Label;
  bool InEditor = false;
  bool KeepOpen = false;  // the tab stays after the shell exits
  std::optional<int64_t> PaddingX;
};

struct TerminalTab {
  std::string ID;
  std::string Label;
  std::shared_ptr<terminal::Terminal> Term;
  std::shared_ptr<ui::TerminalWidget> Widget;
  std::shared_ptr<ui::TerminalTabWidget> Tab;  // set for an editor terminal
  std::string location() const { return Tab ? "editor" : "panel"; }
};

struct TerminalInfo {
  std::string ID, Label, Location;
  int Cols = 0, Rows = 0;
};

// Posted by a terminal's waiter when its shell has ended and the tab should go.
struct TerminalExited {
  std::string ID;
};

// An application the launcher started in a terminal.
struct appLaunchKey {
  std::string name, path;
  friend auto operator<=>(const appLaunchKey&, const appLaunchKey&) = default;
};

// No error for an existing folder; "terminal cwd: …" around a status failure and
// "terminal cwd <dir>: not a directory" for anything else.
base::Error checkTerminalDir(const std::string& dir);

// The editor-tab key of an editor terminal.
inline std::string editorTerminalKey(const std::string& id) { return "terminal:" + id; }

}  // namespace zuv::app
