// The completion popup: proposals under the cursor with a kind symbol, label and
// detail. It never takes focus; the editor offers it events first and keeps the keys
// it does not want (typing goes on to the document).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"
#include "ui/surface/base.h"
#include "ui/surface/scrollbar.h"

namespace zuv::ui {

// The popup's own kinds; language-server kinds are folded into these by the host.
enum class CompletionKind : int {
  Function = 0,
  Method = 1,
  Variable = 2,
  Constant = 3,
  Class = 4,
  Field = 5,
  Keyword = 6,
  Snippet = 7,
  Module = 8,
};

// The kind's character: the first of its interface icon under "nerd-font", else "■".
char32_t CompletionKindSymbol(CompletionKind k, std::string_view iconMode);
term::Style CompletionKindStyle(CompletionKind k);

// An extra edit applied by the host when the item is accepted; 0-based positions.
struct AdditionalEdit {
  int64_t StartLine = 0;
  int64_t StartCol = 0;
  int64_t EndLine = 0;
  int64_t EndCol = 0;
  std::string NewText;
  friend bool operator==(const AdditionalEdit&, const AdditionalEdit&) = default;
};

struct CompletionItem {
  std::string Label;
  std::string Detail;
  std::string InsertText;
  int InsertTextFormat = 0;
  std::string FilterText;  // the label when empty
  std::string SortText;    // the label when empty
  CompletionKind Kind = CompletionKind::Variable;
  std::vector<AdditionalEdit> AdditionalEdits;
  friend bool operator==(const CompletionItem&, const CompletionItem&) = default;
};

// The order of proposals for a typed prefix: sort keys, then an exact-case prefix
// match, then shorter labels, then labels ignoring case.
bool completionLess(const CompletionItem& a, const CompletionItem& b, std::string_view prefix);

// The items whose match text starts with prefix ignoring case, stably ordered.
std::vector<CompletionItem> FilterCompletions(const std::vector<CompletionItem>& items, std::string_view prefix);

class AutocompleteWidget : public BaseWidget {
 public:
  std::vector<CompletionItem> Items;
  int64_t Selected = 0;
  int64_t scrollTop = 0;
  // Screen cell the popup hangs from.
  int64_t AnchorX = 0;
  int64_t AnchorY = 0;
  int64_t MaxVisible = 10;
  const term::BorderSet* Borders = nullptr;
  std::string Icons;
  std::function<void(CompletionItem)> OnSelect;
  std::function<void()> OnDismiss;
  // The first mouse event after opening belongs to whatever opened the popup.
  bool firstEvent = true;
  Scrollbar scrollbar;

  // Replaces the list; a selection beyond it goes back to the first entry and the
  // view scrolls just far enough to show it.
  void SetItems(std::vector<CompletionItem> items);

  bool Focusable() const { return false; }
  void Render(widgets::Surface& s) override;
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  void moveSelection(int64_t delta);

 private:
  int64_t visibleRows() const;
  void scrollToSelection();
  void select(int64_t n);
};

// Ten rows at most, the first item selected; the host places it at the cursor.
std::shared_ptr<AutocompleteWidget> NewAutocompleteWidget(std::vector<CompletionItem> items, std::string icons);

}  // namespace zuv::ui
