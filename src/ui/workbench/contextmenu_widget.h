// The one pop-up menu of the workbench (editor and panel menus, menu-bar drop-downs,
// plugin menus), pushed as a modal overlay. Submenus open beside their row as further
// levels; choosing a row hands its command to the owner, who closes the menu.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "term/style.h"
#include "ui/surface/base.h"
#include "widgets/widget.h"

namespace zuv::ui {

struct ContextMenuItem {
  std::string Label;
  std::string Shortcut;
  std::string Command;
  bool IsSep = false;
  bool Disabled = false;
  int Checked = 0;  // 0 no check column, 1 checkable, 2 checked
  std::vector<ContextMenuItem> Submenu{};
};

class ContextMenuWidget : public BaseWidget, public widgets::FocusableWidget, public widgets::PointerShaper {
 public:
  std::vector<ContextMenuItem> Items;
  int64_t Selected = -1;
  int64_t AnchorX = 0;
  int64_t AnchorY = 0;
  std::optional<term::BorderSet> Borders;  // none: the single-line set
  // Top level only.
  std::function<void(const std::string&)> OnExec;
  std::function<void()> OnDismiss;
  std::function<void(int)> OnNavigate;  // -1 or +1: the neighbouring menu-bar menu
  std::function<void(const tui::MouseEvent&)> OnMouseOutside;
  std::string Icons;  // "nerd-font" selects the Nerd Font glyphs
  std::shared_ptr<ContextMenuWidget> Submenu;
  // The owner sets it on every menu it opens: the mouse event after the opening
  // (usually the release of the opening click) is swallowed.
  bool firstEvent = false;

  ContextMenuWidget();

  void Render(widgets::Surface& s) override;
  // Always 1: the menu consumes everything while open.
  widgets::EventResult HandleEvent(const tui::Event& ev) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }
  std::string PointerShapeAt(int64_t x, int64_t y) override;

  // Columns of the menu: widest label + 6 (+ 2 with a check column), + shortcut
  // width + 2, + 2 with a submenu; at least 15.
  int64_t menuWidth() const;
  // The deepest open level.
  ContextMenuWidget* activeMenu();

 private:
  bool selectable(int64_t i) const;
  void renderAt(widgets::Surface& s, int64_t ax, int64_t ay);
  ContextMenuWidget* menuAt(int64_t x, int64_t y);
  bool openSelectedSubmenu();
  void moveHighlight(int d);
  void setHighlight(int64_t i);
  // The row on screen row y; -1 on the frame rows.
  int64_t rowAt(int64_t y) const { return y > rect.Y && y < rect.Y + rect.H - 1 ? y - rect.Y - 1 : -1; }

  ContextMenuWidget* parent_ = nullptr;  // owns this level through its Submenu
  int64_t submenuIndex_ = -1;
  uint64_t id_;  // identity of this level for the pressed row
  bool mouseButton1Down_ = false;
  uint64_t pressedMenu_ = 0;
  int64_t pressedItem_ = -1;
  bool focused_ = false;
};

}  // namespace zuv::ui
