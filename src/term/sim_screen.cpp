/*
 * Stands in for a terminal by keeping everything in memory under one mutex: Put writes into a cell
 * buffer that Get reads back, and size and cursor are plain stored values. A size change is also
 * announced on the event queue.
 */
#include "term/sim_screen.h"

namespace zuv::term {

SimScreen::SimScreen(std::shared_ptr<tui::EventQueue> events, std::shared_ptr<tui::Tty> tty)
    : events_(std::move(events)), tty_(std::move(tty)) {}

base::Error SimScreen::Init() {
  std::lock_guard lock(mu_);
  cells_.Resize(width_, height_);
  return {};
}

void SimScreen::SetSize(int width, int height) {
  {
    // The lock ends with this block, before the event is posted, so whoever handles the event can
    // ask for the new size.
    std::lock_guard lock(mu_);
    width_ = width;
    height_ = height;
    cells_.Resize(width, height);
  }
  events_->TryPost(tui::ResizeEvent{width, height});
}

std::pair<int, int> SimScreen::Size() {
  std::lock_guard lock(mu_);
  return {width_, height_};
}

std::pair<std::string_view, int> SimScreen::Put(int x, int y, std::string_view text, const tui::Style& st) {
  std::lock_guard lock(mu_);
  return cells_.Put(x, y, text, st);
}

tui::CellContent SimScreen::Get(int x, int y) {
  std::lock_guard lock(mu_);
  const tui::Cell* c = cells_.At(x, y);
  if (!c) return {"", tui::Style{}, 0};
  return {c->text, c->style, c->width};
}

void SimScreen::ShowCursor(int x, int y) {
  std::lock_guard lock(mu_);
  cursor_x_ = x;
  cursor_y_ = y;
}

std::pair<int, int> SimScreen::CursorPosition() {
  std::lock_guard lock(mu_);
  return {cursor_x_, cursor_y_};
}

tui::Tty* SimScreen::GetTty() {
  std::lock_guard lock(mu_);
  // The pointer is only lent, and is null when no tty was given.
  return tty_.get();
}

void SimScreen::Clear() {
  std::lock_guard lock(mu_);
  cells_.Fill(tui::Style{});
}

}  // namespace zuv::term
