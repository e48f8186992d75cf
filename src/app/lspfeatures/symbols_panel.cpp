/*
 * Builds the outline tree from a server's nested symbols and turns row events back into positions.
 * A row's ID carries the line and column of the symbol's name, so a selection, an activation or a
 * cursor move needs nothing but the ID to find its place. The kind of each row is kept beside the
 * tree under the same ID, which lets the icons be redrawn later without the symbols.
 */
#include "app/lspfeatures/symbols_panel.h"

#include <algorithm>
#include <charconv>

#include "config/theme.h"
#include "i18n/i18n.h"
#include "icons/icons.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/tree.h"

namespace zuv::app {

namespace {

// The theme's syntax styles follow its class names from this style on.
constexpr term::Style kSyntaxStyleBase = 24;

// A class at index 2 of the list gets style 26; one that is not listed gets style 0.
term::Style syntaxStyle(std::string_view cls) {
  const auto& names = config::SyntaxClassNames();
  const auto it = std::find(names.begin(), names.end(), cls);
  return it == names.end() ? 0 : static_cast<term::Style>(kSyntaxStyleBase + (it - names.begin()));
}

std::optional<int64_t> decimal(std::string_view s) {
  int64_t v = 0;
  if (s.empty()) return std::nullopt;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must fill the whole text: "12a" and values too large for 64 bits give none, while a
  // minus sign is accepted.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Two symbols whose names start at the same place share an ID, and kinds_ then holds the kind of
// the later one. nodePos must be able to read whatever is written here.
std::string nodeID(const lsp::DocumentSymbol& s) {
  return std::to_string(s.SelectionRange.Start.Line) + ":" + std::to_string(s.SelectionRange.Start.Character);
}

}  // namespace

std::optional<std::pair<int64_t, int64_t>> nodePos(const std::string& id) {
  const size_t colon = id.find(':');
  if (colon == std::string::npos) return std::nullopt;
  auto line = decimal(std::string_view(id).substr(0, colon));
  auto col = decimal(std::string_view(id).substr(colon + 1));
  if (!line || !col) return std::nullopt;
  return std::pair{*line, *col};
}

// Kinds 6 and 12 share an icon name and differ only in style. SetIcons uses just the name, since
// the style does not depend on the icon mode.
std::pair<std::string, term::Style> symbolIcon(int64_t kind) {
  switch (kind) {
    case 1: case 2: case 3: case 4: return {"module", syntaxStyle("comment")};
    case 5: case 10: case 23: return {"class", syntaxStyle("type")};
    case 6: return {"function", syntaxStyle("builtin")};
    case 7: case 8: case 20: case 22: return {"field", syntaxStyle("tag")};
    case 9: case 12: return {"function", syntaxStyle("function")};
    case 11: return {"interface", syntaxStyle("type")};
    case 13: case 19: return {"variable", syntaxStyle("variable")};
    case 14: return {"constant", syntaxStyle("number")};
    case 15: return {"string", syntaxStyle("keyword")};
    default: return {"symbol", syntaxStyle("comment")};
  }
}

std::shared_ptr<SymbolsPanel> NewSymbolsPanel() {
  auto p = std::shared_ptr<SymbolsPanel>(new SymbolsPanel());
  widgets::TreeConfig c;
  c.Indent = 3;
  c.EmptyText = std::string(i18n::Text("lsp.noSymbols"));
  c.ActivateExpandable = true;
  // The panel owns the tree and the tree owns these callbacks, so a shared pointer here would form
  // a cycle and the panel would never be freed.
  std::weak_ptr<SymbolsPanel> weak = p;
  c.OnSelect = [weak](const widgets::TreeNodePtr& n) {
    if (auto s = weak.lock()) s->notify(n, false);
  };
  c.OnCommand = [weak](const std::string& cmd, const widgets::TreeNodePtr& n) {
    if (auto s = weak.lock(); s && cmd == "activate") s->notify(n, true);
  };
  p->Tree = std::make_shared<widgets::TreeWidget>(std::move(c));
  p->Adapter = std::make_shared<ui::WidgetAdapter>(p->Tree);
  return p;
}

void SymbolsPanel::notify(const std::shared_ptr<widgets::TreeNode>& node, bool jump) {
  if (!node) return;
  auto pos = nodePos(node->ID);
  const auto& cb = jump ? OnJump : OnReveal;
  if (pos && cb) cb(pos->first, pos->second);
}

void SymbolsPanel::SetSymbols(const std::vector<lsp::DocumentSymbol>& symbols) {
  // SetStatus may have left another text here.
  Tree->Config.EmptyText = std::string(i18n::Text("lsp.noSymbols"));
  kinds_.clear();
  // An explicit stack: the nesting comes from the server.
  struct pending {
    const std::vector<lsp::DocumentSymbol>* list;
    std::vector<widgets::TreeNodePtr>* into;
  };
  std::vector<widgets::TreeNodePtr> roots;
  std::vector<pending> stack{{&symbols, &roots}};
  while (!stack.empty()) {
    // Copied, because pop_back would leave a reference dangling.
    const pending job = stack.back();
    stack.pop_back();
    job.into->reserve(job.list->size());
    for (const auto& s : *job.list) {
      auto n = std::make_shared<widgets::TreeNode>();
      n->ID = nodeID(s);
      n->Label = s.Name;
      kinds_[n->ID] = s.Kind;
      auto [icon, style] = symbolIcon(s.Kind);
      n->Icon = icons::Get(icon, icons_);
      n->IconStyle = style;
      n->Expandable = n->Expanded = !s.Children.empty();
      job.into->push_back(std::move(n));
    }
    // Node i was made from symbol i, so no symbol may be skipped above. The pointers into Children
    // stay valid because each node lives on the heap, whatever happens to the list that holds it.
    for (size_t i = 0; i < job.list->size(); ++i)
      if (!(*job.list)[i].Children.empty()) stack.push_back({&(*job.list)[i].Children, &(*job.into)[i]->Children});
  }
  Tree->SetItems(std::move(roots));
}

void SymbolsPanel::SetStatus(const std::string& text) {
  kinds_.clear();
  Tree->Config.EmptyText = text;
  Tree->SetItems({});
}

void SymbolsPanel::Clear() { SetStatus(std::string(i18n::Text("status.noSymbols"))); }

void SymbolsPanel::SetIcons(const std::string& mode) {
  if (mode == icons_) return;
  icons_ = mode;
  // A copy of the root list, so popping leaves the tree's own list alone. The nodes are shared,
  // and their icons change in place.
  std::vector<widgets::TreeNodePtr> stack = Tree->Config.Items;
  while (!stack.empty()) {
    auto n = stack.back();
    stack.pop_back();
    if (auto it = kinds_.find(n->ID); it != kinds_.end()) n->Icon = icons::Get(symbolIcon(it->second).first, icons_);
    for (const auto& c : n->Children) stack.push_back(c);
  }
}

void SymbolsPanel::SelectNearest(int64_t line) {
  const auto& rows = Tree->FlatList();
  int64_t best = -1, bestLine = -1;
  for (size_t i = 0; i < rows.size(); ++i) {
    auto pos = nodePos(rows[i]->ID);
    if (!pos || pos->first > line) continue;
    if (pos->first >= bestLine) {
      bestLine = pos->first;
      best = static_cast<int64_t>(i);
    }
  }
  if (best >= 0) Tree->SetSelectedIndex(best);
}

}  // namespace zuv::app
