/*
 * Keeps live widgets from one frame to the next. Reconcile pairs old widgets with new declarations
 * by position, key and kind; reconcileSlots updates those pairs and then fills the open slots. It
 * works in two passes, so that an image can take over only an old widget that no direct match has
 * claimed. Items, keys and root are replaced together, and the focus manager then collects from
 * the new root.
 */
#include "plugin/panels/widget_state.h"

#include "widgets/containers.h"

namespace zuv::plugin {

WidgetState::WidgetState() : focus(std::make_shared<widgets::FocusManager>()) {
  // The manager belongs to this state; the callback reaches the root through it.
  focus->OnFocusChange = [this](const widgets::WidgetPtr& w) {
    if (root && w) widgets::ScrollIntoView(root.get(), w.get());
  };
}

std::shared_ptr<widgets::VStackWidget> WidgetState::Reconcile(const std::vector<WidgetDesc>& descs,
                                                              const PanelEnv& env) {
  std::vector<std::string> newKeys;
  newKeys.reserve(descs.size());
  for (const auto& d : descs) newKeys.push_back(d.Key);
  auto old = std::move(items);  // alive until the new list is built
  auto oldKeys = std::move(keys);
  items = reconcileSlots(
      old, descs, env,
      [&](size_t i) {
        // Position alone is not enough: old tree:0, label:1 against new label:1, tree:0 pairs
        // neither slot.
        return i < oldKeys.size() && i < old.size() && oldKeys[i] == descs[i].Key &&
               widgetMatchesKind(old[i].get(), descs[i].Kind);
      },
      stats);
  keys = std::move(newKeys);
  root = widgets::NewVStackWidget(items);
  focus->Collect(root);
  return root;
}

std::vector<widgets::WidgetPtr> reconcileSlots(const std::vector<widgets::WidgetPtr>& old,
                                               const std::vector<WidgetDesc>& descs, const PanelEnv& env,
                                               const std::function<bool(size_t)>& match,
                                               ReconcileStats& stats) {
  size_t n = descs.size(), m = old.size();
  std::vector<widgets::WidgetPtr> out(n);
  // With fewer declarations than old widgets something must be released, so the early return below
  // is ruled out from the start.
  bool allReused = m <= n;
  for (size_t i = 0; i < n; ++i) {
    if (match(i)) {
      updateWidget(old[i].get(), descs[i], env, stats);
      out[i] = old[i];
    } else {
      allReused = false;
    }
  }
  if (allReused) return out;
  std::vector<bool> leftOver(m);
  // An old widget is free when its index lies past the new list or its own slot did not take it.
  for (size_t j = 0; j < m; ++j) leftOver[j] = j >= n || out[j] != old[j];
  for (size_t i = 0; i < n; ++i) {
    if (out[i]) continue;
    const WidgetDesc& d = descs[i];
    if (d.Kind == WidgetKind::image) {
      for (size_t j = 0; j < m; ++j) {
        auto* img = dynamic_cast<widgets::ImageWidget*>(old[j].get());
        // String equality compares the sizes before any byte.
        if (!img || !leftOver[j] || img->GetConfig().Data != d.ImageData) continue;
        leftOver[j] = false;
        updateWidget(img, d, env, stats);
        out[i] = old[j];
        break;
      }
      if (out[i]) continue;
    }
    out[i] = createWidget(env, d, stats);
  }
  for (size_t j = 0; j < m; ++j) {
    if (!leftOver[j]) continue;
    closeImages(old[j].get());
    ++stats.released;
  }
  return out;
}

}  // namespace zuv::plugin
