// Declared widgets made live: each frame's declarations are matched against the widgets
// of the previous frame, so state that lives only in widgets (typed text, expanded
// rows, selections, scroll offsets, focus, decoded pictures) survives re-rendering.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "plugin/panels/widget_desc.h"
#include "plugin/plugin.h"
#include "term/style.h"
#include "widgets/containers.h"
#include "widgets/focus.h"
#include "widgets/image_widget.h"
#include "widgets/widget.h"

namespace zuv::base {
class WorkerGroup;
}

namespace zuv::plugin {

class Plugin;

// Opens a context menu at a screen cell; the chosen entry's command goes to onChoose.
using ShowContextMenuFunc = std::function<void(const std::vector<widgets::MenuEntry>&, int64_t, int64_t,
                                               std::function<void(const std::string&)>)>;

// What the host hands the widgets of plugin panels. The runtime cannot carry toolkit
// types, so these live here rather than on the plugin record.
struct PanelHost {
  std::optional<term::BorderSet> Borders;  // none: the single-line set
  ShowContextMenuFunc ShowContextMenu;     // none: menus do not open
  std::shared_ptr<const uint16_t> ControlModifiers;
  int64_t MarkdownWrapWidth = 0;  // 0: 80
  // Pictures decode here; null decodes on the spot.
  std::shared_ptr<base::WorkerGroup> Workers;
  // Shows a plugin dialog; onClose runs when the host closes it. False: not shown.
  std::function<bool(std::shared_ptr<widgets::Widget> dialog, std::function<void()> onClose)> OpenDialog;
  // Closes the dialog of the plugin of that name, when it has one open.
  std::function<void(const std::string& owner)> CloseDialog;
};

// The plugin and host a panel's widgets are built for.
struct PanelEnv {
  std::weak_ptr<Plugin> plugin;
  PanelHost host;
};

// Widgets built and released by reconciliations, for tests and benchmarks.
struct ReconcileStats {
  int64_t created = 0;
  int64_t released = 0;
};

class WidgetState {
 public:
  WidgetState();
  std::vector<std::string> keys;
  std::vector<widgets::WidgetPtr> items;
  std::shared_ptr<widgets::VStackWidget> root;
  std::shared_ptr<widgets::FocusManager> focus;
  ReconcileStats stats;

  // Brings the live widgets in line with the frame's top-level declarations and
  // returns the new root.
  std::shared_ptr<widgets::VStackWidget> Reconcile(const std::vector<WidgetDesc>& descs, const PanelEnv& env);
};

// The new list for descs: old widget i serves declaration i when match(i) holds; images
// without one take an unused old image of the same bytes; the rest are new. Old widgets
// left over have their pictures released.
std::vector<widgets::WidgetPtr> reconcileSlots(const std::vector<widgets::WidgetPtr>& old,
                                               const std::vector<WidgetDesc>& descs, const PanelEnv& env,
                                               const std::function<bool(size_t)>& match,
                                               ReconcileStats& stats);
// Whether w is of the toolkit type kind builds.
bool widgetMatchesKind(const widgets::Widget* w, WidgetKind kind);

widgets::WidgetPtr createWidget(const PanelEnv& env, const WidgetDesc& d, ReconcileStats& stats);
void updateWidget(widgets::Widget* w, const WidgetDesc& d, const PanelEnv& env, ReconcileStats& stats);

widgets::ImageConfig imageConfig(const PanelEnv& env, const WidgetDesc& d);
// Releases the placed pictures of w and everything inside it.
void closeImages(widgets::Widget* w);

}  // namespace zuv::plugin
