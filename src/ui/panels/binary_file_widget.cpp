/*
 * Builds and draws a short text card about a file from its path and a stat call, without opening
 * the file. Refresh stores either a size or an error text, cardLines turns that state into lines,
 * and Render draws them through drawFileCard. Rendering never touches the disk, so the card shows
 * what the last Refresh found.
 */
#include "ui/panels/binary_file_widget.h"

#include <errno.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "base/oserror.h"
#include "i18n/i18n.h"

namespace zuv::ui {
namespace {

constexpr term::Style kMuted = 58;

std::string baseName(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Only stores the path. Until Refresh runs, the card reports a size of 0 B and no error.
std::shared_ptr<BinaryFileWidget> NewBinaryFileWidget(const std::string& path) {
  auto w = std::make_shared<BinaryFileWidget>();
  w->FilePath = path;
  return w;
}

void BinaryFileWidget::SetFilePath(const std::string& path) {
  FilePath = path;
  Refresh();
}

void BinaryFileWidget::Refresh() {
  // Both results are reset first, so a failed stat leaves no size from an earlier file behind.
  Size = 0;
  Err.clear();
  struct stat st {};
  if (::stat(FilePath.c_str(), &st) == 0) {
    Size = static_cast<int64_t>(st.st_size);
    return;
  }
  // errno is copied at once, because the calls that build the message may overwrite it. ENOTDIR
  // means that a parent in the path is not a folder, so the file cannot exist either.
  const int code = errno;
  if (code == ENOENT || code == ENOTDIR) {
    Err = std::string(i18n::Text("binaryFile.fileNotFound"));
  } else {
    Err = i18n::Format("binaryFile.cannotReadFile", {{"error", base::PathError("stat", FilePath, code).message()}});
  }
}

std::vector<std::string> BinaryFileWidget::cardLines() const {
  std::vector<std::string> out{baseName(FilePath),
                               std::string(i18n::Text(TooLarge ? "binaryFile.tooLarge" : "binaryFile.binaryFile"))};
  // After an error the size is unknown, so the card ends here with the reason.
  if (!Err.empty()) {
    out.push_back(Err);
    return out;
  }
  out.push_back(i18n::Format("binaryFile.onDisk", {{"size", formatFileSize(Size)}}));
  if (!TooLarge)
    out.push_back(std::string(i18n::Text("binaryFile.binaryFilesAreShownAsInfoNotText")));
  else if (LoadLimit > 0)
    out.push_back(i18n::Format("binaryFile.textFilesUpTo", {{"limit", formatFileSize(LoadLimit)}}));
  else
    out.push_back(std::string(i18n::Text("binaryFile.notEnoughMemory")));
  return out;
}

void drawFileCard(widgets::Surface& s, const std::vector<std::string>& lines) {
  const auto size = s.Size();
  if (size.W <= 0 || size.H <= 0) return;
  // Lines beyond the surface's height are dropped from the end, so the name is the last to go.
  for (size_t i = 0; i < lines.size() && static_cast<int64_t>(i) < size.H; i++) {
    s.DrawText(2, static_cast<int64_t>(i), lines[i], 0, i == 0 ? 0 : kMuted);
  }
}

void BinaryFileWidget::Render(widgets::Surface& s) {
  const auto size = s.Size();
  if (size.W <= 0 || size.H <= 0) return;
  drawFileCard(s, cardLines());
}

std::string formatFileSize(int64_t n) {
  if (n < 1024) return fmt::format("{} B", n);
  // The unit is chosen before rounding: 1048575 bytes are still below the megabyte step and print
  // as "1024.0 KB".
  if (n < 1024 * 1024) {
    return i18n::Format("files.kilobytes", {{"size", fmt::format("{:.1f}", static_cast<double>(n) / 1024.0)}});
  }
  return i18n::Format("files.megabytes",
                      {{"size", fmt::format("{:.1f}", static_cast<double>(n) / (1024.0 * 1024.0))}});
}

}  // namespace zuv::ui
