/*
 * Connects the image layer with the host terminal's device: it derives the cell size in pixels,
 * writes each frame's pictures and answers plugins about graphics. Without a screen or device the
 * cell size becomes 0 by 0 and nothing is written. The variants that take a tty do the work, so a
 * device other than the screen's can be passed in.
 */
#include "app/shell/images.h"

#include "app/shell/app.h"
#include "base/log.h"
#include "image/layer.h"
#include "image/terminal.h"
#include "term/tcell_screen.h"
#include "tui/tty.h"
#include "ui/group/editor_group.h"

namespace zuv::app {
namespace {

tui::Tty* device(App& a) { return a.Screen ? a.Screen->Tty() : nullptr; }

}  // namespace

void RefreshImageCellSize(App& a) { refreshImageCellSizeFrom(a, device(a)); }

void refreshImageCellSizeFrom(App& a, tui::Tty* tty) {
  int w = 0, h = 0;
  if (tty) {
    auto ws = tty->WindowSize();
    if (ws.ok() && ws->cols > 0 && ws->rows > 0) {
      // Whole-number division: 900 pixels over 100 columns give 9. The check above rules out
      // division by zero.
      w = ws->pixel_width / ws->cols;
      h = ws->pixel_height / ws->rows;
    }
  }
  // Stored even when 0, so that an earlier size does not linger once the terminal stops reporting
  // pixels.
  a.imageCellW = w;
  a.imageCellH = h;
  if (a.EditorGroup) a.EditorGroup->SetImageCellSize(w, h);
}

bool commitImageLayer(App& a) { return commitImageLayerTo(a, device(a)); }

bool commitImageLayerTo(App& a, tui::Tty* tty) {
  if (!a.ImageLayer || !tty) return false;
  if (auto err = a.ImageLayer->Commit(image::TtySink(*tty))) base::LogWarn("image commit failed", {{"err", err}});
  return true;
}

void CloseImageLayer(App& a) {
  tui::Tty* tty = device(a);
  if (!a.ImageLayer || !tty) return;
  if (auto err = a.ImageLayer->Close(image::TtySink(*tty))) base::LogWarn("image close failed", {{"err", err}});
}

GraphicsAnswer pluginGraphics(App& a, cachedGraphics& cache, const image::Getenv& env) {
  std::string setting = a.EditorGroup ? a.EditorGroup->ImageProtocol : a.Settings.Image.Protocol;
  // The environment is not part of the key: a change there goes unnoticed until the setting or the
  // cell size differs.
  if (cache.valid && cache.setting == setting && cache.cellW == a.imageCellW && cache.cellH == a.imageCellH)
    return cache.answer;
  GraphicsAnswer ans;
  ans.Protocol = image::ResolveProtocol(setting, env, a.imageCellW, a.imageCellH);
  ans.CellW = a.imageCellW;
  ans.CellH = a.imageCellH;
  cache = cachedGraphics{true, setting, a.imageCellW, a.imageCellH, ans};
  return ans;
}

void installImageHooks(App& a) {
  App* ap = &a;
  a.hooks.RefreshImageCellSize = [ap] { RefreshImageCellSize(*ap); };
  a.hooks.commitImageLayer = [ap] { return commitImageLayer(*ap); };
}

}  // namespace zuv::app
