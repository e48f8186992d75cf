// The one-row text field of the tool panels and bars: how it is made, drawn into a row
// of any surface, and how drags and held inline buttons keep their events.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "widgets/input.h"
#include "widgets/surface.h"
#include "widgets/widget.h"

namespace zuv::ui {

// A focused field with the " ❯ " prefix in the input style; owners set the rest.
std::shared_ptr<widgets::InputWidget> newPanelInput();

// Draws the field into the one-row area (x, y, width) of s, telling it where that
// landed on the screen so its own mouse handling works.
void renderPanelInput(widgets::Surface& s, widgets::InputWidget& in, int64_t x, int64_t y, int64_t width);

// A key ends every field's drag and is left to the owner (not handled). A mouse event
// goes to the first field that is drag-selecting or holds an inline button down.
widgets::EventResult handleInputDrag(const tui::Event& ev, const std::vector<widgets::InputWidget*>& inputs);

}  // namespace zuv::ui
