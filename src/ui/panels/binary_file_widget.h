// The card an editor tab shows for a file that is neither text nor a picture, or text
// too large to open: its name, what it is and its size on disk, or why it could not be
// examined.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/panels/content.h"
#include "ui/surface/base.h"

namespace zuv::ui {

class BinaryFileWidget : public BaseWidget, public widgets::FocusableWidget, public ContentRefresher,
                         public FilePathSetter {
 public:
  std::string FilePath;
  int64_t Size = 0;  // bytes at the last refresh; 0 when unknown
  std::string Err;   // why the file could not be examined; empty when it could
  // A text file too large to open: the limit it passed (0 when the memory ran out).
  bool TooLarge = false;
  int64_t LoadLimit = 0;

  void SetFilePath(const std::string& path) override;
  // Reads the file's size again (following links).
  void Refresh() override;
  std::vector<std::string> cardLines() const;
  void Render(widgets::Surface& s) override;
  bool Focusable() override { return true; }
  bool IsFocused() override { return focused_; }
  void SetFocused(bool f) override { focused_ = f; }

 private:
  bool focused_ = false;
};

std::shared_ptr<BinaryFileWidget> NewBinaryFileWidget(const std::string& path);

// A file card: the first line (the name) plain, the others muted, from column 2.
void drawFileCard(widgets::Surface& s, const std::vector<std::string>& lines);

// "1023 B", "1.5 KB", "3.0 MB"; no unit above megabytes.
std::string formatFileSize(int64_t n);

}  // namespace zuv::ui
