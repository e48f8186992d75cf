// The Outline panel: the active document's symbols as a tree that follows the cursor.
// Rows are named "line:character" after the start of the symbol's name. UI loop only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "lsp/protocol.h"
#include "term/cell.h"

namespace zuv::widgets {
class TreeWidget;
struct TreeNode;
}  // namespace zuv::widgets
namespace zuv::ui {
class WidgetAdapter;
}
namespace zuv::asynctask {
class Clock;
}

namespace zuv::app {

class SymbolsPanel {
 public:
  std::shared_ptr<widgets::TreeWidget> Tree;
  std::shared_ptr<ui::WidgetAdapter> Adapter;
  std::string Path;  // the document the panel was last asked to show
  // A row chosen (reveal) or activated (jump to it), with its 0-based line and column.
  std::function<void(int64_t line, int64_t col)> OnReveal;
  std::function<void(int64_t line, int64_t col)> OnJump;

  // Shows the symbols (an empty list says "No symbols").
  void SetSymbols(const std::vector<lsp::DocumentSymbol>& symbols);
  // No rows, the text in their place.
  void SetStatus(const std::string& text);
  void Clear();
  // Redraws every row's icon for the mode; the same mode does nothing.
  void SetIcons(const std::string& mode);
  // Selects the last visible row of the greatest line not after `line`; none leaves
  // the selection.
  void SelectNearest(int64_t line);

 private:
  friend std::shared_ptr<SymbolsPanel> NewSymbolsPanel();
  void notify(const std::shared_ptr<widgets::TreeNode>& node, bool jump);
  std::string icons_;
  std::map<std::string, int64_t> kinds_;
};

std::shared_ptr<SymbolsPanel> NewSymbolsPanel();

// One background request's result: the symbols, or (when there are none) the text to
// show in their place.
struct symbolsReply {
  std::vector<lsp::DocumentSymbol> symbols;
  std::string status;
};

// Reads once, and after a failure once more 1.5 s later on the clock, unless ctx is
// cancelled meanwhile (its error then).
base::Result<std::vector<lsp::DocumentSymbol>> readSymbolsWithRetry(
    const base::Context& ctx, const std::function<base::Result<std::vector<lsp::DocumentSymbol>>()>& read,
    const std::shared_ptr<asynctask::Clock>& clock);

// "line:character" back to the position; none unless both are decimal integers.
std::optional<std::pair<int64_t, int64_t>> nodePos(const std::string& id);

// The icon name and the theme's style for a symbol kind.
std::pair<std::string, term::Style> symbolIcon(int64_t kind);

}  // namespace zuv::app
