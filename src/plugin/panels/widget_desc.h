// What a plugin's render function declares: one record per widget, plain data plus
// native callbacks that call back into the plugin's Lua.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "term/style.h"
#include "widgets/button.h"
#include "widgets/keyvalue.h"
#include "widgets/table.h"
#include "widgets/tabs.h"
#include "widgets/tree.h"

namespace zuv::plugin {

// A new kind needs a case in createWidget, or it is shown as an unknown widget, and a name in
// KindName.
enum class WidgetKind : int {
  label = 0,
  tree,
  list,
  button,
  input,
  vstack,
  box,
  dropdown,
  title,
  keyvalue,
  scrollview,
  hstack,
  divider,
  progress,
  table,
  markdown,
  checkbox,
  image,
  tabs,
  pager,
};

// The kind's name as declaration keys use it; "unknown" outside the enumeration.
std::string_view KindName(WidgetKind k);

// One flat record serves all kinds: each builder reads the fields that concern its kind, and the
// others stay at their defaults. Some fields are shared, such as Label by buttons and checkboxes,
// so a change of meaning has to be checked against every kind that reads them.
struct WidgetDesc {
  WidgetKind Kind = WidgetKind::label;
  std::string Key;

  std::string Text;
  std::string TextStyle;
  std::string Badge;
  std::string Icon;
  bool Padded = false;

  int MarginTop = 0, MarginBottom = 0, MarginLeft = 0, MarginRight = 0;
  int PaddingTop = 0, PaddingBottom = 0, PaddingLeft = 0, PaddingRight = 0;
  // Tells a declared horizontal padding of 0 from none at all; a button without it gets 1 on each
  // side.
  bool PaddingXSet = false;

  std::vector<widgets::TreeNodePtr> Items;
  // Used for trees; a list is created with 0 whatever stands here.
  int Indent = 0;
  bool SelectOnClick = false;
  bool TruncateLeft = false;
  std::function<void(const widgets::TreeNode&)> OnSelect;
  std::function<void(const widgets::TreeNode&)> OnExpand;
  std::function<void(const std::string&, const widgets::TreeNode&)> OnCommand;
  std::vector<widgets::MenuEntry> NodeMenu;
  std::map<char32_t, std::string> KeyCommands;
  bool BadgeRight = false;
  std::string ActiveID;

  std::string Label;
  std::function<void()> OnClick;
  bool Disabled = false;
  widgets::ButtonVariant Variant = widgets::ButtonVariantFilled;

  bool Checked = false;
  std::function<void(bool)> OnChangeBool;

  // Optional, so that a declared empty text can be told from no declared value.
  std::optional<std::string> InputValue;
  std::string Placeholder;
  // Empty selects kInputPrefix.
  std::string Prefix;
  std::function<void(const std::string&)> OnChange;
  std::function<void(const std::string&)> OnSubmit;
  bool ClearOnSubmit = false;
  bool Wrap = false;
  int MaxRows = 0;
  int MinRows = 0;
  bool Multiline = false;
  bool Autofocus = false;
  bool Password = false;

  std::string ImageData;
  std::string ImageFit;
  std::string ImageAlt;
  int ImageHeight = 0;

  // Held by value, so a record owns its whole subtree and copying it copies every descendant. A
  // vector may name the type that is still being defined here.
  std::vector<WidgetDesc> Children;

  bool Border = false;
  bool BorderTop = false, BorderBottom = false, BorderLeft = false, BorderRight = false;
  // Read for horizontal stacks and boxes; in a box 0 or less means no fixed height.
  int FixedHeight = 0;
  std::string Align;
  int FixedWidth = 0;
  int Gap = 0;
  std::string BoxTitle;

  std::vector<widgets::MenuEntry> Entries;
  std::function<void(const std::string&)> OnMenu;

  std::vector<widgets::KeyValueEntry> KeyValueEntries;
  bool KeyValueMuted = false;

  double Value = 0;
  char32_t Char = 0;  // 0: the default fill, U+2584
  // Read for progress bars and checkboxes; a checkbox keeps its default style when this is empty.
  std::string StyleName;

  std::vector<widgets::TableColumn> Columns;
  std::vector<std::vector<std::string>> Rows;
  std::function<void(int64_t)> OnSelectIndex;  // 0-based row
  std::function<void(const std::string&, int64_t)> OnCommandStr;
  std::function<void(int64_t)> OnActivateIndex;  // 0-based row
  std::vector<term::Style> RowStyles;
  // On creation, 0 starts at the first row and a number past the end is cut to the last one. The
  // callbacks above count from 0, so row 1 here is index 0 there.
  int Selected = 0;  // 1-based; 0 keeps the table's own selection
  bool Loading = false;
  std::string EmptyText;
  // Also passed to trees and lists, not just to tables.
  int Inset = 0;

  std::vector<widgets::TabItem> TabItems;
  std::string ActiveTab;
  std::function<void(const std::string&)> OnTabChange;

  int PagerOffset = 0, PagerLimit = 0, PagerTotal = 0;
  std::function<void(int64_t)> OnPage;

  bool FullWidthDividers = false;
  std::string MarkdownContent;
  bool Follow = false;
  int WrapWidth = 0;
};

}  // namespace zuv::plugin
