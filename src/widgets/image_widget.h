// A picture from the bytes of a PNG, JPEG or GIF file, placed through the screen's image
// layer; one line of text stands in where it cannot be shown.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/error.h"
#include "image/image.h"
#include "widgets/base_widget.h"

namespace zuv::base {
class WorkerGroup;
}

namespace zuv::widgets {

struct ImageConfig {
  std::string Data{};  // the encoded file
  std::string Fit{};   // "none": natural size at the top-left; else fitted and centred
  std::string Alt{};
  int64_t Height = 0;
  image::Protocol Protocol = image::Protocol::kNone;
  int64_t CellW = 0, CellH = 0;
  // When set, decoding runs in the background and this is called when it is done. It
  // must be safe on any thread (it posts to the UI loop).
  std::function<void()> Redraw{};
};

struct decodeResult {
  std::shared_ptr<const image::Source> src{};
  std::optional<base::Error> err{};
};

// The capacity-1 slot a background decoding delivers into; shared with the worker so
// the widget may go away first.
class DecodeSlot {
 public:
  void Put(decodeResult r);
  // Takes the result when there is one, without waiting.
  std::optional<decodeResult> TryTake();

 private:
  std::mutex mu_{};
  std::optional<decodeResult> value_{};
};

class ImageWidget : public BaseWidget {
 public:
  // Runs background decodings; owned by the host (the application joins it at shutdown).
  // Without it, decoding happens on the spot.
  base::WorkerGroup* Workers = nullptr;

  explicit ImageWidget(ImageConfig c = {}) : Config(std::move(c)) {}
  ~ImageWidget() override { Close(); }
  void SetConfig(ImageConfig c);
  const ImageConfig& GetConfig() const { return Config; }
  int64_t Height() override { return Config.Height > 0 ? Config.Height + BoxOverheadH() : 0; }
  int64_t Width() override { return 0; }
  EventResult HandleEvent(const tui::Event&) override { return EventNotHandled; }
  void Render(Surface& s) override;
  bool Place(Surface& s);
  void Close() { dropSource(); }
  const std::string& Err() const { return err; }
  bool Decoding() const { return pending != nullptr; }
  std::string fallbackText();

 private:
  bool place(Surface& inner);
  std::shared_ptr<const image::Source> decoded();
  void setDecoded(decodeResult r);
  void dropSource();

  ImageConfig Config;
  std::shared_ptr<const image::Source> src{};
  std::string err{};
  std::string info{};
  std::shared_ptr<DecodeSlot> pending{};
  std::string pendingData{};
  std::function<void(uint64_t)> release{};
};

}  // namespace zuv::widgets
