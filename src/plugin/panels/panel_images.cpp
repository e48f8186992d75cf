#include "plugin/panels/widget_state.h"
#include "plugin/plugin.h"

namespace zuv::plugin {

widgets::ImageConfig imageConfig(const PanelEnv& env, const WidgetDesc& d) {
  widgets::ImageConfig c{.Data = d.ImageData, .Fit = d.ImageFit, .Alt = d.ImageAlt, .Height = d.ImageHeight};
  if (env.host.Graphics) {
    GraphicsInfo g = env.host.Graphics();
    c.Protocol = g.Protocol;
    c.CellW = g.CellW;
    c.CellH = g.CellH;
  }
  // A copy: the decoder calls it from its worker, while the plugin's field belongs to
  // the UI loop.
  if (auto p = env.plugin.lock()) c.Redraw = p->RequestRedraw;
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
