/*
 * Shows an encoded image in a box, as a real picture where the surface and protocol allow it and
 * as a line of text otherwise. Decoding waits until a render needs the image, then runs on the
 * spot or on a worker. A worker leaves its result in a DecodeSlot and asks for a redraw, and the
 * next render collects it. The decoded source, the error and the fallback text are kept until the
 * image data changes.
 */
#include "widgets/image_widget.h"

#include "base/timer.h"
#include "i18n/i18n.h"
#include "widgets/labels.h"

namespace zuv::widgets {

void DecodeSlot::Put(decodeResult r) {
  std::lock_guard<std::mutex> lock(mu_);
  value_ = std::move(r);
}

std::optional<decodeResult> DecodeSlot::TryTake() {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<decodeResult> out = std::move(value_);
  // A moved-from optional still holds a value, so without the reset a second call would return an
  // emptied result.
  value_.reset();
  return out;
}

void ImageWidget::SetConfig(ImageConfig c) {
  // Only new data discards the decoded image; a change of size or fit keeps it. A decode still
  // running is left alone and checked when it is collected.
  if (c.Data != Config.Data) {
    dropSource();
    err.clear();
    info.clear();
  }
  Config = std::move(c);
}

void ImageWidget::dropSource() {
  // The surface's releaser is known only after an attempt to place the image, hence the check.
  if (src && release) release(src->ID);
  src.reset();
}

void ImageWidget::setDecoded(decodeResult r) {
  if (r.err)
    err = r.err->message();
  else
    src = std::move(r.src);
}

std::shared_ptr<const image::Source> ImageWidget::decoded() {
  if (pending) {
    std::optional<decodeResult> r = pending->TryTake();
    // Still decoding: the caller draws the fallback text for now.
    if (!r) return nullptr;
    pending.reset();
    // A result for data replaced in the meantime is dropped, and the code below starts again with
    // the current data.
    if (pendingData == Config.Data) setDecoded(std::move(*r));
  }
  // After a failure this returns null without decoding the same data again.
  if (src || !err.empty()) return src;
  auto decodeNow = [](const std::string& data) {
    auto res = image::Decode(data, "data");
    if (!res) return decodeResult{nullptr, res.error()};
    return decodeResult{*res, std::nullopt};
  };
  if (Config.Redraw && Workers) {
    auto slot = std::make_shared<DecodeSlot>();
    pending = slot;
    pendingData = Config.Data;
    // The worker holds only its own copies: it may outlive this widget.
    Workers->Go([slot, data = Config.Data, redraw = Config.Redraw, decodeNow] {
      // Stored before the redraw is requested; the other way round, the render could find the slot
      // empty and nothing would ask for another.
      slot->Put(decodeNow(data));
      redraw();
    });
    return nullptr;
  }
  setDecoded(decodeNow(Config.Data));
  return src;
}

bool ImageWidget::place(Surface& inner) {
  auto* placer = dynamic_cast<ImagePlacer*>(&inner);
  if (!placer) return false;
  release = placer->ImageReleaser();
  // The cell sizes are divisors below, so they must be positive.
  if (Config.Protocol != image::Protocol::kKitty || Config.CellW <= 0 || Config.CellH <= 0) return false;
  std::shared_ptr<const image::Source> s = decoded();
  if (!s) return false;
  if (Config.Fit == "none") {
    // Rounds up so that a partly covered cell counts: 100 pixels in cells of 8 give (100 + 7) / 8
    // = 13 columns.
    int64_t cols = (s->W + Config.CellW - 1) / Config.CellW;
    int64_t rows = (s->H + Config.CellH - 1) / Config.CellH;
    placer->PlaceImage(0, 0, cols, rows, s);
    return true;
  }
  auto [w, h] = inner.Size();
  image::CellFit fit = image::FitCells(s->W, s->H, static_cast<int>(w), static_cast<int>(h),
                                       static_cast<int>(Config.CellW), static_cast<int>(Config.CellH));
  if (!fit.ok) return false;
  // Centres the picture; an odd spare cell goes to the right or the bottom.
  placer->PlaceImage((w - fit.cols) / 2, (h - fit.rows) / 2, fit.cols, fit.rows, s);
  return true;
}

// Unlike Render, draws no text when the image cannot be placed, and returns false instead.
bool ImageWidget::Place(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  if (w <= 0 || h <= 0) return false;
  return place(*inner);
}

std::string ImageWidget::fallbackText() {
  if (!Config.Alt.empty()) return Config.Alt;
  if (!err.empty()) return err;
  if (!info.empty()) return info;
  // Needs only the header, so format and size can be shown while the full decode is still running.
  auto hdr = image::DecodeConfig(Config.Data);
  if (!hdr) {
    info = i18n::Format("image.image", {{"error", hdr.error().message()}});
  } else {
    std::string format = hdr->Format;
    // Upper-cases ASCII letters only, which are 32 apart: 'p' is 112 and becomes 80, 'P'.
    for (char& c : format) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    info = i18n::Format("image.imageX", {{"format", format}, {"width", hdr->W}, {"height", hdr->H}});
  }
  return info;
}

void ImageWidget::Render(Surface& s) {
  auto inner = RenderBox(s);
  auto [w, h] = inner->Size();
  if (w <= 0 || h <= 0) return;
  if (place(*inner)) return;
  inner->DrawText(0, 0, fallbackText(), w, StyleMuted);
}

}  // namespace zuv::widgets
