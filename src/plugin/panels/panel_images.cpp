#include "plugin/panels/widget_state.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

widgets::ImageConfig imageConfig(const PanelEnv& env, const WidgetDesc& d) {
  widgets::ImageConfig c{.Data = d.ImageData, .Fit = d.ImageFit, .Alt = d.ImageAlt, .Height = d.ImageHeight};
  auto p = env.plugin.lock();
  if (p && p->Graphics) {
    GraphicsInfo g = p->Graphics();
    c.Protocol = g.Protocol == 1 ? image::Protocol::kKitty : image::Protocol::kNone;
    c.CellW = g.CellW;
    c.CellH = g.CellH;
  }
  // A copy: the decoder calls it from its worker, while the plugin's field belongs to
  // the UI loop.
  if (p) c.Redraw = p->RequestRedraw;
  return c;
}

void closeImages(widgets::Widget* w) {
  if (!w) return;
  if (auto* img = dynamic_cast<widgets::ImageWidget*>(w)) {
    img->Close();
    return;
  }
  auto* c = dynamic_cast<widgets::ContainerWidget*>(w);
  if (!c) return;
  for (const auto& child : c->WidgetChildren()) closeImages(child.get());
}

}  // namespace zuv::plugin
