/*
 * Shows an image file either as a picture, through the kitty protocol, or as a card of text lines.
 * Refresh checks the file and decodes only its header; the whole file is read later, by the first
 * Render that can place a picture. Err links the two steps: once set, it keeps placeImage from
 * trying and is what the card shows, until Refresh clears it. The size and time noted by Refresh
 * decide whether bytes already read are kept.
 */
#include "ui/panels/image_view_widget.h"

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/file.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "i18n/i18n.h"
#include "image/image.h"
#include "ui/panels/binary_file_widget.h"

namespace zuv::ui {
namespace {

// The first read of the header; it doubles until the header decodes or the file ends.
constexpr int64_t kHeadBytes = 4096;

// Nanoseconds count too, so two writes within the same second can be told apart.
bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return s;
}

// The header from as few bytes of the open file as it needs, never past the cap.
base::Result<image::Header> readHeader(int fd, int64_t fileSize) {
  std::string head;
  const int64_t limit = std::min<int64_t>(std::max<int64_t>(fileSize, 0), image::kMaxBytes);
  // At least one byte is asked for, so an empty file goes through a read and a decode and returns
  // the decoder's error. A file of 10000 bytes is tried at 4096, 8192 and then 10000 bytes.
  int64_t want = std::min<int64_t>(kHeadBytes, std::max<int64_t>(limit, 1));
  while (true) {
    while (static_cast<int64_t>(head.size()) < want) {
      char buf[8192];
      const size_t n = static_cast<size_t>(std::min<int64_t>(want - static_cast<int64_t>(head.size()), sizeof buf));
      const long got = base::ReadSome(fd, buf, n);
      if (got < 0) return base::PathError("read", "", errno);
      if (got == 0) break;
      head.append(buf, static_cast<size_t>(got));
    }
    auto hdr = image::DecodeConfig(head);
    // A short read means the file ended early; at the limit there is nothing more to add. Either
    // way the last decode result is returned, error included.
    const bool ended = static_cast<int64_t>(head.size()) < want || want >= limit;
    if (hdr || ended) return hdr;
    want = std::min<int64_t>(want * 2, limit);
  }
}

}  // namespace

std::shared_ptr<ImageViewWidget> NewImageViewWidget(const std::string& path) {
  auto w = std::make_shared<ImageViewWidget>();
  w->SetFilePath(path);
  return w;
}

void ImageViewWidget::SetFilePath(const std::string& path) {
  FilePath = path;
  Refresh();
}

void ImageViewWidget::dropData() {
  data_.clear();
  // clear() alone keeps the capacity, which can be as large as the image file.
  data_.shrink_to_fit();
  dataRead_ = false;
  readFailed_ = false;
  image_->SetConfig({});
  // Makes the next placeImage hand over a full configuration again, since the picture now holds an
  // empty one.
  configured_ = false;
}

void ImageViewWidget::Refresh() {
  Format.clear();
  Size = 0;
  Err.clear();
  struct stat st {};
  if (::stat(FilePath.c_str(), &st) != 0) {
    // Saved before dropData, whose calls may change errno.
    const int code = errno;
    dropData();
    if (code == ENOENT || code == ENOTDIR)
      Err = std::string(i18n::Text("imageView.fileNotFound"));
    else
      Err = i18n::Format("imageView.cannotReadFile", {{"error", base::PathError("stat", FilePath, code).message()}});
    return;
  }
  Size = static_cast<int64_t>(st.st_size);
  // A failed read is forgotten on each Refresh, so it gets another try; bytes that were read stay
  // while size and modification time are unchanged.
  if (readFailed_ || (dataRead_ && (Size != dataSize_ || !sameTime(st.st_mtim, dataMod_)))) dropData();
  dataSize_ = Size;
  dataMod_ = st.st_mtim;
  auto f = base::OpenRegularFile(FilePath);
  if (!f) {
    Err = i18n::Format("imageView.cannotReadFile", {{"error", f.error().message()}});
    return;
  }
  // The size comes from the opened file, not from the stat above, as the path may have been
  // replaced in between.
  auto hdr = readHeader(f->fd.get(), static_cast<int64_t>(f->info.st_size));
  if (!hdr) {
    Err = i18n::Format("imageView.notAReadableImage", {{"error", hdr.error().message()}});
    return;
  }
  // Set only on success. After a failure the old width and height remain, but the card shows Err
  // in their place.
  Format = upper(hdr->Format);
  WidthPx = hdr->W;
  HeightPx = hdr->H;
}

bool ImageViewWidget::loadData() {
  if (dataRead_) return !readFailed_;
  // Set before the read, so a failure is not repeated on every frame; dropData resets it.
  dataRead_ = true;
  auto read = ReadFile ? ReadFile(FilePath) : image::ReadFile(FilePath);
  if (!read) {
    readFailed_ = true;
    Err = i18n::Format("imageView.notAReadableImage", {{"error", read.error().message()}});
    return false;
  }
  data_ = std::move(*read);
  return true;
}

bool ImageViewWidget::placeImage(widgets::Surface& s) {
  loading_ = false;
  image::Protocol p = image::Protocol::kNone;
  if (Protocol == "kitty")
    p = image::Protocol::kKitty;
  else if (Protocol != "none")
    p = image::ResolveProtocol(Protocol, image::ProcessEnv, static_cast<int>(CellW), static_cast<int>(CellH));
  // Checked before loadData, so a terminal that cannot show the picture never costs a read of the
  // whole file.
  if (!Err.empty() || p != image::Protocol::kKitty || CellW <= 0 || CellH <= 0) return false;
  if (!loadData()) return false;
  // The bytes are copied into the picture only when its settings change, not per frame.
  if (!configured_ || configuredCellW_ != CellW || configuredCellH_ != CellH) {
    widgets::ImageConfig c;
    c.Data = data_;
    c.Fit = "contain";
    c.Protocol = image::Protocol::kKitty;
    c.CellW = CellW;
    c.CellH = CellH;
    c.Redraw = Redraw;
    image_->SetConfig(std::move(c));
    configured_ = true;
    configuredCellW_ = CellW;
    configuredCellH_ = CellH;
  }
  // False means either an error, which is copied to Err and stops further tries, or a decode still
  // running, which makes the card say that the preview is loading.
  if (image_->Place(s)) return true;
  if (!image_->Err().empty())
    Err = i18n::Format("imageView.notAReadableImage", {{"error", image_->Err()}});
  else
    loading_ = image_->Decoding();
  return false;
}

std::vector<std::string> ImageViewWidget::cardLines() const {
  std::vector<std::string> out{base::Base(FilePath)};
  if (!Err.empty()) {
    out.push_back(Err);
    return out;
  }
  out.push_back(i18n::Format("imageView.imageX", {{"format", Format}, {"widthPx", WidthPx}, {"heightPx", HeightPx}}));
  out.push_back(i18n::Format("imageView.onDisk", {{"size", formatFileSize(Size)}}));
  out.push_back(std::string(i18n::Text(loading_ ? "imageView.loadingPreview" : "imageView.unsupportedTerminal")));
  return out;
}

void ImageViewWidget::Render(widgets::Surface& s) {
  const auto size = s.Size();
  if (size.W <= 0 || size.H <= 0) return;
  // Must run before cardLines, which reads the Err and loading_ that placeImage sets.
  if (placeImage(s)) return;
  drawFileCard(s, cardLines());
}

void ImageViewWidget::Close() { image_->Close(); }

}  // namespace zuv::ui
