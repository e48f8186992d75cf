// The command palette: a centred modal box with one query field and a list under it.
// The query's first character picks the mode: ">" commands, ":" a line to go to, "?"
// help topics, anything else the workspace files (quick open). It knows nothing of the
// application: every choice, and its own closing, goes out through a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "command/command.h"
#include "term/style.h"
#include "ui/panels/fuzzy.h"
#include "ui/surface/base.h"
#include "ui/surface/scrollbar.h"
#include "widgets/input.h"
#include "widgets/widget.h"

namespace zuv::ui {

enum paletteMode : int64_t { paletteCommands = 0, paletteFiles = 1, paletteLine = 2, paletteHelp = 3 };

class SelectDialogWidget : public BaseWidget,
                           public widgets::FocusableWidget,
                           public widgets::CursorPositioner,
                           public widgets::PointerCaptureOwner,
                           public widgets::PointerCaptureCanceler {
 public:
  // At most this many file rows are listed.
  static constexpr int64_t kFileLimit = 100;

  // Starts in command mode (query ">") over the given commands, in their order.
  explicit SelectDialogWidget(std::vector<command::Command> commands);

  std::vector<command::Command> Commands;
  std::vector<PaletteItem> Items;  // the rows shown
  std::shared_ptr<widgets::InputWidget> Input;
  int64_t Selected = 0;

  // Each is optional. None closes the palette by itself: the owner does.
  std::function<void(const std::string& id)> OnExecute;
  std::function<void(const std::string& path)> OnOpenFile;
  std::function<void(int64_t line)> OnGoToLine;  // 1-based
  std::function<void()> OnDismiss;
  std::function<void()> OnRequestFiles;  // once, on first entering file mode
  std::function<void(const std::string& id)> OnSelectionChange;

  std::optional<term::BorderSet> Borders;  // none: the double-line set
  std::string Icons;                       // the icon mode for file rows

  // The delivered workspace files: stored, loading over, rows rebuilt in file mode
  // only; the query is left alone.
  void SetFiles(std::vector<PaletteFile> files);

  std::shared_ptr<widgets::InputWidget> FocusedInput() { return Input; }

  // Widget.
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void Render(widgets::Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return true; }
  void SetFocused(bool) override {}
  widgets::CursorPos CursorPosition() override;
  bool OwnsPointerCapture() override;
  bool CancelPointerCapture() override;

  // State of the last filter run and the last draw (box in screen cells).
  paletteMode mode = paletteCommands;
  int64_t scrollOffset = 0;
  int64_t inputX = 0, inputY = 0;
  std::vector<PaletteFile> files;
  bool filesRequested = false;
  bool filesLoading = false;
  std::vector<PaletteItem> helpTopics, helpCommands;
  std::string activeHelpTopic;
  std::string helpQuery;
  int64_t boxX = 0, boxY = 0, boxW = 0, boxH = 0;
  int64_t visibleItems = 0;
  bool showScroll = false;
  Scrollbar scrollbar;

  // The box for a W × H surface: (x, y, w, h), and the number of list rows.
  struct layout {
    int64_t x = 0, y = 0, w = 0, h = 0, rows = 0;
  };
  layout calculateLayout(int64_t W, int64_t H) const;

  void filter();
  void activateItem(int64_t index);

 private:
  void filterCommands(std::string_view q);
  void filterHelp(std::string_view h);
  void notifySelectionChange();
  void goToLine();
  widgets::EventResult handleKey(const tui::KeyEvent& k);
  widgets::EventResult handleMouse(const tui::MouseEvent& m);
  void renderItemRow(widgets::Surface& s, const PaletteItem& it, int64_t x, int64_t row, int64_t right, bool selected);

  // The last command query and the commands it matched, in their order.
  struct narrowing {
    bool valid = false;
    size_t count = 0;  // of Commands then
    std::string query;
    std::vector<size_t> matched;
  } narrowing_;
};

std::shared_ptr<SelectDialogWidget> NewSelectDialogWidget(std::vector<command::Command> commands);

// The text cut from the left to fit max cells, "…" standing for what was cut.
std::string TruncateLeft(std::string_view s, int64_t max);

}  // namespace zuv::ui
