// The content of a tab holding a picture: the picture itself, fitted, where the
// terminal can show it; otherwise (and while it is being decoded) a card with the
// file's name, format, pixel size and size on disk. Only the header is read to fill
// the card; the whole file is read the first time the picture is placed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "ui/panels/content.h"
#include "ui/surface/base.h"
#include "widgets/image_widget.h"

namespace zuv::ui {

class ImageViewWidget : public BaseWidget,
                        public widgets::FocusableWidget,
                        public ContentRefresher,
                        public ContentCloser,
                        public FilePathSetter {
 public:
  std::string FilePath;
  std::string Format;  // upper case, as the header decoder names it
  int64_t WidthPx = 0;
  int64_t HeightPx = 0;
  int64_t Size = 0;
  std::string Err;
  // "none", "kitty", anything else: detect.
  std::string Protocol;
  int64_t CellW = 0;
  int64_t CellH = 0;
  // Called from any thread when a background decode is done.
  std::function<void()> Redraw;
  // Reads the whole file; replaceable so tests can count reads.
  std::function<base::Result<std::string>(const std::string& path)> ReadFile;

  void SetFilePath(const std::string& path) override;
  void Refresh() override;
  void Close() override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }
  void Render(widgets::Surface& s) override;

  // Hands background decodes to the host's workers.
  void SetWorkers(base::WorkerGroup* workers) { image_->Workers = workers; }
  std::vector<std::string> cardLines() const;
  bool Loading() const { return loading_; }
  widgets::ImageWidget& Picture() { return *image_; }

 private:
  void dropData();
  bool loadData();
  bool placeImage(widgets::Surface& s);

  bool loading_ = false;
  std::shared_ptr<widgets::ImageWidget> image_ = std::make_shared<widgets::ImageWidget>();
  std::string data_;
  bool dataRead_ = false;
  bool readFailed_ = false;
  int64_t dataSize_ = 0;
  struct timespec dataMod_ {};
  bool configured_ = false;
  int64_t configuredCellW_ = 0;
  int64_t configuredCellH_ = 0;
  bool focused_ = false;
};

std::shared_ptr<ImageViewWidget> NewImageViewWidget(const std::string& path);

}  // namespace zuv::ui
