/*
 * Gives inert defaults: events come back unhandled, and drawing and box-model changes do nothing.
 */
#include "ui/surface/base.h"

namespace zuv::ui {

widgets::EventResult BaseWidget::HandleEvent(const tui::Event&) { return widgets::EventNotHandled; }
void BaseWidget::Render(widgets::Surface&) {}
void BaseWidget::SetBoxModel(const widgets::BoxModel&) {}

}  // namespace zuv::ui
