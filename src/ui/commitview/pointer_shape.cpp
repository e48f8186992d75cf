// The pointer shape over the commit view.
#include "ui/commitview/commit_detail.h"

namespace zuv::ui {

std::string CommitDetailWidget::PointerShapeAt(int64_t x, int64_t y) {
  if (selecting) return "text";
  // A drag a file's diff holds keeps that diff's shape wherever the pointer goes, as
  // its events do.
  if (capturedFile >= 0 && capturedFile < static_cast<int64_t>(Files.size())) {
    if (auto view = Files[static_cast<size_t>(capturedFile)].view) return view->PointerShapeAt(x, y);
  }
  ensureViewAt(x, y);
  const auto [file, onDiff] = fileAt(x, y);
  if (!onDiff) return "";
  auto view = Files[static_cast<size_t>(file)].view;
  return view ? view->PointerShapeAt(x, y) : "";
}

}  // namespace zuv::ui
